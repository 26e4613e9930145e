/*
 * Packs C strings and a resolution into a PageRow for PageTable::insertOn and turns its bool
 * result into a C-style status.
 */
#include "pages/SplitInsert.h"

#include "pages/PageTable.h"

#include <cstdio>

int splitInsert(sqlite3* pdb, int insert, const char* save_path, const char* filename, const char* ftype,
                int resolution) {
    PageRow row;
    row.path = QString::fromUtf8(save_path ? save_path : "");
    row.filename = QString::fromUtf8(filename ? filename : "");
    row.type = QString::fromUtf8(ftype ? ftype : "");
    row.resolution = resolution;
    QString error;
    if (PageTable::insertOn(pdb, insert, row, &error))
        return 0;
    // The "%s" keeps percent signs in the message from being read as conversions.
    std::printf("%s\n", error.toUtf8().constData());
    std::fflush(stdout);
    return 1;
}
