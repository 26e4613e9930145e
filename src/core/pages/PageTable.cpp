#include "pages/PageTable.h"

#include "common/FixedPaths.h"
#include "common/SqliteDatabase.h"
#include "pages/PageTableSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

QString errorText(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Prepares one statement on a raw connection; the error text goes to *error on failure.
Statement prepare(sqlite3* db, const char* sql, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = errorText(db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

bool bindText(sqlite3_stmt* stmt, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

QString columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

bool exec(sqlite3* db, const char* sql, QString* error) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = errorText(db);
    return false;
}

// A write transaction that rolls back unless committed. Takes the write lock at once (BEGIN IMMEDIATE), so
// a second writer is met before anything changes; inside an open transaction it nests as a savepoint.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : m_db(db) {}
    ~WriteTransaction() {
        if (!m_active)
            return;
        if (m_savepoint)
            sqlite3_exec(m_db, "ROLLBACK TO page_table_change; RELEASE page_table_change;", nullptr, nullptr,
                         nullptr);
        else
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool begin(QString* error) {
        m_savepoint = sqlite3_get_autocommit(m_db) == 0;
        m_active = exec(m_db, m_savepoint ? "SAVEPOINT page_table_change;" : "BEGIN IMMEDIATE;", error);
        return m_active;
    }
    bool commit(QString* error) {
        if (!exec(m_db, m_savepoint ? "RELEASE page_table_change;" : "COMMIT;", error))
            return false; // still active: the destructor rolls back
        m_active = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_active = false;
    bool m_savepoint = false;
};

// Fills a fresh scratch table with the rows whose ids satisfy `condition` (bound to `value`), in id order.
bool copyRowsToScratch(sqlite3* db, const char* sql, int value, QString* error) {
    Statement stmt = prepare(db, sql, error);
    if (!stmt)
        return false;
    sqlite3_bind_int(stmt.get(), 1, value);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        if (error)
            *error = errorText(db);
        return false;
    }
    return true;
}

bool appendToScratch(sqlite3* db, const PageRow& row, QString* error) {
    Statement stmt = prepare(db, "INSERT INTO tmp(path,filename,type,resolution) VALUES(?,?,?,?);", error);
    if (!stmt)
        return false;
    bindText(stmt.get(), 1, row.path);
    bindText(stmt.get(), 2, row.filename);
    bindText(stmt.get(), 3, row.type);
    sqlite3_bind_int(stmt.get(), 4, row.resolution);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        if (error)
            *error = errorText(db);
        return false;
    }
    return true;
}

// Replaces `scanimage` by the rows of `tmp` in tmp's order, so that the fresh ids run 1..n, and drops `tmp`.
// Dropping the table also drops its autoincrement counter.
bool refillFromScratch(sqlite3* db, const char* createTable, QString* error) {
    if (!exec(db, "DROP TABLE scanimage;", error) || !exec(db, createTable, error))
        return false;
    if (!exec(db,
              "INSERT INTO scanimage(path,filename,type,resolution) "
              "SELECT path,filename,type,resolution FROM tmp ORDER BY rowid;",
              error))
        return false;
    return exec(db, "DROP TABLE tmp;", error);
}

// A stale scratch table (left by an older program or a crash) must never leak rows into the rebuild.
bool freshScratch(sqlite3* db, QString* error) {
    return exec(db, "DROP TABLE IF EXISTS tmp;", error) &&
           exec(db, PageTableSchema::CreateScratchTable, error);
}

bool readIds(sqlite3* db, QList<int>& ids, QString* error) {
    Statement stmt = prepare(db, "SELECT id FROM scanimage ORDER BY id;", error);
    if (!stmt)
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        ids.append(sqlite3_column_int(stmt.get(), 0));
    if (rc != SQLITE_DONE) {
        if (error)
            *error = errorText(db);
        return false;
    }
    return true;
}

void removeFiles(const QStringList& files, QStringList* removedFiles) {
    for (const QString& file : files) {
        // A file that is already gone is skipped quietly.
        if (!file.isEmpty() && QFileInfo::exists(file) && QFile::remove(file) && removedFiles)
            removedFiles->append(file);
    }
}

} // namespace

PageTable::PageTable(QString file)
    : m_file(std::move(file)), m_busyTimeoutMs(SqliteDatabase::BusyTimeoutMs) {}

PageTable::PageTable() : PageTable(FixedPaths::pageTableFile()) {}

bool PageTable::fail(const QString& message) {
    m_lastError = message;
    return false;
}

bool PageTable::openForWrite(SqliteDatabase& db) {
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    if (!db.open(m_file, true))
        return fail(QStringLiteral("cannot open the page table %1: %2").arg(m_file, db.lastError()));
    sqlite3_busy_timeout(db.handle(), m_busyTimeoutMs);
    if (m_connectionHook)
        m_connectionHook(db.handle());
    return true;
}

bool PageTable::readRows(QList<PageRow>& rows) {
    rows.clear();
    if (!QFileInfo::exists(m_file))
        return true;
    SqliteDatabase db;
    if (!db.open(m_file, false))
        return fail(QStringLiteral("cannot open the page table %1: %2").arg(m_file, db.lastError()));
    sqlite3_busy_timeout(db.handle(), m_busyTimeoutMs);
    if (m_connectionHook)
        m_connectionHook(db.handle());
    QString error;
    Statement stmt =
        prepare(db.handle(), "SELECT id,path,filename,type,resolution FROM scanimage ORDER BY id;", &error);
    if (!stmt) {
        // A file without the table yet is an empty table.
        if (error.startsWith(QLatin1String("no such table")))
            return true;
        return fail(error);
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        PageRow row;
        row.id = sqlite3_column_int(stmt.get(), 0);
        row.path = columnText(stmt.get(), 1);
        row.filename = columnText(stmt.get(), 2);
        row.type = columnText(stmt.get(), 3);
        row.resolution = sqlite3_column_int(stmt.get(), 4);
        rows.append(row);
    }
    if (rc != SQLITE_DONE) {
        rows.clear();
        return fail(errorText(db.handle()));
    }
    return true;
}

std::optional<PageRow> PageTable::row(int id) {
    QList<PageRow> rows;
    if (!QFileInfo::exists(m_file)) {
        m_lastError = QStringLiteral("no page table");
        return std::nullopt;
    }
    SqliteDatabase db;
    if (!db.open(m_file, false)) {
        fail(db.lastError());
        return std::nullopt;
    }
    sqlite3_busy_timeout(db.handle(), m_busyTimeoutMs);
    if (m_connectionHook)
        m_connectionHook(db.handle());
    QString error;
    Statement stmt =
        prepare(db.handle(), "SELECT id,path,filename,type,resolution FROM scanimage WHERE id=?;", &error);
    if (!stmt) {
        fail(error);
        return std::nullopt;
    }
    sqlite3_bind_int(stmt.get(), 1, id);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) {
        m_lastError = rc == SQLITE_DONE ? QStringLiteral("no page %1").arg(id) : errorText(db.handle());
        return std::nullopt;
    }
    PageRow result;
    result.id = sqlite3_column_int(stmt.get(), 0);
    result.path = columnText(stmt.get(), 1);
    result.filename = columnText(stmt.get(), 2);
    result.type = columnText(stmt.get(), 3);
    result.resolution = sqlite3_column_int(stmt.get(), 4);
    return result;
}

