#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/UserLog.h"
#include "editing/PageWorker.h"
#include "export/SelectFromatOutput.h"
#include "mainwindow/ProgressDialog.h"
#include "mainwindow/about.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "scanning/ScanProgress.h"
#include "scanning/WaitingDialog.h"
#include "scanning/scanDelay.h"
#include "settings/SetParam.h"
#include "view/AdvanceImageProcessing.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"
#include "view/imagemagick.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>

#include <sane/sane.h>
#include <semaphore.h>

#include <cstdio>
#include <vector>

namespace {

// mutex_save is initialised once per process: initialising it again while a save thread may still hold
// it is undefined behaviour, and there is only ever one main window outside the tests.
void initialiseSaveSemaphoreOnce() {
    static const bool initialised = [] {
        sem_init(&mutex_save, 0, 0);
        return true;
    }();
    Q_UNUSED(initialised);
}

// Workers that were still running when their window went. Destroying a running QThread ends the program,
// and one that is stuck may never end, so each is kept here, reachable, for the rest of the process.
void keepForTheRestOfTheProcess(QThread* worker) {
    // Never destroyed, so the threads stay reachable until the process has ended, exit handlers included.
    static auto& stranded = *new std::vector<QThread*>;
    stranded.push_back(worker);
}

} // namespace

