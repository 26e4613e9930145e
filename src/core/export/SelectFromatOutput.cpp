#include "SelectFromatOutput.h"

#include "common/Globals.h"

#include <QMutexLocker>

SelectFromatOutput::SelectFromatOutput() : QThread(nullptr) {}

SelectFromatOutput::~SelectFromatOutput() {
    stop();
    quit();
    wait();
}

void SelectFromatOutput::setFilename(QString filename) {
    m_filename = filename;
}

void SelectFromatOutput::setNameFilter(QString filter) {
    m_namefilter = filter;
}

void SelectFromatOutput::requestExport() {
    QMutexLocker lock(&mutex_saveas);
    m_pending = true;
    saveas_mutex_wait.wakeAll();
}

void SelectFromatOutput::stop() {
    QMutexLocker lock(&mutex_saveas);
    m_bStopped = true;
    saveas_mutex_wait.wakeAll();
}

void SelectFromatOutput::cancel_convert() {
    m_cancel_convert = true;
}

void SelectFromatOutput::run() {
    for (;;) {
        {
            QMutexLocker lock(&mutex_saveas);
            while (!m_pending && !m_bStopped)
                saveas_mutex_wait.wait(&mutex_saveas);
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
