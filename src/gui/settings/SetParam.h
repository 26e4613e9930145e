#pragma once

#include <QByteArray>
#include <QDialog>
#include <QRect>
#include <QString>

class QCloseEvent;
class QComboBox;

// The settings dialog. Public interface used by the device list, the main window and the scan command.
class SetParam : public QDialog {
    Q_OBJECT
public:
    explicit SetParam(QWidget* parent = nullptr);
    ~SetParam() override;

    // Pushes every chosen option to the open device before a batch; sets `adf`.
    void setAllParam();
    void getDelayScanSetting(bool& b, int& delay_time);
    void getNameFormat(QString& nameb, QString& dateformat, bool& date, bool& time, int& serialnum,
                       bool& cover);
    void getImageConfig(bool& colordetection, float& gamma, bool& connect_mode, bool& b_rmgray,
                        int& filetype_index, QString& filepath, QString& IP, int& imagequality,
                        int& resolution, int& rotate, bool& imprevention, int& background_processing,
                        int& background_processing_sensitivity, int& background_processing_setting);
    QComboBox* getresolution();
    QString getResolution();

public Q_SLOTS:
    // The device name travels by value (see CScanThread::mopendevice).
    void reopendevice(QByteArray devname, QString model);
    void opendevice(QByteArray devname, QString model);
    void setDriverParam(const char* param_name, const char* value);
    void getSelectedRect(QRect rect, float inc);
};
