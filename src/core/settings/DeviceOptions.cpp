/*
 * Finds SANE options by name and converts between their raw words and plain numbers or text.
 * optionCount sets the bounds for findOption and readOut, and setOption goes through findOption,
 * so an unreadable option 0 makes the device look as if it had no options. Descriptors are fetched
 * anew on each call and not kept, since setting one option may change others. Type and constraint
 * type are checked before the constraint union is read.
 */
#include "DeviceOptions.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A null name matches nothing, not even another null.
bool sameName(const char* a, const char* b) {
    return a && b && qstricmp(a, b) == 0;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Fixed-point words hold the number times 65536: 98304 stands for 1.5. Other types are taken as
// whole numbers.
double wordToNumber(SANE_Value_Type type, SANE_Word word) {
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

// An option without a usable range gives `present` false with both limits 0, so check `present`
// before using them.
OptionRange rangeOf(const SANE_Option_Descriptor* desc) {
    OptionRange range;
    if ((desc->type != SANE_TYPE_FIXED && desc->type != SANE_TYPE_INT) ||
        desc->constraint_type != SANE_CONSTRAINT_RANGE || !desc->constraint.range)
        return range;
    range.present = true;
    range.minimum = wordToNumber(desc->type, desc->constraint.range->min);
    range.maximum = wordToNumber(desc->type, desc->constraint.range->max);
    return range;
}

QStringList stringListOf(const SANE_Option_Descriptor* desc) {
    QStringList list;
    if (desc->type != SANE_TYPE_STRING || desc->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        !desc->constraint.string_list)
        return list;
    // The array ends with a null pointer; there is no separate length.
    for (const SANE_String_Const* entry = desc->constraint.string_list; *entry; ++entry)
        list << QString::fromUtf8(*entry);
    return list;
}

bool isWordType(SANE_Value_Type type) {
    return type == SANE_TYPE_BOOL || type == SANE_TYPE_INT || type == SANE_TYPE_FIXED;
}

} // namespace

// In SANE, option 0 holds the number of options and counts itself, so valid indexes run from 0 to
// the result minus 1. A null handle, a failed read or a negative count all become 0.
int DeviceOptions::optionCount(SANE_Handle handle) {
    if (!handle)
        return 0;
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, 0);
    // The value is read into a single word below, so the descriptor has to describe an integer of
    // at least that size.
    if (!desc || desc->type != SANE_TYPE_INT || desc->size < SANE_Int(sizeof(SANE_Word)))
        return 0;
    SANE_Int count = 0;
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return count > 0 ? count : 0;
}

int DeviceOptions::findOption(SANE_Handle handle, const char* name) {
    const int count = optionCount(handle);
    // Starts at 1 to pass over the count option. When the count is 0 the loop does not run and the
    // result is -1.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, i);
        if (desc && desc->name && sameName(desc->name, name))
            return i;
    }
    return -1;
}

bool DeviceOptions::setOption(SANE_Handle handle, const char* name, const char* value, QString* error) {
    if (!handle) {
        setError(error, QStringLiteral("no device is open"));
        return false;
    }
    // An empty value is refused here, so it cannot reach the number parsers, which would turn it
    // into 0.
    if (!name || !value || !*value) {
        setError(error, QStringLiteral("no option name or value"));
        return false;
    }
    const int index = findOption(handle, name);
    if (index < 0) {
        setError(error, QStringLiteral("the device has no option \"%1\"").arg(QString::fromUtf8(name)));
        return false;
    }
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, index);
    if (!desc || desc->size <= 0) {
        setError(error, QStringLiteral("option \"%1\" has no value").arg(QString::fromUtf8(name)));
        return false;
    }

    SANE_Status status = SANE_STATUS_INVAL;
    const QByteArray text(value);
    if (isWordType(desc->type)) {
        // A smaller size would make the word count below zero elements and leave the device
        // without a value to read.
        if (desc->size < SANE_Int(sizeof(SANE_Word))) {
            setError(error,
                     QStringLiteral("option \"%1\" has a malformed size").arg(QString::fromUtf8(name)));
            return false;
        }
        // "0.1" for a fixed-point option gives 6553.6 and is cut to 6553. A boolean needs digits
        // as well: "1" is true, while a word such as "yes" reads as 0.
        double number = desc->type == SANE_TYPE_FIXED ? std::trunc(leadingNumber(text) * 65536.0)
                                                      : double(leadingInteger(text));
        // Tested as a double, because converting an out-of-range number to SANE_Word is undefined.
        // For fixed-point 32767 fits, but 32768 becomes 2147483648, one above the maximum.
        if (number < std::numeric_limits<SANE_Word>::min() ||
            number > std::numeric_limits<SANE_Word>::max()) {
            setError(error, QStringLiteral("value \"%1\" is out of range for option \"%2\"")
                                .arg(QString::fromUtf8(text), QString::fromUtf8(name)));
            return false;
        }
        // A vector option gets the value in every element.
        std::vector<SANE_Word> words(size_t(desc->size) / sizeof(SANE_Word), SANE_Word(number));
        status = sane_control_option(handle, index, SANE_ACTION_SET_VALUE, words.data(), nullptr);
    } else if (desc->type == SANE_TYPE_STRING) {
        // The added 1 is for the terminator: "Gray" needs an option size of at least 5.
        if (text.size() + 1 > desc->size) {
            setError(error, QStringLiteral("value \"%1\" is too long for option \"%2\"")
                                .arg(QString::fromUtf8(text), QString::fromUtf8(name)));
            return false;
        }
        // The buffer has the option's full size, not the text's, because the device may use all
        // desc->size bytes. The zero fill supplies the terminator.
        std::vector<char> buffer(size_t(desc->size), '\0');
        std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
        status = sane_control_option(handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    } else {
        setError(error, QStringLiteral("option \"%1\" takes no value").arg(QString::fromUtf8(name)));
        return false;
    }
    // The calls above pass no info pointer, so a value that the device rounded to a nearby one
    // still counts as accepted.
    if (status != SANE_STATUS_GOOD) {
        setError(error, QStringLiteral("the device refused \"%1\" for option \"%2\": %3")
                            .arg(QString::fromUtf8(text), QString::fromUtf8(name),
                                 QString::fromUtf8(sane_strstatus(status))));
        return false;
    }
    return true;
}

