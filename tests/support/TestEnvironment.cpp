/*
 * Builds a temporary folder tree, points environment variables into it and writes the SANE
 * configuration there, then reads back the call log. The constructor makes the folders before the
 * files, because writeText() does not create them. The placeholder @CALLLOG@ in a configuration
 * becomes the log's path inside the tree. QTemporaryDir deletes the tree with the object while the
 * variables stay set, so the object must outlive the code that uses these paths.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdlib>

namespace {
// Replaces the whole content. A file that cannot be opened ends the program through qFatal(), so
// no test runs on a half-built environment.
void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}
} // namespace

TestEnvironment::TestEnvironment(const QString& backendConfig) {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
    QDir base(m_dir.path());
    base.mkpath("home");
    base.mkpath("root/opt/printer/vkdscan/main/vkdconfig");
    base.mkpath("root/opt/vkdScan/lib");
    base.mkpath("root/etc/sane.d");
    qputenv("HOME", home().toUtf8());
    qputenv("LOGNAME", "tester");
    qputenv("VKDSCAN_ROOT", root().toUtf8());
    // Without a trailing ':' libsane reads only this folder, so the machine's own backends never load.
    qputenv("SANE_CONFIG_DIR", saneConfigDir().toUtf8());
    writeText(saneConfigDir() + "/dll.conf", "dv_mfp\n");
    QString config = backendConfig;
    config.replace("@CALLLOG@", callLogPath());
    writeBackendConfig(config);
}

QString TestEnvironment::home() const {
    return m_dir.path() + "/home";
}
QString TestEnvironment::root() const {
    return m_dir.path() + "/root";
}
QString TestEnvironment::saneConfigDir() const {
    return root() + "/etc/sane.d";
}
QString TestEnvironment::callLogPath() const {
    return m_dir.path() + "/calls.log";
}

void TestEnvironment::writeBackendConfig(const QString& text) const {
    QString config = text;
    config.replace("@CALLLOG@", callLogPath());
    writeText(saneConfigDir() + "/dv_mfp.conf", config);
}

QStringList TestEnvironment::callLog() const {
    // A log that does not exist yet gives an empty list, the same as an empty log.
    QFile file(callLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestEnvironment::clearCallLog() const {
    QFile::remove(callLogPath());
}

QString TestEnvironment::defaultBackendConfig() {
    return QStringLiteral("usb MFP-K410\n"
                          "tcp MFP-K4xx 9102\n"
                          "calllog @CALLLOG@\n");
}

QList<TestEnvironment::PageRead> TestEnvironment::pageReads() const {
    // The whole line must match, so other log entries are skipped. For example, "read page 2: 3
    // calls, 4096 bytes, max request 2048, last status X" gives page 2, calls 3, bytes 4096,
    // maxRequest 2048 and lastStatus "X".
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        "read page ([0-9]+): ([0-9]+) calls, ([0-9]+) bytes, max request ([0-9]+), last status (\\S+)"));
    QList<PageRead> reads;
    for (const QString& line : callLog()) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        PageRead read;
        read.page = match.captured(1).toInt();
        read.calls = match.captured(2).toInt();
        read.bytes = match.captured(3).toLongLong();
        read.maxRequest = match.captured(4).toLongLong();
        read.lastStatus = match.captured(5);
        reads.append(read);
    }
    return reads;
}

void TestEnvironment::setBackendOverride(const QString& lines) {
    // An empty text unsets the variable, because one set to an empty value would still exist.
    if (lines.isEmpty())
        qunsetenv("DV_MFP_OVERRIDE");
    else
        qputenv("DV_MFP_OVERRIDE", lines.toUtf8());
}
