#include "DorvaneMainwindowTestAccess.h"
#include "MainWindowFixture.h"
#include "MessageBoxAnswerer.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/SqliteDatabase.h"
#include "common/UserLog.h"
#include "export/SelectFromatOutput.h"
#include "mainwindow/ProgressDialog.h"
#include "mainwindow/QMyListWidget.h"
#include "mainwindow/about.h"
#include "pages/PageTable.h"
#include "scanning/CSaveImageThread.h"
#include "scanning/CScanThread.h"
#include "scanning/ScanProgress.h"
#include "scanning/WaitingDialog.h"
#include "scanning/scanDelay.h"
#include "settings/SetParam.h"
#include "view/AdvanceImageProcessing.h"
#include "view/PictureBox.h"
#include "view/imagemagick.h"

#include <QAction>
#include <QHash>
#include <QRegularExpression>

#include <sane/sane.h>

#include <atomic>
#include <memory>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

namespace {

// Entries of a menu or tool bar by object name; "|" for a separator, the text for an unnamed action.
QStringList entries(const QWidget* container) {
    // The order of the tests below matters. An action that opens a submenu is listed by the menu's
    // own object name, so the menu bar reads "menu_file", "menu_edit" and so on. The File menu's
    // entries have no object name and come out by their text, "Scan", "Preference", "Exit".
    QStringList names;
    for (QAction* action : container->actions()) {
        if (action->isSeparator())
            names << QStringLiteral("|");
        else if (action->menu())
            names << action->menu()->objectName();
        else
            names << (action->objectName().isEmpty() ? action->text() : action->objectName());
    }
    return names;
}

QAction* action(DorvaneMainwindow* window, const QString& name) {
    // The search goes through all descendants of the window by object name and gives nullptr when
    // no action has that name, so callers that can meet a missing action check the result first.
    return window->findChild<QAction*>(name);
}

// The parts of the window that the connection table names, by the table's names for them.
QObject* part(DorvaneMainwindow* window, const QString& name) {
    const DorvaneMainwindow::TestAccess inside(*window);
    const QHash<QString, QObject*> parts{
        {"window", window},
        {"setparam", inside.settingsDialog()},
        {"m_output", inside.exportThread()},
        {"m_scanThread", inside.scanThread()},
        {"m_saveImageThread", inside.saveThread()},
        {"m_scanProgress", inside.scanProgress()},
        {"picturebox", inside.pageView()},
        {"fileDialog", inside.folderDialog()},
        {"mImgmagick", inside.deskewWindow()},
        {"m_progressdlg", inside.progressDialog()},
        {"m_advaceImageProcessing", inside.adjustmentDialog()},
        {"m_waitingDialog", inside.waitingDialog()},
        {"m_scanDelay", inside.delayDialog()},
        {"pScan", inside.scanEntry()},
        {"pActionA", inside.preferenceEntry()},
        {"pQuit", inside.exitEntry()},
        {"test action", inside.testAction()},
        {"m_saveimageas", inside.exportEntry()},
        {"m_clearSeeds", inside.emptyEntry()},
        {"m_deleteSeeds", inside.deleteEntry()},
        {"listWidget", window->findChild<QMyListWidget*>(QStringLiteral("listWidget"))},
        {"zoomout", action(window, QStringLiteral("zoomout"))},
        {"zoomin", action(window, QStringLiteral("zoomin"))},
        {"autosize", action(window, QStringLiteral("autosize"))},
        {"setting", action(window, QStringLiteral("setting"))},
    };
    return parts.value(name);
}

// How Qt names a connection's receiver when it lists an object's connections.
QString receiverName(const QObject* receiver) {
    // Must give the same text as Qt's dump, class name, "::" and then the object name or
    // "unnamed", because the expected wires are compared with the dumped ones as strings.
    return QString::fromLatin1(receiver->metaObject()->className()) + QStringLiteral("::") +
           (receiver->objectName().isEmpty() ? QStringLiteral("unnamed") : receiver->objectName());
}

// One connection as text, seen from its sender. The equality operator is what lets two whole lists
// of wires be compared at once, order included.
struct Wire {
    QString signal;
    QString receiver;
    QString slot;
    bool operator==(const Wire& other) const {
        return signal == other.signal && receiver == other.receiver && slot == other.slot;
    }
};

// A Qt message handler is a plain function and cannot capture anything, so the list to fill is
// handed to it through this pointer. It is set only while wiresOf runs its dump; at other times it
// is null and a message is dropped.
QStringList* dumpLines = nullptr;
void collectDump(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (dumpLines)
        dumpLines->append(message);
}

// The connections Qt holds for a sender's signals, in the order they run: read from Qt's own listing of
// the object, so the check sees what Qt really wired, not what the code meant to wire. Connections to
// functors (Qt's own and the tests') and Qt's private slots are left out.
QList<Wire> wiresOf(const QObject* sender) {
    // dumpObjectInfo has no return value: it writes its listing through Qt's message system. The
    // handler is therefore swapped for the length of that one call, and the previous one is put
    // back before parsing, so that later messages reach the test log again.
    QStringList lines;
    dumpLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(collectDump);
    sender->dumpObjectInfo();
    qInstallMessageHandler(previous);
    dumpLines = nullptr;

    QList<Wire> wires;
    // The listing has an outgoing and an incoming section, and only the outgoing one counts. A
    // "signal: " line names the signal for the receiver lines that follow it, so the last name
    // seen has to be carried from line to line.
    bool outgoing = false;
    QString signal;
    // Two words without spaces after the arrow: the receiver and the slot's signature. A line for
    // a functor describes it in several words and so does not match.
    static const QRegularExpression receiverLine(QStringLiteral("^\\s*--> (\\S+) (\\S+)$"));
    for (const QString& line : std::as_const(lines)) {
        const QString text = line.trimmed();
        if (text == QLatin1String("SIGNALS OUT"))
            outgoing = true;
        else if (text == QLatin1String("SIGNALS IN"))
            outgoing = false;
        else if (outgoing && text.startsWith(QLatin1String("signal: ")))
            signal = text.mid(8);
        else if (outgoing) {
            const QRegularExpressionMatch match = receiverLine.match(line);
            // Qt's menus and tool buttons follow their actions through private slots of their own.
            if (match.hasMatch() && !match.captured(2).startsWith(QLatin1String("_q_")))
                wires.append({signal, match.captured(1), match.captured(2)});
        }
    }
    return wires;
}

// Emits from a thread of its own, as the worker threads do, and waits for that thread.
template <typename Emit> void emitFromWorker(Emit emitSignal) {
    // What matters is the thread that emits, not the one the sender object lives in. With an
    // automatic connection, a receiver in the main thread then gets the call through its event
    // queue, so the slot has not run yet when this returns. Callers wait for the effect with
    // QTRY_COMPARE, which runs the event loop.
    std::unique_ptr<QThread> worker(QThread::create(emitSignal));
    worker->start();
    // The wait is limited to five seconds. QVERIFY returns only from this helper; the calling test
    // goes on, though it is already marked as failed.
    QVERIFY(worker->wait(5000));
}

// Pages as the save thread leaves them: real files, rows in the real page table, items in the window's list.
QStringList addRealPages(DorvaneMainwindow* window, int count, const QString& stem) {
    PageTable table;
    if (!table.clear())
        return {};
    const QString folder = MainWindowFixture::environment().home() + QStringLiteral("/scan-image");
    QDir().mkpath(folder);
    QStringList files;
    for (int n = 1; n <= count; ++n) {
        const QString file = folder + QStringLiteral("/%1-%2.jpg").arg(stem).arg(n);
        QImage page(40, 30, QImage::Format_RGB32);
        page.fill(Qt::white);
        PageRow row;
        row.path = folder;
        row.filename = file;
        row.type = QStringLiteral("jpg");
        row.resolution = 200;
        if (!page.save(file, "JPG") || table.append(row) != n)
            return {};
        window->add_listweight(n, file, false);
        files << file;
    }
    return files;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and before each data row, so that every row starts from a window
    // nobody has touched.
    void init() { window = MainWindowFixture::makeWindow(); }
    // Runs even when a check has failed and the test function returned early, which is why the
    // window, the device and SANE are released here and not at the end of each test.
    void cleanup() { MainWindowFixture::dispose(window); }

    void everyConnectionIsMade();
    void connectionsMatchTheTable_data();
    void connectionsMatchTheTable();
    void receiversGetTheirSignals();
    void deviceNameTravelsAsACopy();
    void actionStatesAtStart_data();
    void actionStatesAtStart();
    void menusAndToolBarsAtStart();
    void windowAtStart();
    void translationTurnsTheMenusEnglish();
    void failedDeleteAtCloseKeepsThePages();
    void closeLeavesSaneAloneWhileAWorkerIsStuck();
    void deletingTheWindowLeavesAStuckWorkerRunning();
    void closeMatrix_data();
    void closeMatrix();
    void helpOpensTheManualWithoutAShell_data();
    void helpOpensTheManualWithoutAShell();
    void aboutIsHiddenAndShownAgain();

private:
    std::unique_ptr<DorvaneMainwindow> window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*window); }
    // Opens the emulated scanner with a slow page and hands it to the window as the device list does.
    void openTricklingScanner();
};

