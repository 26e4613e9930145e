#pragma once

#include <QString>

// The per-user folder of the settings files (vkdconfig/<login>) lies in a folder that every user may write
// to, so another user could create it first and plant settings in it (a save folder of their choosing, for
// one). It is used only when it is the user's own.
class SettingsFolder {
public:
    // Creates the folder of `settingsFile` (owner-only) when it is missing. Empty unless the folder or the
    // file belongs to another user or is a symbolic link; then the message for the user.
    static QString prepare(const QString& settingsFile);
};
