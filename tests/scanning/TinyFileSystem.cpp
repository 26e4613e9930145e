/*
 * Mounts a tmpfs of limited size over a folder and detaches it in the destructor. A failed mount
 * is not thrown but leaves m_mounted false with the reason in m_whyNot, and both the destructor
 * and makeReadOnly check that flag before they touch the folder.
 */
#include "TinyFileSystem.h"

#include "common/SystemError.h"

#include <QFile>

#include <cerrno>

#include <sys/mount.h>

TinyFileSystem::TinyFileSystem(const QString& folder, int kibibytes, Access access, int files)
    : m_folder(folder), m_kibibytes(kibibytes) {
    const QByteArray path = QFile::encodeName(folder);
    QByteArray options = QByteArray("size=") + QByteArray::number(kibibytes) + "k,mode=0777";
    // Without this option the number of files is left to the tmpfs default.
    if (files > 0)
        options += ",nr_inodes=" + QByteArray::number(files);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (access == Access::ReadOnly ? MS_RDONLY : 0);
    if (::mount("vkdtest", path.constData(), "tmpfs", flags, options.constData()) == 0) {
        m_mounted = true;
        return;
    }
    m_whyNot = QStringLiteral("a small file system cannot be mounted on %1 here (%2); run the tests as root "
                              "to cover full and read-only disks")
                   .arg(folder, systemErrorText(errno));
}

TinyFileSystem::~TinyFileSystem() {
    // Detached, so a file still open somewhere cannot keep the mount behind after the test.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

// Remounting changes the existing mount in place, so files written before stay readable. It
// returns false when nothing was mounted.
bool TinyFileSystem::makeReadOnly() {
    if (!m_mounted)
        return false;
    const QByteArray options = QByteArray("size=") + QByteArray::number(m_kibibytes) + "k";
    return ::mount("vkdtest", QFile::encodeName(m_folder).constData(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options.constData()) == 0;
}