DorvaneMainwindow::DorvaneMainwindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::DorvaneMainwindow>()) {
    ui->setupUi(this);
    setWindowTitle(tr("VKD Scan Software"));

    for (QAction* action : {ui->zoom_in, ui->transfer_left, ui->transfer_right, ui->brightness_set,
                            ui->contrast_set, ui->action_merge_lr, ui->action_merge_tb, ui->action_split_lr,
                            ui->action_split_tb, ui->gamma, ui->sharpen, ui->hot_pixel, ui->ripewight,
                            ui->action_cut, ui->correct, ui->clearblackline, ui->save, ui->undo, ui->redo})
        action->setEnabled(false);

    ui->listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->listWidget->setAcceptDrops(true);

    // These three dialogs stay windows of their own, without a parent (a parent would make them transient
    // for this window, placed over it and kept above it); they and the threads belong to unique pointers.
    m_progressdlg = std::make_unique<ProgressDialog>(nullptr);
    setparam = std::make_unique<SetParam>(nullptr);
    mAbout = new about(this);
    m_scanProgress = std::make_unique<ScanProgress>(nullptr);
    m_output = std::make_unique<SelectFromatOutput>();
    m_output->start(QThread::InheritPriority);
    m_scanThread = std::make_unique<CScanThread>();
    m_saveImageThread = std::make_unique<CSaveImageThread>();

    ConnectionRecorder& c = m_connections;
    c.connect(1, m_saveImageThread.get(), SIGNAL(scanAPage(int, QString, bool)), this,
              SLOT(add_listweight(int, QString, bool)));

    pScan = new QAction(QIcon(QString()), QStringLiteral("Scan"), this);
    pActionA = new QAction(QIcon(QString()), QStringLiteral("Preference"), this);
    pQuit = new QAction(QIcon(QString()), QStringLiteral("Exit"), this);
    ui->menu_file->addAction(pScan);
    ui->menu_file->addAction(pActionA);
    ui->menu_file->addAction(pQuit);

    m_testAction = new QAction(tr("test"), this);
    c.connect(2, m_testAction, SIGNAL(triggered(bool)), this, SLOT(test()));

    c.connect(3, pScan, SIGNAL(triggered()), this, SLOT(on_scan_action_triggered()));
    c.connect(4, pActionA, SIGNAL(triggered()), this, SLOT(interfaces_clicked()));
    c.connect(5, pQuit, SIGNAL(triggered()), this, SLOT(quit_clicked()));
    c.connect(6, m_scanThread.get(), SIGNAL(mopendevice(QByteArray, QString)), setparam.get(),
              SLOT(reopendevice(QByteArray, QString)));
    c.connect(7, m_scanThread.get(), SIGNAL(mcurrentdeviceinfo(QByteArray, QString)), this,
              SLOT(curdeviceinfo(QByteArray, QString)));

    // The batch PDF of the scan thread (8-14) and the export thread (15-21) share one progress dialog.
    const QObject* const progressSenders[] = {m_scanThread.get(), m_output.get()};
    int number = 8;
    for (const QObject* sender : progressSenders) {
        c.connect(number++, sender, SIGNAL(progress_convert_show(bool, int)), this,
                  SLOT(progress_convert_show(bool, int)));
        c.connect(number++, sender, SIGNAL(progress_convert_index(int)), this,
                  SLOT(progress_convert_index(int)));
        c.connect(number++, sender, SIGNAL(progress_convert_remaintime(qint64)), this,
                  SLOT(progress_convert_remaintime(qint64)));
        c.connect(number++, sender, SIGNAL(progress_convert_opt(QString)), this,
                  SLOT(progress_convert_opt(QString)));
        c.connect(number++, sender, SIGNAL(progress_convert_time(QString)), this,
                  SLOT(progress_convert_time(QString)));
        c.connect(number++, sender, SIGNAL(progress_convert_imagename(QString)), this,
                  SLOT(progress_convert_imagename(QString)));
        c.connect(number++, m_progressdlg.get(), SIGNAL(convert_cancled()), sender, SLOT(cancel_convert()));
    }

    c.connect(22, m_scanThread.get(), SIGNAL(test_progress(bool)), m_scanProgress.get(),
              SLOT(test_view_progress(bool)));
    c.connect(23, m_scanThread.get(), SIGNAL(sign_scanNum(int)), m_scanProgress.get(),
              SLOT(solt_scanNum(int)));
    c.connect(24, m_scanProgress.get(), SIGNAL(showscannerui()), this, SLOT(showscanner()));
    c.connect(25, m_scanThread.get(), SIGNAL(sign_scanProgress(int, int)), m_scanProgress.get(),
              SLOT(set_scanProgress(int, int)));
    c.connect(26, m_saveImageThread.get(), SIGNAL(sign_scanProgress(int, int)), m_scanProgress.get(),
              SLOT(set_scanProgress(int, int)));
    c.connect(27, m_scanThread.get(), SIGNAL(sign_invalid_path()), m_scanProgress.get(),
              SLOT(solt_invalid_path()));
    c.connect(28, m_scanThread.get(), SIGNAL(sane_status_unsupported()), m_scanProgress.get(),
              SLOT(solt_sane_status_unsupported()));
    c.connect(29, m_scanThread.get(), SIGNAL(sane_status_cancelled()), m_scanProgress.get(),
              SLOT(solt_sane_status_cancelled()));
    c.connect(30, m_scanThread.get(), SIGNAL(sane_status_device_busy()), m_scanProgress.get(),
              SLOT(solt_sane_status_device_busy()));
    c.connect(31, m_scanThread.get(), SIGNAL(sane_status_inval()), m_scanProgress.get(),
              SLOT(solt_sane_status_inval()));
    c.connect(32, m_scanThread.get(), SIGNAL(sane_status_eof()), m_scanProgress.get(),
              SLOT(solt_sane_status_eof()));
    c.connect(33, m_scanThread.get(), SIGNAL(sane_status_jammed()), m_scanProgress.get(),
              SLOT(solt_sane_status_jammed()));
    c.connect(34, m_scanThread.get(), SIGNAL(sane_status_no_docs()), m_scanProgress.get(),
              SLOT(solt_sane_status_no_docs()));
    c.connect(35, m_scanThread.get(), SIGNAL(sane_status_cover_open()), m_scanProgress.get(),
              SLOT(solt_sane_status_cover_open()));
    c.connect(36, m_scanThread.get(), SIGNAL(sane_status_io_error()), m_scanProgress.get(),
              SLOT(solt_sane_status_io_error()));
    c.connect(37, m_scanThread.get(), SIGNAL(sane_status_no_mem()), m_scanProgress.get(),
              SLOT(solt_sane_status_no_mem()));
    c.connect(38, m_scanThread.get(), SIGNAL(sane_status_access_denied()), m_scanProgress.get(),
              SLOT(solt_sane_status_access_denied()));
    c.connect(39, m_scanThread.get(), SIGNAL(sane_status_length_detection()), m_scanProgress.get(),
              SLOT(solt_sane_status_length_detection()));
    c.connect(40, m_scanThread.get(), SIGNAL(sane_status_unknowen_error(int)), m_scanProgress.get(),
              SLOT(solt_sane_status_unknowen_error(int)));

    m_scrollArea = new MyScrollArea(this);
    ui->horizontalLayout->addWidget(m_scrollArea);
    picturebox = new PictureBox(m_scrollArea);
    // The translucent white needs rgba(); Qt's style sheets reject an alpha value inside rgb().
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea {background-color:rgba(254,254,254, 100);}"));
    m_scrollArea->viewport()->setStyleSheet(QStringLiteral("background-color:rgba(254,254,254, 100);"));
    m_scrollArea->setWidget(picturebox);
    picturebox->setBackground(QBrush(QColor(254, 254, 254, 100)));
    picturebox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    c.connect(41, picturebox, SIGNAL(selected(QRect, int)), this, SLOT(getselectedRect(QRect, int)));
    c.connect(42, picturebox, SIGNAL(selected_split_point(QPoint, int)), this,
              SLOT(getselectedSplitPoint(QPoint, int)));

    m_file_path = FixedPaths::initialSaveFolder();

    c.connect(43, ui->zoomout, SIGNAL(triggered()), picturebox, SLOT(zoomout()));
    c.connect(44, ui->zoomin, SIGNAL(triggered()), picturebox, SLOT(zoomin()));
    c.connect(45, ui->autosize, SIGNAL(triggered()), picturebox, SLOT(setautosize()));
    c.connect(46, ui->setting, SIGNAL(triggered()), this, SLOT(interfaces_clicked()));
    c.connect(47, m_testAction, SIGNAL(triggered(bool)), picturebox, SLOT(setImage_test()));

    fileDialog = new QFileDialog(this, QString(), QString(), QString());
    c.connect(48, fileDialog, SIGNAL(fileSelected(QString)), this, SLOT(solt_pwd_text(QString)));

    mImgmagick = new imagemagick(this);
    c.connect(49, mImgmagick, SIGNAL(mimagemagick(int)), this, SLOT(mImagemagick(int)));
    c.connect(50, picturebox, SIGNAL(mimagemagick(int)), this, SLOT(mImagemagick(int)));

    m_scanThread->start(QThread::InheritPriority);
    // The save thread's first wait must find an initialised semaphore.
    initialiseSaveSemaphoreOnce();
    m_saveImageThread->start(QThread::InheritPriority);

    m_popMenu = new QMenu(this);
    m_deleteSeeds = new QAction(QIcon(tr(":/new/prefix1/picture/deleteimage.png")), tr("Delete"), this);
    m_deleteSeeds->setToolTip(QStringLiteral("Delete selected image"));
    m_clearSeeds = new QAction(QIcon(tr(":/new/prefix1/picture/clearimage.png")), tr("Empty"), this);
    m_clearSeeds->setToolTip(QStringLiteral("Delete all images from the list"));
    m_saveimageas = new QAction(QIcon(tr(":/new/prefix1/picture/saveas.png")), tr("Export"), this);
    m_saveimageas->setToolTip(QStringLiteral("Export selected image"));
    for (QAction* entry : {m_deleteSeeds, m_clearSeeds, m_saveimageas})
        entry->setIconVisibleInMenu(true);
    m_popMenu->addSeparator();
    m_popMenu->addAction(m_deleteSeeds);
    m_popMenu->addAction(m_clearSeeds);
    m_popMenu->addAction(m_saveimageas);
    c.connect(51, m_saveimageas, SIGNAL(triggered(bool)), this, SLOT(saveas_ofd_tiff()));
    c.connect(52, m_clearSeeds, SIGNAL(triggered()), this, SLOT(clearImageList()));
    c.connect(53, m_deleteSeeds, SIGNAL(triggered()), this, SLOT(deleteImage()));
    c.connect(54, ui->listWidget, SIGNAL(myMouseReleaseEvent(QPoint)), this,
              SLOT(listWidget_customContextMenuRequested(QPoint)));
    c.connect(55, ui->listWidget, SIGNAL(setMyCurrentIndex(QListWidgetItem*)), this,
              SLOT(setListWidgetCurrentIndex(QListWidgetItem*)));

    m_advaceImageProcessing = new AdvanceImageProcessing(this);
    c.connect(56, m_advaceImageProcessing, SIGNAL(sign_advanceimage_processing(QString)), this,
              SLOT(slot_advanceimage_processing(QString)));

    m_waitingDialog = new WaitingDialog(this);
    c.connect(57, ui->listWidget, SIGNAL(isbusiness(bool)), m_waitingDialog, SLOT(mshow(bool)));

    m_scanDelay = new scanDelay(this);
    c.connect(58, m_scanDelay, SIGNAL(start_delayScan()), this, SLOT(on_scan_action_triggered()));
    c.connect(59, m_scanThread.get(), SIGNAL(sign_delayScan(bool)), m_scanDelay, SLOT(startDelayTime(bool)));

    // A page the save thread could not write or record is reported by the scan-progress dialog.
    c.connect(60, m_saveImageThread.get(), SIGNAL(sign_saveFailed(QString, QString)), m_scanProgress.get(),
              SLOT(solt_save_failed(QString, QString)));
    // A page table that cannot be used when a batch starts, and one that is busy while a page waits.
    c.connect(61, m_scanThread.get(), SIGNAL(sign_pageTableUnusable(QString)), m_scanProgress.get(),
              SLOT(solt_page_table_unusable(QString)));
    c.connect(62, m_saveImageThread.get(), SIGNAL(sign_pageTableBusy(bool, QString)), m_scanProgress.get(),
              SLOT(solt_page_table_busy(bool, QString)));
    // A batch PDF or an export that could not be written whole is told once its progress has ended.
    c.connect(63, m_scanThread.get(), SIGNAL(progress_convert_failed(QString)), this,
              SLOT(progress_convert_failed(QString)));
    c.connect(64, m_output.get(), SIGNAL(progress_convert_failed(QString)), this,
              SLOT(progress_convert_failed(QString)));
    // Notes on the batch's sheets (cut short, empty, the scanner stopped answering).
    c.connect(65, m_scanThread.get(), SIGNAL(sign_scanNotice(QString)), m_scanProgress.get(),
              SLOT(solt_scan_notice(QString)));

    // Page work: opening pages, the edits, Save, split and merge run in the page worker. While one runs, the
    // commands that would race it are disabled together (each keeps its own state for afterwards) and the
    // status bar shows what runs.
    m_pageWorker = std::make_unique<PageWorker>();
    m_pageWorkCommands = new QActionGroup(this);
    m_pageWorkCommands->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (QAction* action : {ui->transfer_left,
                            ui->transfer_right,
                            ui->brightness_set,
                            ui->contrast_set,
                            ui->action_merge_lr,
                            ui->action_merge_tb,
                            ui->action_split_lr,
                            ui->action_split_tb,
                            ui->gamma,
                            ui->sharpen,
                            ui->hot_pixel,
                            ui->ripewight,
                            ui->action_cut,
                            ui->correct,
                            ui->clearblackline,
                            ui->save,
                            ui->undo,
                            ui->redo,
                            ui->action,
                            m_deleteSeeds,
                            m_clearSeeds,
                            m_saveimageas})
        m_pageWorkCommands->addAction(action);
    m_pageWorkLabel = new QLabel(this);
    m_pageWorkLabel->setObjectName(QStringLiteral("pageWorkLabel"));
    m_pageWorkBar = new QProgressBar(this);
    m_pageWorkBar->setObjectName(QStringLiteral("pageWorkBar"));
    // No range: the bar shows that work runs, not how far it is.
    m_pageWorkBar->setRange(0, 0);
    m_pageWorkBar->setMaximumWidth(120);
    m_pageWorkBar->setTextVisible(false);
    statusBar()->addPermanentWidget(m_pageWorkLabel);
    statusBar()->addPermanentWidget(m_pageWorkBar);
    m_pageWorkLabel->hide();
    m_pageWorkBar->hide();
    c.connect(66, m_pageWorker.get(), SIGNAL(finished(PageWorkResult)), this,
              SLOT(pageWorkFinished(PageWorkResult)));
    // The page view's paints say when a page it let go can be freed (see retirePage).
    picturebox->installEventFilter(this);
}

