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

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

} // namespace

PageTableRecorder::PageTableRecorder(const QString& tableFile, int patienceMs) {
    if (!m_db.open(tableFile)) {
        m_state = State::Broken;
        m_error = m_db.lastErrorWithCause();
        return;
    }
    sqlite3_busy_timeout(m_db.handle(), patienceMs);
    // A journal that is emptied instead of deleted after every row: deleting and creating a file for each
    // page costs the file system more than the row itself. Only a table in the usual mode is switched (for
    // this connection alone; the file itself keeps its mode).
    {
        SqliteStatement mode(m_db, "PRAGMA journal_mode;");
        if (mode.isValid() && mode.step() == SQLITE_ROW &&
            mode.columnText(0).compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
            m_db.exec("PRAGMA journal_mode=TRUNCATE;");
    }
    if (!m_db.exec(PageTableSchema::CreateTable)) {
        noteFailure(m_db.lastExecResult());
        return;
    }
    // The index only makes the name query fast: a table that cannot take it now (read-only, or held by
    // another connection) is still read and written as usual.
    m_db.exec(CreateNameIndex);
}

void PageTableRecorder::setPatience(int patienceMs) {
    if (m_db.isOpen())
        sqlite3_busy_timeout(m_db.handle(), patienceMs);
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
                                                    const QString& extension, int resolution) {
    if (m_state == State::Broken)
        return Insert::Failed;
    int rc = SQLITE_OK;
    // The table may have been missing or held when the connection was opened.
    if (m_state != State::Ready)
        rc = m_db.exec(PageTableSchema::CreateTable) ? SQLITE_OK : m_db.lastExecResult();
    if (rc == SQLITE_OK) {
        m_state = State::Ready;
        SqliteStatement insert(m_db, InsertPage);
        if (!insert.isValid() || !insert.bind(1, folder) || !insert.bind(2, path) ||
            !insert.bind(3, extension) || !insert.bind(4, resolution)) {
            rc = sqlite3_errcode(m_db.handle());
        } else {
            rc = insert.step();
            if (rc == SQLITE_DONE) {
                m_insertedId = int(sqlite3_last_insert_rowid(m_db.handle()));
                return Insert::Done;
            }
        }
    }
    m_error = m_db.lastErrorWithCause();
    m_state = isBusy(rc) ? State::Busy : State::Broken;
    return isBusy(rc) ? Insert::Busy : Insert::Failed;
}
