/*
 * Builds the emulator's settings by applying the text of dv_mfp.conf and then the override, line
 * by line, to one EmulatorConfig that starts from its defaults. loadEmulatorConfig gathers both
 * texts, parseEmulatorConfig cuts them into lines, and applyLine recognises the keyword, handing
 * fault lines to parseFault and reset lines to resetKeyword. Since both texts land in the same
 * object in order, a later line can extend a list, replace a single value or undo earlier lines
 * with reset. Values are checked before they are stored, so a refused line changes no setting and
 * is only noted in problems.
 */
#include "EmulatorConfig.h"

#include "StatusNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The reverse search yields the position just past the last non-blank. For an all-blank text that
// is the start, while begin stands at the end, so begin < end fails and the result is empty.
std::string trimmed(const std::string& text) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c); };
    auto begin = std::find_if_not(text.begin(), text.end(), isBlank);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A '#' at the start of a line or after a blank starts a comment; one inside a word (a path) does not.
std::string withoutComment(const std::string& line) {
    // "calllog /tmp/a#1 # note" keeps "calllog /tmp/a#1 "; applyLine trims the blank that is left.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> result;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, ',')) {
        item = trimmed(item);
        if (!item.empty())
            result.push_back(item);
    }
    return result;
}

// The whole text must be a number: strtoll stops at the first character it cannot use, so "12x"
// leaves end at the x and is refused. *value is written only on success.
bool parseInteger(const std::string& text, long long* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0')
        return false;
    *value = parsed;
    return true;
}

// Numbers in the file are written with a '.' whatever the locale of the process.
bool parseDecimal(const std::string& text, double* value) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double parsed = 0.0;
    stream >> parsed;
    // Requiring the end of the text refuses trailing characters: "1.5" is read to its end, "1.5mm"
    // and "1,5" are not.
    if (stream.fail() || !stream.eof())
        return false;
    *value = parsed;
    return true;
}

// "<n>" or "always".
bool parseCount(const std::string& text, long long* count) {
    if (lowered(text) == "always") {
        *count = -1;
        return true;
    }
    // A typed negative number is refused, so -1 comes only from the word "always";
    // FaultRule::coversNumber reads any negative count as no upper limit.
    return parseInteger(text, count) && *count >= 0;
}

// Fills the rule field by field and may leave it half set when it returns false, so the caller
// must then drop it. Optional arguments that are absent keep the FaultRule defaults, such as count
// 1 and afterBytes 0.
bool parseFault(const std::string& keyword, const std::vector<std::string>& args, FaultRule* rule) {
    if (keyword == "start_fault") {
        // start_fault <k> <status> [<n>|always]
        rule->kind = FaultRule::Kind::Start;
        if (args.size() < 2 || args.size() > 3 || !parseInteger(args[0], &rule->first) || rule->first < 1 ||
            !parseStatus(args[1], &rule->status))
            return false;
        // "start_fault 3 <status> 2" covers starts 3 and 4, since 3 + 2 = 5 is the first number
        // outside. Without the count only start 3 is covered, with "always" each start from 3 on.
        return args.size() < 3 || parseCount(args[2], &rule->count);
    }
    if (keyword == "read_fault") {
        // read_fault <k> <status> [<after-bytes>]
        rule->kind = FaultRule::Kind::Read;
        if (args.size() < 2 || args.size() > 3 || !parseInteger(args[0], &rule->first) || rule->first < 1 ||
            !parseStatus(args[1], &rule->status))
            return false;
        return args.size() < 3 || (parseInteger(args[2], &rule->afterBytes) && rule->afterBytes >= 0);
    }
    if (keyword == "open_fault") {
        // open_fault <n>|always [<status>]
        rule->kind = FaultRule::Kind::Open;
        // first stays at its default 1, so the count alone selects the opens: 2 covers calls 1 and
        // 2, and 0 covers none.
        if (args.empty() || args.size() > 2 || !parseCount(args[0], &rule->count))
            return false;
        return args.size() < 2 || parseStatus(args[1], &rule->status);
    }
    if (keyword == "zero_read") {
        // zero_read <k> [<after-bytes>]
        rule->kind = FaultRule::Kind::ZeroRead;
        rule->status = SANE_STATUS_GOOD;
        if (args.empty() || args.size() > 2 || !parseInteger(args[0], &rule->first) || rule->first < 1)
            return false;
        return args.size() < 2 || (parseInteger(args[1], &rule->afterBytes) && rule->afterBytes >= 0);
    }
    if (keyword == "short_page") {
        // short_page <k> <bytes>
        rule->kind = FaultRule::Kind::ShortPage;
        rule->status = SANE_STATUS_EOF;
        return args.size() == 2 && parseInteger(args[0], &rule->first) && rule->first >= 1 &&
               parseInteger(args[1], &rule->afterBytes) && rule->afterBytes >= 0;
    }
    if (keyword == "unplug") {
        // unplug start <k> | unplug page <k> [<after-bytes>]
        rule->status = SANE_STATUS_IO_ERROR;
        if (args.size() < 2 || !parseInteger(args[1], &rule->first) || rule->first < 1)
            return false;
        if (lowered(args[0]) == "start") {
            rule->kind = FaultRule::Kind::UnplugStart;
            return args.size() == 2;
        }
        if (lowered(args[0]) == "page") {
            rule->kind = FaultRule::Kind::UnplugPage;
            return args.size() == 2 ||
                   (args.size() == 3 && parseInteger(args[2], &rule->afterBytes) && rule->afterBytes >= 0);
        }
        return false;
    }
    return false;
}

