#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Keeps every test program from hanging on a message box or a file dialog that nothing answers: one that
// stays the active modal dialog for UnansweredMs fails the running test, naming its title, its text and the
// answers still queued, and is closed, so that its exec() returns and the program runs to its end. It is
// started for every test program that links the test support (see the .cpp); nothing has to create it.
class ModalDialogWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr int UnansweredMs = 5000;

    explicit ModalDialogWatchdog(QObject* parent);

private:
    void check();

    QTimer m_timer;
    QPointer<QWidget> m_dialog;
    QElapsedTimer m_since;
};
