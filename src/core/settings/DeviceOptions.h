#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sane/sane.h>

// A numeric range of a scan-area option, in the option's own unit (millimetres for the area options).
struct OptionRange {
    bool present = false;
    double minimum = 0;
    double maximum = 0;
};

// What the settings dialog needs from a device's option descriptors. Every list keeps the device's order
// and the device's own spelling; only options whose descriptor has the expected type and constraint are
// taken, so an oddly described option is skipped instead of read through the wrong union member.
struct DeviceOptionReadout {
    bool valid = false; // option 0 was readable and the device has options
    bool hasMode = false;
    QStringList modes;
    bool hasSource = false;
    QStringList sources;
    bool hasResolution = false;
    QList<int> resolutions;
    int currentResolution = 0;
    OptionRange tlX;
    OptionRange tlY;
    OptionRange brX;
    OptionRange brY;
};

// Setting and reading SANE options by name, without widgets, so the dialog and the headless tools drive a
// device the same way.
class DeviceOptions {
public:
    // Sets the option called `name` (compared ignoring case) to `value`, converted by the option's type:
    // integer and boolean as the leading decimal integer (0 when none), fixed-point as the leading decimal
    // number times 65536 truncated toward zero, string as the text itself (refused when it does not fit
    // the option's size). Returns true when the device accepted the value; otherwise false with a reason.
    static bool setOption(SANE_Handle handle, const char* name, const char* value, QString* error = nullptr);

    // Reads mode, source and resolution lists and the scan-area ranges.
    static DeviceOptionReadout readOut(SANE_Handle handle);

    // Number of options (the value of option 0), 0 when it cannot be read.
    static int optionCount(SANE_Handle handle);
    // Index of the first option called `name` (ignoring case), or -1.
    static int findOption(SANE_Handle handle, const char* name);

    // Locale-independent number text: general form, at most six significant digits (215.9, 210, 0).
    static QString numberText(double value);
    // The leading decimal integer / number of a text, independent of the locale; 0 when there is none.
    static long long leadingInteger(const QByteArray& text);
    static double leadingNumber(const QByteArray& text);
};
