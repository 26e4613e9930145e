/*
 * Hands out file names in the edit cache folder and empties that folder again. The folder's state
 * on disk is the only record: each search probes the names from 0 upwards, and clearing picks its
 * files by name pattern and file type. Links are examined as links and not followed, so neither
 * operation strays into another folder through a link in the folder's place. Failures leave their
 * reason in the optional error text.
 */
#include "EditCache.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text of the current errno; read before anything else can change it.
QString systemReason() {
    const int code = errno;
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Whether anything, a link included, already has this name: 1 taken, 0 free, -1 cannot be told (errno).
int nameTaken(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0)
        return 1;
    // Only ENOENT proves the name free; another error, such as a denied search, must not pass as
    // free.
    return errno == ENOENT ? 0 : -1;
}

// Closes a directory stream when it goes out of scope.
class DirectoryStream {
public:
    // Takes over the stream, which may be null; closing it also closes the descriptor it was made
    // from.
    explicit DirectoryStream(DIR* dir) : m_dir(dir) {}
    ~DirectoryStream() {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

} // namespace

EditCache::EditCache(const QString& folder) : m_folder(folder) {
    // With a trailing slash, lstat and open would resolve a link in the folder's place and miss
    // that it is one. "/tmp/c//" becomes "/tmp/c", while "/" alone stays.
    while (m_folder.size() > 1 && m_folder.endsWith(QLatin1Char('/')))
        m_folder.chop(1);
}

QString EditCache::fileName(int n) {
    return QStringLiteral("cache_") + QString::number(n) + QStringLiteral(".bmp");
}

// The whole name must match, so "cache_1.bmp.bak" is refused. Leading zeros pass, although
// fileName never produces them.
bool EditCache::isCacheFileName(const QString& name) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("cache_[0-9]+\\.bmp")));
    return pattern.match(name).hasMatch();
}

// With cache_0.bmp and cache_2.bmp present the result is cache_1.bmp. The name is not reserved:
// until something is created there, the next call finds the same one.
QString EditCache::nextFreeFile(QString* error) const {
    if (m_folder.isEmpty()) {
        setError(error, QStringLiteral("The edit cache has no folder (HOME is not set)."));
        return {};
    }
    const QByteArray folder = QFile::encodeName(m_folder);
    struct stat status {};
    if (::lstat(folder.constData(), &status) != 0) {
        // EEXIST means that someone else created the entry since the lstat; the second lstat then
        // shows what it is. Only the last path component is created, so a missing parent folder is
        // an error.
        if (errno != ENOENT || (::mkdir(folder.constData(), 0775) != 0 && errno != EEXIST)) {
            setError(error, QStringLiteral("The edit cache folder %1 cannot be created: %2")
                                .arg(m_folder, systemReason()));
            return {};
        }
        if (::lstat(folder.constData(), &status) != 0) {
            setError(
                error,
                QStringLiteral("The edit cache folder %1 cannot be read: %2").arg(m_folder, systemReason()));
            return {};
        }
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) {
        setError(error, QStringLiteral("The edit cache folder %1 is not a folder.").arg(m_folder));
        return {};
    }
    for (int n = 0; n < INT_MAX; ++n) {
        // Concatenated, never formatted: the folder's own text may hold any character.
        const QString path = m_folder + QLatin1Char('/') + fileName(n);
        const int taken = nameTaken(QFile::encodeName(path));
        if (taken == 0)
            return path;
        if (taken < 0) {
            setError(error, QStringLiteral("The edit cache folder %1 cannot be searched: %2")
                                .arg(m_folder, systemReason()));
            return {};
        }
    }
    setError(error, QStringLiteral("The edit cache folder %1 has no free file name left.").arg(m_folder));
    return {};
}

bool EditCache::clear(QString* error) const {
    if (m_folder.isEmpty())
        return true;
    const QByteArray folder = QFile::encodeName(m_folder);
    // The entries are checked and removed relative to this descriptor, so they stay those of the
    // opened folder even if its path is renamed meanwhile. A link in the folder's place makes the
    // open fail.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == ENOENT)
            return true;
        setError(
            error,
            QStringLiteral("The edit cache folder %1 cannot be opened: %2").arg(m_folder, systemReason()));
        return false;
    }
    // On success the stream owns folderFd, which stays usable in the loop below and must not be
    // closed separately.
    DirectoryStream dir(::fdopendir(folderFd));
    if (!dir.get()) {
        ::close(folderFd);
        setError(error,
                 QStringLiteral("The edit cache folder %1 cannot be read: %2").arg(m_folder, systemReason()));
        return false;
    }
    bool removedAll = true;
    QString firstProblem;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isCacheFileName(name))
            continue;
        struct stat status {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A sub-folder that happens to be named like a cache file is left alone.
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            continue;
        // unlinkat removes a link itself, never what it points to.
        if (::unlinkat(folderFd, entry->d_name, 0) != 0 && errno != ENOENT) {
            // Only the first failure is kept for the message; the loop goes on to remove what it
            // can.
            if (removedAll)
                firstProblem = QStringLiteral("%1: %2").arg(name, systemReason());
            removedAll = false;
        }
    }
    if (!removedAll) {
        setError(error, QStringLiteral("Some files of the edit cache folder %1 cannot be removed (%2).")
                            .arg(m_folder, firstProblem));
        return false;
    }
    // Only an empty folder goes; anything else that lives there stays with it.
    ::rmdir(folder.constData());
    // The result of rmdir is ignored on purpose: a folder that still holds other entries cannot be
    // removed, and that counts as success.
    return true;
}
