#pragma once

#include "editing/PageWorkRequest.h"
#include "editing/PageWorkResult.h"

class PageWorkMemory;

// The work itself, done in whatever thread calls it (the page worker's): decoding pages to show, the edits
// into the edit cache, Save, split and merge on the page files and the page table. Nothing here touches a
// widget, the undo lists or the command states; the result says what happened.
namespace PageWork {

PageWorkResult run(const PageWorkRequest& request, PageWorkMemory& memory);

} // namespace PageWork
