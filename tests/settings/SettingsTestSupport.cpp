/*
 * Keeps one SANE session and one open handle, the global `device`, for all settings tests, and
 * handles the test user's settings folder and a temporary change of file user. startSane() has to
 * come before the first openDevice(), and stopSane() closes whatever is still open before it ends
 * the session. A dialog from openDialog() is handed only a name and a model, so the device should
 * be open by then. FilesAsAnotherUser works by scope: its constructor switches the file ids and
 * its destructor puts root's back.
 */
#include "SettingsTestSupport.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "settings/SetParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settingstest {

void startSane() {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        qFatal("sane_init failed");
}

void stopSane() {
    // No handle may be used after sane_exit(), so the device is closed while the session still
    // exists.
    closeDevice();
    sane_exit();
}

bool openDevice(const char* name) {
    // Closing first means that a failed open leaves `device` null instead of pointing at the
    // earlier device.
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
    // The reset lets closeDevice() be called again, or before the first open, without a second
    // sane_close().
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
    // isDir() also answers true for a link to a folder, so the link has to be tested first. If
    // nothing exists at the path, no branch is taken.
    const QFileInfo info(userSettingsFolder());
    if (info.isSymLink())
        QFile::remove(userSettingsFolder()); // the link only, never what it points to
    else if (info.isDir())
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

namespace {
struct Nobody {
    bool found = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
const Nobody& nobody() {
    // Looked up once, on the test's thread.
    static const Nobody entry = [] {
        Nobody found;
        // getpwnam() returns a buffer that a later lookup may overwrite, so the ids are copied
        // out. With no such user, `found` stays false.
        if (const passwd* user = getpwnam("nobody")) {
            found.found = true;
            found.uid = user->pw_uid;
            found.gid = user->pw_gid;
        }
        return found;
    }();
    return entry;
}
} // namespace

bool FilesAsAnotherUser::available() {
    return geteuid() == 0 && nobody().found && nobody().uid != 0;
}

const char* FilesAsAnotherUser::unavailableReason() {
    // Meaningful only after available() returned false: as root it gives the second reason without
    // looking again.
    return geteuid() != 0 ? "acting as another user needs root (the tests run as root in CI)"
                          : "there is no user \"nobody\" to act as";
}

unsigned FilesAsAnotherUser::userId() {
    return nobody().uid;
}
unsigned FilesAsAnotherUser::groupId() {
    return nobody().gid;
}

void FilesAsAnotherUser::openPathTo(const QString& path) {
    // Starts at the parent, so the mode of `path` itself is not changed. For "/a/b/c.ini" the loop
    // visits "/a/b" and "/a" and stops at "/", whose length is 1.
    QString folder = QFileInfo(path).absolutePath();
    while (folder.size() > 1) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && !(info.st_mode & S_IXOTH))
            ::chmod(QFile::encodeName(folder).constData(), (info.st_mode & 07777) | S_IXOTH | S_IROTH);
        folder = QFileInfo(folder).absolutePath();
    }
}

FilesAsAnotherUser::FilesAsAnotherUser() {
    if (!available())
        return;
    // The group first: once the file user is not root any more, the group may not be changed.
    setfsgid(groupId());
    setfsuid(userId());
    // Tells the destructor that a switch took place; without it, ids that were never changed would
    // be set to 0.
    m_active = true;
}

FilesAsAnotherUser::~FilesAsAnotherUser() {
    if (!m_active)
        return;
    setfsuid(0);
    setfsgid(0);
}

} // namespace settingstest
