/*
 * Answers the modal dialogs that the code under test opens, while that code is still blocked in
 * their exec(). A test queues its answers in the order the dialogs will come; a timer, which also
 * fires in a dialog's own event loop, looks for a visible modal dialog and applies the first
 * answer if it suits that kind of dialog. What a message box showed is recorded before it is
 * answered. Unused answers, a missing button and a dialog that stays open fail the running test.
 * QTest::qFail() records a failure without stopping the code, so a dialog that could not be
 * answered is closed as well.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Drops the shortcut markers, so a button labelled "&OK" is found and recorded as "OK".
QString plain(QString text) {
    return text.remove('&');
}

// The answerers that exist now, not owned: the constructor adds and the destructor removes.
// allPendingDescriptions() needs it to report without being given an answerer.
QList<MessageBoxAnswerer*>& liveAnswerers() {
    static QList<MessageBoxAnswerer*> answerers;
    return answerers;
}

QString describeDialog(QWidget* dialog) {
    QString text = QStringLiteral("the %1 \"%2\"")
                       .arg(QLatin1String(dialog->metaObject()->className()), dialog->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        text += QStringLiteral(" saying \"%1\"").arg(box->text());
    return text;
}
} // namespace

MessageBoxAnswerer::MessageBoxAnswerer() {
    liveAnswerers().append(this);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start();
}

// An answer still queued means that an expected dialog never opened, which would otherwise pass
// unnoticed. A test that no longer expects it calls clear() first.
MessageBoxAnswerer::~MessageBoxAnswerer() {
    liveAnswerers().removeAll(this);
    if (!m_actions.isEmpty()) {
        const QString message =
            QStringLiteral("MessageBoxAnswerer: the dialog for these answers never came: %1")
                .arg(pendingDescription());
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
}

void MessageBoxAnswerer::clickButton(const QString& text) {
    m_actions.append({Action::Click, text, {}, {}, QStringLiteral("click \"%1\"").arg(text)});
}
void MessageBoxAnswerer::clickStandard(QMessageBox::StandardButton button) {
    m_actions.append(
        {Action::Standard, {}, button, {}, QStringLiteral("click standard button %1").arg(button)});
}
void MessageBoxAnswerer::pressEscape() {
    m_actions.append({Action::Escape, {}, {}, {}, QStringLiteral("press Escape on a message box")});
}
// `action` gets dialogs other than message boxes and must see to it that the dialog closes, or
// failIfStuck() reports it.
void MessageBoxAnswerer::handleDialog(std::function<void(QDialog*)> action) {
    m_actions.append({Action::Dialog, {}, {}, std::move(action), QStringLiteral("handle a dialog")});
}

void MessageBoxAnswerer::chooseFile(const QString& path, const QString& nameFilter) {
    // Captures copies, because the answer runs from a later poll, when the caller's strings may be
    // gone.
    auto answer = [path, nameFilter](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // The object name of the name field in Qt's own file dialog. Another kind of dialog gives
        // null and takes the failure path.
        auto* name = files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) {
            QTest::qFail(
                qPrintable(QStringLiteral("MessageBoxAnswerer: %1 is not a file dialog with a name field")
                               .arg(describeDialog(dialog))),
                __FILE__, __LINE__);
            // Ends the dialog's exec(), so the test is not left hanging after the failure.
            dialog->hide();
            return;
        }
        // The filter comes before the name, since changing it can rewrite the suffix of a name
        // already entered.
        if (!nameFilter.isEmpty())
            files->selectNameFilter(nameFilter);
        // What a user does: the name into the name field, then Return, which presses the dialog's default
        // button. (selectFile() leaves the name field alone while it has the focus, so it is not used.)
        name->setFocus();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
    m_actions.append(
        {Action::Dialog, {}, {}, std::move(answer), QStringLiteral("choose the file %1").arg(path)});
}

void MessageBoxAnswerer::cancelFileDialog() {
    auto answer = [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
    m_actions.append(
        {Action::Dialog, {}, {}, std::move(answer), QStringLiteral("press Escape on a file dialog")});
}

// Forgets the queued answers and the recorded boxes. A dialog answered before is still watched.
void MessageBoxAnswerer::clear() {
    m_actions.clear();
    m_seen.clear();
}

QString MessageBoxAnswerer::pendingDescription() const {
    QStringList parts;
    for (const Action& action : m_actions)
        parts << action.description;
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", then "));
}

QString MessageBoxAnswerer::allPendingDescriptions() {
    QStringList parts;
    for (const MessageBoxAnswerer* answerer : liveAnswerers())
        parts << answerer->pendingDescription();
    return parts.isEmpty() ? QStringLiteral("no answerer") : parts.join(QStringLiteral("; "));
}

// Remembers the dialog just answered and when, for failIfStuck().
void MessageBoxAnswerer::watchAnswered(QWidget* dialog, const QString& what) {
    m_answered = dialog;
    m_answeredWhat = what;
    m_answeredSince.start();
}

// Does nothing while no dialog is watched, once the watched one has closed, or until StuckDialogMs
// has passed since its answer.
void MessageBoxAnswerer::failIfStuck() {
    if (!m_answered || !m_answered->isVisible() || m_answeredSince.elapsed() < StuckDialogMs)
        return;
    const QString message = QStringLiteral("MessageBoxAnswerer: %1 is still open %2 s after \"%3\"; answers "
                                           "still queued: %4")
                                .arg(describeDialog(m_answered))
                                .arg(StuckDialogMs / 1000)
                                .arg(m_answeredWhat, pendingDescription());
    QWidget* stuck = m_answered;
    // Cleared before the report, so that later polls do not report the same dialog again.
    m_answered = nullptr;
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    // Hiding ends the dialog's exec(), so the code under test and then the test itself run to their end.
    stuck->hide();
}

void MessageBoxAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    const bool canAnswer = dialog && dialog->isVisible() && !m_actions.isEmpty();
    if (!canAnswer) {
        failIfStuck();
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(dialog);
    // An answer of the wrong kind stays first in the queue: with a clickButton() waiting and a
    // file dialog open, nothing is pressed until a message box comes.
    const bool wantsBox = m_actions.first().kind != Action::Dialog;
    if (bool(box) != wantsBox) {
        failIfStuck();
        return;
    }
    // Taken out as a copy before it is used, so it serves once and stays valid if a dialog action
    // queues further answers or calls clear().
    const Action action = m_actions.takeFirst();
    watchAnswered(dialog, action.description);
    if (box) {
        answerBox(box, action);
        return;
    }
    action.dialogAction(dialog);
}

// Reads everything from the box first, because pressing a button may close it. A box without a
// default or escape button leaves that text empty.
void MessageBoxAnswerer::answerBox(QMessageBox* box, const Action& action) {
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

    switch (action.kind) {
    case Action::Click:
        for (QAbstractButton* button : box->buttons()) {
            // The whole label has to match, upper and lower case included.
            if (plain(button->text()) == action.text) {
                button->click();
                return;
            }
        }
        QTest::qFail(qPrintable(QStringLiteral("MessageBoxAnswerer: no button \"%1\" in %2 (buttons: %3)")
                                    .arg(action.text, describeDialog(box), seen.buttons.join(", "))),
                     __FILE__, __LINE__);
        // Closes the box although its button is missing, so the code waiting on it goes on.
        box->reject();
        return;
    case Action::Standard:
        if (QAbstractButton* button = box->button(action.standard)) {
            button->click();
            return;
        }
        QTest::qFail(qPrintable(QStringLiteral("MessageBoxAnswerer: no standard button %1 in %2")
                                    .arg(action.standard)
                                    .arg(describeDialog(box))),
                     __FILE__, __LINE__);
        box->reject();
        return;
    case Action::Escape:
        // A box without an escape button ignores the key and stays open; failIfStuck() then
        // reports it.
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    // Not reached from poll(), which hands message boxes no answer of this kind.
    case Action::Dialog:
        return;
    }
}
