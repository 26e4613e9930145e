#include "PageFileOutput.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>

namespace {
// Large enough that a page costs few system calls, small enough to stay in the cache.
constexpr size_t BufferBytes = 256 * 1024;
} // namespace

PageFileOutput::PageFileOutput(const QString& target) : m_file(target) {}

PageFileOutput::~PageFileOutput() = default;

bool PageFileOutput::fail(const QString& why) {
    if (m_error.isEmpty())
        m_error = why.isEmpty() ? QStringLiteral("the file could not be written") : why;
    if (m_open) {
        m_file.discard();
        m_open = false;
    }
    return false;
}

bool PageFileOutput::open() {
    if (!m_file.open())
        return fail(m_file.error());
    m_open = true;
    m_buffer.resize(BufferBytes);
    return true;
}

bool PageFileOutput::flush() {
    if (!m_file.write(m_buffer.data(), qint64(m_used)))
        return fail(m_file.error());
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on these bytes now, while the rest of the page is encoded, so the sync at the end
    // finds little left to do. Only a hint: a failure shows up in that sync.
    const int fd = m_file.handle();
    if (fd >= 0)
        ::sync_file_range(fd, m_flushed, off64_t(m_used), SYNC_FILE_RANGE_WRITE);
#endif
    m_flushed += qint64(m_used);
    m_used = 0;
    return true;
}

bool PageFileOutput::write(const void* bytes, qint64 size) {
    if (!m_open)
        return fail(QString());
    const char* from = static_cast<const char*>(bytes);
    while (size > 0) {
        if (m_used == m_buffer.size() && !flush())
            return false;
        const size_t count = std::min(size_t(size), m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, from, count);
        m_used += count;
        from += count;
        size -= qint64(count);
    }
    return true;
}

bool PageFileOutput::seek(qint64 position) {
    if (!m_open || !flush())
        return fail(QString());
    m_end = std::max(m_end, m_flushed);
    if (!m_file.seek(position))
        return fail(m_file.error());
    m_flushed = position;
    return true;
}

bool PageFileOutput::commit() {
    if (!m_open || !flush())
        return fail(QString());
    m_open = false;
    if (!m_file.commit())
        return fail(m_file.error());
    return true;
}
