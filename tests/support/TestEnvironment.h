#pragma once

#include <QList>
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

    // One "read page N: ..." summary line of the call log.
    struct PageRead {
        int page = 0;
        int calls = 0;
        qint64 bytes = 0;
        qint64 maxRequest = 0;
        QString lastStatus;
    };
    // The page summaries of the call log, oldest first.
    QList<PageRead> pageReads() const;

    // Sets DV_MFP_OVERRIDE: backend configuration lines (separated by ';' or newlines) applied after
    // dv_mfp.conf, read again by the backend at every sane_open and sane_start. An empty text removes it.
    static void setBackendOverride(const QString& lines);

private:
    QTemporaryDir m_dir;
};