DeviceOptionReadout DeviceOptions::readOut(SANE_Handle handle) {
    DeviceOptionReadout out;
    const int count = optionCount(handle);
    if (count == 0)
        return out;
    // Set as soon as options exist, even if none of the names below turns up; the has... and
    // `present` flags tell what was found.
    out.valid = true;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, i);
        if (!desc || !desc->name)
            continue;
        if (sameName(desc->name, "mode")) {
            out.modes = stringListOf(desc);
            // An option that exists but offers no string list counts as absent, so hasMode also
            // promises at least one entry.
            out.hasMode = !out.modes.isEmpty();
        } else if (sameName(desc->name, "source")) {
            out.sources = stringListOf(desc);
            out.hasSource = !out.sources.isEmpty();
        } else if (sameName(desc->name, "resolution")) {
            if ((desc->type != SANE_TYPE_INT && desc->type != SANE_TYPE_FIXED) ||
                desc->constraint_type != SANE_CONSTRAINT_WORD_LIST || !desc->constraint.word_list)
                continue;
            // Element 0 of a word list is its length.
            const SANE_Word length = desc->constraint.word_list[0];
            QList<int> values;
            // For the word list 3, 100, 200, 300 the loop takes elements 1 to 3. Fixed-point
            // resolutions lose their fraction in the conversion to int.
            for (SANE_Word k = 1; k <= length; ++k)
                values << int(wordToNumber(desc->type, desc->constraint.word_list[k]));
            out.resolutions = values;
            out.hasResolution = true;
            if (desc->size >= SANE_Int(sizeof(SANE_Word))) {
                // The device writes the whole value, so the buffer covers every element although
                // only the first is used. If the read fails, currentResolution stays 0 and the
                // list is still valid.
                std::vector<SANE_Word> current(size_t(desc->size) / sizeof(SANE_Word), 0);
                if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, current.data(), nullptr) ==
                    SANE_STATUS_GOOD)
                    out.currentResolution = int(wordToNumber(desc->type, current[0]));
            }
        } else if (sameName(desc->name, "tl-x")) {
            out.tlX = rangeOf(desc);
        } else if (sameName(desc->name, "tl-y")) {
            out.tlY = rangeOf(desc);
        } else if (sameName(desc->name, "br-x")) {
            out.brX = rangeOf(desc);
        } else if (sameName(desc->name, "br-y")) {
            out.brY = rangeOf(desc);
        }
    }
    return out;
}

QString DeviceOptions::numberText(double value) {
    // Large values switch to exponent form: 1234567 gives "1.23457e+06", which leadingNumber reads
    // back but leadingInteger would take as 1.
    return QString::number(value, 'g', 6);
}

// "300dpi" gives 300 and "12.7" gives 12. Digits too many for a long long give 0; smaller numbers
// that still exceed a SANE word are left for setOption to refuse.
long long DeviceOptions::leadingInteger(const QByteArray& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?[0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const long long number = match.captured(1).toLongLong(&ok);
    return ok ? number : 0;
}

double DeviceOptions::leadingNumber(const QByteArray& text) {
    // Digits may be missing on one side of the point, and an exponent counts only when complete:
    // ".5mm" gives 0.5 and "2.5e" gives 2.5.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // QString::toDouble uses the C locale whatever the process locale is.
    const double number = match.captured(1).toDouble(&ok);
    // A number too large for a double, such as "1e400", ends as 0, so callers never get an
    // infinity.
    return ok && std::isfinite(number) ? number : 0;
}
