#include "DorvaneMainwindow.h"

#include "common/Globals.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "scanning/scanDelay.h"
#include "settings/SetParam.h"

#include <QMessageBox>

#include <cstdio>

void DorvaneMainwindow::on_scan_action_triggered() {
    // One batch at a time: the settings below are read by the threads without a lock, so they may only
    // change while no batch runs or is about to start.
    if (m_scanThread->isBatchRunning()) {
        std::printf("scan request ignored: a batch is still running\n");
        return;
    }

    // A network device is opened for every batch; any device that is not open (closed after a
    // communication error) is opened again too.
    const bool reopen = !device || mCurdevname.contains(QLatin1String("tcp"));
    if (reopen && !m_scanThread->scan_reopendevice()) {
        QMessageBox box(QMessageBox::Critical, tr("Prompt"), tr("no devices available！！！"),
                        QMessageBox::Ok);
        box.exec();
        return;
    }

    setparam->setAllParam();

    bool delay = false;
    int delay_time = 0;
    setparam->getDelayScanSetting(delay, delay_time);
    m_scanDelay->setDelayScanConfig(delay, delay_time);

    bool colordetection = false;
    float gamma = 0;
    bool connect_mode = false;
    bool b_rmgray = false;
    int filetype_index = 0;
    QString filepath;
    QString IP;
    int imagequality = 0;
    int resolution = 0;
    int rotate = 0;
    bool imprevention = false;
    int background_processing = 0;
    int background_processing_sensitivity = 0;
    int background_processing_setting = 0;
    setparam->getImageConfig(colordetection, gamma, connect_mode, b_rmgray, filetype_index, filepath, IP,
                             imagequality, resolution, rotate, imprevention, background_processing,
                             background_processing_sensitivity, background_processing_setting);

    QString nameb;
    QString dateformat;
    bool date = false;
    bool time = false;
    int serialnum = 0;
    bool cover = false;
    setparam->getNameFormat(nameb, dateformat, date, time, serialnum, cover);

    m_saveImageThread->SetImageConfig(b_rmgray, gamma, filetype_index, filepath, imagequality, resolution,
                                      rotate, imprevention, background_processing,
                                      background_processing_sensitivity, background_processing_setting);
    m_scanThread->setDevice(device);
    m_scanThread->setfiletype(filetype_index);
    m_scanThread->setColorDetection(colordetection);
    m_saveImageThread->SetFilenameFormat(nameb, dateformat, date, time, serialnum, cover);

    // The request re-arms the page hand-off and wakes the scan thread; it is never lost, and refused only
    // if a batch started in the meantime.
    if (!m_scanThread->requestBatch())
        std::printf("scan request refused: a batch is already running\n");
}
