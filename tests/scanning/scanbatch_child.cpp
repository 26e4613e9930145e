// One feeder batch through the real scan and save threads, in a process of its own, for the tests that kill
// a batch from outside. It runs in the environment the test gave it (HOME, the installation root, the SANE
// configuration with the emulated scanner): grey BMP pages of the small test size, named IMAGE-0001 and on,
// into the folder given as the only argument.
//
// Once the first page is in the page table, another connection of this process takes the table (BEGIN
// EXCLUSIVE) and keeps it, as another program would. Lines on standard output tell the test what happened:
// "listed <file>" for every page row, "busy <message>" for the save thread's busy notice, "ended" when the
// batch is over. The test kills the process; should it not, the process ends by itself after two minutes.
#include "SmallPageOptions.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_output;
void say(const QString& line) {
    std::lock_guard<std::mutex> lock(g_output);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: scanbatch_child <save folder>\n");
        return 2;
    }
    const QString folder = app.arguments().at(1);
    QTimer::singleShot(120000, [] {
        say(QStringLiteral("gave up"));
        std::_Exit(3);
    });

    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        return 1;
    sem_init(&mutex_save, 0, 0);
    CSaveImageThread save;
    CScanThread scan;
    SqliteDatabase holder;
    QObject::connect(
        &save, &CSaveImageThread::scanAPage, &save,
        [&](int id, const QString& file, bool) {
            say(QStringLiteral("listed ") + file);
            if (id == 1 && holder.open(FixedPaths::pageTableFile()) && holder.exec("BEGIN EXCLUSIVE;"))
                say(QStringLiteral("locked"));
        },
        Qt::DirectConnection);
    QObject::connect(
        &save, &CSaveImageThread::sign_pageTableBusy, &save,
        [](bool busy, const QString& message) {
            if (busy)
                say(QStringLiteral("busy ") + message);
        },
        Qt::DirectConnection);
    QObject::connect(
        &scan, &CScanThread::sign_delayScan, &scan, [](bool) { say(QStringLiteral("ended")); },
        Qt::DirectConnection);

    SANE_Handle handle = nullptr;
    if (sane_open("dv_mfp:usb 001:001", &handle) != SANE_STATUS_GOOD ||
        !SmallPage::pushOptions(handle, QStringLiteral("ADF")))
        return 1;
    device = handle;
    adf = 1;
    int background = 0, sensitivity = 0, fill = 0;
    save.SetImageConfig(false, 1.0f, 1, folder, 3, 100, 0, false, background, sensitivity, fill);
    save.SetFilenameFormat(QStringLiteral("IMAGE"), QStringLiteral("yyyyMMdd"), false, false, 4, false);
    scan.setDevice(handle);
    scan.setfiletype(1);
    save.start();
    scan.start();
    if (!scan.requestBatch())
        return 1;
    say(QStringLiteral("started"));
    return app.exec();
}
