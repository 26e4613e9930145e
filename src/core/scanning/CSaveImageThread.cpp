#include "CSaveImageThread.h"

// Placeholder bodies; the scan engine replaces them.
CSaveImageThread::CSaveImageThread() : QThread(nullptr) {}
CSaveImageThread::~CSaveImageThread() {
    stop();
    quit();
    wait();
}
void CSaveImageThread::SetFilenameFormat(QString, QString, bool, bool, int, bool) {}
void CSaveImageThread::SetImageConfig(bool, float, int, QString, int, int, int, bool, int&, int&, int&) {}
void CSaveImageThread::stop() {
    m_bStopped = true;
}
void CSaveImageThread::setfiletype(int) {}
void CSaveImageThread::run() {}
