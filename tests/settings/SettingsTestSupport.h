#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class SetParam;
class QWidget;

// Shared pieces of the settings tests: one SANE session per process on the emulated backend, and a fresh
// settings dialog bound to the open device.
namespace settingstest {

constexpr const char* UsbDevice = "dv_mfp:usb 001:001";
constexpr const char* UsbModel = "MFP-K410";

// sane_init once; sane_exit when the process ends.
void startSane();
void stopSane();
// Opens the named device into the global `device` (closing one that is open); false on failure.
bool openDevice(const char* name = UsbDevice);
void closeDevice();

// A new dialog that has gone through opendevice() like at start-up.
std::unique_ptr<SetParam> openDialog(const QByteArray& name = UsbDevice, const QString& model = UsbModel);

// vkdconfig/tester and the settings file of a model.
QString userSettingsFolder();
QString settingsPath(const QString& model = UsbModel);
// Removes every settings file of the test user.
void removeSettings();

template <typename T> T* widget(QObject* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

// The 29 setting keys in the order every save writes them.
QStringList settingKeys();

} // namespace settingstest