DorvaneMainwindow::~DorvaneMainwindow() {
    // The page work ends first (bounded); nothing it still had to say reaches the window any more.
    m_pageWorker.reset();
    // Threads first: they report to the dialogs, which the members' own destruction ends after this body.
    // A thread that is still running after its stop bound is let go and left to the end of the process:
    // deleting it would wait for it without end.
    stopWorkerThreads();
    auto endThread = [](auto& thread) {
        if (thread && thread->isRunning())
            keepForTheRestOfTheProcess(thread.release());
        thread.reset();
    };
    endThread(m_scanThread);
    endThread(m_saveImageThread);
    endThread(m_output);
}

SetParam* DorvaneMainwindow::getsetparam() {
    return setparam.get();
}

void DorvaneMainwindow::curdeviceinfo(QByteArray devname, QString curdevice) {
    mCurdevname = QString::fromUtf8(devname);
    mCurdevice = curdevice;
}

void DorvaneMainwindow::interfaces_clicked() {
    setparam->show();
}

void DorvaneMainwindow::showscanner() {
    show();
}

void DorvaneMainwindow::on_about_triggered() {
    mAbout->show();
}

void DorvaneMainwindow::quit_clicked() {
    close();
}

void DorvaneMainwindow::test() {
    m_progressdlg->exec();
}

