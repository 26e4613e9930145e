#include "TemporaryBeside.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fresh names tried before giving up; a clash is already rare with six random characters.
constexpr int NameAttempts = 100;
// The target's name is kept in the temporary file's name (shortened), so a leftover says what it was.
constexpr int NameBytes = 120;
const char* const Marker = ".vkdscan-";

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString randomSuffix() {
    static const char Characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(Characters[QRandomGenerator::global()->bounded(int(sizeof Characters - 1))]);
    return suffix;
}

// A leftover is removed only when it is a regular file of ours, with no other name, that no writer holds
// locked; it is checked through the file opened, and the name must still lead to that file when it goes.
bool removeIfLeftover(int folder, const char* name) {
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        opened.st_nlink == 1 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
        removed = unlinkat(folder, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int TemporaryBeside::create(const QString& target, int accessFlags, QString* path) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    QString name = info.fileName();
    while (QFile::encodeName(name).size() > NameBytes)
        name.chop(1);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString candidate =
            folder + QStringLiteral("/.") + name + QLatin1String(Marker) + randomSuffix();
        // O_EXCL with O_CREAT never follows a link, not even a dangling one; 0666 lets the umask decide.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Held as long as the file is open, so that no other writer takes it for a leftover.
        flock(fd, LOCK_EX | LOCK_NB);
        if (path)
            *path = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void TemporaryBeside::removeOwn(int descriptor, const QString& path) {
    if (descriptor < 0 || path.isEmpty())
        return;
    struct stat opened {};
    struct stat named {};
    const QByteArray name = QFile::encodeName(path);
    if (fstat(descriptor, &opened) == 0 && lstat(name.constData(), &named) == 0 && sameFile(opened, named))
        unlink(name.constData());
}

bool TemporaryBeside::isTemporaryName(const QString& fileName) {
    static const QRegularExpression Pattern(QStringLiteral("^\\..+\\.vkdscan-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return Pattern.match(fileName).hasMatch();
}

int TemporaryBeside::removeLeftovers(const QString& folder) {
    DIR* listing = opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        if (isTemporaryName(QFile::decodeName(entry->d_name)) &&
            removeIfLeftover(dirfd(listing), entry->d_name))
            ++removed;
    }
    closedir(listing);
    return removed;
}
