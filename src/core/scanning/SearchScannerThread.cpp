#include "SearchScannerThread.h"

#include "common/Globals.h"

#include <sane/sane.h>

SearchScannerThread::SearchScannerThread(QObject* parent) : QThread(parent) {
    init();
}

SearchScannerThread::~SearchScannerThread() {
    wait();
    // Pairs with the release at the end of run(): thread checkers cannot see inside QThread::wait.
    (void)m_runEnded.load(std::memory_order_acquire);
}

void SearchScannerThread::init() {}

void SearchScannerThread::run() {
    search();
    m_runEnded.store(true, std::memory_order_release);
}

void SearchScannerThread::search() {
    emit searchdev(true, m_devOnline);

    device_list = nullptr;
    const SANE_Status status = sane_get_devices(&device_list, SANE_TRUE);
    if (status != SANE_STATUS_GOOD || !device_list) {
        emit searchdev(false, m_devOnline);
        return;
    }

    // Copies of the texts: the array belongs to SANE and is freed by the next sane_get_devices.
    QStringList names;
    QStringList models;
    for (int i = 0; device_list[i]; ++i) {
        const SANE_Device* entry = device_list[i];
        names << QString::fromUtf8(entry->name ? entry->name : "");
        models << QString::fromUtf8(entry->model ? entry->model : "");
        m_devOnline = true;
    }

    emit searchdev(false, m_devOnline);
    if (!names.isEmpty())
        emit showdevlist(names, models);
}
