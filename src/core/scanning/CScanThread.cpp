#include "CScanThread.h"

// Placeholder bodies; the scan engine replaces them.
CScanThread::CScanThread() : QThread(nullptr) {}
CScanThread::~CScanThread() {
    stop();
    quit();
    wait();
}
void CScanThread::setDevice(void* dev) {
    mDevice = dev;
}
void CScanThread::setfiletype(int) {}
void CScanThread::setColorDetection(bool b) {
    m_autoColorDetection = b;
}
void CScanThread::setCropDeskew(int b) {
    mCropDeskew = b;
}
void CScanThread::setMultiStream(bool b) {
    m_Multistream = b;
}
void CScanThread::stop() {
    m_bStopped = true;
}
bool CScanThread::requestBatch() {
    return false;
}
bool CScanThread::isBatchRunning() const {
    return false;
}
bool CScanThread::scan_reopendevice() {
    return false;
}
void CScanThread::ScanErrorCode(int) {}
void CScanThread::ColorDetection(unsigned char*, int) {}
bool CScanThread::get_MultiStream(unsigned char*) {
    return false;
}
void CScanThread::SaveImageFileAsPdf(sqlite3*, int, const char*) {}
void CScanThread::cancel_convert() {
    m_cancel_convert = true;
}
void CScanThread::run() {}
