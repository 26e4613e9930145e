#pragma once

#include "editing/PageWorker.h"
#include "mainwindow/ConnectionRecorder.h"
#include "mainwindow/DorvaneMainwindow.h"

// Everything the tests read or drive inside the main window, and nothing more: the objects its constructor
// creates (to check the wiring and to drive them as their senders would), the connections it recorded, and
// the open-page state that the page list and the edits keep. Only four state values can be set, as a split
// or a pending edit would set them.
struct DorvaneMainwindow::TestAccess {
    explicit TestAccess(DorvaneMainwindow& window) : w(window) {}

    const ConnectionRecorder& connections() const { return w.m_connections; }

    Ui::DorvaneMainwindow* form() const { return w.ui.get(); }
    about* aboutDialog() const { return w.mAbout; }
    QAction* scanEntry() const { return w.pScan; }
    QAction* preferenceEntry() const { return w.pActionA; }
    QAction* exitEntry() const { return w.pQuit; }
    QAction* testAction() const { return w.m_testAction; }
    SetParam* settingsDialog() const { return w.setparam.get(); }
    SelectFromatOutput* exportThread() const { return w.m_output.get(); }
    CScanThread* scanThread() const { return w.m_scanThread.get(); }
    CSaveImageThread* saveThread() const { return w.m_saveImageThread.get(); }
    ScanProgress* scanProgress() const { return w.m_scanProgress.get(); }
    PictureBox* pageView() const { return w.picturebox; }
    QFileDialog* folderDialog() const { return w.fileDialog; }
    imagemagick* deskewWindow() const { return w.mImgmagick; }
    ProgressDialog* progressDialog() const { return w.m_progressdlg.get(); }
    QMenu* pageMenu() const { return w.m_popMenu; }
    QAction* deleteEntry() const { return w.m_deleteSeeds; }
    QAction* emptyEntry() const { return w.m_clearSeeds; }
    QAction* exportEntry() const { return w.m_saveimageas; }
    AdvanceImageProcessing* adjustmentDialog() const { return w.m_advaceImageProcessing; }
    WaitingDialog* waitingDialog() const { return w.m_waitingDialog; }
    scanDelay* delayDialog() const { return w.m_scanDelay; }
    PageWorker* pageWorker() const { return w.m_pageWorker.get(); }
    // A page opening or page work whose result the window has not taken yet, or work still running.
    bool pageWorkPending() const {
        return w.m_openTicket != 0 || w.m_workTicket != 0 || !w.m_pageWorker->isIdle();
    }

    // The open page: its id, the file shown (the page file or its latest edit), the page file itself, and
    // whether a split is adding its new page.
    int& openPageId() const { return w.mCurrentItem; }
    QString& shownFile() const { return w.itemname; }
    QString& openPageFile() const { return w.mCurrentfile; }
    bool& splitting() const { return w.mSplitImage; }
    QListWidgetItem* openItem() const { return w.m_currentItem; }
    const QString& resolutionText() const { return w.m_resolution_img; }
    const QString& statusText() const { return w.m_imageinfo; }

    // The device identity from curdeviceinfo.
    const QString& deviceName() const { return w.mCurdevname; }
    const QString& deviceModel() const { return w.mCurdevice; }

private:
    DorvaneMainwindow& w;
};
