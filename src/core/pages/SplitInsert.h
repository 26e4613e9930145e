#pragma once

#include <sqlite3.h>

// Inserts a page row at id `insert` of the page table opened as `pdb`, moving the rows from `insert` on up
// by one. Returns 0 on success and 1 on failure (the table is then as it was; the SQLite error text goes to
// standard output).
int splitInsert(sqlite3* pdb, int insert, const char* save_path, const char* filename, const char* ftype,
                int resolution);
