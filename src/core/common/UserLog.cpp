#include "UserLog.h"

#include "FixedPaths.h"
#include "SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const UserLabel = "        用户名:";

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Closes a descriptor when it goes out of scope.
class LogDescriptor {
public:
    explicit LogDescriptor(int fd) : m_fd(fd) {}
    ~LogDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LogDescriptor(const LogDescriptor&) = delete;
    LogDescriptor& operator=(const LogDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens the log itself and nothing else: no link is followed (O_NOFOLLOW), a FIFO or device never blocks
// the open (O_NONBLOCK) and is refused, and so is a file that has a second name, which could be any file
// of the user's. -1, with the reason (which does not repeat the path), otherwise.
int openLog(const QString& path, int flags, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        // ENXIO: a FIFO with no reader, opened for writing.
        setError(error,
                 code == ELOOP   ? QStringLiteral("it is a link, and the log is never used through a link")
                 : code == ENXIO ? QStringLiteral("it is not a regular file, so it is not used as the log")
                                 : systemErrorText(code));
        return -1;
    }
    struct stat status {};
    QString refusal;
    if (::fstat(fd, &status) != 0)
        refusal = systemErrorText(errno);
    else if (!S_ISREG(status.st_mode))
        refusal = QStringLiteral("it is not a regular file, so it is not used as the log");
    else if (status.st_nlink > 1)
        refusal = QStringLiteral("it has a second name (a hard link to another file), so it is not used as "
                                 "the log");
    if (!refusal.isEmpty()) {
        ::close(fd);
        setError(error, refusal);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

} // namespace

QString UserLog::savedPageEvent(const QString& pageFile) {
    return QStringLiteral("扫描件：") + pageFile + QStringLiteral("      状态：已保存");
}

QString UserLog::cacheClearedEvent() {
    return QStringLiteral("Cache cleared");
}

// The padding counts UTF-8 bytes: "anna" gets six spaces, one three-byte character gets seven, and
// a login over ten bytes is kept whole.
QByteArray UserLog::formatLine(const QDateTime& when, const QString& login, const QString& event) {
    const QByteArray loginBytes = login.toUtf8();
    const QByteArray eventBytes = event.toUtf8();
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s%-10s%s%s", UserLabel, loginBytes.constData(), "",
                  eventBytes.constData());
    QByteArray line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    line += buffer;
    line += '\n';
    return line;
}

bool UserLog::append(const QString& event, const QString& logFile, QString* error) {
    const QString path = logFile.isEmpty() ? FixedPaths::userLogFile() : logFile;
    const LogDescriptor fd(openLog(path, O_WRONLY | O_APPEND | O_CREAT, error));
    if (fd.get() < 0)
        return false;
    const QByteArray line = formatLine(QDateTime::currentDateTime(), FixedPaths::loginName(), event);
    if (!writeAll(fd.get(), line)) {
        setError(error, systemErrorText(errno));
        return false;
    }
    return true;
}

bool UserLog::readLines(const QString& logFile, QList<QByteArray>* lines, bool* olderLeftOut,
                        QString* error) {
    lines->clear();
    if (olderLeftOut)
        *olderLeftOut = false;
    const LogDescriptor fd(openLog(logFile, O_RDONLY, error));
    if (fd.get() < 0)
        return false;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    const bool cut = size > MaxShownBytes;
    // One byte before the shown part tells whether it starts with a whole line.
    const qint64 from = cut ? size - MaxShownBytes - 1 : 0;
    if (!file.seek(from)) {
        setError(error, file.errorString());
        return false;
    }
    QByteArray text = file.read(size - from);
    if (cut) {
        // The line the cut falls into is left out whole.
        const qsizetype firstLineEnd = text.indexOf('\n');
        text = firstLineEnd < 0 ? QByteArray() : text.mid(firstLineEnd + 1);
        if (olderLeftOut)
            *olderLeftOut = true;
    }
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        lines->append(text.mid(start, end - start));
        start = end + 1;
    }
    return true;
}

bool UserLog::clear(const QString& logFile, QString* error) {
    // Opened without O_TRUNC: only once the file is known to be the log itself is it emptied.
    const LogDescriptor fd(openLog(logFile, O_WRONLY, error));
    if (fd.get() < 0)
        return false;
    if (::ftruncate(fd.get(), 0) != 0 || !writeAll(fd.get(), QByteArrayLiteral("\n"))) {
        setError(error, systemErrorText(errno));
        return false;
    }
    return true;
}
