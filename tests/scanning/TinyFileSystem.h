#pragma once

#include <QString>

// A real file system of a few kilobytes mounted on an existing folder for the life of the object, so a
// test can meet a disk that fills up or refuses writes where folder permissions do not bind (as root).
// Mounting needs the right to mount (root, or CAP_SYS_ADMIN); where it is missing, isMounted() is false
// and whyNot() says why, so the test can skip with that message.
class TinyFileSystem {
public:
    enum class Access { Writable, ReadOnly };

    // `files`, when above 0, is how many files and folders it can hold (its own root folder is one of them).
    TinyFileSystem(const QString& folder, int kibibytes, Access access = Access::Writable, int files = 0);
    ~TinyFileSystem();
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // Makes the mounted file system refuse writes from now on (as a disk remounted read-only does).
    bool makeReadOnly();

private:
    QString m_folder;
    int m_kibibytes = 0;
    bool m_mounted = false;
    QString m_whyNot;
};
