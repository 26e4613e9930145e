#include "pages/PageTable.h"

#include "common/FixedPaths.h"
#include "common/SqliteDatabase.h"
#include "common/SystemError.h"
#include "pages/PageTableSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <optional>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A statement that did not prepare leaves its reason in *error.
bool prepared(const SqliteStatement& stmt, sqlite3* db, QString* error) {
    if (stmt.isValid())
        return true;
    if (error)
        *error = errorText(db);
    return false;
}

// Steps a statement that returns no rows; its failure leaves the reason in *error.
bool stepDone(SqliteStatement& stmt, sqlite3* db, QString* error) {
    if (stmt.step() == SQLITE_DONE)
        return true;
    if (error)
        *error = errorText(db);
    return false;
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
    SqliteStatement stmt(db, sql);
    return prepared(stmt, db, error) && stmt.bind(1, value) && stepDone(stmt, db, error);
}

bool bindRow(SqliteStatement& stmt, const PageRow& row) {
    return stmt.bind(1, row.path) && stmt.bind(2, row.filename) && stmt.bind(3, row.type) &&
           stmt.bind(4, row.resolution);
}

bool appendToScratch(sqlite3* db, const PageRow& row, QString* error) {
    SqliteStatement stmt(db, "INSERT INTO tmp(path,filename,type,resolution) VALUES(?,?,?,?);");
    return prepared(stmt, db, error) && bindRow(stmt, row) && stepDone(stmt, db, error);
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
    SqliteStatement stmt(db, "SELECT id FROM scanimage ORDER BY id;");
    if (!prepared(stmt, db, error))
        return false;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW)
        ids.append(stmt.columnInt(0));
    if (rc != SQLITE_DONE) {
        if (error)
            *error = errorText(db);
        return false;
    }
    return true;
}

// The page rows a SELECT of id, path, filename, type and resolution returns; `id`, when given, is bound to
// its one parameter.
bool selectRows(sqlite3* db, const char* sql, std::optional<int> id, QList<PageRow>& rows, QString* error) {
    rows.clear();
    SqliteStatement stmt(db, sql);
    if (!prepared(stmt, db, error) || (id && !stmt.bind(1, *id)))
        return false;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        PageRow row;
        row.id = stmt.columnInt(0);
        row.path = stmt.columnText(1);
        row.filename = stmt.columnText(2);
        row.type = stmt.columnText(3);
        row.resolution = stmt.columnInt(4);
        rows.append(row);
    }
    if (rc != SQLITE_DONE) {
        rows.clear();
        if (error)
            *error = errorText(db);
        return false;
    }
    return true;
}

constexpr const char* SelectAllRows = "SELECT id,path,filename,type,resolution FROM scanimage ORDER BY id;";
constexpr const char* SelectOneRow = "SELECT id,path,filename,type,resolution FROM scanimage WHERE id=?;";

// A path with every run of slashes made one and no slash at its end; "." and ".." are left as they are.
QString withSingleSlashes(const QString& path) {
    QString clean;
    clean.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('/') && clean.endsWith(QLatin1Char('/')))
            continue;
        clean += c;
    }
    if (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

bool hasDotComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral(".."));
}

