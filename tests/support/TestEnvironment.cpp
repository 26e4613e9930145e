#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdlib>

namespace {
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
