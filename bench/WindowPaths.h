#pragma once

#include <QString>
#include <QStringList>

// bench_edits --window: how long the window's thread is held up in each user path on a 1200-dpi A4 page.
namespace WindowPaths {

// `home` holds the page table and the edit cache, `work` the bench's own files, `saneConfig` the SANE
// configuration folder that SANE_CONFIG_DIR names. Returns the program's exit code.
int run(const QStringList& arguments, const QString& home, const QString& work, const QString& saneConfig);

} // namespace WindowPaths