int PageTable::append(const PageRow& row) {
    SqliteDatabase db;
    if (!openForWrite(db))
        return -1;
    QString error;
    if (!exec(db.handle(), PageTableSchema::CreateTable, &error)) {
        fail(error);
        return -1;
    }
    Statement stmt =
        prepare(db.handle(), "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,?,?);", &error);
    if (!stmt) {
        fail(error);
        return -1;
    }
    bindText(stmt.get(), 1, row.path);
    bindText(stmt.get(), 2, row.filename);
    bindText(stmt.get(), 3, row.type);
    sqlite3_bind_int(stmt.get(), 4, row.resolution);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        fail(errorText(db.handle()));
        return -1;
    }
    return int(sqlite3_last_insert_rowid(db.handle()));
}

bool PageTable::deletePages(const QList<int>& ids, QStringList* removedFiles) {
    SqliteDatabase db;
    if (!openForWrite(db))
        return false;
    sqlite3* h = db.handle();
    QString error;
    WriteTransaction transaction(h);
    if (!transaction.begin(&error) || !exec(h, PageTableSchema::CreateTable, &error))
        return fail(error);

    QStringList doomedFiles;
    {
        Statement select = prepare(h, "SELECT filename FROM scanimage WHERE id=?;", &error);
        Statement remove = prepare(h, "DELETE FROM scanimage WHERE id=?;", &error);
        if (!select || !remove)
            return fail(error);
        for (int id : ids) {
            sqlite3_bind_int(select.get(), 1, id);
            if (sqlite3_step(select.get()) == SQLITE_ROW)
                doomedFiles.append(columnText(select.get(), 0));
            sqlite3_reset(select.get());
            sqlite3_bind_int(remove.get(), 1, id);
            if (sqlite3_step(remove.get()) != SQLITE_DONE)
                return fail(errorText(h));
            sqlite3_reset(remove.get());
        }
    }
    if (!freshScratch(h, &error) ||
        !exec(h,
              "INSERT INTO tmp(path,filename,type,resolution) "
              "SELECT path,filename,type,resolution FROM scanimage ORDER BY id;",
              &error) ||
        !refillFromScratch(h, PageTableSchema::CreateTable, &error))
        return fail(error);

    // The save thread may have given a new page the name of a page still in the list (overwrite on); such
    // a file belongs to the surviving page too and stays.
    QStringList filesToRemove;
    {
        Statement stillUsed = prepare(h, "SELECT 1 FROM scanimage WHERE filename=? LIMIT 1;", &error);
        if (!stillUsed)
            return fail(error);
        for (const QString& file : doomedFiles) {
            bindText(stillUsed.get(), 1, file);
            const int rc = sqlite3_step(stillUsed.get());
            sqlite3_reset(stillUsed.get());
            if (rc == SQLITE_DONE && !filesToRemove.contains(file))
                filesToRemove.append(file);
        }
    }
    if (!transaction.commit(&error))
        return fail(error);
    db.close();
    removeFiles(filesToRemove, removedFiles);
    return true;
}

