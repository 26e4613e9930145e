/*
 * Turns signals of the two threads into lines of text that tests can compare with tables. The
 * constructor makes the connections, with the recorder as context object, so emissions from
 * another thread are delivered through the event loop of the recorder's thread. The lists
 * therefore need no lock, but they fill up only while that loop runs. Message texts go to lists of
 * their own, and the signal lines stay independent of most wording.
 */
#include "ScanSignalRecorder.h"

#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"

#include <QRegularExpression>

namespace {
// Arguments are joined by a bare comma, as in "sign_scanProgress(1,50)", and a signal without
// arguments keeps its brackets: "sane_status_eof()". Expected tables must use the same form.
QString call(const char* name, const QStringList& args = {}) {
    return QString::fromLatin1(name) + "(" + args.join(',') + ")";
}
QString b(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

ScanSignalRecorder::ScanSignalRecorder(CScanThread* scan, CSaveImageThread* save) {
    // The slots below capture this helper by copy because it is a local of the constructor; a
    // reference would dangle once the constructor returns.
    auto add = [this](const QString& text) { scanSignals.append(text); };
// The recorded name is made from the connected signal itself, so the two cannot differ.
#define VKD_RECORD0(signal) connect(scan, &CScanThread::signal, this, [add] { add(call(#signal)); })
    VKD_RECORD0(sign_invalid_path);
    VKD_RECORD0(sane_status_unsupported);
    VKD_RECORD0(sane_status_cancelled);
    VKD_RECORD0(sane_status_device_busy);
    VKD_RECORD0(sane_status_inval);
    VKD_RECORD0(sane_status_eof);
    VKD_RECORD0(sane_status_jammed);
    VKD_RECORD0(sane_status_no_docs);
    VKD_RECORD0(sane_status_cover_open);
    VKD_RECORD0(sane_status_io_error);
    VKD_RECORD0(sane_status_no_mem);
    VKD_RECORD0(sane_status_access_denied);
    VKD_RECORD0(sane_status_length_detection);
#undef VKD_RECORD0
    connect(scan, &CScanThread::test_progress, this, [add](bool v) { add(call("test_progress", {b(v)})); });
    connect(scan, &CScanThread::sign_scanProgress, this, [add](int page, int value) {
        add(call("sign_scanProgress", {QString::number(page), QString::number(value)}));
    });
    connect(scan, &CScanThread::sign_scanNum, this,
            [add](int n) { add(call("sign_scanNum", {QString::number(n)})); });
    connect(scan, &CScanThread::sane_status_unknowen_error, this,
            [add](int s) { add(call("sane_status_unknowen_error", {QString::number(s)})); });
    connect(scan, &CScanThread::sign_delayScan, this, [add](bool v) { add(call("sign_delayScan", {b(v)})); });
    connect(scan, &CScanThread::mopendevice, this, [add](const QByteArray& name, const QString& model) {
        add(call("mopendevice", {QString::fromUtf8(name), model}));
    });
    connect(scan, &CScanThread::progress_convert_show, this, [add](bool v, int n) {
        add(call("progress_convert_show", {b(v), QString::number(n)}));
    });
    connect(scan, &CScanThread::sign_pageTableUnusable, this, [this, add](const QString& message) {
        add(call("sign_pageTableUnusable"));
        scanMessages.append(message);
    });
    connect(scan, &CScanThread::sign_scanNotice, this, [this, add](const QString& message) {
        add(call("sign_scanNotice"));
        notices.append(message);
    });
    // The batch PDF's title carries the time stamp of its file; the shape is what the tables compare.
    connect(scan, &CScanThread::progress_convert_opt, this, [add](QString text) {
        // The pattern is anchored at both ends, so other progress texts are recorded unchanged.
        text.replace(QRegularExpression(QStringLiteral("^正在合成 [0-9]{8}-[0-9]{6}\\.pdf$")),
                     QStringLiteral("正在合成 yyyyMMdd-hhmmss.pdf"));
        add(call("progress_convert_opt", {text}));
    });

    // Just the last part of the path is kept, so "/some/folder/IMAGE-0001.bmp" is recorded as
    // "IMAGE-0001.bmp" and the expectations do not depend on the test's folder.
    connect(save, &CSaveImageThread::scanAPage, this, [this](int id, const QString& file, bool first) {
        saveSignals.append(call("scanAPage", {QString::number(id), file.section('/', -1), b(first)}));
    });
    connect(save, &CSaveImageThread::sign_saveFailed, this,
            [this](const QString& file, const QString& message) {
                saveSignals.append(call("sign_saveFailed", {file.section('/', -1)}));
                saveMessages.append(message);
            });
    connect(save, &CSaveImageThread::sign_pageTableBusy, this, [this](bool busy, const QString& message) {
        saveSignals.append(call("sign_pageTableBusy", {b(busy)}));
        // The end of the busy state is recorded as a signal, but its message is not kept.
        if (busy)
            busyMessages.append(message);
    });
}

// Emissions still queued at this point are delivered later and land in the emptied lists.
void ScanSignalRecorder::clear() {
    scanSignals.clear();
    saveSignals.clear();
    saveMessages.clear();
    scanMessages.clear();
    notices.clear();
    busyMessages.clear();
}

// The prefix includes the bracket, so just this one signal is left out; sign_scanNum stays.
QStringList ScanSignalRecorder::scanOutline() const {
    QStringList outline;
    for (const QString& s : scanSignals)
        if (!s.startsWith("sign_scanProgress("))
            outline.append(s);
    return outline;
}
