#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Answers the message boxes (and other modal dialogs) that the code under test opens, in the order they
// appear, and records what each box showed. Works with exec(): the nested event loop runs our timer.
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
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

    // Boxes seen so far, oldest first.
    const QList<Seen>& seen() const { return m_seen; }
    int pending() const { return int(m_actions.size()); }
    void clear();

private:
    void poll();

    struct Action {
        enum Kind { Click, Standard, Escape, Dialog } kind;
        QString text;
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        std::function<void(QDialog*)> dialogAction;
    };
    QList<Action> m_actions;
    QList<Seen> m_seen;
    QTimer m_timer;
};
