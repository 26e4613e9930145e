#pragma once

#include "editing/PageWorkRequest.h"
#include "editing/PageWorkResult.h"
#include "mainwindow/ConnectionRecorder.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QProgressBar;
class QChangeEvent;
class QCloseEvent;
class QFileDialog;
class QImage;
class QListWidgetItem;
class QMenu;
class QResizeEvent;

class AdvanceImageProcessing;
class CSaveImageThread;
class CScanThread;
class MyScrollArea;
class PageWorker;
class PictureBox;
class ProgressDialog;
class ScanProgress;
class SelectFromatOutput;
class SetParam;
class WaitingDialog;
class about;
class imagemagick;
class scanDelay;

namespace Ui {
class DorvaneMainwindow;
}

// The one main window: it owns every long-lived dialog and worker thread of the run, shows the page list and
// the page view, and wires them all together. Created by the device list once a scanner is open.
class DorvaneMainwindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DorvaneMainwindow(QWidget* parent = nullptr);
    ~DorvaneMainwindow() override;

    SetParam* getsetparam();

    // True once close has asked the workers to stop and, when they all stopped in time, ended SANE.
    bool hasShutDown() const { return m_shutDown; }

    // The tests' one way to the window's parts and state: defined only in the tests' support
    // (DorvaneMainwindowTestAccess.h), never in the program.
    struct TestAccess;

public Q_SLOTS:
    // The device name travels by value: a queued delivery must never read a freed SANE device list.
    void curdeviceinfo(QByteArray devname, QString curdevice);
    void interfaces_clicked();
    void showscanner();

    // Page list (filled in by the page-list code).
    void add_listweight(int index, QString filename, bool firstimage);
    void on_listWidget_itemClicked(QListWidgetItem* item);
    void listWidget_customContextMenuRequested(QPoint pos);
    void setListWidgetCurrentIndex(QListWidgetItem* item);
    void deleteImage();
    void clearImageList();
    void DeleteImage(QListWidgetItem* item);
    // False (the pages kept, the list rebuilt from the table) when the pages could not be deleted.
    bool ClearList();

    // Export and progress of multi-page output.
    void saveas_ofd_tiff();
    void progress_convert_show(bool show, int count);
    void progress_convert_index(int index);
    void progress_convert_remaintime(qint64 remaintime);
    void progress_convert_opt(QString title);
    void progress_convert_time(QString time);
    void progress_convert_imagename(QString name);
    void progress_convert_failed(QString message);

    // Results of the page view, the deskew window and the adjustment dialog.
    void getselectedRect(QRect rect, int index);
    void getselectedSplitPoint(QPoint splitpos, int option);
    // Turns the shown page clockwise by `rotate` degrees, whatever the angle.
    void mImagemagick(int rotate);
    void slot_advanceimage_processing(QString cache);

    // A result of the page worker: the page opened, an edit, an undo or redo step, Save, split or merge.
    void pageWorkFinished(PageWorkResult result);

