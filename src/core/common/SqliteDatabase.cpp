/*
 * Wraps SQLite connections and prepared statements in owning objects that release their handles on
 * destruction. A statement is prepared on an open connection, then bound, stepped and read.
 * Failures come back as return values, not exceptions. The reason for a failed open is stored in
 * the database object, since its handle is closed by then; later errors are read from the live
 * connection.
 */
#include "SqliteDatabase.h"

#include "SystemError.h"

#include <QFile>

SqliteDatabase::SqliteDatabase(const QString& path, bool create) {
    open(path, create);
}

SqliteDatabase::~SqliteDatabase() {
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : m_db(other.m_db) {
    other.m_db = nullptr;
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        close();
        m_db = other.m_db;
        other.m_db = nullptr;
    }
    return *this;
}

bool SqliteDatabase::open(const QString& path, bool create) {
    // The earlier connection goes first, so a failed open leaves the object closed and not on its
    // old database.
    close();
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the error details live
        // in it, so they are copied before it is closed. The handle is null when no memory was
        // left for it.
        m_openError = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        m_openErrno = db ? sqlite3_system_errno(db) : 0;
        m_openResult = rc;
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    m_db = db;
    m_openError.clear();
    m_openErrno = 0;
    m_openResult = SQLITE_OK;
    return true;
}

void SqliteDatabase::close() {
    if (m_db) {
        // With statements still unfinalised, close_v2 defers the real closing until the last of
        // them is finalised.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteDatabase::exec(const char* sql) {
    if (!m_db)
        return false;
    m_lastExec = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return m_lastExec == SQLITE_OK;
}

QString SqliteDatabase::lastError() const {
    if (!m_db)
        return m_openError.isEmpty() ? QStringLiteral("the database is not open") : m_openError;
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

QString SqliteDatabase::lastErrorWithCause() const {
    // The system's error number is kept from the last failed system call and means something only after an
    // error that came from one.
    const int code = (m_db ? sqlite3_errcode(m_db) : m_openResult) & 0xff;
    // The mask above reduces an extended code to its primary one: SQLITE_IOERR_WRITE, 778, becomes
    // 10, SQLITE_IOERR.
    const bool fromSystem =
        code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL || code == SQLITE_READONLY;
    const int cause = !fromSystem ? 0 : m_db ? sqlite3_system_errno(m_db) : m_openErrno;
    const QString text = lastError();
    return cause ? QStringLiteral("%1 (%2)").arg(text, systemErrorText(cause)) : text;
}

SqliteStatement::SqliteStatement(const SqliteDatabase& db, const char* sql)
    : SqliteStatement(db.handle(), sql) {}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (db)
        sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

bool SqliteStatement::bind(int index, int value) {
    return m_stmt && sqlite3_bind_int(m_stmt, index, value) == SQLITE_OK;
}

bool SqliteStatement::bind(int index, const QString& text) {
    return bind(index, text.toUtf8());
}

bool SqliteStatement::bind(int index, const QByteArray& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes; the QString overload passes a temporary that
    // is gone after the call.
    return m_stmt && sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT) ==
                         SQLITE_OK;
}

int SqliteStatement::step() {
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

// SQLite repeats the error of the preceding step here, so false need not mean that the reset
// itself failed. Bound values stay in place.
bool SqliteStatement::reset() {
    return m_stmt && sqlite3_reset(m_stmt) == SQLITE_OK;
}

int SqliteStatement::columnInt(int column) const {
    return m_stmt ? sqlite3_column_int(m_stmt, column) : 0;
}

QString SqliteStatement::columnText(int column) const {
    if (!m_stmt)
        return {};
    // The text is fetched before its length, because fetching it may convert the value and change
    // the byte count. An SQL NULL gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)) : QString();
}