void TestMainWindow::everyConnectionIsMade() {
    const ConnectionRecorder& connections = inside().connections();
    QSet<int> seen;
    for (const ConnectionRecorder::Entry& entry : connections.entries()) {
        QVERIFY2(entry.ok, qPrintable(QStringLiteral("connection %1 failed: %2 -> %3")
                                          .arg(entry.number)
                                          .arg(entry.signal, entry.slot)));
        QVERIFY2(!seen.contains(entry.number), qPrintable(QString::number(entry.number)));
        seen.insert(entry.number);
    }
    for (int number = 1; number <= 59; ++number)
        QVERIFY2(seen.contains(number), qPrintable(QStringLiteral("connection %1 missing").arg(number)));
    // The order in which the constructor makes them is the numbering.
    int previous = 0;
    for (const ConnectionRecorder::Entry& entry : connections.entries()) {
        QVERIFY(entry.number > previous);
        previous = entry.number;
    }
}

namespace {

// One row of the connection table: number, sender, signal, receiver, slot.
struct TableRow {
    int number;
    const char* sender;
    const char* signal;
    const char* receiver;
    const char* slot;
};

const QList<TableRow>& connectionTable() {
    static const QList<TableRow> rows = [] {
        QList<TableRow> table{
            {1, "m_saveImageThread", "scanAPage(int,QString,bool)", "window",
             "add_listweight(int,QString,bool)"},
            {2, "test action", "triggered(bool)", "window", "test()"},
            {3, "pScan", "triggered()", "window", "on_scan_action_triggered()"},
            {4, "pActionA", "triggered()", "window", "interfaces_clicked()"},
            {5, "pQuit", "triggered()", "window", "quit_clicked()"},
            {6, "m_scanThread", "mopendevice(QByteArray,QString)", "setparam",
             "reopendevice(QByteArray,QString)"},
            {7, "m_scanThread", "mcurrentdeviceinfo(QByteArray,QString)", "window",
             "curdeviceinfo(QByteArray,QString)"},
        };
        const char* progress[][2] = {
            {"progress_convert_show(bool,int)", "progress_convert_show(bool,int)"},
            {"progress_convert_index(int)", "progress_convert_index(int)"},
            // The remaining time is 64-bit: a long job's estimate must not overflow.
            {"progress_convert_remaintime(qint64)", "progress_convert_remaintime(qint64)"},
            {"progress_convert_opt(QString)", "progress_convert_opt(QString)"},
            {"progress_convert_time(QString)", "progress_convert_time(QString)"},
            {"progress_convert_imagename(QString)", "progress_convert_imagename(QString)"}};
        int number = 8;
        for (const char* sender : {"m_scanThread", "m_output"}) {
            for (const auto& signal : progress)
                table.append({number++, sender, signal[0], "window", signal[1]});
            table.append({number++, "m_progressdlg", "convert_cancled()", sender, "cancel_convert()"});
        }
        table.append(
            {22, "m_scanThread", "test_progress(bool)", "m_scanProgress", "test_view_progress(bool)"});
        table.append({23, "m_scanThread", "sign_scanNum(int)", "m_scanProgress", "solt_scanNum(int)"});
        table.append({24, "m_scanProgress", "showscannerui()", "window", "showscanner()"});
        table.append({25, "m_scanThread", "sign_scanProgress(int,int)", "m_scanProgress",
                      "set_scanProgress(int,int)"});
        table.append({26, "m_saveImageThread", "sign_scanProgress(int,int)", "m_scanProgress",
                      "set_scanProgress(int,int)"});
        table.append({27, "m_scanThread", "sign_invalid_path()", "m_scanProgress", "solt_invalid_path()"});
        static const char* const statuses[][2] = {
            {"sane_status_unsupported()", "solt_sane_status_unsupported()"},
            {"sane_status_cancelled()", "solt_sane_status_cancelled()"},
            {"sane_status_device_busy()", "solt_sane_status_device_busy()"},
            {"sane_status_inval()", "solt_sane_status_inval()"},
            {"sane_status_eof()", "solt_sane_status_eof()"},
            {"sane_status_jammed()", "solt_sane_status_jammed()"},
            {"sane_status_no_docs()", "solt_sane_status_no_docs()"},
            {"sane_status_cover_open()", "solt_sane_status_cover_open()"},
            {"sane_status_io_error()", "solt_sane_status_io_error()"},
            {"sane_status_no_mem()", "solt_sane_status_no_mem()"},
            {"sane_status_access_denied()", "solt_sane_status_access_denied()"},
            {"sane_status_length_detection()", "solt_sane_status_length_detection()"},
            {"sane_status_unknowen_error(int)", "solt_sane_status_unknowen_error(int)"}};
        number = 28;
        for (const auto& status : statuses)
            table.append({number++, "m_scanThread", status[0], "m_scanProgress", status[1]});
        table.append({41, "picturebox", "selected(QRect,int)", "window", "getselectedRect(QRect,int)"});
        table.append({42, "picturebox", "selected_split_point(QPoint,int)", "window",
                      "getselectedSplitPoint(QPoint,int)"});
        table.append({43, "zoomout", "triggered()", "picturebox", "zoomout()"});
        table.append({44, "zoomin", "triggered()", "picturebox", "zoomin()"});
        table.append({45, "autosize", "triggered()", "picturebox", "setautosize()"});
        table.append({46, "setting", "triggered()", "window", "interfaces_clicked()"});
        table.append({47, "test action", "triggered(bool)", "picturebox", "setImage_test()"});
        table.append({48, "fileDialog", "fileSelected(QString)", "window", "solt_pwd_text(QString)"});
        table.append({49, "mImgmagick", "mimagemagick(int)", "window", "mImagemagick(int)"});
        table.append({50, "picturebox", "mimagemagick(int)", "window", "mImagemagick(int)"});
        table.append({51, "m_saveimageas", "triggered(bool)", "window", "saveas_ofd_tiff()"});
        table.append({52, "m_clearSeeds", "triggered()", "window", "clearImageList()"});
        table.append({53, "m_deleteSeeds", "triggered()", "window", "deleteImage()"});
        table.append({54, "listWidget", "myMouseReleaseEvent(QPoint)", "window",
                      "listWidget_customContextMenuRequested(QPoint)"});
        table.append({55, "listWidget", "setMyCurrentIndex(QListWidgetItem*)", "window",
                      "setListWidgetCurrentIndex(QListWidgetItem*)"});
        table.append({56, "m_advaceImageProcessing", "sign_advanceimage_processing(QString)", "window",
                      "slot_advanceimage_processing(QString)"});
        table.append({57, "listWidget", "isbusiness(bool)", "m_waitingDialog", "mshow(bool)"});
        table.append({58, "m_scanDelay", "start_delayScan()", "window", "on_scan_action_triggered()"});
        table.append({59, "m_scanThread", "sign_delayScan(bool)", "m_scanDelay", "startDelayTime(bool)"});
        // Ours, beyond the fifty-nine: a page that could not be saved is reported.
        table.append({60, "m_saveImageThread", "sign_saveFailed(QString,QString)", "m_scanProgress",
                      "solt_save_failed(QString,QString)"});
        // A multi-page output that could not be written whole is told.
        table.append({63, "m_scanThread", "progress_convert_failed(QString)", "window",
                      "progress_convert_failed(QString)"});
        table.append({64, "m_output", "progress_convert_failed(QString)", "window",
                      "progress_convert_failed(QString)"});
        // Notes on the batch's sheets reach the progress dialog.
        table.append(
            {65, "m_scanThread", "sign_scanNotice(QString)", "m_scanProgress", "solt_scan_notice(QString)"});
        return table;
    }();
    return rows;
}

// Qt keeps a signal with a default argument under its full signature: triggered() is listed as
// triggered(bool). It lists qint64 under its own name for the type, qlonglong.
QString listedSignal(const QString& signal) {
    // For example "triggered()" becomes "triggered(bool)", and
    // "progress_convert_remaintime(qint64)" becomes "progress_convert_remaintime(qlonglong)".
    // Slots go through here as well, because Qt lists their parameter types in the same way.
    QString listed = signal == QLatin1String("triggered()") ? QStringLiteral("triggered(bool)") : signal;
    return listed.replace(QLatin1String("(qint64)"), QLatin1String("(qlonglong)"));
}

} // namespace

