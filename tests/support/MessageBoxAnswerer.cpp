/*
 * A 20 ms timer looks for the active modal widget and matches it with the head of a first-in,
 * first-out queue that the public methods fill. A poll uses up at most one entry: message boxes
 * take click, standard-button and Escape entries, while other dialogs take handler entries. An
 * entry of the wrong kind stays at the head and holds back those behind it. What a message box
 * showed is recorded before it is answered, since the answer can close it.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// Removes every '&', so "&Yes" becomes "Yes". Text queued with clickButton() is compared as given
// and must therefore hold no '&'.
QString plain(QString text) {
    return text.remove('&');
}
} // namespace

MessageBoxAnswerer::MessageBoxAnswerer() {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

void MessageBoxAnswerer::clickButton(const QString& text) {
    m_actions.append({Action::Click, text, {}, {}});
}
void MessageBoxAnswerer::clickStandard(QMessageBox::StandardButton button) {
    m_actions.append({Action::Standard, {}, button, {}});
}
void MessageBoxAnswerer::pressEscape() {
    m_actions.append({Action::Escape, {}, {}, {}});
}
void MessageBoxAnswerer::handleDialog(std::function<void(QDialog*)> action) {
    m_actions.append({Action::Dialog, {}, {}, std::move(action)});
}
void MessageBoxAnswerer::clear() {
    m_actions.clear();
    m_seen.clear();
}

void MessageBoxAnswerer::poll() {
    if (m_actions.isEmpty())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog)
        return;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    // A copy, because removeFirst() destroys the queued entry while its text or handler is still
    // needed.
    const Action action = m_actions.first();
    if (!box) {
        if (action.kind != Action::Dialog)
            return;
        m_actions.removeFirst();
        action.dialogAction(dialog);
        return;
    }
    if (action.kind == Action::Dialog)
        return;
    m_actions.removeFirst();

    Seen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.hasParent = box->parentWidget() != nullptr;
    for (QAbstractButton* button : box->buttons())
        seen.buttons << plain(button->text());
    if (box->defaultButton())
        seen.defaultButton = plain(box->defaultButton()->text());
    if (box->escapeButton())
        seen.escapeButton = plain(box->escapeButton()->text());
    m_seen.append(seen);

    QPointer<QMessageBox> guard(box);
    switch (action.kind) {
    case Action::Click:
        for (QAbstractButton* button : box->buttons()) {
            if (plain(button->text()) == action.text) {
                button->click();
                return;
            }
        }
        // The entry is already used up: left open, the box would take the next queued answer or,
        // with none, keep exec() blocked.
        qWarning("MessageBoxAnswerer: no button '%s' in box '%s'", qPrintable(action.text),
                 qPrintable(seen.text));
        box->reject();
        return;
    case Action::Standard:
        if (QAbstractButton* button = box->button(action.standard)) {
            button->click();
            return;
        }
        qWarning("MessageBoxAnswerer: no such standard button in box '%s'", qPrintable(seen.text));
        box->reject();
        return;
    case Action::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    case Action::Dialog:
        return;
    }
}