private Q_SLOTS:
    void on_scan_action_triggered();
    void on_about_triggered();
    void on_help_triggered();
    void quit_clicked();
    void test();
    void solt_pwd_text(QString path);

    // Page edits.
    void on_transfer_left_triggered();
    void on_transfer_right_triggered();
    void on_action_triggered();
    void on_ripewight_triggered();
    void on_clearblackline_triggered();
    void on_correct_triggered();
    void on_correct_toggled(bool checked);
    void on_action_2_toggled(bool checked);
    void on_undo_triggered();
    void on_redo_triggered();
    void on_save_triggered();
    void on_brightness_set_triggered();
    void on_contrast_set_triggered();
    void on_action_cut_triggered();
    void on_sharpen_triggered();
    void on_gamma_triggered();
    void on_hot_pixel_triggered();
    void on_action_split_tb_triggered();
    void on_action_split_lr_triggered();
    void on_action_merge_lr_triggered();
    void on_action_merge_tb_triggered();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page edits: each starts the work that reads `filename` (the shown file) and writes its result as a
    // new edit-cache file, which is recorded for undo when it arrives; 1 when the work was started, 0 when
    // it was refused because other page work runs. An area is w columns from x and h rows from y, in page
    // pixels. A multiple of 90 turns counter-clockwise (90 is a quarter turn left), any other angle
    // clockwise.
    int pxo_Rotate(const QString& filename, int rotate);
    int pxo_imageCut(const QString& filename, int pos_x, int pos_y, int width, int height);
    int pxo_WipeWhite(const QString& filename, int pos_x, int pos_y, int width, int height, int red,
                      int green, int blue);
    int pxo_ClearSide(const QString& filename, int pos_x, int pos_y, int width, int height);
    // One step along the undo or redo list; `cache_image` receives the file to show (empty for none).
    int pxo_Undo(QString& cache_image);
    int pxo_Redo(QString& cache_image);
    // Split of the open page at a row (option 1) or column (2): 1 when the work was started, 0 when refused,
    // -1 for another option. Its result (or why it could not be done) arrives later.
    int SplitImage(const QString& filename, int pos, int option);
    // Merge of two page files side by side (option 1) or one above the other (2) over filename1: 1 when the
    // work was started, 0 when refused, -1 for another option.
    // `removedPageId`: the id of the later page, which goes once the merged page is written.
    int MergeImage(const QString& filename1, const QString& filename2, int option, int removedPageId = 0);

    // Longest time close waits for each worker thread to end before SANE is shut down.
    static constexpr int ThreadStopTimeoutMs = 5000;
    // Longest time close waits for the page work that is running (a 1200-dpi page takes a few seconds).
    static constexpr int PageWorkCloseTimeoutMs = 60000;

    // Asks the scan, save and export threads to stop and waits (bounded) for each to end; false when one
    // of them is still running.
    bool stopWorkerThreads();

    // Page work (DorvaneMainwindowEdits.cpp). One request at a time: while it runs the commands that would
    // race it are disabled and the status bar shows what runs; the lists and states change when it ends.
    bool pageWorkRunning() const { return m_workTicket != 0; }
    // Starts the request, or refuses it (with a word in the status bar) while other work runs.
    bool startPageWork(const PageWorkRequest& request);
    void updatePageWorkState();
    void refusePageWork();
    // Opens the page clicked while work ran, once it has ended.
    void openDeferredPage();
    // Waits (bounded) for the page work before close goes on, then empties the edit cache.
    void finishPageWork();
    void showOpenedPage(const PageWorkResult& result);
    void showOnPageView(const QImage& image);
    void clearPageView();
    // Hands the page the view let go to the worker once the view has painted again.
    void retirePage(QList<QImage> page);
    void editFinished(const PageWorkResult& result);
    void stepFinished(const PageWorkResult& result);
    void saveFinished(const PageWorkResult& result);
    void splitFinished(const PageWorkResult& result);
    void mergeFinished(const PageWorkResult& result);
    // Whether the shown page has an edit that Save has not written (the cache holds it).
    bool editPending() const;
    // Drops that edit: the edit cache is emptied.
    void dropPendingEdit();
    void dropPendingEditFiles();
    void applyUndo(const QImage& shown);
    void applyRedo(const QImage& shown);
    void finishSaveState();
    // The first list item showing `file`, preferring the one at `row`.
    QListWidgetItem* itemOfFile(const QString& file, int row = -1) const;

    // Edit helpers (DorvaneMainwindowEdits.cpp).
    void recordEdit(const QString& cacheFile, const QImage& shown);
    void disarmPageTools();
    void releaseHandTool();
    // Arms a page-view tool (IMAGE_OPTION), with the split direction for the split line, when the shown
    // file exists.
    void armPageTool(int tool, int splitDirection = 0);
    bool shownFileExists();
    void openAdjustmentDialog(std::initializer_list<int> tabs, const QString& file);
    void promptWarning(const QString& text);
    void promptInformation(const QString& text);
    void mergeSelectedPages(int layout);
    // The list item of the open page (row r shows page r+1), or nullptr.
    QListWidgetItem* openPageItem() const;

    // Page list helpers (DorvaneMainwindowPageList.cpp).
    void resetOpenPage();
    void openAsFirstPage(QListWidgetItem* item);
    bool rebuildFromTable(int openId);

    int mCurrentItem = 0;
    QString itemname;
    QString mCurrentfile;
    QString m_resolution_img;
    QString m_imageinfo;

    std::unique_ptr<Ui::DorvaneMainwindow> ui;

    bool mSplitImage = false;
    // Owned in one of two ways. The worker threads and the dialogs that are windows of their own, without a
    // parent, belong to the unique pointers; the destructor ends the threads first (see there). Everything
    // else is a child of this window (or of its scroll area) and goes with it.
    about* mAbout = nullptr;
    QAction* pActionA = nullptr;
    QAction* pScan = nullptr;
    QAction* pQuit = nullptr;
    std::unique_ptr<SetParam> setparam;
    std::unique_ptr<SelectFromatOutput> m_output;
    std::unique_ptr<CScanThread> m_scanThread;
    std::unique_ptr<CSaveImageThread> m_saveImageThread;
    std::unique_ptr<ScanProgress> m_scanProgress;
    PictureBox* picturebox = nullptr;
    MyScrollArea* m_scrollArea = nullptr;
    QFileDialog* fileDialog = nullptr;
    imagemagick* mImgmagick = nullptr;
    std::unique_ptr<ProgressDialog> m_progressdlg;
    QListWidgetItem* m_currentItem = nullptr;
    QString mCurdevname;
    QString mCurdevice;
    QMenu* m_popMenu = nullptr;
    QAction* m_deleteSeeds = nullptr;
    QAction* m_clearSeeds = nullptr;
    QAction* m_saveimageas = nullptr;
    AdvanceImageProcessing* m_advaceImageProcessing = nullptr;
    WaitingDialog* m_waitingDialog = nullptr;
    scanDelay* m_scanDelay = nullptr;

    // The action that no menu holds (connections 2 and 47).
    QAction* m_testAction = nullptr;

    // Every connection the constructor made, by its number, and whether Qt accepted it.
    ConnectionRecorder m_connections;
    bool m_shutDown = false;
    // Failures of a multi-page output that arrived while its progress dialog was still shown.
    QStringList m_outputFailures;

    // Page work: the worker, the commands it disables while it runs and what the status bar shows of it.
    std::unique_ptr<PageWorker> m_pageWorker;
    QActionGroup* m_pageWorkCommands = nullptr;
    QLabel* m_pageWorkLabel = nullptr;
    QProgressBar* m_pageWorkBar = nullptr;
    // The opening whose page is shown when it arrives (0: none); an older one is dropped.
    quint64 m_openTicket = 0;
    // The edit, undo or redo step, Save, split or merge that runs (0: none).
    quint64 m_workTicket = 0;
    PageWorkRequest m_work;
    // A Show that runs is an undo step (else a redo step).
    bool m_stepIsUndo = false;
    // The page clicked while work ran (its file and row), opened when the work ends.
    QString m_deferredOpenFile;
    int m_deferredOpenRow = -1;
    // The page the view let go, until the view has painted what replaced it.
    QList<QImage> m_retiredPage;
    // Thumbnails of page files the work has just written, for the list items that show them.
    QHash<QString, QIcon> m_writtenThumbnails;
};