void TestMainWindow::connectionsMatchTheTable_data() {
    QTest::addColumn<int>("number");
    // One data row per connection, so that a single broken wire fails under its own name, such as
    // "24 m_scanProgress showscannerui()", and the others are still checked.
    for (const TableRow& row : connectionTable())
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(row.number).arg(row.sender, row.signal)))
            << row.number;
}

void TestMainWindow::connectionsMatchTheTable() {
    QFETCH(int, number);
    const TableRow& row = *std::find_if(connectionTable().begin(), connectionTable().end(),
                                        [number](const TableRow& r) { return r.number == number; });
    QObject* sender = part(window.get(), QString::fromLatin1(row.sender));
    QObject* receiver = part(window.get(), QString::fromLatin1(row.receiver));
    QVERIFY2(sender && receiver, "a part of the window is missing");

    // The constructor made it under this number, with this signal and slot, and Qt accepted it.
    const ConnectionRecorder::Entry* entry = inside().connections().find(number);
    QVERIFY(entry);
    QVERIFY(entry->ok);
    QCOMPARE(QMetaObject::normalizedSignature(qPrintable(entry->signal)), QByteArray(row.signal));
    QCOMPARE(QMetaObject::normalizedSignature(qPrintable(entry->slot)), QByteArray(row.slot));

    // Qt holds exactly the table's receivers for this signal of this sender, in the table's order.
    const QString signal = listedSignal(QString::fromLatin1(row.signal));
    QList<Wire> expected;
    for (const TableRow& other : connectionTable()) {
        if (QString::fromLatin1(other.sender) == QString::fromLatin1(row.sender) &&
            listedSignal(QString::fromLatin1(other.signal)) == signal)
            expected.append({signal, receiverName(part(window.get(), QString::fromLatin1(other.receiver))),
                             listedSignal(QString::fromLatin1(other.slot))});
    }
    QList<Wire> held;
    for (const Wire& wire : wiresOf(sender)) {
        if (wire.signal == signal)
            held.append(wire);
    }
    auto describe = [](const QList<Wire>& wires) {
        QStringList parts;
        for (const Wire& wire : wires)
            parts << wire.receiver + QLatin1Char(' ') + wire.slot;
        return parts.join(QStringLiteral(", "));
    };
    QVERIFY2(held == expected, qPrintable(QStringLiteral("%1 of %2 reaches [%3], the table says [%4]")
                                              .arg(signal, QString::fromLatin1(row.sender), describe(held),
                                                   describe(expected))));
}

