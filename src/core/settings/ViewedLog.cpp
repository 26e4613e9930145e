#include "ViewedLog.h"

#include "common/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens the log without following a link at its name, and without waiting on a FIFO; empty `error` when
// the descriptor is a regular file.
int openRegular(const QString& path, int flags, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("it is a symbolic link") : systemErrorText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("it is not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

// A line as shown: decoded, a carriage return before the line feed dropped, cut to `maxLength`
// characters. Only the bytes that can be shown are decoded.
QString shownLine(const QByteArray& bytes, qsizetype from, qsizetype to, int maxLength) {
    if (to > from && bytes.at(to - 1) == '\r')
        --to;
    // A UTF-8 character has at most four bytes.
    const qsizetype decoded = std::min<qsizetype>(to - from, qsizetype(maxLength) * 4 + 4);
    QString line = QString::fromUtf8(bytes.constData() + from, decoded);
    if (line.size() > maxLength || decoded < to - from) {
        qsizetype cut = std::min<qsizetype>(line.size(), maxLength);
        // Never between the two halves of a surrogate pair.
        if (cut > 0 && line.at(cut - 1).isHighSurrogate())
            --cut;
        line.truncate(cut);
        line += QChar(0x2026);
    }
    return line;
}

} // namespace

ViewedLog::Tail ViewedLog::readTail(const QString& path, int maxLines, qint64 maxBytes, int maxLineLength) {
    Tail tail;
    QString error;
    const Descriptor fd(openRegular(path, O_RDONLY, &error));
    if (fd.get() < 0) {
        tail.error = error;
        return tail;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        tail.error = systemErrorText(errno);
        return tail;
    }
    const qint64 size = info.st_size;
    const qint64 start = std::max<qint64>(0, size - maxBytes);
    QByteArray bytes(qsizetype(size - start), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd.get(), bytes.data() + got, size_t(bytes.size() - got), off_t(start + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            tail.error = systemErrorText(errno);
            return tail;
        }
        if (n == 0)
            break; // the file was shortened meanwhile
        got += n;
    }
    bytes.truncate(qsizetype(got));
    tail.bytesRead = got;

    qsizetype from = 0;
    if (start > 0) {
        // The tail begins inside a line: that line is left out, unless it is the only one.
        const qsizetype feed = bytes.indexOf('\n');
        if (feed >= 0 && feed + 1 < bytes.size())
            from = feed + 1;
        tail.olderLinesLeftOut = true;
    }
    // The lines from the last backwards, until there are enough.
    QList<QPair<qsizetype, qsizetype>> spans;
    qsizetype end = bytes.size();
    if (end > from && bytes.at(end - 1) == '\n')
        --end;
    while (!bytes.isEmpty() && spans.size() < maxLines) {
        const qsizetype feed = end > from ? bytes.lastIndexOf('\n', end - 1) : -1;
        const qsizetype begin = feed >= from ? feed + 1 : from;
        spans.append({begin, end});
        if (begin == from)
            break;
        end = begin - 1;
    }
    std::reverse(spans.begin(), spans.end());
    if (!spans.isEmpty() && spans.first().first > from)
        tail.olderLinesLeftOut = true;
    tail.lines.reserve(spans.size());
    for (const auto& [begin, stop] : spans)
        tail.lines << shownLine(bytes, begin, stop, maxLineLength);
    return tail;
}

bool ViewedLog::empty(const QString& path, QString* error) {
    const Descriptor fd(openRegular(path, O_WRONLY, error));
    if (fd.get() < 0)
        return false;
    if (::ftruncate(fd.get(), 0) != 0 || ::write(fd.get(), "\n", 1) != 1 || ::fsync(fd.get()) != 0) {
        *error = systemErrorText(errno);
        return false;
    }
    return true;
}
