/*
 * Keeps the emulated scanners behind one process-wide object: a configuration becomes a device
 * list, opens turn into owned handles, and paper state is held per device name. Listing and
 * opening first check for a changed configuration, and a change resets the counters, the paper and
 * the unplugged state together. Handles passed in by the caller are looked up in the map of open
 * ones before they are used.
 */
#include "Backend.h"

#include "ScannerHandle.h"
#include "StatusNames.h"

#include <cstdio>

Backend& Backend::instance() {
    static Backend backend;
    return backend;
}

int Backend::init(SANE_Int* versionCode) {
    if (versionCode)
        *versionCode = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 1);
    refresh(true);
    log("init");
    return SANE_STATUS_GOOD;
}

void Backend::exit() {
    m_handles.clear();
    log("exit");
    m_loaded = false;
}

// Without force, a configuration whose identity matches the loaded one changes nothing, so
// counters and paper carry on across calls.
void Backend::refresh(bool force) {
    EmulatorConfig config = loadEmulatorConfig();
    if (!force && m_loaded && config.identity == m_config.identity)
        return;
    m_config = std::move(config);
    m_loaded = true;
    // Set before the problems are logged below, so those lines go to the path the new
    // configuration names.
    m_log.setPath(m_config.callLogPath);
    m_opens = m_starts = m_pages = 0;
    m_unplugged = false;
    m_paper.clear();
    rebuildDevices();
    for (const std::string& problem : m_config.problems)
        log("config: ignored line: " + problem);
}

// USB names are numbered from 1 in configuration order: two models give "usb 001:001" and "usb
// 001:002". A network entry without a model takes the shared network model.
void Backend::rebuildDevices() {
    m_devices.clear();
    int number = 0;
    for (const std::string& model : m_config.usbModels) {
        char name[32];
        std::snprintf(name, sizeof name, "usb 001:%03d", ++number);
        m_devices.push_back({name, model, "flatbed scanner", false});
    }
    for (const NetworkEntry& entry : m_config.network) {
        const std::string model = entry.model.empty() ? m_config.networkModel : entry.model;
        m_devices.push_back({"tcp " + entry.host + ":" + std::to_string(entry.port), model,
                             "multi-function peripheral", true});
    }
}

int Backend::getDevices(const SANE_Device*** list) {
    refresh(false);
    // The C strings handed out point into this copy, not into m_devices, so a later rebuild leaves
    // them intact until the next listing.
    m_published = m_unplugged ? std::vector<DeviceEntry>() : m_devices;
    m_publishedDevices.clear();
    for (const DeviceEntry& entry : m_published)
        m_publishedDevices.push_back({entry.name.c_str(), "VKD", entry.model.c_str(), entry.type.c_str()});
    m_publishedList.clear();
    // Addresses are taken only once the vector is full, since growing it could move its elements.
    for (const SANE_Device& device : m_publishedDevices)
        m_publishedList.push_back(&device);
    // SANE device lists end with a null pointer; with no devices it is the only element.
    m_publishedList.push_back(nullptr);
    *list = m_publishedList.data();
    log("get_devices -> " + std::to_string(m_published.size()));
    return SANE_STATUS_GOOD;
}

int Backend::open(SANE_String_Const name, SANE_Handle* handle) {
    refresh(false);
    const std::string wanted = name ? name : "";
    // Failed attempts count too, so a rule covering number 2 hits the second call even if the
    // first was refused.
    const long long number = ++m_opens;
    int status = SANE_STATUS_GOOD;
    for (const FaultRule& rule : m_config.faults) {
        if (rule.kind == FaultRule::Kind::Open && rule.coversNumber(number))
            status = rule.status; // the last matching line wins, so the override beats the file
    }
    const DeviceEntry* device = nullptr;
    if (status == SANE_STATUS_GOOD && !m_unplugged) {
        // An empty name opens the first device, as the standard asks.
        for (const DeviceEntry& entry : m_devices) {
            if (wanted.empty() || entry.name == wanted) {
                device = &entry;
                break;
            }
        }
    }
    if (status == SANE_STATUS_GOOD && !device)
        status = SANE_STATUS_INVAL;
    log("open " + wanted + " -> " + statusName(status));
    if (status != SANE_STATUS_GOOD)
        return status;
    auto scanner = std::make_unique<ScannerHandle>(*this, *device, m_config);
    *handle = scanner.get();
    // The key is still valid here: std::move only casts, and the pointer is handed over by the
    // assignment itself.
    m_handles[scanner.get()] = std::move(scanner);
    return SANE_STATUS_GOOD;
}

void Backend::close(SANE_Handle handle) {
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    it->second->close();
    m_handles.erase(it);
    log("close");
}

ScannerHandle* Backend::handle(SANE_Handle handle) const {
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second.get();
}

// The state is created on first use with the configured number of sheets, and closing a handle
// does not remove it.
PaperState& Backend::paper(const std::string& deviceName) {
    auto it = m_paper.find(deviceName);
    if (it == m_paper.end()) {
        PaperState state;
        state.sheetsLeft = m_config.adfSheets;
        it = m_paper.emplace(deviceName, state).first;
    }
    return it->second;
}

void Backend::endBatch(const std::string& deviceName) {
    PaperState& state = paper(deviceName);
    abortBatch(deviceName);
    // The feeder is refilled only after it was reported empty; otherwise the remaining sheets wait
    // for the next batch.
    if (state.reportedEmpty) {
        state.sheetsLeft = m_config.adfSheets;
        state.nextSheet = 1;
        state.reportedEmpty = false;
    }
}

void Backend::unplug() {
    if (!m_unplugged)
        log("unplugged");
    m_unplugged = true;
}

void Backend::abortBatch(const std::string& deviceName) {
    PaperState& state = paper(deviceName);
    state.flatbedTaken = false;
    state.backPending = false;
    state.inBatch = false;
    state.batchSource.clear();
}
