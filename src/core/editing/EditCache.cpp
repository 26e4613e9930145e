#include "EditCache.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdio>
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

// What emptying a cache folder found.
struct ClearOutcome {
    bool cleared = true;      // nothing of the cache is left
    bool examined = true;     // the folder could be opened and read (or does not exist)
    bool unknownType = false; // an entry named like a cache file is neither a file nor a link
    QString error;
};

ClearOutcome clearFolder(const QString& folderPath) {
    ClearOutcome outcome;
    if (folderPath.isEmpty())
        return outcome;
    const QByteArray folder = QFile::encodeName(folderPath);
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == ENOENT)
            return outcome;
        outcome.cleared = outcome.examined = false;
        outcome.error =
            QStringLiteral("The edit cache folder %1 cannot be opened: %2").arg(folderPath, systemReason());
        return outcome;
    }
    DirectoryStream dir(::fdopendir(folderFd));
    if (!dir.get()) {
        outcome.error =
            QStringLiteral("The edit cache folder %1 cannot be read: %2").arg(folderPath, systemReason());
        ::close(folderFd);
        outcome.cleared = outcome.examined = false;
        return outcome;
    }
    QString firstProblem;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!EditCache::isCacheFileName(name))
            continue;
        struct stat status {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            outcome.unknownType = true;
            continue;
        }
        // unlinkat removes a link itself, never what it points to.
        if (::unlinkat(folderFd, entry->d_name, 0) != 0 && errno != ENOENT) {
            if (outcome.cleared)
                firstProblem = QStringLiteral("%1: %2").arg(name, systemReason());
            outcome.cleared = false;
        }
    }
    if (!outcome.cleared) {
        outcome.error = QStringLiteral("Some files of the edit cache folder %1 cannot be removed (%2).")
                            .arg(folderPath, firstProblem);
        return outcome;
    }
    // Only an empty folder goes; anything else that lives there stays with it.
    ::rmdir(folder.constData());
    return outcome;
}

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

QString EditCache::fileFormat(QString* error) const {
    if (m_folder.isEmpty()) {
        setError(error, QStringLiteral("The edit cache has no folder (HOME is not set)."));
        return {};
    }
    const QByteArray folder = QFile::encodeName(m_folder);
    struct stat status {};
    if (::lstat(folder.constData(), &status) != 0) {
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
    // The pattern "cache_#": the text before the '#' is the prefix, the number of '#' the least number of
    // digits. The folder's own text may hold any character: a '%' in it is doubled so it stays text.
    QString folderText = m_folder;
    folderText.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QString::asprintf("%s/%s%%0%dd%s", folderText.toUtf8().constData(), "cache_", 1, ".bmp");
}

QString EditCache::nextFreeFile(QString* error) const {
    const QString format = fileFormat(error);
    if (format.isEmpty())
        return {};
    const QByteArray pattern = format.toUtf8();
    for (int n = 0; n < INT_MAX; ++n) {
        const QString path = QString::asprintf(pattern.constData(), n);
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
    const ClearOutcome outcome = clearFolder(m_folder);
    if (!outcome.cleared)
        setError(error, outcome.error);
    return outcome.cleared;
}

bool GetCacheFormat(QString& format) {
    format = EditCache().fileFormat();
    return !format.isEmpty();
}

int remove_dir(const char* dir) {
    if (!dir || !*dir)
        return 0;
    struct stat status {};
    if (::lstat(dir, &status) != 0) {
        if (errno == ENOENT)
            return 0;
        std::fprintf(stderr, "get directory stat error: %s\n", std::strerror(errno));
        return -1;
    }
    // A link or a file where the cache should be is not the cache's: it stays.
    if (!S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "unknow file type!\n");
        return 0;
    }
    const ClearOutcome outcome = clearFolder(QFile::decodeName(dir));
    if (outcome.unknownType)
        std::fprintf(stderr, "unknow file type!\n");
    if (!outcome.examined || !outcome.cleared) {
        std::fprintf(stderr, "get directory stat error: %s\n", outcome.error.toLocal8Bit().constData());
        return -1;
    }
    return 0;
}
