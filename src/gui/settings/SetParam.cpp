#include "SetParam.h"

#include "common/Globals.h"

#include <QComboBox>

// Placeholder bodies; the settings dialog replaces them.
SetParam::SetParam(QWidget* parent) : QDialog(parent) {}
SetParam::~SetParam() = default;
void SetParam::setAllParam() {}
void SetParam::getDelayScanSetting(bool& b, int& delay_time) {
    b = false;
    delay_time = 10;
}
void SetParam::getNameFormat(QString&, QString&, bool&, bool&, int&, bool&) {}
void SetParam::getImageConfig(bool&, float&, bool&, bool&, int&, QString&, QString&, int&, int&, int&, bool&,
                              int&, int&, int&) {}
QComboBox* SetParam::getresolution() {
    return nullptr;
}
QString SetParam::getResolution() {
    return {};
}
void SetParam::reopendevice(QByteArray, QString) {
    reopendev = false;
}
void SetParam::opendevice(QByteArray, QString) {}
void SetParam::setDriverParam(const char*, const char*) {}
void SetParam::getSelectedRect(QRect, float) {}