bool PageTable::clear(QStringList* removedFiles) {
    if (!QFileInfo::exists(m_file))
        return true;
    SqliteDatabase db;
    if (!openForWrite(db))
        return false;
    sqlite3* h = db.handle();
    QString error;
    WriteTransaction transaction(h);
    if (!transaction.begin(&error) || !exec(h, PageTableSchema::CreateTable, &error))
        return fail(error);
    QStringList files;
    {
        Statement select = prepare(h, "SELECT filename FROM scanimage ORDER BY id;", &error);
        if (!select)
            return fail(error);
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
            files.append(columnText(select.get(), 0));
        if (rc != SQLITE_DONE)
            return fail(errorText(h));
    }
    // Emptied and counter reset inside the transaction: even if the file cannot be deleted afterwards, the
    // table is empty and the next page gets id 1.
    if (!exec(h, "DELETE FROM scanimage; DELETE FROM sqlite_sequence WHERE name='scanimage';", &error) ||
        !exec(h, "DROP TABLE IF EXISTS tmp;", &error))
        return fail(error);
    if (!transaction.commit(&error))
        return fail(error);
    db.close();
    removeFiles(files, removedFiles);
    QFile::remove(m_file);
    QFile::remove(m_file + QStringLiteral("-journal"));
    return true;
}

bool PageTable::reorder(const QList<int>& idOrder) {
    SqliteDatabase db;
    if (!openForWrite(db))
        return false;
    sqlite3* h = db.handle();
    QString error;
    WriteTransaction transaction(h);
    if (!transaction.begin(&error) || !exec(h, PageTableSchema::CreateTable, &error))
        return fail(error);

    // An order that misses a row would drop that page from the table: refuse anything but a permutation.
    QList<int> ids;
    if (!readIds(h, ids, &error))
        return fail(error);
    const QSet<int> wanted(idOrder.begin(), idOrder.end());
    const QSet<int> present(ids.begin(), ids.end());
    if (idOrder.size() != ids.size() || wanted.size() != idOrder.size() || wanted != present)
        return fail(QStringLiteral("the page order does not match the page table"));

    if (!freshScratch(h, &error))
        return fail(error);
    {
        Statement copy = prepare(h,
                                 "INSERT INTO tmp(path,filename,type,resolution) "
                                 "SELECT path,filename,type,resolution FROM scanimage WHERE id=?;",
                                 &error);
        if (!copy)
            return fail(error);
        for (int id : idOrder) {
            sqlite3_bind_int(copy.get(), 1, id);
            if (sqlite3_step(copy.get()) != SQLITE_DONE || sqlite3_changes(h) != 1)
                return fail(error.isEmpty() ? errorText(h) : error);
            sqlite3_reset(copy.get());
        }
    }
    if (!refillFromScratch(h, PageTableSchema::CreateTable, &error))
        return fail(error);
    if (!transaction.commit(&error))
        return fail(error);
    return true;
}

bool PageTable::insertAt(int insert, const PageRow& row) {
    SqliteDatabase db;
    if (!openForWrite(db))
        return false;
    QString error;
    if (!insertOn(db.handle(), insert, row, &error))
        return fail(error);
    return true;
}

bool PageTable::insertOn(sqlite3* db, int insert, const PageRow& row, QString* error) {
    if (!db) {
        if (error)
            *error = QStringLiteral("the page table is not open");
        return false;
    }
    WriteTransaction transaction(db);
    if (!transaction.begin(error) || !exec(db, PageTableSchema::CreateTable, error) ||
        !freshScratch(db, error))
        return false;
    if (!copyRowsToScratch(db,
                           "INSERT INTO tmp(path,filename,type,resolution) "
                           "SELECT path,filename,type,resolution FROM scanimage WHERE id<? ORDER BY id;",
                           insert, error) ||
        !appendToScratch(db, row, error) ||
        !copyRowsToScratch(db,
                           "INSERT INTO tmp(path,filename,type,resolution) "
                           "SELECT path,filename,type,resolution FROM scanimage WHERE id>=? ORDER BY id;",
                           insert, error) ||
        !refillFromScratch(db, PageTableSchema::CreateTableSplit, error))
        return false;
    return transaction.commit(error);
}