void TestMainWindow::receiversGetTheirSignals() {
    auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
    QVERIFY(list);

    // 1: a saved page from the save thread, queued into the page list.
    CSaveImageThread* saver = inside().saveThread();
    const QString pageFile = MainWindowFixture::environment().home() + "/scan-image/page.jpg";
    emitFromWorker([saver, pageFile] { emit saver->scanAPage(1, pageFile, false); });
    QTRY_COMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("00001"));
    QCOMPARE(list->item(0)->toolTip(), pageFile);

    // 24: the scan-progress dialog brings the window back.
    QVERIFY(!window->isVisible());
    emit inside().scanProgress()->showscannerui();
    QVERIFY(window->isVisible());

    // 46 and 4: the settings dialog opens from the tool bar and from the File menu.
    action(window.get(), QStringLiteral("setting"))->trigger();
    QVERIFY(inside().settingsDialog()->isVisible());
    inside().settingsDialog()->hide();
    inside().preferenceEntry()->trigger();
    QVERIFY(inside().settingsDialog()->isVisible());
    inside().settingsDialog()->hide();

    // 48: a folder chosen in the folder dialog becomes the save folder.
    emit inside().folderDialog()->fileSelected(QStringLiteral("/data/scans"));
    QCOMPARE(m_file_path, QStringLiteral("/data/scans/"));

    // 57: the page list's busy signal shows and hides the busy box.
    emit list->isbusiness(true);
    QVERIFY(inside().waitingDialog()->isVisible());
    emit list->isbusiness(false);
    QVERIFY(!inside().waitingDialog()->isVisible());
}

void TestMainWindow::deviceNameTravelsAsACopy() {
    // 7: the re-open signal of the scan thread is queued; the name must arrive intact even when the
    // buffer it came from is gone by the time the window reads it.
    CScanThread* scanner = inside().scanThread();
    emitFromWorker([scanner] {
        QByteArray buffer("dv_mfp:tcp 192.168.1.20:9102");
        emit scanner->mcurrentdeviceinfo(buffer, QStringLiteral("MFP-K410N"));
        buffer.fill('x');
    });
    QTRY_COMPARE(inside().deviceName(), QStringLiteral("dv_mfp:tcp 192.168.1.20:9102"));
    QCOMPARE(inside().deviceModel(), QStringLiteral("MFP-K410N"));
}

void TestMainWindow::actionStatesAtStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkable");

    // The name is the action's object name and also the data tag, by which the test finds the
    // action again. An empty icon means that the action must have none. Beware of zoomout and
    // zoomin: zoomout is the action that enlarges (its English text is "Zoom in") and zoomin the
    // one that shrinks.
    struct Row {
        const char* name;
        const char* text;
        const char* toolTip; // nullptr: the text is the tip
        const char* icon;
        bool enabled;
        bool checkable;
    };
    const Row rows[] = {
        {"scan_action", "扫描", nullptr, "dorvane_scan.png", true, false},
        {"setting", "设定", nullptr, "dorvane-setting.png", true, false},
        {"zoom_in", "缩小", nullptr, "", false, false},
        {"transfer_left", "左旋", nullptr, "dorvane_leftrotate.png", false, false},
        {"transfer_right", "右旋", "右旋", "dorvane_rightrotate.png", false, false},
        {"action", "红黑处理", nullptr, "", true, false},
        {"about", "关于", nullptr, "", true, false},
        {"ripewight", "抹白", "抹白", "dorvane_wipe.png", false, false},
        {"clearblackline", "去黑边", "去黑边", "dorvane_rewipe.png", false, false},
        {"correct", "纠偏", nullptr, "dorvane_drag.png", false, false},
        {"action_2", "拖拽", "拖拽", "hand.png", true, true},
        {"autosize", "自适应", "自适应窗口", "dorvane_autozoom.png", true, false},
        {"zoomout", "放大", "放大", "dorvane_zoomout.png", true, false},
        {"zoomin", "缩小", "缩小", "dorvane_zoomin.png", true, false},
        {"undo", "撤销", "撤销", "dorvane_undo.png", false, false},
        {"redo", "恢复", "恢复", "dorvane_redo.png", false, false},
        {"save", "保存(S)", "保存", "dorvane_save.png", false, false},
        {"brightness_set", "亮度", "亮度", "dorvane_brightness.png", false, false},
        {"contrast_set", "对比度", "对比度", "dorvane_contrast.png", false, false},
        {"help", "帮助", nullptr, "", true, false},
        {"action_cut", "裁剪", nullptr, "dorvane_cut.png", false, false},
        {"sharpen", "锐化", "模糊锐化", "mohu.png", false, false},
        {"gamma", "Gamma", "色调调整", "gamma.png", false, false},
        {"hot_pixel", "噪点优化", nullptr, "zaodian.png", false, false},
        {"action_split_tb", "水平拆分", "水平拆分", "chaifen_tb.png", false, false},
        {"action_split_lr", "垂直拆分", "垂直拆分", "chaifen_lr.png", false, false},
        {"action_merge_lr", "左右合并", "左右合并", "merge_lr.png", false, false},
        {"action_merge_tb", "上下合并", "上下合并", "merge_tb.png", false, false},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        // With no tool tip given, the text is expected, since Qt derives an action's tool tip from
        // its text when none is set. The strings are UTF-8 in the source and are decoded as such.
        QTest::newRow(row.name) << text << (row.toolTip ? QString::fromUtf8(row.toolTip) : text)
                                << QString::fromUtf8(row.icon) << row.enabled << row.checkable;
    }
}

