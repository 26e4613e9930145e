#include "SettingsFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user's entry, or a link (judged itself by lstat, not what it points to). Anything else of the
// user's own that cannot hold settings is left to the store, which reports its failure to save.
bool foreignEntry(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISLNK(info.st_mode) || info.st_uid != geteuid();
}

} // namespace

QString SettingsFolder::prepare(const QString& settingsFile) {
    const QString folder = QFileInfo(settingsFile).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) ||
        (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST))
        // Not fatal here: the settings store reports its own failure when it saves.
        qWarning() << "cannot create the settings folder" << folder << std::strerror(errno);

    if (foreignEntry(folder))
        return QStringLiteral("The settings folder %1 is not yours (it belongs to another user or is a "
                              "link), so your settings are neither read from it nor saved to it. Please "
                              "ask the administrator to remove it.")
            .arg(folder);
    if (foreignEntry(settingsFile))
        return QStringLiteral("The settings file %1 is not yours (it belongs to another user or is a link), "
                              "so your settings are neither read from it nor saved to it. "
                              "Please ask the administrator to remove it.")
            .arg(settingsFile);
    return {};
}
