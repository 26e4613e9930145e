/*
 * Tells the user how the scanner search is going, on a tab widget used as a stack of pages. One
 * slot picks the page or hides the dialog from the two flags of the search; the buttons only close
 * it or explain the failure first.
 */
#include "SearchWarring.h"

#include "ui_SearchWarring.h"

#include <QMessageBox>

SearchWarring::SearchWarring(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SearchWarring>()) {
    ui->setupUi(this);
    setFixedSize(size());
    // A zero-sized tab bar: one page at a time, no visible tabs.
    ui->tabWidget->setStyleSheet(QStringLiteral("QTabBar::tab {height: 0px;width: 0px;}"));
    // X11 honours a missing close button only with a customised title bar.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
}

SearchWarring::~SearchWarring() {}

int SearchWarring::currentPage() const {
    return ui->tabWidget->currentIndex();
}

QString SearchWarring::reasonsText() {
    return QStringLiteral("Possible reasons: \n") +
           QStringLiteral("1.The scanner is not connected or turned on\n") +
           QStringLiteral("2.The driver does not support the current device or installation has failed\n") +
           QStringLiteral("3.The driver lacks necessary dependency files\n");
}

// The first flag wins: while it is true, hasdev is ignored. With both false only the page changes,
// so the dialog is visible then only if an earlier searching call showed it.
void SearchWarring::searchdev_or_error(bool searchingdev, bool hasdev) {
    if (searchingdev) {
        ui->tabWidget->setCurrentIndex(TAB_SEARCHING);
        show();
    } else if (hasdev) {
        hide();
    } else {
        ui->tabWidget->setCurrentIndex(TAB_NO_DEV);
    }
}

void SearchWarring::on_error_sure_clicked() {
    close();
}

void SearchWarring::on_help_clicked() {
    // Blocks until the message is dismissed; only then does the dialog close.
    QMessageBox::information(nullptr, QStringLiteral("No available scanner"), reasonsText(), QMessageBox::Ok);
    close();
}
