#pragma once

#include <sane/sane.h>

#include <set>
#include <string>
#include <vector>

// One fault the emulated device plays back; numbers count from 1 since the counters were last reset
// (see Backend: at sane_init and whenever the configuration changes).
struct FaultRule {
    enum class Kind {
        Start,       // sane_start number `first` .. first+count-1 returns `status`
        Read,        // page `first` fails with `status` once `afterBytes` of it were delivered
        Open,        // the first `count` sane_open calls return `status`
        ZeroRead,    // page `first`: one read returns GOOD with no data once `afterBytes` were delivered
        ShortPage,   // page `first` ends (EOF) after `afterBytes` bytes, before the full frame
        UnplugStart, // sane_start number `first` finds every device gone (see Backend::unplug)
        UnplugPage,  // page `first` loses its device once `afterBytes` of it were delivered
    };
    Kind kind = Kind::Start;
    long long first = 1;
    long long count = 1;               // -1: always
    int status = SANE_STATUS_IO_ERROR; // an int: 100 is outside the SANE_Status enumeration
    long long afterBytes = 0;

    bool coversNumber(long long number) const {
        return number >= first && (count < 0 || number < first + count);
    }
};

struct NetworkEntry {
    std::string host;
    int port = 9102;
    std::string model; // empty: the configured network model
};

// dv_mfp.conf plus the DV_MFP_OVERRIDE lines, parsed. The syntax is described in README.md.
struct EmulatorConfig {
    std::vector<std::string> usbModels;
    std::vector<NetworkEntry> network; // only lines whose host is an IPv4 address
    std::string networkModel = "MFP-K410N";
    std::string callLogPath;
    bool logEachRead = false; // "calllog_reads each": one line per sane_read instead of one per page
    std::vector<int> resolutions{100, 150, 200, 300, 600};
    std::vector<std::string> modes{"Lineart", "Gray", "Color"};
    std::vector<std::string> sources{"Auto", "Flatbed", "ADF", "ADF Back", "ADF Duplex"};
    std::set<std::string> droppedOptions;
    // Options whose descriptor carries no constraint (as some devices describe them).
    std::set<std::string> unconstrainedOptions;
    int adfSheets = 3;
    double skewDegrees = 0.0;
    double borderMm = 0.0;
    int pageDelayMs = 0;
    long long readRate = 0; // bytes per second, 0: as fast as possible
    // How frames look (see README): lines reported as -1, colour as three single-colour frames, extra
    // bytes at the end of every row, 16 bits per sample, and what is printed on the paper.
    bool unknownLength = false;
    bool threePass = false;
    int paddedRowBytes = 0;
    int depth = 8;
    enum class Content { Printed, Colourless, Blank };
    Content content = Content::Printed;
    // The flatbed scans its glass page at every start and never answers NO_DOCS.
    bool flatbedRepeats = false;
    std::vector<FaultRule> faults;
    std::vector<std::string> problems; // lines that could not be understood

    // Text that changes whenever the file (content or modification time) or the override changes.
    std::string identity;
};

// Parses configuration text; unknown or malformed lines are collected in `problems` and otherwise ignored.
void parseEmulatorConfig(const std::string& text, EmulatorConfig* config);

// Reads dv_mfp.conf from the SANE configuration folders (SANE_CONFIG_DIR, ':'-separated, a trailing ':'
// adding /etc/sane.d; else /etc/sane.d), then applies DV_MFP_OVERRIDE (lines separated by ';' or newlines).
EmulatorConfig loadEmulatorConfig();

// True for a dotted IPv4 address with four numbers 0..255.
bool isIpv4Address(const std::string& host);
