/*
 * Builds the paths of the installation, the SANE configuration and the user's own files as text,
 * without checking that they exist. System paths go through rooted(), which puts the re-root
 * prefix in front; paths in the home folder use HOME and ignore that prefix. Nothing is cached, so
 * a changed environment variable counts from the next call.
 */
#include "FixedPaths.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

QString rooted(const char* absolutePath) {
    return FixedPaths::root() + QString::fromUtf8(absolutePath);
}

} // namespace

QString FixedPaths::root() {
    QString value = qEnvironmentVariable(RootVariable);
    // The paths added behind the prefix begin with a slash: "/tmp/x//" becomes "/tmp/x", and "/"
    // alone becomes empty.
    while (value.endsWith('/'))
        value.chop(1);
    return value;
}

QString FixedPaths::mainFolder() {
    return rooted("/opt/printer/vkdscan/main");
}
QString FixedPaths::configFolder() {
    return mainFolder() + "/vkdconfig";
}
QString FixedPaths::userLogFile() {
    return configFolder() + "/USR_LOG.txt";
}
QString FixedPaths::helpManual() {
    return mainFolder() + "/vkdScan_for_linux_1_0.pdf";
}
QString FixedPaths::translationFile() {
    return rooted("/opt/vkdScan/lib/en.qm");
}
QString FixedPaths::saneConfigFolder() {
    return rooted("/etc/sane.d");
}
QString FixedPaths::backendConfigCopy() {
    return configFolder() + "/dv_mfp.conf";
}
QString FixedPaths::installedBackendConfig() {
    return saneConfigFolder() + "/dv_mfp.conf";
}
QString FixedPaths::pkexecProgram() {
    return rooted("/usr/bin/pkexec");
}

QString FixedPaths::safeFileComponent(const QString& text) {
    QString safe = text;
    // Slash, backslash and control characters each become an underscore, so "A/B" gives "A_B".
    // Below, ".." gives "_.." and an empty text "_".
    safe.replace(QRegularExpression(QStringLiteral("[/\\\\\\x00-\\x1f]")), QStringLiteral("_"));
    // A name made only of dots would climb out of the folder.
    if (safe.isEmpty() || QRegularExpression(QStringLiteral("^\\.+$")).match(safe).hasMatch())
        safe = QStringLiteral("_") + safe;
    return safe;
}

// All three values go into one arg() call, so a "%1" inside a model name is not replaced in turn.
QString FixedPaths::settingsFile(const QString& model) {
    return QStringLiteral("%1/%2/%3.ini")
        .arg(configFolder(), safeFileComponent(loginName()), safeFileComponent(model));
}

QString FixedPaths::homeFolder() {
    return qEnvironmentVariable("HOME");
}
bool FixedPaths::homeIsSet() {
    return !qEnvironmentVariable("HOME").isEmpty();
}

QString FixedPaths::loginName() {
    if (qEnvironmentVariableIsSet("LOGNAME"))
        return qEnvironmentVariable("LOGNAME");
    // getpwuid_r: the save thread asks too, and getpwuid's static record is shared by every thread.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 1024 bytes are the first try then.
    std::vector<char> buffer(size_t(suggested > 0 ? suggested : 1024));
    passwd record{};
    passwd* entry = nullptr;
    int rc = 0;
    // ERANGE means the record did not fit; the buffer doubles until it does or has reached 1 MiB.
    while ((rc = getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &entry)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A result of 0 with a null entry means that the user id has no account; the number itself
    // then serves as the name.
    if (rc == 0 && entry)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(geteuid());
}

QString FixedPaths::pageTableFolder() {
    return homeFolder() + "/scan-image";
}
QString FixedPaths::pageTableFile() {
    return pageTableFolder() + "/scanimage.db";
}
QString FixedPaths::initialSaveFolder() {
    return homeFolder() + "/scan-image/";
}
QString FixedPaths::editCacheFolder() {
    return homeFolder() + "/.dorvane_cache";
}
// Without the test, an unset HOME would give "/scan-image/Debug_log.txt", at the root of the file
// system.
QString FixedPaths::debugLogFile() {
    return homeIsSet() ? pageTableFolder() + "/Debug_log.txt" : QString();
}
