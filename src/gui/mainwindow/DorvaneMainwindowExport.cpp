#include "DorvaneMainwindow.h"

#include "mainwindow/ProgressDialog.h"

#include <QThread>

// Placeholder; the export command replaces it.
void DorvaneMainwindow::saveas_ofd_tiff() {}

// The worker threads' progress signals, turned into calls on the one progress dialog.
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
}
void DorvaneMainwindow::progress_convert_index(int index) {
    m_progressdlg->setProgressLabel(index);
}
void DorvaneMainwindow::progress_convert_remaintime(int remaintime) {
    m_progressdlg->setRemainTime(remaintime);
}
void DorvaneMainwindow::progress_convert_opt(QString title) {
    m_progressdlg->setTitle(title);
}
void DorvaneMainwindow::progress_convert_time(QString) {}
void DorvaneMainwindow::progress_convert_imagename(QString name) {
    m_progressdlg->setProgressFilename(name);
}
