/*
 * Keeps one page's dealings with the SQLite page table on its own connection, with m_state
 * carrying the result of one step into the next. The constructor opens the file and creates the
 * table; nextId and lists then work only while the state is Ready, whereas insert also starts from
 * Busy and refuses only Broken. One busy handler serves both phases: it gives up after the usual
 * time while reading, and during insert it waits as long as the caller's callbacks allow. SQLite
 * holds a raw pointer to the object for that handler, so the object must stay where it was built.
 */
#include "PageTableRecorder.h"

#include "pages/PageTableSchema.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Keeps the clash check to one lookup, however long the list. Every rebuild of the table drops it, so it
// is made again whenever it is missing.
constexpr const char* CreateNameIndex =
    "CREATE INDEX IF NOT EXISTS scanimage_filename ON scanimage(filename);";
constexpr const char* InsertPage = "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,?,?);";
constexpr const char* FindName = "SELECT 1 FROM scanimage WHERE filename IN (?,?,?) LIMIT 1;";
// Pause between two looks at a table that another connection holds.
constexpr int WaitStepMs = 10;

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

} // namespace

PageTableRecorder::PageTableRecorder(const QString& tableFile) {
    if (!m_db.open(tableFile)) {
        m_state = State::Broken;
        m_error = m_db.lastErrorWithCause();
        return;
    }
    // A connection has one busy handler, so this replaces one set earlier. It must be in place
    // before the first statement, which may already meet a lock.
    sqlite3_busy_handler(m_db.handle(), busyHandler, this);
    if (!m_db.exec(PageTableSchema::CreateTable)) {
        noteFailure(m_db.lastExecResult());
        return;
    }
    // The index only makes the name query fast: a table that cannot take it now (read-only, or held by
    // another connection) is still read and written as usual.
    m_db.exec(CreateNameIndex);
}

// The text comes from the connection's last error, so call this before another statement on m_db
// can replace it.
void PageTableRecorder::noteFailure(int rc) {
    m_state = isBusy(rc) ? State::Busy : State::Broken;
    m_error = m_db.lastErrorWithCause();
}

// With 41 as the highest id this gives 42. A failed read also changes the state, so a later
// lists() returns false without asking the table.
int PageTableRecorder::nextId(int fallback) {
    if (m_state != State::Ready)
        return fallback;
    SqliteStatement last(m_db, PageTableSchema::SelectLastRow);
    // A statement that could not be prepared has no step result; the connection's error code
    // stands in for it.
    const int rc = last.isValid() ? last.step() : sqlite3_errcode(m_db.handle());
    if (rc == SQLITE_ROW)
        return last.columnInt(0) + 1;
    if (rc == SQLITE_DONE)
        return 1;
    noteFailure(rc);
    return fallback;
}

bool PageTableRecorder::lists(const QString& path) {
    if (m_state != State::Ready)
        return false;
    const QFileInfo info(path);
    const QString cleaned = QDir::cleanPath(path);
    // For "/scans/a.png" this is "/scans//a.png". Cleaning only the folder part keeps the doubled
    // separator before the name.
    const QString doubled = QDir::cleanPath(info.path()) + QStringLiteral("//") + info.fileName();
    SqliteStatement find(m_db, FindName);
    if (!find.isValid() || !find.bind(1, path) || !find.bind(2, cleaned) || !find.bind(3, doubled)) {
        noteFailure(sqlite3_errcode(m_db.handle()));
        return false;
    }
    const int rc = find.step();
    if (rc == SQLITE_ROW)
        return true;
    // The caller gets false here as well as for a name that is not listed; only state() tells the
    // two apart.
    if (rc != SQLITE_DONE)
        noteFailure(rc);
    return false;
}

PageTableRecorder::Insert PageTableRecorder::insert(const QString& folder, const QString& path,
                                                    const QString& extension, int resolution,
                                                    const std::function<void()>& onBusy,
                                                    const std::function<bool()>& keepWaiting) {
    if (m_state == State::Broken)
        return Insert::Failed;
    // Both pointers refer to the caller's arguments, so they are valid only during this call and
    // every later return goes through finish.
    m_onBusy = &onBusy;
    m_keepWaiting = &keepWaiting;
    m_waitAsLongAsAsked = true;
    m_announced = false;
    // Reading already waited the usual time: say so at once, unless nobody is waiting any more.
    if (m_state == State::Busy && keepWaiting()) {
        m_announced = true;
        onBusy();
    }
    // m_announced is left as it is, because waitedForTable() is read after the insert.
    const auto finish = [this](Insert outcome) {
        m_waitAsLongAsAsked = false;
        m_onBusy = nullptr;
        m_keepWaiting = nullptr;
        return outcome;
    };

    // Each pass either ends the insert or finds the table busy. After a busy pass the state is no
    // longer Ready, so the next one runs CreateTable again before it inserts.
    for (;;) {
        int rc = SQLITE_OK;
        if (m_state != State::Ready)
            rc = m_db.exec(PageTableSchema::CreateTable) ? SQLITE_OK : m_db.lastExecResult();
        if (rc == SQLITE_OK) {
            m_state = State::Ready;
            SqliteStatement insert(m_db, InsertPage);
            if (!insert.isValid()) {
                rc = sqlite3_errcode(m_db.handle());
            } else if (!insert.bind(1, folder) || !insert.bind(2, path) || !insert.bind(3, extension) ||
                       !insert.bind(4, resolution)) {
                rc = sqlite3_errcode(m_db.handle());
            } else {
                rc = insert.step();
                if (rc == SQLITE_DONE) {
                    // SQLite keeps this id per connection, so rows added by other programs do not
                    // change it.
                    m_insertedId = int(sqlite3_last_insert_rowid(m_db.handle()));
                    return finish(Insert::Done);
                }
            }
        }
        if (!isBusy(rc)) {
            m_state = State::Broken;
            m_error = m_db.lastErrorWithCause();
            return finish(Insert::Failed);
        }
        m_state = State::Busy;
        m_error = m_db.lastErrorWithCause();
        // SQLite skips the busy handler where waiting could deadlock; wait here then.
        if (!keepWaiting())
            return finish(Insert::GaveUp);
        sqlite3_sleep(WaitStepMs);
    }
}

// SQLite takes a plain function pointer. Returning 1 makes it try the lock again; 0 lets the
// statement end with a busy result.
int PageTableRecorder::busyHandler(void* self, int count) {
    return static_cast<PageTableRecorder*>(self)->stillWaiting(count) ? 1 : 0;
}

bool PageTableRecorder::stillWaiting(int count) {
    // SQLite counts from 0 for each lock it waits on, so the time is measured anew for each wait.
    if (count == 0)
        m_busyFor.start();
    const bool pastUsualTime = m_busyFor.elapsed() >= SqliteDatabase::BusyTimeoutMs;
    if (!m_waitAsLongAsAsked) {
        if (pastUsualTime)
            return false;
    } else {
        // Setting the flag before the call keeps onBusy to one call per insert, however many waits
        // follow.
        if (pastUsualTime && !m_announced) {
            m_announced = true;
            if (m_onBusy && *m_onBusy)
                (*m_onBusy)();
        }
        if (m_keepWaiting && *m_keepWaiting && !(*m_keepWaiting)())
            return false;
    }
    sqlite3_sleep(WaitStepMs);
    return true;
}
