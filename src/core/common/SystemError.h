#pragma once

#include <QString>

// The system's own text for an errno value ("No space left on device"), safe to call from any thread.
QString systemErrorText(int error);
