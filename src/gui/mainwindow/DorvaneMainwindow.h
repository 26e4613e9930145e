#pragma once

#include "mainwindow/ConnectionRecorder.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAction;
class QChangeEvent;
class QCloseEvent;
class QFileDialog;
class QImage;
class QListWidgetItem;
class QMenu;
class QResizeEvent;

class AdvanceImageProcessing;
class CSaveImageThread;
class FreeImageBitmap;
class CScanThread;
class MyScrollArea;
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

    // Every connection the constructor made, by its number, and whether Qt accepted it.
    const ConnectionRecorder& connections() const { return m_connections; }
    // True once close has asked the workers to stop and, when they all stopped in time, ended SANE.
    bool hasShutDown() const { return m_shutDown; }

    // Longest time close waits for each worker thread to end before SANE is shut down.
    static constexpr int ThreadStopTimeoutMs = 5000;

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

public:
    // The page edits: each reads `filename` (the shown file), writes its result as a new edit-cache file and
    // records it for undo; 1 when an edit was recorded, 0 when nothing changed (a failure is shown to the
    // user). An area is w columns from x and h rows from y, in page pixels.
    // A multiple of 90 turns counter-clockwise (90 is a quarter turn left), any other angle clockwise.
    int pxo_Rotate(const QString& filename, int rotate);
    int pxo_imageCut(const QString& filename, int pos_x, int pos_y, int width, int height);
    int pxo_WipeWhite(const QString& filename, int pos_x, int pos_y, int width, int height, int red,
                      int green, int blue);
    int pxo_ClearSide(const QString& filename, int pos_x, int pos_y, int width, int height);
    // One step along the undo or redo list; `cache_image` receives the file to show (empty for none).
    int pxo_Undo(QString& cache_image);
    int pxo_Redo(QString& cache_image);
    // Split of the open page at a row (option 1) or column (2): 1 when split, 0 when refused (the user is
    // told why), -1 for another option.
    int SplitImage(const QString& filename, int pos, int option);
    // Merge of two page files side by side (option 1) or one above the other (2) over filename1: 1 when
    // written, 0 when refused or failed (the user is told why), -1 for another option.
    int MergeImage(const QString& filename1, const QString& filename2, int option);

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

private:
    // Asks the scan, save and export threads to stop and waits (bounded) for each to end; false when one
    // of them is still running.
    bool stopWorkerThreads();

    // Edit helpers (DorvaneMainwindowEdits.cpp).
    bool storeEdit(FreeImageBitmap&& result, const QString& failure);
    void recordEdit(const QString& cacheFile, const QImage& shown);
    void disarmPageTools();
    void releaseHandTool();
    // Arms a page-view tool (IMAGE_OPTION), with the split direction for the split line, when the shown
    // file exists.
    void armPageTool(int tool, int splitDirection = 0);
    bool shownFileExists();
    void showShownFile();
    void openAdjustmentDialog(std::initializer_list<int> tabs, const QString& file);
    void promptWarning(const QString& text);
    void promptInformation(const QString& text);
    void mergeSelectedPages(int layout);
    // The list item of the open page (row r shows page r+1), or nullptr.
    QListWidgetItem* openPageItem() const;

public:
    int mCurrentItem = 0;
    QString itemname;
    QString mCurrentfile;
    QString m_resolution_img;
    QString m_imageinfo;

    Ui::DorvaneMainwindow* ui = nullptr;

    bool mSplitImage = false;
    about* mAbout = nullptr;
    QAction* pActionA = nullptr;
    QAction* pScan = nullptr;
    QAction* pQuit = nullptr;
    SetParam* setparam = nullptr;
    SelectFromatOutput* m_output = nullptr;
    CScanThread* m_scanThread = nullptr;
    CSaveImageThread* m_saveImageThread = nullptr;
    ScanProgress* m_scanProgress = nullptr;
    PictureBox* picturebox = nullptr;
    MyScrollArea* m_scrollArea = nullptr;
    QFileDialog* fileDialog = nullptr;
    imagemagick* mImgmagick = nullptr;
    ProgressDialog* m_progressdlg = nullptr;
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

private:
    ConnectionRecorder m_connections;
    bool m_shutDown = false;
    // Failures of a multi-page output that arrived while its progress dialog was still shown.
    QStringList m_outputFailures;
};
