#pragma once

#include "common/SqliteDatabase.h"

#include <QString>

// The save thread's side of the page table: a connection of its own, the next page id, whether a page
// file is listed (one indexed query, not a read of every name), and the page rows.
//
// Another program may hold the table (a long write transaction). No call here waits for it longer than the
// patience given: the save thread names and writes a page file without waiting at all, and waits for the
// table only afterwards, in its own loop, a short attempt at a time, so that it can take and write the next
// page meanwhile.
class PageTableRecorder {
public:
    enum class State {
        Ready,  // the table can be read
        Busy,   // another connection holds it
        Broken, // it cannot be opened or read (see error())
    };

    // Opens the table and creates it where it is missing; every statement waits at most `patienceMs` for a
    // lock that another connection holds (0: not at all).
    PageTableRecorder(const QString& tableFile, int patienceMs);
    PageTableRecorder(const PageTableRecorder&) = delete;
    PageTableRecorder& operator=(const PageTableRecorder&) = delete;

    // How long each statement from now on waits at most for a lock another connection holds.
    void setPatience(int patienceMs);

    State state() const { return m_state; }
    // Why the table is not ready, or why the insert failed, in SQLite's words with the system's reason.
    QString error() const { return m_error; }

    // The id the next row will get: the highest id plus 1, 1 for an empty table; `fallback` while the
    // table cannot be read.
    int nextId(int fallback);
    // Whether the table lists a page file at `path`: the path as it is, cleaned, and with the doubled
    // separator that a save folder ending in "/" left in the stored names. False while the table cannot
    // be read.
    bool lists(const QString& path);

    enum class Insert {
        Done,   // the row is in the table
        Failed, // the table refused it (see error())
        Busy,   // another connection held the table for longer than the patience; try again later
    };
    // Inserts the page row with bound values.
    Insert insert(const QString& folder, const QString& path, const QString& extension, int resolution);
    // The id of the inserted row.
    int insertedId() const { return m_insertedId; }

private:
    void noteFailure(int rc);

    SqliteDatabase m_db;
    State m_state = State::Ready;
    QString m_error;
    int m_insertedId = 0;
};
