#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The lines the user-log viewer shows. The log only grows, and anyone who can write to it can make it huge
// or fill it with junk: of the lines read from its end (UserLog::readLines, which also decides what may be
// read as the log at all), the viewer shows only the latest, each cut to a readable length.
class ViewedLog {
public:
    static constexpr int MaxLines = 5000;
    static constexpr int MaxLineLength = 500; // characters; a longer line is cut and ends in "…"

    // The latest `maxLines` of `lines` (oldest first, as read), decoded as UTF-8 (a carriage return before
    // the line feed dropped) and cut to `maxLineLength` characters; `olderLeftOut` is set when lines were
    // dropped, and left alone otherwise.
    static QStringList shownLines(const QList<QByteArray>& lines, bool* olderLeftOut, int maxLines = MaxLines,
                                  int maxLineLength = MaxLineLength);
};
