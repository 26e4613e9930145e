#pragma once

#include "Backend.h"
#include "PageRenderer.h"
#include "ScanOptions.h"

#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One handle opened with sane_open: its options and the page being delivered. Methods run with the
// backend's mutex held; those given the lock may release it while they wait.
class ScannerHandle {
public:
    ScannerHandle(Backend& backend, const DeviceEntry& device, const EmulatorConfig& config);
    ScannerHandle(const ScannerHandle&) = delete;
    ScannerHandle& operator=(const ScannerHandle&) = delete;

    ScanOptions& options() { return m_options; }
    const DeviceEntry& device() const { return m_device; }

    int start(std::unique_lock<std::mutex>& lock);
    int getParameters(SANE_Parameters* params);
    int read(std::unique_lock<std::mutex>& lock, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void cancel();
    void close();

private:
    // How the frame's rows are made from the rendered page: which channel (-1: all), bytes per sample,
    // padding at the end of each row, and the real number of lines (params.lines may say -1).
    struct FrameLayout {
        SANE_Parameters params{};
        PageRenderer::Format render = PageRenderer::Format::Color;
        int channel = -1;
        int sampleBytes = 1;
        int pad = 0;
        int lines = 0;
        int nextFrame = -1; // the frame format the next sane_start delivers for this page, or -1
    };

    struct Page {
        long long number = 0;
        int sheet = 1;
        bool back = false;
        SANE_Parameters params{};
        FrameLayout layout;
        std::unique_ptr<PageRenderer> renderer;
        long long total = 0; // bytes of the full frame
        long long end = 0;   // bytes this page delivers before EOF (less than total for a short page)
        long long sent = 0;
        long long failAt = -1;
        int failStatus = SANE_STATUS_GOOD;
        bool unplugAtFailure = false;
        long long zeroAt = -1;
        bool failed = false;
        bool finished = false;         // EOF or an error was returned and the summary written
        std::vector<uint8_t> rendered; // the renderer's row, before the frame layout is applied
        std::vector<uint8_t> row;
        int renderedRow = -1;
        std::chrono::steady_clock::time_point readsBegin;
        // For the call log.
        long long calls = 0;
        long long maxRequest = 0;
        int lastStatus = SANE_STATUS_GOOD;
    };

    // The layout of a frame in the current mode: `frame` -1 for a page's first frame.
    FrameLayout frameLayout(int frame) const;
    void buildRow(Page& page, int y) const;
    int pickSheet(int* sheet, bool* back);
    // Waits until `until` with the lock released; false when a cancel came in meanwhile.
    bool waitUnlocked(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);
    void finishPage(int last);
    void copyOut(SANE_Byte* data, long long count);
    int logRead(SANE_Int requested, int status, SANE_Int length);

    Backend& m_backend;
    DeviceEntry m_device;
    ScanOptions m_options;
    std::unique_ptr<Page> m_page;
    std::atomic<bool> m_cancelled{false};
};