void TestMainWindow::actionStatesAtStart() {
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);
    QFETCH(bool, checkable);

    QAction* entry = action(window.get(), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(entry);
    QCOMPARE(entry->text(), text);
    QCOMPARE(entry->toolTip(), toolTip);
    QCOMPARE(entry->isEnabled(), enabled);
    QCOMPARE(entry->isCheckable(), checkable);
    QVERIFY(!entry->isChecked());
    if (icon.isEmpty()) {
        QVERIFY(entry->icon().isNull());
    } else {
        // The icon is one of ours, compiled in, and really draws something.
        const QString path = QStringLiteral(":/dorvane/picture/dorvane/") + icon;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QImage drawn = entry->icon().pixmap(32, 32).toImage();
        QVERIFY(!drawn.isNull());
        const QImage file(path);
        QCOMPARE(file.size(), QSize(64, 64));
        int painted = 0;
        for (int y = 0; y < file.height(); ++y) {
            for (int x = 0; x < file.width(); ++x)
                painted += file.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        }
        QVERIFY2(painted > file.width() * file.height() / 20, qPrintable(QString::number(painted)));
        // And it is this very file the action shows, not another of the icons.
        QCOMPARE(entry->icon().pixmap(file.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                 file.convertToFormat(QImage::Format_ARGB32));
    }
    if (QTest::currentDataTag() == QByteArray("save"))
        QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

void TestMainWindow::menusAndToolBarsAtStart() {
    struct Container {
        const char* name;
        QStringList entries;
    };
    const Container containers[] = {
        {"menuBar", {"menu_file", "menu_edit", "menu_view", "menu_help"}},
        {"menu_file", {"Scan", "Preference", "Exit"}},
        {"menu_edit",
         {"brightness_set", "contrast_set", "gamma", "sharpen", "hot_pixel", "action_split_tb",
          "action_split_lr", "action_merge_lr", "action_merge_tb", "transfer_left", "transfer_right",
          "action_cut", "ripewight", "clearblackline", "correct", "|", "undo", "redo"}},
        {"menu_view", {"action_2", "zoomout", "zoomin", "autosize"}},
        {"menu_help", {"about"}},
        {"toolBar", {"setting", "scan_action", "action_2", "zoomout", "zoomin", "autosize", "|"}},
        {"view_edit",
         {"save", "undo", "redo", "brightness_set", "contrast_set", "gamma", "sharpen", "hot_pixel",
          "action_split_lr", "action_split_tb", "action_merge_lr", "action_merge_tb", "transfer_left",
          "transfer_right", "action_cut", "ripewight", "clearblackline", "correct"}},
    };
    for (const Container& container : containers) {
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(container.name));
        QVERIFY2(widget, container.name);
        QCOMPARE(entries(widget), container.entries);
    }

    // Edit menu and view bar: everything disabled; the tool bar and the View menu: everything enabled.
    for (const char* name : {"menu_edit", "view_edit"}) {
        for (QAction* entry : window->findChild<QWidget*>(QString::fromLatin1(name))->actions())
            QVERIFY2(entry->isSeparator() || !entry->isEnabled(), qPrintable(entry->objectName()));
    }
    for (const char* name : {"toolBar", "menu_view", "menu_file"}) {
        for (QAction* entry : window->findChild<QWidget*>(QString::fromLatin1(name))->actions())
            QVERIFY2(entry->isSeparator() || entry->isEnabled(), qPrintable(entry->objectName()));
    }
    for (QAction* entry : window->findChild<QMenu*>(QStringLiteral("menu_file"))->actions())
        QVERIFY(entry->icon().isNull());

    // The page list's context menu.
    QList<QAction*> popup = inside().pageMenu()->actions();
    QCOMPARE(popup.size(), 4);
    QVERIFY(popup[0]->isSeparator());
    QCOMPARE(popup[1], inside().deleteEntry());
    QCOMPARE(popup[2], inside().emptyEntry());
    QCOMPARE(popup[3], inside().exportEntry());
    QCOMPARE(inside().deleteEntry()->text(), QStringLiteral("Delete"));
    QCOMPARE(inside().deleteEntry()->toolTip(), QStringLiteral("Delete selected image"));
    QCOMPARE(inside().emptyEntry()->text(), QStringLiteral("Empty"));
    QCOMPARE(inside().emptyEntry()->toolTip(), QStringLiteral("Delete all images from the list"));
    QCOMPARE(inside().exportEntry()->text(), QStringLiteral("Export"));
    QCOMPARE(inside().exportEntry()->toolTip(), QStringLiteral("Export selected image"));

    // The test action is in no menu and no tool bar.
    QVERIFY(inside().testAction());
    QVERIFY(inside().testAction()->associatedObjects().isEmpty());
}

void TestMainWindow::windowAtStart() {
    QCOMPARE(window->windowTitle(), QStringLiteral("VKD Scan Software"));
    QCOMPARE(window->minimumSize(), QSize(740, 670));
    QCOMPARE(m_file_path, FixedPaths::homeFolder() + QStringLiteral("/scan-image/"));
    QVERIFY(!window->windowIcon().isNull());
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("dockWidget"));
    QVERIFY(dock);
    QCOMPARE(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QCOMPARE(dock->allowedAreas(), Qt::LeftDockWidgetArea);
    QCOMPARE(dock->features(), QDockWidget::NoDockWidgetFeatures);
    QCOMPARE(dock->windowTitle(), QStringLiteral("预览"));
    auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
    QVERIFY(list);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(list->acceptDrops());
    QCOMPARE(list->viewMode(), QListView::IconMode);
    QCOMPARE(list->iconSize(), QSize(100, 70));
    QVERIFY(inside().exportThread()->isRunning());
}

void TestMainWindow::translationTurnsTheMenusEnglish() {
    // The window built while the translation is installed.
    MainWindowFixture::dispose(window);
    QTranslator translator;
    const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/translations/en.qm");
    QVERIFY2(translator.load(qm), qPrintable(qm));
    // Installed before the window is built, so that the texts the constructor looks up come out
    // translated.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    window = MainWindowFixture::makeWindow();

    QStringList titles;
    for (QAction* entry : window->menuBar()->actions())
        titles << entry->text();
    // The very same actions have Chinese texts in actionStatesAtStart, so English here can only
    // come from the loaded translation.
    QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Help"}));
    QCOMPARE(action(window.get(), QStringLiteral("scan_action"))->text(), QStringLiteral("Scan"));
    QCOMPARE(action(window.get(), QStringLiteral("setting"))->text(), QStringLiteral("Preference"));
    QCOMPARE(action(window.get(), QStringLiteral("zoomout"))->text(), QStringLiteral("Zoom in"));
    QCOMPARE(window->findChild<QDockWidget*>(QStringLiteral("dockWidget"))->windowTitle(),
             QStringLiteral("Preview"));
    // The File menu's entries are not translated, whatever the translator holds.
    QCOMPARE(entries(window->findChild<QMenu*>(QStringLiteral("menu_file"))),
             (QStringList{"Scan", "Preference", "Exit"}));
    // The translator belongs to the application as a whole; left installed, it would turn the
    // texts of later windows English too.
    QCoreApplication::removeTranslator(&translator);
}

void TestMainWindow::failedDeleteAtCloseKeepsThePages() {
    // Two real pages in the real page table, shown in the list.
    PageTable table;
    const QStringList files = addRealPages(window.get(), 2, QStringLiteral("kept"));
    QCOMPARE(files.size(), 2);
    const QString log = FixedPaths::userLogFile();
    QFile::remove(log);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Another connection holds the table's write lock for longer than the busy timeout.
    SqliteDatabase locker(table.file());
    QVERIFY(locker.exec("BEGIN IMMEDIATE;"));
    MessageBoxAnswerer answerer;
    answerer.clickButton(QStringLiteral("Delete"));
    answerer.clickStandard(QMessageBox::Ok);
    window->close();
    locker.close();

    // The user is told, nothing is lost, and no "Cache cleared" line claims otherwise.
    QCOMPARE(answerer.seen().size(), 2);
    const MessageBoxAnswerer::Seen& warning = answerer.seen().at(1);
    QCOMPARE(warning.title, QStringLiteral("Prompt of close"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY2(warning.text.startsWith(QStringLiteral("The pages could not be deleted: ")),
             qPrintable(warning.text));
    QVERIFY2(warning.text.endsWith(QStringLiteral("\nThe pages are kept.")), qPrintable(warning.text));
    for (const QString& file : std::as_const(files))
        QVERIFY2(QFile::exists(file), qPrintable(file));
    QList<PageRow> rows;
    QVERIFY(table.readRows(rows));
    QCOMPARE(rows.size(), 2);
    QFile written(log);
    QVERIFY(!written.exists() || written.size() == 0);
    // The program still ends as asked.
    QVERIFY(!window->isVisible());
    QVERIFY(window->hasShutDown());
}

void TestMainWindow::openTricklingScanner() {
    TestEnvironment& environment = MainWindowFixture::environment();
    // A page that trickles in at a thousand bytes a second: the scan thread sits in sane_read.
    environment.writeBackendConfig(TestEnvironment::defaultBackendConfig() +
                                   QStringLiteral("read_rate 1000\n"));
    const QByteArray name("dv_mfp:usb 001:001");
    QCOMPARE(sane_open(name.constData(), &device), SANE_STATUS_GOOD);
    current_name = QString::fromLatin1(name);
    current_model = QStringLiteral("MFP-K410");
    window->getsetparam()->opendevice(name, current_model);
    window->curdeviceinfo(name, current_model);
    environment.clearCallLog();
}

void TestMainWindow::closeLeavesSaneAloneWhileAWorkerIsStuck() {
    TestEnvironment& environment = MainWindowFixture::environment();
    openTricklingScanner();
    if (QTest::currentTestFailed())
        return;

    // The scan-progress dialog runs modally during the batch; the close happens from inside it.
    QStringList callsOfTheClose;
    bool stuckAtClose = false;
    bool deviceKept = false;
    bool closed = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!inside().scanProgress()->isVisible() ||
            !environment.callLog().contains(QStringLiteral("start -> GOOD")))
            return;
        closer.stop();
        environment.clearCallLog();
        window->close();
        closed = !window->isVisible() && window->hasShutDown();
        callsOfTheClose = environment.callLog();
        stuckAtClose = inside().scanThread()->isRunning();
        deviceKept = device != nullptr;
        // Now let the read give up, as a cancel at the device would.
        sane_cancel(device);
    });
    closer.start(20);
    MessageBoxAnswerer answerer;
    answerer.clickButton(QStringLiteral("Yes"));
    answerer.pressEscape(); // the "cancelled" status box of the batch that ends
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_scan_action_triggered"));
    QTRY_VERIFY_WITH_TIMEOUT(closed, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(inside().scanThread()->isFinished(), 60000);
    // The batch's end reaches the window as queued signals, which may still wait when the thread is done:
    // its status box comes once they are delivered.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 10000);

    // The close waited its bound, found the scan thread still inside SANE and left SANE alone: neither
    // sane_close nor sane_exit ran under the thread.
    QVERIFY(stuckAtClose);
    QVERIFY2(!callsOfTheClose.contains(QStringLiteral("close")) &&
                 !callsOfTheClose.contains(QStringLiteral("exit")),
             qPrintable(callsOfTheClose.join(QStringLiteral(" | "))));
    QVERIFY(deviceKept);
    QVERIFY(inside().saveThread()->isFinished());
    QVERIFY(inside().exportThread()->isFinished());
    environment.writeBackendConfig(TestEnvironment::defaultBackendConfig());
}

void TestMainWindow::deletingTheWindowLeavesAStuckWorkerRunning() {
    TestEnvironment& environment = MainWindowFixture::environment();
    // As at the end of the program after a close that found the scan thread inside sane_read.
    openTricklingScanner();
    if (QTest::currentTestFailed())
        return;

    CScanThread* scanner = inside().scanThread();
    // Set from the thread itself as it ends; shared, since the thread may outlive this test's frame.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    connect(
        scanner, &QThread::finished, scanner, [ended] { *ended = true; }, Qt::DirectConnection);
    bool reading = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (!inside().scanProgress()->isVisible() ||
            !environment.callLog().contains(QStringLiteral("start -> GOOD")))
            return;
        watcher.stop();
        // Ends the progress dialog's modal loop, so the window can go once the batch's slot has returned.
        inside().scanProgress()->hide();
        reading = true;
    });
    watcher.start(20);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_scan_action_triggered"));
    QTRY_VERIFY_WITH_TIMEOUT(reading, 60000);

    // The window goes after its bounded wait and leaves the thread that is still reading alone.
    window.reset();
    const bool endedWithTheWindow = *ended;
    sane_cancel(device);
    QTRY_VERIFY_WITH_TIMEOUT(*ended, 60000);
    QVERIFY(!endedWithTheWindow);
    environment.writeBackendConfig(TestEnvironment::defaultBackendConfig());
}

