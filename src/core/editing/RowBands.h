#pragma once

#include <functional>

// Work on the rows of a page, split into bands that run at once on as many threads as the machine has
// cores. Plain threads, started and joined here, so the thread checker sees every hand-over.
namespace RowBands {

// Calls `work(first, end)` for bands of rows that cover [0, rows) once each, and returns when all have
// returned. False when a band returned false; a band never throws out of here.
bool run(int rows, const std::function<bool(int first, int end)>& work);

} // namespace RowBands
