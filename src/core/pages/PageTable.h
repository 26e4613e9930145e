#pragma once

#include "pages/PageRow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sqlite3.h>

class SqliteDatabase;

// Every operation on the page table that the page list needs. Each call opens the table file, works inside
// one write transaction where it changes anything, and closes the file again. The renumbering (ids 1..n in
// list order) copies the rows through the scratch table `tmp` into a freshly created `scanimage`; because
// SQLite's DDL is transactional, a failure at any step rolls back to the rows as they were. Page files are
// removed only after the table change has been committed.
class PageTable {
public:
    explicit PageTable(QString file);
    // The page table of the current user ($HOME/scan-image/scanimage.db).
    PageTable();

    const QString& file() const { return m_file; }
    // How long a connection waits for a lock held by another connection.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    // Called with every connection right after it is opened (a diagnostics and test hook).
    void setConnectionHook(std::function<void(sqlite3*)> hook) { m_connectionHook = std::move(hook); }
    // Why the last failed call failed.
    const QString& lastError() const { return m_lastError; }

    // Every row in ascending id. A missing table file is an empty table.
    bool readRows(QList<PageRow>& rows);
    // The row with this id; nullopt when there is none or the table cannot be read (see lastError()).
    std::optional<PageRow> row(int id);
    // Appends a row and returns its id, or -1.
    int append(const PageRow& row);

    // Deletes the rows with these ids and renumbers the rest in id order. After the commit the files of the
    // deleted rows are removed, except a file that a remaining row still names. Ids without a row are
    // ignored. removedFiles receives the files actually removed.
    //
    // Only a file the program saved is removed: a regular file (not a link, not a folder) whose full path,
    // without "." or ".." in it, lies directly in the row's save folder and has a page file's extension.
    // Any other file a row names stays where it is; keptFiles() says which and why.
    bool deletePages(const QList<int>& ids, QStringList* removedFiles = nullptr);
    // Empties the table, removes every page file after the commit (by the same rule), then deletes the
    // table file; the next page gets id 1.
    bool clear(QStringList* removedFiles = nullptr);
    // The files the last deletePages() or clear() left in place, each with the reason.
    const QStringList& keptFiles() const { return m_keptFiles; }
    // Renumbers the rows in this order of their current ids, which must name every row exactly once.
    bool reorder(const QList<int>& idOrder);
    // Inserts a row so that it gets id `insert`; the rows from `insert` on move up by one.
    bool insertAt(int insert, const PageRow& row);

    // The insert on an already open connection (used by splitInsert). Runs in its own transaction, or in a
    // savepoint when the connection is already inside one.
    static bool insertOn(sqlite3* db, int insert, const PageRow& row, QString* error);

private:
    bool openForWrite(SqliteDatabase& db);
    // Opens the table file with this object's busy timeout and connection hook.
    bool openConnection(SqliteDatabase& db, bool create);
    bool fail(const QString& message);

    QString m_file;
    int m_busyTimeoutMs;
    std::function<void(sqlite3*)> m_connectionHook;
    QString m_lastError;
    QStringList m_keptFiles;
};
