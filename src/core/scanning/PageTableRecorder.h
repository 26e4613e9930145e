#pragma once

#include "common/SqliteDatabase.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

// The save thread's side of the page table, for one page: a connection of its own, the next page id,
// whether a page file is listed (one indexed query, not a read of every name), and the page's row.
//
// Another program may hold the table (a long write transaction). Reading waits the usual busy time and
// then gives up, so the page file can still be named and written; the row then waits for as long as the
// caller wants to wait, so a saved page is listed as soon as the table is free again.
class PageTableRecorder {
public:
    enum class State {
        Ready,  // the table can be read
        Busy,   // another connection holds it
        Broken, // it cannot be opened or read (see error())
    };

    explicit PageTableRecorder(const QString& tableFile);
    PageTableRecorder(const PageTableRecorder&) = delete;
    PageTableRecorder& operator=(const PageTableRecorder&) = delete;

    State state() const { return m_state; }
    // Why the table is not ready, or why the insert failed, in SQLite's words with the system's reason.
    QString error() const { return m_error; }

    // The id the next row will get: the highest id plus 1, 1 for an empty table; `fallback` while the
    // table cannot be read.
    int nextId(int fallback);
    // Whether the table lists a page file at `path`: the path as it is, cleaned, and with the doubled
    // separator that a save folder ending in "/" leaves in the stored names. False while the table cannot
    // be read.
    bool lists(const QString& path);

    enum class Insert {
        Done,   // the row is in the table
        Failed, // the table refused it (see error())
        GaveUp, // the table stayed busy until `keepWaiting` said no
    };
    // Inserts the page row with bound values. While another connection holds the table this waits:
    // `onBusy` is called once when the usual busy time has passed (at once if reading had already found
    // the table busy), and `keepWaiting` is asked every few milliseconds after that.
    Insert insert(const QString& folder, const QString& path, const QString& extension, int resolution,
                  const std::function<void()>& onBusy, const std::function<bool()>& keepWaiting);
    // The id of the inserted row.
    int insertedId() const { return m_insertedId; }
    // Whether the last insert called `onBusy`.
    bool waitedForTable() const { return m_announced; }

private:
    static int busyHandler(void* self, int count);
    bool stillWaiting(int count);
    void noteFailure(int rc);

    SqliteDatabase m_db;
    State m_state = State::Ready;
    QString m_error;
    int m_insertedId = 0;

    // Busy handling of the connection (see busyHandler).
    bool m_waitAsLongAsAsked = false;
    bool m_announced = false;
    QElapsedTimer m_busyFor;
    const std::function<void()>* m_onBusy = nullptr;
    const std::function<bool()>* m_keepWaiting = nullptr;
};
