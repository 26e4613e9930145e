// Prints how long the emulated backend takes to deliver whole pages through libsane, per mode and
// resolution (the target: an A4 colour page at 300 dpi well under 100 ms). Run from the build folder:
//   LD_LIBRARY_PATH=emulator emulator/bench/dvmfp_page_bench
// It writes its own SANE configuration folder under /tmp and removes it again.

#include <sane/sane.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
// In SANE, option 0 holds the number of options, itself included, so the search starts at 1. Gives
// -1 when no option has the name; descriptors without a name are skipped.
int optionIndex(SANE_Handle handle, const char* name) {
    SANE_Int count = 0;
    sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, i);
        if (desc && desc->name && std::strcmp(desc->name, name) == 0)
            return i;
    }
    return -1;
}

void setString(SANE_Handle handle, const char* name, const char* value) {
    // The buffer starts zeroed and at most 63 characters are copied, so the text stays terminated.
    std::vector<char> buffer(64, '\0');
    std::strncpy(buffer.data(), value, buffer.size() - 1);
    sane_control_option(handle, optionIndex(handle, name), SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
}

// The value is a local copy, so a backend that rounds it writes the result here and not into the
// caller's variable.
void setWord(SANE_Handle handle, const char* name, SANE_Word value) {
    sane_control_option(handle, optionIndex(handle, name), SANE_ACTION_SET_VALUE, &value, nullptr);
}
} // namespace

int main() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char folder[] = "/tmp/dvmfp-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = folder;
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // SANE reads them.
    std::ofstream(base + "/dll.conf") << "dv_mfp\n";
    std::ofstream(base + "/dv_mfp.conf") << "usb MFP-K410\nadf_sheets 0\n";
    // Has to be set before SANE is first used, so that it looks in this folder for its
    // configuration.
    setenv("SANE_CONFIG_DIR", folder, 1);

    SANE_Int version = 0;
    sane_init(&version, nullptr);
    SANE_Handle handle = nullptr;
    if (sane_open("dv_mfp:usb 001:001", &handle) != SANE_STATUS_GOOD) {
        std::fprintf(stderr,
                     "cannot open the emulated device (is LD_LIBRARY_PATH the build's emulator folder?)\n");
        sane_exit();
        return 1;
    }
    setString(handle, "source", "Flatbed");
    setString(handle, "paper-size", "A4");

    std::printf("%-8s %5s %-12s %14s %10s %10s\n", "mode", "dpi", "paper", "bytes", "ms/page", "MB/s");
    std::vector<SANE_Byte> buffer(65536);
    struct Case {
        const char* mode;
        int dpi;
        bool skewed;
    };
    std::vector<Case> cases;
    for (const char* mode : {"Color", "Gray", "Lineart"}) {
        for (int dpi : {200, 300, 600})
            cases.push_back({mode, dpi, false});
    }
    // Two more cases on top of the nine straight ones, to show what skew and a border cost.
    cases.push_back({"Color", 300, true});
    cases.push_back({"Gray", 600, true});
    for (const Case& c : cases) {
        {
            // The configuration is read again at every sane_start.
            std::ofstream(base + "/dv_mfp.conf") << "usb MFP-K410\nadf_sheets 0\n"
                                                 << (c.skewed ? "skew 2.5\nborder 5\n" : "");
            const char* mode = c.mode;
            const int dpi = c.dpi;
            setString(handle, "mode", mode);
            setWord(handle, "resolution", dpi);
            // A page at 600 dpi has four times the pixels of one at 300 dpi, so fewer rounds are
            // enough.
            const int rounds = dpi == 600 ? 3 : 10;
            long long bytes = 0;
            // The options are set before the clock starts; the time covers the start, the reads
            // and the cancel of each round.
            const auto begin = std::chrono::steady_clock::now();
            for (int round = 0; round < rounds; ++round) {
                if (sane_start(handle) != SANE_STATUS_GOOD)
                    break;
                SANE_Int length = 0;
                // Any status other than GOOD ends the page, the normal EOF included, and the
                // length of that last call is not counted.
                while (sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length) == SANE_STATUS_GOOD)
                    bytes += length;
                // Ends the page, so the next round's sane_start begins a new one.
                sane_cancel(handle);
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            // For example, 25,000,000 bytes in 10 rounds and 500 ms print as 2,500,000 bytes, 50.0
            // ms/page and 50.0 MB/s.
            std::printf("%-8s %5d %-12s %14lld %10.1f %10.1f\n", mode, dpi,
                        c.skewed ? "skew+border" : "straight", bytes / rounds, ms / rounds,
                        bytes / 1e6 / (ms / 1000.0));
        }
    }
    sane_close(handle);
    sane_exit();
    // rmdir removes only an empty folder, so both files go first.
    unlink((base + "/dll.conf").c_str());
    unlink((base + "/dv_mfp.conf").c_str());
    rmdir(folder);
    return 0;
}
