#pragma once

// The page table: SQLite file scanimage.db in $HOME/scan-image, table `scanimage`.
namespace PageTableSchema {

// Created whenever it is missing, by the scan thread, the save thread and every rebuild.
constexpr const char* CreateTable =
    "CREATE TABLE IF NOT EXISTS scanimage(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "path VARCHAR(1024),filename VARCHAR(1024),type VARCHAR(16), resolution INTEGER);";
// The row with the highest id, if any.
constexpr const char* SelectLastRow = "select * from scanimage order by id desc limit 0,1;";
// The same table as the split insert's rebuild declares it; SQLite enforces neither width.
constexpr const char* CreateTableSplit =
    "CREATE TABLE IF NOT EXISTS scanimage(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "path VARCHAR(512),filename VARCHAR(512),type VARCHAR(16), resolution INTEGER);";
// The scratch table of every renumbering: the page rows without their ids, in the wanted order.
constexpr const char* CreateScratchTable =
    "CREATE TABLE tmp(path VARCHAR(1024),filename VARCHAR(1024),type VARCHAR(16), resolution INTEGER);";

} // namespace PageTableSchema
