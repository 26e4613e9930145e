#pragma once

#include "DorvaneMainwindowTestAccess.h"

#include "editing/PageWorker.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtGlobal>

// Waits until the main window has taken the results of all the page work it asked for (openings, edits,
// Save, split, merge, the emptying of the edit cache), by the worker's result signal. Gives up after
// `timeoutMs` with a warning that says so, and returns false.
inline bool waitForPageWork(DorvaneMainwindow& window, int timeoutMs = 30000) {
    const DorvaneMainwindow::TestAccess inside(window);
    QSignalSpy results(inside.pageWorker(), &PageWorker::finished);
    const QDeadlineTimer deadline(timeoutMs);
    while (inside.pageWorkPending()) {
        if (deadline.hasExpired()) {
            qWarning("the page work did not end within %d ms", timeoutMs);
            return false;
        }
        results.wait(int(qBound<qint64>(1, deadline.remainingTime(), qint64(timeoutMs))));
    }
    return true;
}