void DorvaneMainwindow::solt_pwd_text(QString path) {
    m_file_path = path + QStringLiteral("/");
}

void DorvaneMainwindow::on_help_triggered() {
    const QString manual = FixedPaths::helpManual();
    if (!QFileInfo::exists(manual)) {
        QMessageBox::critical(nullptr, QStringLiteral("Prompt"),
                              QStringLiteral("Loading help files failed！！！"), QMessageBox::Ok);
        return;
    }
    // The viewer is started as a program with the path as its one argument: no shell sees the path.
    QProcess::execute(QStringLiteral("xdg-open"), {manual});
}

void DorvaneMainwindow::resizeEvent(QResizeEvent* event) {
    if (picturebox)
        picturebox->setMaxwindows(true);
    QMainWindow::resizeEvent(event);
}

void DorvaneMainwindow::changeEvent(QEvent*) {
    // Deliberately ignored.
}

void DorvaneMainwindow::closeEvent(QCloseEvent* event) {
    if (m_shutDown) {
        event->accept();
        return;
    }
    if (ui->listWidget->count() == 0) {
        const auto answer = QMessageBox::question(this, QStringLiteral("Prompt of close"),
                                                  QStringLiteral("Have you confirmed the shutdown?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    } else {
        QMessageBox box(QMessageBox::Question, tr("Prompt of close"),
                        tr("Do you want to delete the image and exit?"), QMessageBox::NoButton, this);
        // One role for all three keeps them in this order on every platform's button layout.
        QPushButton* deleteButton = box.addButton(tr("Delete"), QMessageBox::ActionRole);
        QPushButton* keepButton = box.addButton(tr("Keep"), QMessageBox::ActionRole);
        QPushButton* cancelButton = box.addButton(tr("Cancel"), QMessageBox::ActionRole);
        box.setDefaultButton(keepButton);
        box.setEscapeButton(cancelButton);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked != deleteButton && clicked != keepButton) {
            event->ignore();
            return;
        }
        // Save, split or merge may be writing a page file: it ends before any page goes.
        finishPageWork();
        // "Cache cleared" is logged only when the pages really are gone.
        if (clicked == deleteButton) {
            if (ClearList()) {
                UserLog::append(UserLog::cacheClearedEvent());
            } else {
                // The status line that says why goes with the window: say it where it stays seen.
                QMessageBox::warning(this, tr("Prompt of close"),
                                     tr("%1\nThe pages are kept.").arg(statusBar()->currentMessage()));
            }
        }
    }

    // The page work that runs ends, and an edit that Save has not written goes with the edit cache.
    finishPageWork();
    // A worker that missed its stop bound may still be inside SANE (the scan thread in a read) or about
    // to be: closing the device or ending SANE under it would pull the backend from under its feet. SANE
    // is then left as it is; the process ends shortly and the system releases the device.
    if (stopWorkerThreads()) {
        if (device) {
            sane_close(device);
            device = nullptr;
        }
        sane_exit();
    } else {
        std::fprintf(stderr, "close: a worker thread is still running; SANE is left open\n");
    }
    m_shutDown = true;
    event->accept();
}

bool DorvaneMainwindow::stopWorkerThreads() {
    // Each stop sets the thread's flag and wakes it; waiting (bounded) makes sure no worker is still inside
    // SANE or the shared globals when sane_exit and static destruction run.
    if (m_scanThread)
        m_scanThread->stop();
    if (m_saveImageThread)
        m_saveImageThread->stop();
    if (m_output)
        m_output->stop();
    bool allStopped = true;
    for (QThread* thread :
         {static_cast<QThread*>(m_scanThread.get()), static_cast<QThread*>(m_saveImageThread.get()),
          static_cast<QThread*>(m_output.get())}) {
        if (thread && !thread->wait(ThreadStopTimeoutMs)) {
            qWarning("A worker thread did not stop within %d ms", ThreadStopTimeoutMs);
            allStopped = false;
        }
    }
    return allStopped;
}
