#include "StagedFile.h"

#include "SystemError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries at fresh names before giving up; a clash is already rare with six random characters.
constexpr int NameAttempts = 100;

QString randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return suffix;
}

} // namespace

StagedFile::StagedFile(QString target) : m_target(std::move(target)) {}

StagedFile::~StagedFile() {
    discard();
}

bool StagedFile::nameTaken(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return true;
    return errno != ENOENT;
}

bool StagedFile::isLink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

QString StagedFile::linkRefusal(const QString& path) {
    return QStringLiteral("%1 is a link; the program writes no file through a link").arg(path);
}

bool StagedFile::fail(const QString& why) {
    if (m_error.isEmpty())
        m_error = why;
    discard();
    return false;
}

void StagedFile::removeTemporary() {
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

void StagedFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    removeTemporary();
}

bool StagedFile::open() {
    discard();
    m_error.clear();
    if (m_target.isEmpty())
        return fail(QStringLiteral("no file name was given"));
    const QByteArray target = QFile::encodeName(m_target);
    struct stat status {};
    m_keepMode = false;
    if (::lstat(target.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode))
            return fail(linkRefusal(m_target));
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("%1 is not a regular file").arg(m_target));
        m_keepMode = true;
        m_keptMode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(systemErrorText(errno));
    }

    const int slash = m_target.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? m_target.left(slash + 1) : QString();
    const QString name = m_target.mid(slash + 1);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString candidate = folder + QLatin1Char('.') + name + QLatin1Char('.') + randomSuffix();
        // O_EXCL with O_CREAT never follows a link, not even a dangling one; 0666 lets the umask decide.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = candidate;
            if (m_keepMode && ::fchmod(m_fd, m_keptMode) != 0)
                return fail(systemErrorText(errno));
            return true;
        }
        if (errno != EEXIST)
            return fail(systemErrorText(errno));
    }
    return fail(QStringLiteral("no temporary file can be created beside %1").arg(m_target));
}

bool StagedFile::write(const char* bytes, qint64 size) {
    if (m_fd < 0)
        return fail(m_error.isEmpty() ? QStringLiteral("the file is not open") : m_error);
    // A write that meets a full disk first stores what fits and reports success for that part; only the
    // next one fails, with the system's reason ("No space left on device").
    qint64 done = 0;
    while (done < size) {
        const ssize_t count = ::write(m_fd, bytes + done, size_t(size - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return fail(count < 0 ? systemErrorText(errno) : QStringLiteral("the file could not be written"));
        done += count;
    }
    return true;
}

bool StagedFile::seek(qint64 position) {
    if (m_fd < 0)
        return fail(QStringLiteral("the file is not open"));
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
        return fail(systemErrorText(errno));
    return true;
}

bool StagedFile::commit() {
    if (m_fd < 0)
        return fail(m_error.isEmpty() ? QStringLiteral("the file is not open") : m_error);
    if (::fsync(m_fd) != 0)
        return fail(systemErrorText(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(systemErrorText(errno));
    // A link planted while the file was written is refused as well; the rename itself would only replace
    // the link, but the link says someone meant the write to go elsewhere.
    if (isLink(m_target))
        return fail(linkRefusal(m_target));
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(systemErrorText(errno));
    m_temporary.clear();
    return true;
}
