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

// While it lives, the calling thread reaches files as the user "nobody" when the tests run as root (who
// may read and write everything), so file permissions and owners act as they do for an ordinary user who
// does not own the files (its supplementary groups stay root's, so give test files the same group and
// other permissions). Programs started meanwhile run with the process's own rights again (the kernel
// gives a new program the effective user as its file user), much like pkexec gives its command root's.
// Without root it does nothing: the tests then meet the permissions as the files' owner.
class FilesAsAnotherUser {
public:
    FilesAsAnotherUser();
    ~FilesAsAnotherUser();
    FilesAsAnotherUser(const FilesAsAnotherUser&) = delete;
    FilesAsAnotherUser& operator=(const FilesAsAnotherUser&) = delete;

    // Whether the switch to "nobody" is possible here (running as root, and the user exists).
    static bool available();
    // Why it is not; for QSKIP.
    static const char* unavailableReason();
    // The user and group id of "nobody" (valid when available()).
    static unsigned userId();
    static unsigned groupId();
    // Opens every folder above `path` for others to pass through, so "nobody" can reach it.
    static void openPathTo(const QString& path);

private:
    bool m_active = false;
};

} // namespace settingstest