// Removes the page file of a deleted row, but only a file the program saved: a regular file (never a link,
// whose target it would not be, nor a folder), named by a full path without "." or ".." in it, lying
// directly in the row's save folder, with the extension of a page file. A row that names anything else
// (a table edited by hand, or written by another program) loses its row, never that file. Empty on success
// and for a file already gone; otherwise why the file stays.
QString removeSavedPageFile(const PageRow& row, bool* removed) {
    *removed = false;
    const QString& file = row.filename;
    if (file.isEmpty())
        return {};
    if (!file.startsWith(QLatin1Char('/')) || hasDotComponent(file))
        return QStringLiteral("%1 is not a full path without . or .. in it").arg(file);
    const QString clean = withSingleSlashes(file);
    const QString folder = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    if (hasDotComponent(row.path) || folder != withSingleSlashes(row.path))
        return QStringLiteral("%1 does not lie in the page's save folder %2").arg(file, row.path);
    static const QStringList pageExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                               QStringLiteral("bmp"), QStringLiteral("tif"),
                                               QStringLiteral("tiff")};
    const QString name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || !pageExtensions.contains(name.mid(dot + 1).toLower()))
        return QStringLiteral("%1 is not a page file").arg(file);
    const QByteArray path = QFile::encodeName(file);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT ? QString() : QStringLiteral("%1: %2").arg(file, systemErrorText(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a link").arg(file);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(file);
    // unlink removes the name itself; had it become a link meanwhile, only the link would go.
    if (::unlink(path.constData()) != 0)
        return errno == ENOENT ? QString() : QStringLiteral("%1: %2").arg(file, systemErrorText(errno));
    *removed = true;
    return {};
}

void removeFiles(const QList<PageRow>& rows, QStringList* removedFiles, QStringList* keptFiles) {
    keptFiles->clear();
    for (const PageRow& row : rows) {
        bool removed = false;
        const QString why = removeSavedPageFile(row, &removed);
        if (removed && removedFiles)
            removedFiles->append(row.filename);
        if (!why.isEmpty())
            keptFiles->append(why);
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
    return openConnection(db, true);
}

bool PageTable::openConnection(SqliteDatabase& db, bool create) {
    if (!db.open(m_file, create))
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
    if (!openConnection(db, false))
        return false;
    QString error;
    if (selectRows(db.handle(), SelectAllRows, std::nullopt, rows, &error))
        return true;
    // A file without the table yet is an empty table.
    if (error.startsWith(QLatin1String("no such table")))
        return true;
    return fail(error);
}

std::optional<PageRow> PageTable::row(int id) {
    if (!QFileInfo::exists(m_file)) {
        m_lastError = QStringLiteral("no page table");
        return std::nullopt;
    }
    SqliteDatabase db;
    if (!openConnection(db, false))
        return std::nullopt;
    QList<PageRow> rows;
    QString error;
    if (!selectRows(db.handle(), SelectOneRow, id, rows, &error)) {
        fail(error);
        return std::nullopt;
    }
    if (rows.isEmpty()) {
        m_lastError = QStringLiteral("no page %1").arg(id);
        return std::nullopt;
    }
    return rows.first();
}

int PageTable::append(const PageRow& row) {
    SqliteDatabase db;
    if (!openForWrite(db))
        return -1;
    sqlite3* h = db.handle();
    QString error;
    // The table is created first: the insert can be prepared only once it exists.
    if (!exec(h, PageTableSchema::CreateTable, &error)) {
        fail(error);
        return -1;
    }
    SqliteStatement stmt(h, "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,?,?);");
    if (!prepared(stmt, h, &error) || !bindRow(stmt, row) || !stepDone(stmt, h, &error)) {
        fail(error);
        return -1;
    }
    return int(sqlite3_last_insert_rowid(h));
}

bool PageTable::deletePages(const QList<int>& ids, QStringList* removedFiles) {
    m_keptFiles.clear();
    SqliteDatabase db;
    if (!openForWrite(db))
        return false;
    sqlite3* h = db.handle();
    QString error;
    WriteTransaction transaction(h);
    if (!transaction.begin(&error) || !exec(h, PageTableSchema::CreateTable, &error))
        return fail(error);

    QList<PageRow> doomedRows;
    {
        SqliteStatement select(h, "SELECT filename,path FROM scanimage WHERE id=?;");
        SqliteStatement remove(h, "DELETE FROM scanimage WHERE id=?;");
        if (!prepared(select, h, &error) || !prepared(remove, h, &error))
            return fail(error);
        for (int id : ids) {
            select.bind(1, id);
            if (select.step() == SQLITE_ROW) {
                PageRow doomed;
                doomed.filename = select.columnText(0);
                doomed.path = select.columnText(1);
                doomedRows.append(doomed);
            }
            select.reset();
            remove.bind(1, id);
            if (!stepDone(remove, h, &error))
                return fail(error);
            remove.reset();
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
    QList<PageRow> filesToRemove;
    {
        SqliteStatement stillUsed(h, "SELECT 1 FROM scanimage WHERE filename=? LIMIT 1;");
        if (!prepared(stillUsed, h, &error))
            return fail(error);
        QSet<QString> seen;
        for (const PageRow& doomed : std::as_const(doomedRows)) {
            stillUsed.bind(1, doomed.filename);
            const int rc = stillUsed.step();
            stillUsed.reset();
            if (rc == SQLITE_DONE && !seen.contains(doomed.filename)) {
                seen.insert(doomed.filename);
                filesToRemove.append(doomed);
            }
        }
    }
    if (!transaction.commit(&error))
        return fail(error);
    db.close();
    removeFiles(filesToRemove, removedFiles, &m_keptFiles);
    return true;
}

bool PageTable::clear(QStringList* removedFiles) {
    m_keptFiles.clear();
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
    QList<PageRow> files;
    {
        SqliteStatement select(h, "SELECT filename,path FROM scanimage ORDER BY id;");
        if (!prepared(select, h, &error))
            return fail(error);
        int rc;
        while ((rc = select.step()) == SQLITE_ROW) {
            PageRow row;
            row.filename = select.columnText(0);
            row.path = select.columnText(1);
            files.append(row);
        }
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
    removeFiles(files, removedFiles, &m_keptFiles);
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
        SqliteStatement copy(h, "INSERT INTO tmp(path,filename,type,resolution) "
                                "SELECT path,filename,type,resolution FROM scanimage WHERE id=?;");
        if (!prepared(copy, h, &error))
            return fail(error);
        for (int id : idOrder) {
            if (!copy.bind(1, id) || !stepDone(copy, h, &error))
                return fail(error);
            if (sqlite3_changes(h) != 1)
                return fail(QStringLiteral("page %1 is not in the page table").arg(id));
            copy.reset();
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
