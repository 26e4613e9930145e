#pragma once

#include <QString>

// Checks of the values read back from the settings file. The file is plain text that anyone may edit, so a
// value is used only when the field it belongs to could have stored it; otherwise the field keeps its
// factory default and the user log names the key.
class StoredSetting {
public:
    // A whole decimal number (ASCII digits, an optional leading '-', nothing else) within
    // [minimum, maximum]; `value` is set only when it is.
    static bool integerIn(const QString& text, int minimum, int maximum, int* value);
    // A finite decimal number in the C locale's notation within [minimum, maximum].
    static bool numberIn(const QString& text, double minimum, double maximum, double* value);
    // A check box's state: "1" or "0".
    static bool isFlag(const QString& text);
    // A save folder: an absolute path once the "HOME" marker has been expanded.
    static bool isAbsoluteFolder(const QString& path);

    // The user-log event of a value that was not used (a long value is shown by its start).
    static QString fallbackEvent(const QString& settingsFile, const QString& group, const QString& key,
                                 const QString& stored, const QString& used);
};
