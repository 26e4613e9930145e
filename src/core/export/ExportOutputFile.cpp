#include "ExportOutputFile.h"

#include "common/SystemError.h"
#include "common/TemporaryBeside.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes are gathered up to this size before they go to the file.
constexpr size_t BufferCapacity = 1024 * 1024;

} // namespace

ExportOutputFile::~ExportOutputFile() {
    discard();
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
    TemporaryBeside::removeLeftovers(QFileInfo(target).absolutePath());
    const int fd = TemporaryBeside::create(target, O_RDWR, &m_temporary);
    if (fd < 0)
        return fail(errno);
    m_descriptor = fd;
    m_buffer.clear();
    m_buffer.reserve(BufferCapacity);
    m_bufferStart = m_position = m_size = m_writebackFrom = 0;
    return true;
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
    TemporaryBeside::removeOwn(m_descriptor, m_temporary);
    close();
}

void ExportOutputFile::close() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}
