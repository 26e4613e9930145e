#pragma once

#include "DorvaneMainwindowTestAccess.h"
#include "JobWait.h"

// Waits until the main window has taken the results of all the page work it asked for (openings, edits,
// Save, split, merge, the emptying of the edit cache); fails the running test after `timeoutMs`.
[[nodiscard]] inline bool waitForPageWork(DorvaneMainwindow& window, int timeoutMs = 30000) {
    const DorvaneMainwindow::TestAccess inside(window);
    return waitForJobEnd([&inside] { return !inside.pageWorkPending(); }, QStringLiteral("the page work"),
                         timeoutMs);
}
