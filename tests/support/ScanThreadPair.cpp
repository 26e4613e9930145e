/*
 * Starts the save thread before the scan thread and, when ending them, asks the scan thread to
 * stop first.
 */
#include "ScanThreadPair.h"

#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"

namespace {
constexpr unsigned long StopBoundMs = 10000;
}

ScanThreadPair::ScanThreadPair()
    : m_save(std::make_unique<CSaveImageThread>()), m_scan(std::make_unique<CScanThread>()) {}

ScanThreadPair::~ScanThreadPair() {
    stop();
    // Never destroy a thread that is still running.
    if (m_scan && m_scan->isRunning())
        static_cast<void>(m_scan.release());
    if (m_save && m_save->isRunning())
        static_cast<void>(m_save.release());
}

void ScanThreadPair::start() {
    m_save->start();
    m_scan->start();
}

bool ScanThreadPair::stop() {
    if (!m_scan || !m_save)
        return false;
    m_scan->stop();
    m_save->stop();
    // Both waits run before the results are combined, so a scan thread that times out does not
    // skip the save thread's wait; together they can take 20 s.
    const bool scanEnded = m_scan->wait(StopBoundMs);
    const bool saveEnded = m_save->wait(StopBoundMs);
    return scanEnded && saveEnded;
}
