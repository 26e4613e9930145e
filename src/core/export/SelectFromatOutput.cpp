#include "SelectFromatOutput.h"

#include "common/Globals.h"

SelectFromatOutput::SelectFromatOutput() : QThread(nullptr) {}

SelectFromatOutput::~SelectFromatOutput() {
    stop();
    quit();
    wait();
    // QThread::wait() synchronises inside Qt; taking the lock the thread released last makes its end
    // visible here too (and to the thread checker) before the members go.
    std::lock_guard<std::mutex> lock(mutex_saveas);
}

void SelectFromatOutput::setFilename(QString filename) {
    m_filename = filename;
}

void SelectFromatOutput::setNameFilter(QString filter) {
    m_namefilter = filter;
}

void SelectFromatOutput::requestExport() {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_pending = true;
    saveas_mutex_wait.notify_all();
}

void SelectFromatOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_bStopped = true;
    saveas_mutex_wait.notify_all();
}

void SelectFromatOutput::cancel_convert() {
    m_cancel_convert = true;
}

void SelectFromatOutput::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_saveas);
            saveas_mutex_wait.wait(lock, [this] { return m_pending || m_bStopped; });
            if (m_bStopped)
                return;
            m_pending = false;
        }
        m_cancel_convert = false;
        exportOnce();
    }
}

void SelectFromatOutput::exportOnce() {
    // Placeholder; the export writer replaces it.
}