void TestMainWindow::closeMatrix_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("answer"); // a button text, or "Escape"
    // True when the close is asked for through the File menu's Exit action, false when the window
    // itself is closed.
    QTest::addColumn<bool>("viaExit");
    QTest::addColumn<bool>("closes");
    // Whether the page list is emptied, which also decides if a line is written to the user log.
    QTest::addColumn<bool>("cleared");

    QTest::addColumn<bool>("deviceOpen");

    // Reading a row: "pages, Delete" has two pages and an open device, and the window closes and
    // clears the list. SANE then sees "close" and "exit", and the log gets one line. "pages,
    // Cancel" changes nothing at all: the list, the workers and the open device stay.
    QTest::newRow("empty list, Yes") << 0 << "Yes" << false << true << false << true;
    QTest::newRow("empty list, No") << 0 << "No" << false << false << false << true;
    QTest::newRow("empty list, Exit, Yes") << 0 << "Yes" << true << true << false << false;
    QTest::newRow("pages, Delete") << 2 << "Delete" << false << true << true << true;
    QTest::newRow("pages, Keep") << 2 << "Keep" << false << true << false << true;
    QTest::newRow("pages, Keep, no device open") << 2 << "Keep" << false << true << false << false;
    QTest::newRow("pages, Cancel") << 2 << "Cancel" << false << false << false << true;
    QTest::newRow("pages, Escape") << 2 << "Escape" << false << false << false << true;
    QTest::newRow("pages, Exit, Keep") << 2 << "Keep" << true << true << false << true;
}

