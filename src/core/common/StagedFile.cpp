#include "StagedFile.h"

#include "SystemError.h"
#include "TemporaryBeside.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void StagedFile::discard() {
    if (m_fd < 0)
        return;
    // Only our own file goes, should the name have been taken over meanwhile.
    TemporaryBeside::removeOwn(m_fd, m_temporary);
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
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

    m_fd = TemporaryBeside::create(m_target, O_WRONLY, &m_temporary);
    if (m_fd < 0) {
        if (errno == EEXIST)
            return fail(QStringLiteral("no temporary file can be created beside %1").arg(m_target));
        return fail(systemErrorText(errno));
    }
    if (m_keepMode && ::fchmod(m_fd, m_keptMode) != 0)
        return fail(systemErrorText(errno));
    return true;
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
    // A link planted while the file was written is refused as well; the rename itself would only replace
    // the link, but the link says someone meant the write to go elsewhere.
    if (isLink(m_target))
        return fail(linkRefusal(m_target));
    // Renamed while it is still open and locked: closed first, it would look like a leftover to another
    // writer clearing the folder.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(systemErrorText(errno));
    // The data is on the disk already, so what close() might say changes nothing for the file.
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
    return true;
}
