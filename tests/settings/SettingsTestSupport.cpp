#include "SettingsTestSupport.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "settings/SetParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace settingstest {

void startSane() {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        qFatal("sane_init failed");
}

void stopSane() {
    closeDevice();
    sane_exit();
}

bool openDevice(const char* name) {
    closeDevice();
    SANE_Handle handle = nullptr;
    if (sane_open(name, &handle) != SANE_STATUS_GOOD)
        return false;
    device = handle;
    return true;
}

void closeDevice() {
    if (device)
        sane_close(device);
    device = nullptr;
}

std::unique_ptr<SetParam> openDialog(const QByteArray& name, const QString& model) {
    auto dialog = std::make_unique<SetParam>();
    dialog->opendevice(name, model);
    return dialog;
}

QString userSettingsFolder() {
    return FixedPaths::configFolder() + QStringLiteral("/tester");
}

QString settingsPath(const QString& model) {
    return userSettingsFolder() + QLatin1Char('/') + model + QStringLiteral(".ini");
}

void removeSettings() {
    const QFileInfo info(userSettingsFolder());
    if (info.isDir())
        QDir(userSettingsFolder()).removeRecursively();
    else if (info.exists())
        QFile::remove(userSettingsFolder());
}

QStringList settingKeys() {
    return {"mode",
            "connect_mode",
            "source",
            "resolution",
            "name_before",
            "image_date",
            "dateformat",
            "image_time",
            "image_number",
            "image_number_2",
            "image_num_length",
            "image_cover",
            "imagepath",
            "IP",
            "filetype",
            "imagequality",
            "paper_size",
            "tl_x",
            "tl_y",
            "br_x",
            "br_y",
            "brightness",
            "contrast",
            "gamma",
            "rotate",
            "imprevention",
            "background_processing",
            "background_processing_sensitivity",
            "background_processing_setting"};
}

} // namespace settingstest
