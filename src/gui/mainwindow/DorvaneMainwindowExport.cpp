// The export command of the page list and the slots that turn the worker threads' progress signals into
// calls on the one progress dialog.
#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/StagedFile.h"
#include "export/SelectFromatOutput.h"
#include "mainwindow/ProgressDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QThread>

#include <cstdlib>
#include <ctime>
#include <utility>

// Eight random decimal digits for the default export name, from a generator seeded with the time.
QString rand8() {
    std::srand(unsigned(std::time(nullptr)));
    QString digits;
    for (int i = 0; i < 8; ++i)
        digits += QChar(QLatin1Char(char('0' + std::rand() % 10)));
    return digits;
}

void DorvaneMainwindow::saveas_ofd_tiff() {
    // Said before the save dialog: with no page to write, a chosen name would come to nothing.
    if (ui->listWidget->selectedItems().isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Prompt"),
                        tr("No page is selected. Select the pages to export in the page list, then choose "
                           "Export again."),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString defaultName = QStringLiteral("%1-%2").arg(stamp, rand8());

    QFileDialog dialog(this, tr("Save the image as"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({SelectFromatOutput::pdfFilter(), SelectFromatOutput::tiffFilter()});
    // The dialog would ask about the name as typed, but the file written carries the format's extension
    // on top: that file is the one asked about below.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString filter = dialog.selectedNameFilter();
    const QString filename = dialog.selectedFiles().constFirst();

    const QString output = SelectFromatOutput::outputPath(filename, filter);
    // A link, even one that leads nowhere, is a name taken too: the export replaces it.
    if (!output.isEmpty() && StagedFile::nameTaken(output)) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Prompt"),
                        tr("%1 already exists.\nDo you want to replace it?").arg(output),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }

    // The pages travel as (id, file) pairs: the export thread never reads a list item.
    ExportPages pages;
    for (const QListWidgetItem* item : ui->listWidget->selectedItems())
        pages.append(ExportPage{item->text().toInt(), item->toolTip()});
    m_output->setNameFilter(filter);
    m_output->setFilename(filename);
    m_output->setWidgetItem(pages);
    m_output->requestExport();
}

void DorvaneMainwindow::progress_convert_show(bool show, int count) {
    if (show) {
        m_progressdlg->setCount(count);
        m_progressdlg->exec();
        return;
    }
    // The end of every progress job stays on screen for a moment.
    QThread::sleep(1);
    m_progressdlg->hide();
    m_progressdlg->setValue(0);
    m_progressdlg->setProgressEnd();
    // A failure reported while the dialog was up is told now that it is gone.
    const QStringList failures = std::exchange(m_outputFailures, {});
    for (const QString& message : failures)
        progress_convert_failed(message);
}

void DorvaneMainwindow::progress_convert_index(int index) {
    m_progressdlg->setProgressLabel(index);
}

void DorvaneMainwindow::progress_convert_remaintime(qint64 remaintime) {
    m_progressdlg->setRemainTime(remaintime);
}

void DorvaneMainwindow::progress_convert_opt(QString title) {
    m_progressdlg->setTitle(title);
}

void DorvaneMainwindow::progress_convert_time(QString) {}

void DorvaneMainwindow::progress_convert_imagename(QString name) {
    m_progressdlg->setProgressFilename(name);
}

void DorvaneMainwindow::progress_convert_failed(QString message) {
    if (m_progressdlg->isVisible()) {
        m_outputFailures.append(message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Prompt"), message, QMessageBox::Ok, this);
    box.exec();
}
