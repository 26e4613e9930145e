/*
 * Builds the lines of the user log and appends them to the log file, which is opened and closed
 * again for each line.
 */
#include "UserLog.h"

#include "FixedPaths.h"

#include <QFile>

#include <cstdio>

namespace {
const char* const UserLabel = "        用户名:";
}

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

bool UserLog::append(const QString& event, const QString& logFile) {
    QFile file(logFile.isEmpty() ? FixedPaths::userLogFile() : logFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = formatLine(QDateTime::currentDateTime(), FixedPaths::loginName(), event);
    // The flush brings out write errors that buffering would hide, so they too return false.
    return file.write(line) == line.size() && file.flush();
}
