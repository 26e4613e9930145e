#pragma once

#include <QString>

#include <sys/types.h>

// The one way a file the program writes reaches its name. The bytes go to a temporary file of our own
// beside the target (TemporaryBeside), which is renamed over the target only when it is complete and synced,
// so a failed write never leaves a half-written target and never replaces what was there.
//
// No write ever goes through a link: a target that is a link (dangling or not) is refused with a message,
// when the file is opened and again just before the rename; the temporary file is created exclusively
// under a fresh name, never through a link; and the rename replaces a name, never what a name points to.
// The folders on the way may be links the user set up (a save folder on another disk): only the final
// name is checked.
//
// An existing target keeps its permissions; a new file gets 0666 less the umask, as any other file.
class StagedFile {
public:
    explicit StagedFile(QString target);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& target() const { return m_target; }
    // Why the last call failed; the first failure is kept.
    const QString& error() const { return m_error; }
    bool isOpen() const { return m_fd >= 0; }
    // The open temporary file, for libraries that write through a descriptor; -1 when not open.
    int handle() const { return m_fd; }

    // Creates the temporary file. False, with error(), when the target is a link or no file can be
    // created beside it.
    bool open();
    // Writes all `size` bytes (a short write is continued; the system's reason is kept on failure).
    bool write(const char* bytes, qint64 size);
    bool seek(qint64 position);
    // Syncs the temporary file and renames it over the target.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    // Whether anything has this name: a file, a folder, a link (also one that points nowhere). A name
    // whose state cannot be told counts as taken too.
    static bool nameTaken(const QString& path);
    // Whether the name itself is a symbolic link.
    static bool isLink(const QString& path);
    // The refusal of a write whose target is a link.
    static QString linkRefusal(const QString& path);

private:
    bool fail(const QString& why);

    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    mode_t m_keptMode = 0;
    bool m_keepMode = false;
    QString m_error;
};
