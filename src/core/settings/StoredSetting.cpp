/*
 * Accepts or rejects texts read from a settings file, and words the log event for a rejected one.
 * The number checks test the notation first, then convert, then compare with the range, and write
 * the result only when all three pass.
 */
#include "StoredSetting.h"

#include <QRegularExpression>

#include <cmath>

bool StoredSetting::integerIn(const QString& text, int minimum, int maximum, int* value) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    // The pattern has already refused what toInt would accept, such as "+5" or " 5". Here ok turns
    // false for digits that overflow an int, such as 99999999999.
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

bool StoredSetting::numberIn(const QString& text, double minimum, double maximum, double* value) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+(\\.[0-9]+)?")));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    // QString's own conversion is the C locale's, whatever the user's locale is.
    const double parsed = text.toDouble(&ok);
    if (!ok || !std::isfinite(parsed) || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

bool StoredSetting::isFlag(const QString& text) {
    return text == QLatin1String("1") || text == QLatin1String("0");
}

bool StoredSetting::isAbsoluteFolder(const QString& path) {
    return path.startsWith(QLatin1Char('/'));
}

QString StoredSetting::fallbackEvent(const QString& settingsFile, const QString& group, const QString& key,
                                     const QString& stored, const QString& used) {
    // A hand-edited value can be of any length; the log line names the key long before the end.
    constexpr int shown = 80;
    const QString value = stored.size() > shown ? stored.left(shown) + QChar(0x2026) : stored;
    // One arg call fills all the places at once, so a "%1" inside the stored value is shown as it
    // is and not replaced.
    return QStringLiteral("Setting %1 in [%2] of %3 holds \"%4\", a value the settings dialog does not "
                          "offer; its default \"%5\" is used instead")
        .arg(key, group, settingsFile, value, used);
}
