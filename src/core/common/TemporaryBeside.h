#pragma once

#include <QString>

// The temporary files in which the program writes a file before it takes the file's name: hidden, beside
// the target (so the rename stays on one file system), named `.<target's name>.vkdscan-XXXXXX`, created
// exclusively (never through a link) and locked for as long as they are open. A temporary file that
// outlived its writer (the program was killed) is no longer locked and is removed by removeLeftovers.
class TemporaryBeside {
public:
    // Creates a temporary file for `target` with the open flags given (O_WRONLY or O_RDWR; the creation
    // flags are added) and 0666 less the umask. The descriptor, locked, and its name in `path`; -1 with
    // errno when no file can be created.
    static int create(const QString& target, int accessFlags, QString* path);
    // Removes the temporary file `path` that `descriptor` has open, only if the name still leads to that
    // file (it may have been renamed onto its target, or taken over meanwhile). The descriptor stays open.
    static void removeOwn(int descriptor, const QString& path);

    // Whether a file name has the form of our temporary files.
    static bool isTemporaryName(const QString& fileName);
    // Removes the temporary files in `folder` that are regular files of ours and that no writer holds any
    // more; links, folders, other users' files and files being written are left alone. The count removed.
    static int removeLeftovers(const QString& folder);
};