// applyLine asks this before calling parseFault, so a new fault keyword must be added in both
// places; one known only to parseFault would be refused as an unknown line.
bool isFaultKeyword(const std::string& keyword) {
    return keyword == "start_fault" || keyword == "read_fault" || keyword == "open_fault" ||
           keyword == "zero_read" || keyword == "short_page" || keyword == "unplug";
}

void resetKeyword(const std::string& what, EmulatorConfig* config) {
    const EmulatorConfig defaults;
    if (what == "usb") {
        config->usbModels.clear();
    } else if (what == "tcp") {
        config->network.clear();
    } else if (what == "faults") {
        config->faults.clear();
    } else if (what == "all") {
        // "all" also clears the faults and the problems noted so far; only identity is carried
        // over.
        const std::string identity = config->identity;
        *config = defaults;
        config->identity = identity;
    } else if (what == "drop_option") {
        config->droppedOptions.clear();
        config->unconstrainedOptions.clear();
    } else {
        // An unknown word is noted here because applyLine answers true for any reset with one
        // argument; the line is thus recorded once.
        config->problems.push_back("reset " + what);
    }
}

// Applies one line; returns false when it was not understood.
bool applyLine(const std::string& rawLine, EmulatorConfig* config) {
    const std::string line = trimmed(withoutComment(rawLine));
    if (line.empty())
        return true;
    const size_t split = line.find_first_of(" \t");
    const std::string keyword = lowered(line.substr(0, split));
    // Only the keyword is lowered. rest keeps its case and inner blanks, which usb and
    // network_model need for names of several words, while args is the same text cut at blanks.
    const std::string rest = split == std::string::npos ? std::string() : trimmed(line.substr(split));
    const std::vector<std::string> args = words(rest);

    if (keyword == "usb") {
        if (rest.empty())
            return false;
        config->usbModels.push_back(rest);
        return true;
    }
    if (keyword == "tcp") {
        // tcp <host> <port> [<model>]; a host that is not an address (the USB-mode placeholder) adds nothing.
        long long port = 0;
        if (args.size() < 2 || !parseInteger(args[1], &port) || port <= 0 || port > 65535)
            return false;
        if (isIpv4Address(args[0])) {
            NetworkEntry entry;
            entry.host = args[0];
            entry.port = int(port);
            if (args.size() > 2) {
                const size_t modelAt = rest.find(args[2], rest.find(args[1]) + args[1].size());
                entry.model = trimmed(rest.substr(modelAt));
            }
            config->network.push_back(entry);
        }
        return true;
    }
    if (keyword == "network_model") {
        if (rest.empty())
            return false;
        config->networkModel = rest;
        return true;
    }
    if (keyword == "calllog") {
        // An empty rest is accepted here, unlike for usb, and clears the path; CallLog::write
        // drops lines while its path is empty.
        config->callLogPath = rest;
        return true;
    }
    if (keyword == "calllog_reads") {
        if (args.size() != 1 || (lowered(args[0]) != "each" && lowered(args[0]) != "page"))
            return false;
        config->logEachRead = lowered(args[0]) == "each";
        return true;
    }
    if (keyword == "resolutions") {
        // The values collect in a local list, so one bad item refuses the whole line and the
        // earlier resolutions stay. An accepted line replaces the former list instead of adding to
        // it.
        std::vector<int> list;
        for (const std::string& item : commaList(rest)) {
            long long value = 0;
            if (!parseInteger(item, &value) || value < 1 || value > 9600)
                return false;
            list.push_back(int(value));
        }
        if (list.empty())
            return false;
        config->resolutions = list;
        return true;
    }
    if (keyword == "modes" || keyword == "sources") {
        std::vector<std::string> list = commaList(rest);
        if (list.empty())
            return false;
        (keyword == "modes" ? config->modes : config->sources) = list;
        return true;
    }
    if (keyword == "drop_option" || keyword == "unconstrained_option") {
        if (args.size() != 1)
            return false;
        (keyword == "drop_option" ? config->droppedOptions : config->unconstrainedOptions)
            .insert(lowered(args[0]));
        return true;
    }
    if (keyword == "adf_sheets" || keyword == "page_delay" || keyword == "read_rate") {
        long long value = 0;
        if (args.size() != 1 || !parseInteger(args[0], &value) || value < 0)
            return false;
        // Large values are cut to the limit before the conversion to int, not refused: adf_sheets
        // 5000000 gives 100000, and page_delay is held to 600000 ms, ten minutes. read_rate stays
        // a long long and has no such limit.
        if (keyword == "adf_sheets")
            config->adfSheets = int(std::min(value, 100000LL));
        else if (keyword == "page_delay")
            config->pageDelayMs = int(std::min(value, 600000LL));
        else
            config->readRate = value;
        return true;
    }
    if (keyword == "unknown_length" || keyword == "three_pass" || keyword == "flatbed_repeats") {
        if (!args.empty())
            return false;
        (keyword == "unknown_length" ? config->unknownLength
         : keyword == "three_pass"   ? config->threePass
                                     : config->flatbedRepeats) = true;
        return true;
    }
    if (keyword == "padded_rows" || keyword == "depth") {
        long long value = 0;
        if (args.size() != 1 || !parseInteger(args[0], &value))
            return false;
        if (keyword == "depth") {
            if (value != 8 && value != 16)
                return false;
            config->depth = int(value);
        } else {
            if (value < 0 || value > 4096)
                return false;
            config->paddedRowBytes = int(value);
        }
        return true;
    }
    if (keyword == "page_content") {
        if (args.size() != 1)
            return false;
        const std::string what = lowered(args[0]);
        if (what == "printed")
            config->content = EmulatorConfig::Content::Printed;
        else if (what == "colourless" || what == "colorless")
            config->content = EmulatorConfig::Content::Colourless;
        else if (what == "blank")
            config->content = EmulatorConfig::Content::Blank;
        else
            return false;
        return true;
    }
    if (keyword == "skew" || keyword == "border") {
        double value = 0.0;
        if (args.size() != 1 || !parseDecimal(args[0], &value))
            return false;
        if (keyword == "skew") {
            if (value < -45.0 || value > 45.0)
                return false;
            config->skewDegrees = value;
        } else {
            if (value < 0.0 || value > 50.0)
                return false;
            config->borderMm = value;
        }
        return true;
    }
    if (keyword == "reset") {
        if (args.size() != 1)
            return false;
        resetKeyword(lowered(args[0]), config);
        return true;
    }
    if (isFaultKeyword(keyword)) {
        FaultRule rule;
        if (!parseFault(keyword, args, &rule))
            return false;
        config->faults.push_back(rule);
        return true;
    }
    return false;
}

