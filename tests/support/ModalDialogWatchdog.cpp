#include "ModalDialogWatchdog.h"

#include "MessageBoxAnswerer.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

ModalDialogWatchdog::ModalDialogWatchdog(QObject* parent) : QObject(parent) {
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &ModalDialogWatchdog::check);
    m_timer.start();
}

void ModalDialogWatchdog::check() {
    QWidget* modal = QApplication::activeModalWidget();
    const bool needsAnAnswer = modal && modal->isVisible() &&
                               (qobject_cast<QMessageBox*>(modal) || qobject_cast<QFileDialog*>(modal));
    if (!needsAnAnswer) {
        m_dialog = nullptr;
        return;
    }
    if (modal != m_dialog) {
        m_dialog = modal;
        m_since.start();
        return;
    }
    if (m_since.elapsed() < UnansweredMs)
        return;
    QString text = QStringLiteral("ModalDialogWatchdog: the %1 \"%2\"")
                       .arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text += QStringLiteral(" saying \"%1\"").arg(box->text());
    text += QStringLiteral(" was left unanswered for %1 s; answers queued: %2")
                .arg(UnansweredMs / 1000)
                .arg(MessageBoxAnswerer::allPendingDescriptions());
    m_dialog = nullptr;
    QTest::qFail(qPrintable(text), __FILE__, __LINE__);
    // Hiding ends the dialog's exec(); the code under test then goes on as if it had been cancelled.
    modal->hide();
}

namespace {
// Started with the application object of every widget test program; a program without widgets has no
// modal dialogs to watch.
void startModalDialogWatchdog() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    new ModalDialogWatchdog(QCoreApplication::instance());
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(startModalDialogWatchdog)
