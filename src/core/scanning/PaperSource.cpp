/*
 * Reads the device's "source" option and decides from its text whether a batch feeds documents. A
 * missing device, option or value gives an empty text, which counts as no feeder.
 */
#include "PaperSource.h"

#include "settings/DeviceOptions.h"

#include <QByteArray>

#include <vector>

bool PaperSource::isFeeder(const QString& sourceName) {
    const QString name = sourceName.trimmed().toLower();
    // "auto" must be the whole name, while the other words may stand anywhere in it: "ADF Duplex"
    // matches, "Automatic" alone does not.
    return name.contains(QLatin1String("adf")) || name.contains(QLatin1String("feeder")) ||
           name.contains(QLatin1String("duplex")) || name == QLatin1String("auto");
}

QString PaperSource::current(SANE_Handle handle) {
    if (!handle)
        return {};
    const int index = DeviceOptions::findOption(handle, "source");
    if (index < 0)
        return {};
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, index);
    if (!desc || desc->type != SANE_TYPE_STRING || desc->size <= 0 || !SANE_OPTION_IS_ACTIVE(desc->cap))
        return {};
    // A string option's value fills at most desc->size bytes, terminator included.
    std::vector<char> value(size_t(desc->size) + 1, '\0');
    // The extra zero byte keeps the text terminated even when the device fills all desc->size
    // bytes.
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    return QString::fromUtf8(value.data());
}

bool PaperSource::feedsDocuments(SANE_Handle handle) {
    return isFeeder(current(handle));
}
