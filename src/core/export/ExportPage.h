#pragma once

#include <QList>
#include <QString>

// One page of an export job: its page id and the full path of its page file, taken from the page list in
// the GUI thread so the export thread never touches a list item.
struct ExportPage {
    int id = 0;
    QString path;
};

using ExportPages = QList<ExportPage>;
