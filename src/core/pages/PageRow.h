#pragma once

#include <QString>

// One row of the page table.
struct PageRow {
    int id = 0;
    QString path;     // the save folder the page was written to
    QString filename; // full path of the page file
    QString type;     // file extension ("jpg", "bmp", "tiff", "tif")
    int resolution = 0;
};
