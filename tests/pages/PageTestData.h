#pragma once

#include "pages/PageRow.h"
#include "pages/PageTable.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

// Page files and page-table rows for the page-list tests: real JPEG files, real SQLite files.
namespace PageTestData {

// Writes a small JPEG page of one colour (the page number picks the colour).
inline bool writePage(const QString& file, int number, QSize size = QSize(40, 30)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((number * 47) % 360, 200, 220));
    return image.save(file, "JPG");
}

// The resolution of the n-th page a test adds: each page has its own, so that a rebuild that mixes up the
// columns of the rows, or a reader that takes another row's value, shows.
inline int resolutionOf(int number) {
    return 300 + number;
}

// Adds `count` pages named <folder>/<stem>-<n>.jpg; returns their files in id order.
inline QStringList addPages(PageTable& table, const QString& folder, int count,
                            const QString& stem = "page") {
    QDir().mkpath(folder);
    QStringList files;
    for (int n = 1; n <= count; ++n) {
        const QString file = QString("%1/%2-%3.jpg").arg(folder, stem).arg(n);
        if (!writePage(file, n))
            return {};
        PageRow row;
        row.path = folder;
        row.filename = file;
        row.type = "jpg";
        row.resolution = resolutionOf(n);
        if (table.append(row) < 0)
            return {};
        files << file;
    }
    return files;
}

// (id, filename) of every row in id order, read with a connection of its own.
inline QList<QPair<int, QString>> snapshot(const QString& dbFile) {
    QList<QPair<int, QString>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, filename FROM scanimage ORDER BY id;", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows.append({sqlite3_column_int(stmt, 0),
                             QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)))});
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// The filenames of `snapshot` alone, checking on the way that the ids run 1..n.
inline QStringList filesInIdOrder(const QString& dbFile, bool* idsRunFromOne = nullptr) {
    QStringList files;
    bool ok = true;
    const auto rows = snapshot(dbFile);
    for (int i = 0; i < rows.size(); ++i) {
        ok = ok && rows.at(i).first == i + 1;
        files << rows.at(i).second;
    }
    if (idsRunFromOne)
        *idsRunFromOne = ok;
    return files;
}

// Every row in id order as "id|path|filename|type|resolution", read with a connection of its own.
inline QStringList rowTexts(const QString& dbFile) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, path, filename, type, resolution FROM scanimage ORDER BY id;",
                               -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList columns{QString::number(sqlite3_column_int(stmt, 0))};
                for (int c = 1; c <= 3; ++c)
                    columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
                // The resolution as SQLite holds it: a text that slipped into the column shows as text.
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4)));
                rows << columns.join('|');
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

inline bool tableExists(const QString& dbFile, const char* name) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?;", -1, &stmt,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
            found = sqlite3_step(stmt) == SQLITE_ROW;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return found;
}

inline QStringList existing(const QStringList& files) {
    QStringList present;
    for (const QString& file : files) {
        if (QFile::exists(file))
            present << file;
    }
    return present;
}

} // namespace PageTestData
