#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private world for one test process: a temporary HOME, LOGNAME "tester", an installation root
// (VKDSCAN_ROOT) with the vkdconfig folder, and a SANE configuration folder that loads only the emulated
// backend. libsane reads SANE_CONFIG_DIR once per process, so construct this before the first sane_init.
class TestEnvironment {
public:
    explicit TestEnvironment(const QString& backendConfig = defaultBackendConfig());

    QString home() const;
    QString root() const;
    QString saneConfigDir() const;
    QString callLogPath() const;

    // Replaces dv_mfp.conf in the SANE configuration folder.
    void writeBackendConfig(const QString& text) const;
    // The emulator's call log, one entry per line.
    QStringList callLog() const;
    void clearCallLog() const;

    // One USB scanner, the network line in USB mode, and the call log in the test folder.
    static QString defaultBackendConfig();

private:
    QTemporaryDir m_dir;
};
