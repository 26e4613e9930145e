#pragma once

#include "common/StagedFile.h"

#include <QString>

#include <algorithm>
#include <vector>

// One page file on its way to disk. The bytes go to a temporary file beside the target, which takes the
// target's name only once it is complete and synced, so a failed write never leaves a truncated page and
// never replaces the page that was there; a target that is a link is refused (see StagedFile).
//
// Writes are gathered here and handed to the system in large pieces; the first failure is kept with the
// system's own reason ("No space left on device"), and every later call fails with it.
class PageFileOutput {
public:
    explicit PageFileOutput(const QString& target);
    ~PageFileOutput();
    PageFileOutput(const PageFileOutput&) = delete;
    PageFileOutput& operator=(const PageFileOutput&) = delete;

    bool open();
    bool write(const void* bytes, qint64 size);
    // The position of the next byte written; moving it is for formats that patch their headers.
    qint64 pos() const { return m_flushed + qint64(m_used); }
    bool seek(qint64 position);
    // The length of the file so far.
    qint64 size() const { return std::max(m_end, pos()); }
    // Writes what is left, syncs the file and gives it the target's name.
    bool commit();
    // Why the file could not be written; empty while nothing failed.
    QString error() const { return m_error; }

private:
    bool flush();
    bool fail(const QString& why);

    StagedFile m_file;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    // Bytes already handed to the system, i.e. where the buffer starts in the file.
    qint64 m_flushed = 0;
    // The furthest any write has reached.
    qint64 m_end = 0;
    bool m_open = false;
    QString m_error;
};
