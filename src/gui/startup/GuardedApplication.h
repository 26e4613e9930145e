#pragma once

#include <QApplication>

// The application object, with one difference: an exception thrown by an event handler or a slot (no
// memory for a large page, a library's failure) would end the program with it, taking every page the user
// has open with it. It is caught where the event is delivered instead: the user is told, in the user log
// and in a message, and the window goes on; what is saved stays saved.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The message shown for an exception caught in `what` (its text, empty when not known).
    static QString failureMessage(const QString& what);

private:
    void reportFailure(const QString& what);
};
