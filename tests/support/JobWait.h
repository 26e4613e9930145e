#pragma once

#include <QString>

#include <functional>

// Waits, delivering events, until a worker's job has ended: `ended` holds once the end signal has arrived
// and the worker is idle again (its thread has sent everything the job sends). The signals the worker queued
// before it went idle are then delivered, so none of them is still on its way. When the job does not end
// within `timeoutMs`, the running test fails with a message naming `what`, and false is returned.
[[nodiscard]] bool waitForJobEnd(const std::function<bool()>& ended, const QString& what, int timeoutMs);
