/*
 * Works on a configuration held as text: it checks an address, reads or replaces the host on the
 * tcp line, and moves the text to and from disk. Reading and rewriting both find their line
 * through tcpLineIndex, so they agree on which one counts. A rewritten text exists only in memory
 * until writeInPlace stores it with the process's own rights or install does so through pkexec. No
 * state is kept between calls.
 */
#include "BackendConfig.h"

#include "common/FixedPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Index of the first line (in `lines`) that, after leading blanks, begins with "tcp"; comment lines
// ("#" first) never count.
int tcpLineIndex(const QStringList& lines) {
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1String("tcp")))
            return i;
    }
    return -1;
}

} // namespace

bool BackendConfig::isValidAddress(const QString& address) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "((2[0-4][0-9]|25[0-5]|[01]?[0-9][0-9]?)\\.){3}(2[0-4][0-9]|25[0-4]|[01]?[0-9][0-9]?)")));
    return pattern.match(address).hasMatch();
}

QString BackendConfig::tcpHost(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int index = tcpLineIndex(lines);
    if (index < 0)
        return {};
    const QStringList words = lines.at(index).trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
    return words.size() > 1 ? words.at(1) : QString();
}

QString BackendConfig::networkHost(const QString& text) {
    const QString host = tcpHost(text);
    // "tcp 9102" names the port alone.
    if (host == QLatin1String(UsbHost) || host == QLatin1String("9102"))
        return {};
    return host;
}

bool BackendConfig::rewrite(const QString& text, const QString& host, QString* result) {
    QStringList lines = text.split(QLatin1Char('\n'));
    const int index = tcpLineIndex(lines);
    if (index < 0)
        return false;
    QString line = lines.at(index);
    const int start = line.indexOf(QLatin1String("tcp"));
    const int end = line.indexOf(QLatin1String("9102"), start);
    if (start < 0 || end < 0)
        return false;
    line.replace(start, end - start, QStringLiteral("tcp ") + host + QLatin1Char(' '));
    lines[index] = line;
    if (result)
        *result = lines.join(QLatin1Char('\n'));
    return true;
}

// Unlike error, text must not be null; it is left unchanged when the file cannot be opened.
bool BackendConfig::readFile(const QString& path, QString* text, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

bool BackendConfig::writeInPlace(const QString& path, const QString& text, QString* error) {
    // O_NOFOLLOW: in a folder every user may write to, a link planted in place of the file must not
    // redirect the write to a file of the user's own.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(
            error,
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    QFile file;
    // Once this open succeeds, the QFile owns the descriptor and closes it; when it fails, the
    // descriptor must be closed by hand.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // The count is compared in UTF-8 bytes, not characters. The flush pushes out buffered bytes
    // here, where a full disk can still be reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool BackendConfig::install(const QString& text, const QString& destination, QString* error) {
    // install(1) replaces the destination, but a link there could still point the privileged copy at
    // another file; refuse it outright.
    if (QFileInfo(destination).isSymLink()) {
        setError(error, QStringLiteral("%1 is a symbolic link").arg(destination));
        return false;
    }
    // QTemporaryFile creates the file with owner-only permissions.
    QTemporaryFile temporary;
    // Another process reads this file by its name, so the text must be flushed out first. The
    // object must also outlive that process, because its destructor removes the file.
    if (!temporary.open() || temporary.write(text.toUtf8()) < 0 || !temporary.flush()) {
        setError(error, QStringLiteral("cannot write a temporary file: %1").arg(temporary.errorString()));
        return false;
    }
    QProcess process;
    process.setProgram(FixedPaths::pkexecProgram());
    process.setArguments({QStringLiteral("/usr/bin/install"), QStringLiteral("-m"), QStringLiteral("0644"),
                          temporary.fileName(), destination});
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        setError(error, QStringLiteral("cannot run %1: %2").arg(process.program(), process.errorString()));
        return false;
    }
    // No time limit: the calling thread blocks for as long as the user takes to answer pkexec.
    process.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        setError(error, QStringLiteral("pkexec ended with status %1").arg(process.exitCode()));
        return false;
    }
    return true;
}
