#pragma once

#include <QString>
#include <QStringList>

// The user log as its viewer reads and empties it. The log only grows, and anyone who can write to it can
// make it huge or fill it with junk, so the viewer reads a bounded tail: the latest lines, each cut to a
// readable length, from the last bytes of the file alone. Only a regular file is read or emptied, never
// through a symbolic link.
class ViewedLog {
public:
    // Bounds of the tail the viewer shows.
    static constexpr int MaxLines = 5000;
    static constexpr int MaxLineLength = 500; // characters; a longer line is cut and ends in "…"
    static constexpr qint64 MaxBytes = 1024 * 1024;

    struct Tail {
        // Oldest first, as in the file; a final line feed adds no empty line.
        QStringList lines;
        // Older lines of the file are not in `lines`.
        bool olderLinesLeftOut = false;
        // Bytes read from the file.
        qint64 bytesRead = 0;
        // Why nothing was read; empty when the file was read.
        QString error;
    };

    static Tail readTail(const QString& path, int maxLines = MaxLines, qint64 maxBytes = MaxBytes,
                         int maxLineLength = MaxLineLength);

    // Empties the log to a single line feed; false with the reason when it cannot.
    static bool empty(const QString& path, QString* error);
};