void TestMainWindow::closeMatrix() {
    QFETCH(int, pages);
    QFETCH(QString, answer);
    QFETCH(bool, viaExit);
    QFETCH(bool, closes);
    QFETCH(bool, cleared);
    QFETCH(bool, deviceOpen);

    TestEnvironment& environment = MainWindowFixture::environment();
    // As at start-up, the search has loaded the backend (libsane loads it on first use).
    const SANE_Device** listed = nullptr;
    QCOMPARE(sane_get_devices(&listed, SANE_TRUE), SANE_STATUS_GOOD);
    if (deviceOpen)
        QCOMPARE(sane_open("dv_mfp:usb 001:001", &device), SANE_STATUS_GOOD);
    environment.clearCallLog();
    const QString log = FixedPaths::userLogFile();
    QFile::remove(log);
    const QStringList files = addRealPages(window.get(), pages, QStringLiteral("page"));
    QCOMPARE(files.size(), pages);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    MessageBoxAnswerer answerer;
    if (answer == QLatin1String("Escape"))
        answerer.pressEscape();
    else
        answerer.clickButton(answer);
    if (viaExit)
        inside().exitEntry()->trigger();
    else
        window->close();
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.seen().size(), 1);

    const MessageBoxAnswerer::Seen& box = answerer.seen().first();
    QCOMPARE(box.title, QStringLiteral("Prompt of close"));
    QVERIFY(box.hasParent);
    if (pages == 0) {
        QCOMPARE(box.text, QStringLiteral("Have you confirmed the shutdown?"));
        QCOMPARE(box.buttons, (QStringList{"Yes", "No"}));
        QCOMPARE(box.defaultButton, QStringLiteral("Yes"));
    } else {
        QCOMPARE(box.text, QStringLiteral("Do you want to delete the image and exit?"));
        QCOMPARE(box.buttons, (QStringList{"Delete", "Keep", "Cancel"}));
        QCOMPARE(box.defaultButton, QStringLiteral("Keep"));
        QCOMPARE(box.escapeButton, QStringLiteral("Cancel"));
    }

    QCOMPARE(window->isVisible(), !closes);
    auto* list = window->findChild<QMyListWidget*>(QStringLiteral("listWidget"));
    QCOMPARE(list->count(), cleared ? 0 : pages);
    // Closing stops every worker and waits for it; staying open leaves them all running.
    for (QThread* thread :
         {static_cast<QThread*>(inside().scanThread()), static_cast<QThread*>(inside().saveThread()),
          static_cast<QThread*>(inside().exportThread())})
        QCOMPARE(thread->isFinished(), closes);
    // The device is closed (when one is open) and SANE ended, only when the window really closes.
    QStringList expectedCalls;
    if (closes && deviceOpen)
        expectedCalls << QStringLiteral("close");
    if (closes)
        expectedCalls << QStringLiteral("exit");
    QCOMPARE(environment.callLog(), expectedCalls);
    QCOMPARE(device == nullptr, closes || !deviceOpen);

    // Delete removes every page file and the page table; any other answer leaves them all.
    for (const QString& page : files)
        QVERIFY2(QFile::exists(page) != cleared, qPrintable(page));
    if (pages > 0) {
        QCOMPARE(QFile::exists(PageTable().file()), !cleared);
        QList<PageRow> rows;
        QVERIFY(PageTable().readRows(rows));
        QCOMPARE(rows.size(), cleared ? 0 : pages);
    }
    QFile file(log);
    if (!cleared) {
        QVERIFY(!file.exists() || file.size() == 0);
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written.count('\n'), 1);
    // Byte for byte: the time (taken from the line itself) and then the fixed part.
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(written.left(19)), "yyyy-MM-dd HH:mm:ss");
    QVERIFY(when.isValid());
    QCOMPARE(written, UserLog::formatLine(when, QStringLiteral("tester"), QStringLiteral("Cache cleared")));
    QCOMPARE(written.mid(19), QByteArray("        用户名:tester    Cache cleared\n"));
}

