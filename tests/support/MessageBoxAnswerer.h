#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Answers the message boxes (and other modal dialogs) that the code under test opens, in the order they
// appear, and records what each box showed. Works with exec(): the nested event loop runs our timer.
//
// It never lets a test hang on a dialog: a dialog it acted on that is still open StuckDialogMs later, with
// no further answer queued for it, fails the running test (naming the dialog's title and what was done to
// it) and is closed, so exec() returns and the test goes on to its end. Answers still queued when the
// answerer is destroyed fail the test too: the dialog they expected never came. (A message box or file
// dialog that no answerer takes is caught by ModalDialogWatchdog.)
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    // How long a dialog may stay open after it was answered. An answer closes its dialog at once; this only
    // has to be long enough for a loaded machine to get through the dialog's own handler.
    static constexpr int StuckDialogMs = 5000;

    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
        bool hasParent = false;
    };

    MessageBoxAnswerer();
    ~MessageBoxAnswerer() override;

    // Queue the answer for the next box: click the button with this text (exact, after removing '&').
    void clickButton(const QString& text);
    // Queue the answer for the next box: click this standard button.
    void clickStandard(QMessageBox::StandardButton button);
    // Queue the answer for the next box: press Escape.
    void pressEscape();
    // Queue an action for the next modal dialog that is not a message box.
    void handleDialog(std::function<void(QDialog*)> action);
    // Queue the answer for the next file dialog, as a user gives it: pick the name filter (when not empty),
    // type `path` into the name field and press Return. A relative path is taken in the dialog's folder.
    void chooseFile(const QString& path, const QString& nameFilter = QString());
    // Queue the answer for the next file dialog: press Escape.
    void cancelFileDialog();

    // Boxes seen so far, oldest first.
    const QList<Seen>& seen() const { return m_seen; }
    int pending() const { return int(m_actions.size()); }
    // What the queued answers are, for messages.
    QString pendingDescription() const;
    void clear();

    // Every answerer alive, for the watchdog's messages.
    static QString allPendingDescriptions();

private:
    void poll();
    void watchAnswered(QWidget* dialog, const QString& what);
    void failIfStuck();

    struct Action {
        enum Kind { Click, Standard, Escape, Dialog } kind;
        QString text;
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        std::function<void(QDialog*)> dialogAction;
        QString description;
    };
    void answerBox(QMessageBox* box, const Action& action);
    QList<Action> m_actions;
    QList<Seen> m_seen;
    QTimer m_timer;

    // The dialog answered last, what was done to it and since when.
    QPointer<QWidget> m_answered;
    QString m_answeredWhat;
    QElapsedTimer m_answeredSince;
};
