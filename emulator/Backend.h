#pragma once

#include "CallLog.h"
#include "EmulatorConfig.h"

#include <sane/sane.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScannerHandle;

struct DeviceEntry {
    std::string name; // the backend's own name; libsane shows it as "dv_mfp:" + name
    std::string model;
    std::string type;
    bool network = false;
};

// What the paper path of one device holds; survives closing and re-opening a handle, like real paper.
struct PaperState {
    int sheetsLeft = 0;         // sheets still in the feeder
    int nextSheet = 1;          // number printed on the next sheet fed
    bool reportedEmpty = false; // the feeder said NO_DOCS in this batch; sane_cancel reloads it
    bool backPending = false;   // duplex: the back of backSheet comes next
    int backSheet = 0;
    bool flatbedTaken = false; // the glass page was scanned in this batch
    bool inBatch = false;
    std::string batchSource; // what "Auto" chose at the batch's first start
};

// The whole backend: configuration, devices, the paper of each device, fault counters, open handles and the
// call log. Every SANE entry point holds mutex() while it works (a read that waits for the configured rate
// lets go of it while it waits, so sane_cancel from another thread gets through).
//
// Counters: sane_open calls, sane_start calls and pages started are counted from 1 for the whole backend
// (all devices and handles together). They, and every device's paper, are reset at sane_init and whenever
// the configuration changes: dv_mfp.conf rewritten (content or modification time) or DV_MFP_OVERRIDE
// changed. The configuration is re-read at sane_init, sane_get_devices, sane_open and sane_start.
class Backend {
public:
    static Backend& instance();

    std::mutex& mutex() { return m_mutex; }

    int init(SANE_Int* versionCode);
    void exit();
    int getDevices(const SANE_Device*** list);
    int open(SANE_String_Const name, SANE_Handle* handle);
    void close(SANE_Handle handle);
    ScannerHandle* handle(SANE_Handle handle) const;

    // Re-reads the configuration; a changed one (or force) resets counters and paper.
    void refresh(bool force);
    const EmulatorConfig& config() const { return m_config; }
    void log(const std::string& line) { m_log.write(line); }

    long long nextStartNumber() { return ++m_starts; }
    long long nextPageNumber() { return ++m_pages; }
    PaperState& paper(const std::string& deviceName);
    // Ends the batch of a device: the glass page is back, a pending back side is dropped, and a feeder that
    // reported NO_DOCS is filled again.
    void endBatch(const std::string& deviceName);
    // Ends the batch after a device error: like endBatch, but the feeder keeps what it holds.
    void abortBatch(const std::string& deviceName);

    // Every device vanishes (an "unplug" fault): no device is listed, sane_open finds none, open handles
    // answer IO_ERROR. Rewriting the configuration (or sane_init) plugs them in again.
    void unplug();
    bool unplugged() const { return m_unplugged; }

private:
    Backend() = default;
    void rebuildDevices();

    std::mutex m_mutex;
    EmulatorConfig m_config;
    bool m_loaded = false;
    std::vector<DeviceEntry> m_devices;
    std::map<std::string, PaperState> m_paper;
    long long m_opens = 0;
    long long m_starts = 0;
    long long m_pages = 0;
    bool m_unplugged = false;
    std::map<const void*, std::unique_ptr<ScannerHandle>> m_handles;
    CallLog m_log;

    // The array handed out by sane_get_devices stays valid until the next call.
    std::vector<DeviceEntry> m_published;
    std::vector<SANE_Device> m_publishedDevices;
    std::vector<const SANE_Device*> m_publishedList;
};