void TestMainWindow::helpOpensTheManualWithoutAShell_data() {
    QTest::addColumn<bool>("manualPresent");
    QTest::newRow("manual missing") << false;
    QTest::newRow("manual present") << true;
}

void TestMainWindow::helpOpensTheManualWithoutAShell() {
    QFETCH(bool, manualPresent);
#if defined(__SANITIZE_THREAD__)
    // The thread checker cannot follow a fork of a process whose workers run; the other builds cover it.
    if (manualPresent)
        QSKIP("starting a program is not supported under the thread checker");
#endif

    // An installation root whose path would break a shell command line.
    TestEnvironment& environment = MainWindowFixture::environment();
    // Spaces would split the path into several arguments, and a shell would run the $(touch
    // INJECTED) part, which leaves a file behind as proof.
    const QString oddRoot = environment.home() + QStringLiteral("/odd root $(touch INJECTED) 'q' ;");
    const QByteArray savedRoot = qgetenv(FixedPaths::RootVariable);
    // Set before the folder and the manual's path are asked for below, since both are to lie under
    // the odd root.
    qputenv(FixedPaths::RootVariable, oddRoot.toUtf8());
    QDir().mkpath(FixedPaths::mainFolder());
    const QString manual = FixedPaths::helpManual();
    QFile::remove(manual);
    // Only a first line, not a real document: the viewer that gets it records the path and never
    // opens the file.
    if (manualPresent) {
        QFile file(manual);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }

    // A stand-in viewer on PATH that records its arguments, one per line.
    const QString bin = environment.home() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString record = environment.home() + QStringLiteral("/xdg-open.args");
    QFile::remove(record);
    {
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes the number of arguments and then each argument on a line of its own. The record's
        // path reaches the script through the environment, so it does not count as an argument.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$VKD_TEST_RECORD\"\n");
        // Closed before it is started, because Linux refuses to execute a file that is still open
        // for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray savedPath = qgetenv("PATH");
    // The folder goes in front of the old PATH, so that this xdg-open is found before any that is
    // installed.
    qputenv("PATH", bin.toUtf8() + ":" + savedPath);
    qputenv("VKD_TEST_RECORD", record.toUtf8());

    MessageBoxAnswerer answerer;
    if (!manualPresent)
        answerer.clickStandard(QMessageBox::Ok);
    action(window.get(), QStringLiteral("help"))->trigger();

    // Both variables are restored before the checks below, because a failing check returns from
    // the function at once and the remaining tests run in the same process.
    qputenv("PATH", savedPath);
    qputenv(FixedPaths::RootVariable, savedRoot);

    if (!manualPresent) {
        QCOMPARE(answerer.seen().size(), 1);
        const MessageBoxAnswerer::Seen& box = answerer.seen().first();
        QCOMPARE(box.title, QStringLiteral("Prompt"));
        QCOMPARE(box.text, QStringLiteral("Loading help files failed！！！"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        // Unlike the question at closing, this box has no parent window.
        QVERIFY(!box.hasParent);
        QVERIFY(!QFile::exists(record));
        return;
    }
    QVERIFY(answerer.seen().isEmpty());
    // Help waited for the viewer, so its record is complete now.
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A "1" and then the whole path means that it arrived as a single argument, unchanged. Split
    // at its spaces, it would give a higher number and more lines.
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("1\n") + manual + QStringLiteral("\n"));
    // A shell would create the file in its working directory, so both the home folder and the
    // current directory are searched.
    QVERIFY(!QFile::exists(environment.home() + QStringLiteral("/INJECTED")));
    QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/INJECTED")));
}

void TestMainWindow::aboutIsHiddenAndShownAgain() {
    QAction* entry = action(window.get(), QStringLiteral("about"));
    entry->trigger();
    about* box = inside().aboutDialog();
    QVERIFY(box->isVisible());
    QCOMPARE(box->parentWidget(), window.get());
    QCOMPARE(box->windowTitle(), QStringLiteral("关于"));
    QCOMPARE(box->minimumSize(), QSize(362, 235));
    QCOMPARE(box->maximumSize(), QSize(362, 235));
    auto* name = box->findChild<QLabel*>(QStringLiteral("label_6"));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("VKDScan"));
    QVERIFY(name->font().bold());
    QCOMPARE(name->font().pointSize(), 14);

    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    entry->trigger();
    QVERIFY(box->isVisible());
    QCOMPARE(inside().aboutDialog(), box);
}

// Creates the QApplication before any test slot runs, as widgets need one. The .moc file has to be
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
