#pragma once

#include "settings/DeviceOptions.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <sane/sane.h>

// The page the batch tests scan from the emulated scanner: 60.7 x 80 mm at 100 dpi, 239 x 315 pixels. An odd
// width that is no multiple of 4, so rows that BMP files pad, line-art rows with a partial last byte and
// every row-length rule meet a page that shows their faults; it takes two reads in grey.
namespace SmallPage {

constexpr int Width = 239;
constexpr int Lines = 315;

inline bool pushOptions(SANE_Handle handle, const QString& source,
                        const QString& mode = QStringLiteral("Gray")) {
    const QList<QPair<const char*, QByteArray>> options{{"source", source.toUtf8()},
                                                        {"mode", mode.toUtf8()},
                                                        {"resolution", "100"},
                                                        {"paper-size", "user_define"},
                                                        {"tl-x", "0"},
                                                        {"tl-y", "0"},
                                                        {"br-x", "60.7"},
                                                        {"br-y", "80"}};
    for (const auto& option : options)
        if (!DeviceOptions::setOption(handle, option.first, option.second.constData()))
            return false;
    return true;
}

} // namespace SmallPage