// The order of the result is the search order. "/a:/b" gives /a and /b without the default folder,
// while "/a:" gives /a and then /etc/sane.d.
std::vector<std::string> configFolders() {
    std::vector<std::string> folders;
    const char* env = std::getenv("SANE_CONFIG_DIR");
    if (!env || !*env)
        return {"/etc/sane.d"};
    std::string text = env;
    const bool appendDefault = text.back() == ':';
    std::istringstream stream(text);
    std::string folder;
    while (std::getline(stream, folder, ':')) {
        // An empty part is skipped, since it would turn the path into "/dv_mfp.conf" in the root
        // folder.
        if (!folder.empty())
            folders.push_back(folder);
    }
    if (appendDefault)
        folders.push_back("/etc/sane.d");
    return folders;
}

} // namespace

bool isIpv4Address(const std::string& host) {
    int parts = 0;
    size_t pos = 0;
    // pos may equal host.size(), so that a text ending in a dot still yields a last, empty part
    // and is refused, as "10.0.0." is. An empty host fails the same way.
    while (pos <= host.size()) {
        const size_t dot = host.find('.', pos);
        const std::string part = host.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        // At most three characters, all digits, reach atoi, so it cannot overflow and no sign or
        // blank gets through.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }) ||
            std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    return parts == 4;
}

// Adds to whatever config already holds instead of clearing it, which lets loadEmulatorConfig call
// it twice on one object.
void parseEmulatorConfig(const std::string& text, EmulatorConfig* config) {
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) {
        if (!applyLine(line, config))
            config->problems.push_back(trimmed(line));
    }
}

EmulatorConfig loadEmulatorConfig() {
    EmulatorConfig config;
    std::string fileText;
    std::string fileIdentity = "no file";
    for (const std::string& folder : configFolders()) {
        const std::string path = folder + "/dv_mfp.conf";
        std::ifstream file(path, std::ios::binary);
        // A folder without a readable file is passed over; the first file that opens ends the
        // search, so files from several folders are not merged.
        if (!file)
            continue;
        std::ostringstream content;
        content << file.rdbuf();
        fileText = content.str();
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            fileIdentity = path + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec) + "#" + std::to_string(info.st_size);
        }
        break;
    }
    parseEmulatorConfig(fileText, &config);

    std::string overrideText;
    if (const char* env = std::getenv("DV_MFP_OVERRIDE"))
        overrideText = env;
    // applyLine takes one line at a time, so each ';' becomes a newline; a value in the override
    // can therefore hold no ';'.
    std::replace(overrideText.begin(), overrideText.end(), ';', '\n');
    parseEmulatorConfig(overrideText, &config);

    // Built from the raw texts rather than the parsed values, so even an edited comment counts as
    // a change.
    config.identity = fileIdentity + "\n" + fileText + "\n--override--\n" + overrideText;
    return config;
}
