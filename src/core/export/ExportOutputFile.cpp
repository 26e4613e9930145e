#include "ExportOutputFile.h"

#include "common/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes are gathered up to this size before they go to the file.
constexpr size_t BufferCapacity = 1024 * 1024;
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

ExportOutputFile::~ExportOutputFile() {
    discard();
}

bool ExportOutputFile::isTemporaryName(const QString& fileName) {
    static const QRegularExpression Pattern(QStringLiteral("^\\..+\\.vkdscan-[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return Pattern.match(fileName).hasMatch();
}

int ExportOutputFile::removeLeftovers(const QString& folder) {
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

bool ExportOutputFile::fail(int error) {
    if (!failed())
        m_errno = error ? error : EIO;
    return false;
}

QString ExportOutputFile::errorString() const {
    if (m_errno)
        return systemErrorText(m_errno);
    return m_failure;
}

bool ExportOutputFile::open(const QString& target) {
    discard();
    m_errno = 0;
    m_failure.clear();
    m_target = target;
    if (target.isEmpty()) {
        m_failure = QStringLiteral("no file name was given");
        return false;
    }
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    removeLeftovers(folder);

    QString name = info.fileName();
    while (QFile::encodeName(name).size() > NameBytes)
        name.chop(1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            folder + QStringLiteral("/.") + name + QLatin1String(Marker) + randomSuffix();
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // Held as long as the file is written, so that no other export takes it for a leftover.
        flock(fd, LOCK_EX | LOCK_NB);
        m_descriptor = fd;
        m_temporary = candidate;
        m_buffer.clear();
        m_buffer.reserve(BufferCapacity);
        m_bufferStart = m_position = m_size = m_writebackFrom = 0;
        return true;
    }
    return fail(EEXIST);
}

bool ExportOutputFile::writeAt(qint64 offset, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t count = pwrite(m_descriptor, data, size, offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (count == 0)
            return fail(EIO);
        data += count;
        size -= size_t(count);
        offset += count;
    }
    return true;
}

bool ExportOutputFile::flush() {
    if (failed())
        return false;
    if (!m_buffer.empty()) {
        if (!writeAt(m_bufferStart, m_buffer.data(), m_buffer.size()))
            return false;
        m_buffer.clear();
    }
    m_bufferStart = m_position;
    return true;
}

bool ExportOutputFile::write(const void* data, size_t size) {
    if (m_descriptor < 0 && !failed())
        m_failure = QStringLiteral("no file is open");
    if (failed())
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (m_position != m_bufferStart + qint64(m_buffer.size()) || m_buffer.size() + size > BufferCapacity) {
        if (!flush())
            return false;
        m_bufferStart = m_position;
    }
    if (size >= BufferCapacity) {
        if (!writeAt(m_position, bytes, size))
            return false;
        m_bufferStart = m_position + qint64(size);
    } else {
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    }
    m_position += qint64(size);
    m_size = std::max(m_size, m_position);
    return true;
}

bool ExportOutputFile::seek(qint64 position) {
    if (failed())
        return false;
    if (position < 0)
        return fail(EINVAL);
    m_position = position;
    return true;
}

qint64 ExportOutputFile::read(void* data, size_t size) {
    if (!flush())
        return -1;
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(m_descriptor, bytes + done, size - done, m_position + qint64(done));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return -1;
        }
        if (count == 0)
            break;
        done += size_t(count);
    }
    m_position += qint64(done);
    m_bufferStart = m_position;
    return qint64(done);
}

void ExportOutputFile::startWriteback() {
    if (!flush() || m_size <= m_writebackFrom)
        return;
    // Only a hint: the sync in commit() is what makes the file durable.
    sync_file_range(m_descriptor, m_writebackFrom, m_size - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = m_size;
}

bool ExportOutputFile::commit(Replace replace) {
    if (m_descriptor < 0) {
        if (!failed())
            m_failure = QStringLiteral("no file is open");
        return false;
    }
    bool done = flush();
    // The data is on the disk before the name leads to it: a crash leaves the old file or the new one.
    while (done && fdatasync(m_descriptor) != 0) {
        if (errno != EINTR)
            done = fail(errno);
    }
    const QByteArray from = QFile::encodeName(m_temporary);
    const QByteArray to = QFile::encodeName(m_target);
    if (done && replace == Replace::Existing) {
        // A file replaced keeps its permissions; a link is replaced by the file, and what it led to stays.
        struct stat existing {};
        if (lstat(to.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            fchmod(m_descriptor, existing.st_mode & 07777);
        if (std::rename(from.constData(), to.constData()) != 0)
            done = fail(errno);
    } else if (done) {
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                done = fail(errno);
            // File systems without the exclusive rename: a new name that cannot replace anything.
            else if (link(from.constData(), to.constData()) != 0)
                done = fail(errno);
            else
                unlink(from.constData());
        }
    }
    if (!done) {
        discard();
        return false;
    }
    // The new name is made durable too; a folder that cannot be synced changes nothing for the file.
    const int folder = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    close();
    return true;
}

void ExportOutputFile::discard() {
    if (m_descriptor < 0)
        return;
    // Only our own file goes, should the name have been taken over meanwhile.
    struct stat opened {};
    struct stat named {};
    const QByteArray name = QFile::encodeName(m_temporary);
    if (fstat(m_descriptor, &opened) == 0 && lstat(name.constData(), &named) == 0 && sameFile(opened, named))
        unlink(name.constData());
    close();
}

void ExportOutputFile::close() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}
