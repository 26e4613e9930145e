#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

// RAII wrappers over the SQLite C interface. Every connection waits for a while on a lock held by another
// connection (the page list, the scan thread and the save thread all open the page table) instead of
// failing at once.
class SqliteStatement;

class SqliteDatabase {
public:
    static constexpr int BusyTimeoutMs = 5000;

    SqliteDatabase() = default;
    explicit SqliteDatabase(const QString& path, bool create = true);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;

    bool open(const QString& path, bool create = true);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // Runs statements without parameters; false on failure (see lastError()).
    bool exec(const char* sql);
    // The result code of the last exec (SQLITE_OK, SQLITE_BUSY, ...).
    int lastExecResult() const { return m_lastExec; }
    QString lastError() const;
    // lastError() with the system's reason behind it where SQLite had one, e.g.
    // "unable to open database file (Permission denied)".
    QString lastErrorWithCause() const;

private:
    sqlite3* m_db = nullptr;
    QString m_openError;
    int m_openErrno = 0;
    int m_openResult = SQLITE_OK;
    int m_lastExec = SQLITE_OK;
};

// A prepared statement with bound parameters; finalised when it goes out of scope.
class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& db, const char* sql);
    // On a connection opened elsewhere (a caller that hands over its own handle).
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    // Parameters are numbered from 1, as in SQLite.
    bool bind(int index, int value);
    bool bind(int index, const QString& text);
    bool bind(int index, const QByteArray& text);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    bool reset();

    int columnInt(int column) const;
    QString columnText(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};
