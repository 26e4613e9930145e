#pragma once

#include <QString>

// Every fixed location the product uses lives here. The installation tree under /opt and the SANE
// configuration folder under /etc can be re-rooted with the environment variable VKDSCAN_ROOT (tests and
// the run script use it so nothing needs root); the installed defaults stay as they are.
class FixedPaths {
public:
    static constexpr const char* RootVariable = "VKDSCAN_ROOT";

    // Re-root prefix ("" when VKDSCAN_ROOT is unset or empty).
    static QString root();

    // /opt/printer/vkdscan/main
    static QString mainFolder();
    // /opt/printer/vkdscan/main/vkdconfig
    static QString configFolder();
    // /opt/printer/vkdscan/main/vkdconfig/USR_LOG.txt
    static QString userLogFile();
    // /opt/printer/vkdscan/main/vkdScan_for_linux_1_0.pdf
    static QString helpManual();
    // /opt/vkdScan/lib/en.qm
    static QString translationFile();
    // /etc/sane.d
    static QString saneConfigFolder();
    // The program's own copy of the backend configuration: vkdconfig/dv_mfp.conf
    static QString backendConfigCopy();
    // Where the backend reads it: /etc/sane.d/dv_mfp.conf
    static QString installedBackendConfig();
    // The program that installs it with administrator rights, by its absolute path: /usr/bin/pkexec
    static QString pkexecProgram();

    // The per-user, per-model settings file: vkdconfig/<login>/<model>.ini. The model comes from the
    // device, so it is reduced to a safe single file name (no separators, no "..").
    static QString settingsFile(const QString& model);
    static QString safeFileComponent(const QString& text);

    // HOME; empty when unset (see homeIsSet()).
    static QString homeFolder();
    static bool homeIsSet();
    // LOGNAME, or the account name when LOGNAME is unset.
    static QString loginName();

    // $HOME/scan-image
    static QString pageTableFolder();
    // $HOME/scan-image/scanimage.db
    static QString pageTableFile();
    // $HOME/scan-image/ : the save folder before any settings are applied
    static QString initialSaveFolder();
    // $HOME/.dorvane_cache
    static QString editCacheFolder();

    // $HOME/scan-image/Debug_log.txt: the default log of the length detection's failed size checks. It lives
    // in the user's own folder: a fixed name in the shared /tmp could be taken or linked by another user.
    // Empty when HOME is unset.
    static QString debugLogFile();
};
