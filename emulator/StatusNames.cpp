/*
 * Translates between scanner status numbers and their short names, in both directions, over one
 * shared table. A number without a table entry is written as decimal digits, and the parser takes
 * digits as well, so 100 is written as "100" and read back as 100.
 */
#include "StatusNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {
struct NamedStatus {
    const char* name;
    int value;
};

const NamedStatus kStatuses[] = {
    {"GOOD", SANE_STATUS_GOOD},
    {"UNSUPPORTED", SANE_STATUS_UNSUPPORTED},
    {"CANCELLED", SANE_STATUS_CANCELLED},
    {"DEVICE_BUSY", SANE_STATUS_DEVICE_BUSY},
    {"INVAL", SANE_STATUS_INVAL},
    {"EOF", SANE_STATUS_EOF},
    {"JAMMED", SANE_STATUS_JAMMED},
    {"NO_DOCS", SANE_STATUS_NO_DOCS},
    {"COVER_OPEN", SANE_STATUS_COVER_OPEN},
    {"IO_ERROR", SANE_STATUS_IO_ERROR},
    {"NO_MEM", SANE_STATUS_NO_MEM},
    {"ACCESS_DENIED", SANE_STATUS_ACCESS_DENIED},
};
} // namespace

std::string statusName(int status) {
    for (const NamedStatus& entry : kStatuses) {
        if (entry.value == int(status))
            return entry.name;
    }
    return std::to_string(int(status));
}

bool parseStatus(const std::string& text, int* status) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    const std::string prefix = "SANE_STATUS_";
    // The prefix is cut after upper-casing, so "sane_status_eof" becomes "EOF" before the lookup.
    if (upper.compare(0, prefix.size(), prefix) == 0)
        upper.erase(0, prefix.size());
    if (upper == "LENGTH" || upper == "PAPER_LENGTH") {
        *status = int(kPaperLengthStatus);
        return true;
    }
    for (const NamedStatus& entry : kStatuses) {
        if (upper == entry.name) {
            *status = int(entry.value);
            return true;
        }
    }
    // all_of is true for an empty text, so that case needs its own test. A sign is not a digit:
    // "-1" is refused, and *status keeps its old value.
    if (upper.empty() ||
        !std::all_of(upper.begin(), upper.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    *status = int(std::atoi(upper.c_str()));
    return true;
}
