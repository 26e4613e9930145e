#include "scanning/ScanProgress.h"

#include "common/Globals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

// Runs a step from whichever modal loop is running when its turn comes; steps run in the order posted.
void post(std::function<void()> step) {
    // The queued connection defers the step even though the caller is on the same thread. Steps
    // often capture a test's locals by reference, so the blocking call that follows must run them
    // before the test returns.
    QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection);
}

// A copy of what a message box showed, taken while it is still up, because the box may be
// destroyed as soon as it is answered.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasParent = false;
    QStringList buttons;
};

} // namespace

class TestScanProgress : public QObject {
    Q_OBJECT

    QList<SeenBox> m_seen;
    QTimer m_watchdog;
    // Remembers that the loops were broken by force, so that cleanup can fail a test whose own
    // checks happened to pass.
    bool m_watchdogFired = false;

    QTimer m_answerer;
    // Gate for the polling timer, which never stops between tests. While it is false a box stays
    // up, and queued steps can be observed running underneath it.
    bool m_answering = false;

    // From this step on, every message box that comes up is recorded and answered with OK. Steps posted
    // before it therefore run while the first box is still up.
    void postRelease() {
        // The flag is set by a queued step and not at once; otherwise the timer could answer a box
        // before the steps posted earlier had run under it.
        post([this] { m_answering = true; });
    }
    // Called every 10 ms from whichever loop is running. It handles at most one box per tick, so
    // boxes shown one after another are recorded in the order they are answered.
    void answerVisibleBox() {
        if (!m_answering)
            return;
        // The active modal widget may be the progress dialog itself. The cast then gives null and
        // the tick does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox seen{box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr, {}};
        // Button texts may carry a '&' that marks the keyboard shortcut; without it the comparison
        // with "OK" does not depend on the platform.
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text().remove('&');
        m_seen.append(seen);
        // Clicking comes last, since it ends the box's loop and the pointer must not be used
        // afterwards.
        box->button(QMessageBox::Ok)->click();
    }

    // Looks widgets up by object name, so renaming one in the dialog breaks these tests. The
    // result is null if there is no such child.
    static QLabel* label(ScanProgress& p, const char* name) { return p.findChild<QLabel*>(name); }
    static QProgressBar* bar(ScanProgress& p) { return p.findChild<QProgressBar*>("progressBar"); }

private Q_SLOTS:
    void initTestCase() {
        m_answerer.setInterval(10);
        connect(&m_answerer, &QTimer::timeout, this, &TestScanProgress::answerVisibleBox);
        m_answerer.start();
    }
    // Qt Test runs this before every test function and again for each data row, so no recorded box
    // carries over from one row to the next.
    void init() {
        m_seen.clear();
        m_answering = false;
        m_watchdogFired = false;
        // A test that leaves a modal loop running would hang: hide everything after a while instead.
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(20000);
        // Connected anew for each test and removed again in cleanup; without that removal the
        // handlers would pile up on the one timer.
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            m_watchdogFired = true;
            // Hiding a dialog ends its exec loop, so the blocked call returns and the test can go
            // on to fail normally.
            for (QWidget* w : QApplication::topLevelWidgets())
                w->hide();
        });
        m_watchdog.start();
    }
    void cleanup() {
        m_watchdog.stop();
        // Removes the lambda connection made in init, which counts as belonging to this object
        // because it was given as the context.
        m_watchdog.disconnect(this);
        QVERIFY(!m_watchdogFired);
    }

    // Pins the freshly built dialog with no translator installed, so the Chinese source texts are
    // expected.
    void form() {
        ScanProgress progress;
        QCOMPARE(progress.windowTitle(), QString::fromUtf8("提示"));
        QCOMPARE(progress.size(), QSize(367, 241));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(progress.minimumSize(), progress.maximumSize());
        QCOMPARE(progress.windowModality(), Qt::ApplicationModal);
        QCOMPARE(progress.styleSheet(), QString("background-color: rgb(245, 245, 245);"));
        const struct {
            const char* name;
            const char* text;
        } texts[] = {{"page_2", "当前页"},        {"label_3", "0"},
                     {"page", "扫描页数"},        {"label_2", "0"},
                     {"scanning", "正在扫描 ……"}, {"scanend", "扫描完成"}};
        for (const auto& t : texts) {
            // Checked before the next line dereferences the label; a missing widget is then
            // reported by name instead of crashing the run.
            QVERIFY2(label(progress, t.name), t.name);
            QCOMPARE(label(progress, t.name)->text(), QString::fromUtf8(t.text));
        }
        QCOMPARE(label(progress, "scanning")->font().pointSize(), 18);
        QCOMPARE(label(progress, "label_3")->alignment(), Qt::AlignCenter);
        QCOMPARE(progress.findChild<QPushButton*>("pushButton")->text(), QString::fromUtf8("确定"));
        QCOMPARE(progress.findChild<QPushButton*>("pushButton_2")->text(), QString::fromUtf8("取消"));
        QCOMPARE(progress.findChild<QPushButton*>("pushButton")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(bar(progress)->maximum(), 100);
        QCOMPARE(bar(progress)->value(), 100);
    }

    void englishTranslation() {
        // The directory comes from the environment. If the variable is unset the path starts at
        // "/translations", and a failed load prints the path that was tried.
        const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + "/translations/en.qm";
        QTranslator translator;
        QVERIFY2(translator.load(qm), qPrintable(qm));
        // Installed before the dialog is built, so that texts translated during construction are
        // already English. The inner block destroys the dialog before the translator is removed.
        QCoreApplication::installTranslator(&translator);
        {
            ScanProgress progress;
            QCOMPARE(progress.windowTitle(), QString("Prompt"));
            QCOMPARE(progress.findChild<QPushButton*>("pushButton_2")->text(), QString("Cancel"));
            QCOMPARE(progress.findChild<QPushButton*>("pushButton")->text(), QString("OK"));
            QCOMPARE(label(progress, "page_2")->text(), QString("Current page"));
            QCOMPARE(label(progress, "page")->text(), QString("Pages scanned"));
            QCOMPARE(label(progress, "scanning")->text(), QString::fromUtf8("Scanning ……"));
            QCOMPARE(label(progress, "scanend")->text(), QString("Scan complete"));
            // The device texts stay as they are.
            postRelease();
            progress.solt_sane_status_inval();
            // value(0) gives an empty record if no box was seen, so the comparison fails instead
            // of reading past the end of the list.
            QCOMPARE(m_seen.value(0).text, QString::fromUtf8("数据是无效的"));
        }
        QCoreApplication::removeTranslator(&translator);
    }

    // A code of -1 marks a slot without a parameter; other codes are passed to the slot and must
    // appear in its text, as 42 does. The texts are compared character for character, so a wording
    // change in the dialog needs the same change here.
    void statusMessages_data() {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const struct {
            const char* slot;
            int code;
            const char* text;
        } rows[] = {
            {"solt_sane_status_unsupported", -1, "Operation not supported"},
            {"solt_sane_status_cancelled", -1, "Operation cancelde"},
            {"solt_sane_status_device_busy", -1, "Device is busy, try again later"},
            {"solt_sane_status_inval", -1, "数据是无效的"},
            {"solt_sane_status_eof", -1, "no available data"},
            {"solt_sane_status_jammed", -1, "Automatic paper feeder paper jammed"},
            {"solt_sane_status_no_docs", -1, "Automatic paper feeder paperless"},
            {"solt_sane_status_cover_open", -1, "Cover is Open"},
            {"solt_sane_status_io_error", -1, "Data communication abnormality, please rescan"},
            {"solt_sane_status_no_mem", -1, "Memory Error"},
            {"solt_sane_status_access_denied", -1, "Accessing resources has never existed"},
            {"solt_sane_status_length_detection", -1, "Paper size error"},
            {"solt_sane_status_unknowen_error", 42, "未知的错误,错误码:42"},
            {"solt_sane_status_unknowen_error", 12, "未知的错误,错误码:12"},
        };
        for (const auto& r : rows)
            QTest::addRow("%s %d", r.slot, r.code) << r.slot << r.code << QString::fromUtf8(r.text);
    }
    void statusMessages() {
        QFETCH(QString, slot);
        QFETCH(int, code);
        QFETCH(QString, text);
        ScanProgress progress;
        // Shown first so that the later isHidden check proves the slot took the dialog away; a
        // dialog that was never shown counts as hidden anyway.
        progress.show();
        postRelease();
        const QByteArray name = slot.toLatin1();
        // The slot is found by its name at run time. A direct call blocks until the box is
        // answered, and the result is false if no slot with that name and parameter exists.
        const bool called = code < 0
                                ? QMetaObject::invokeMethod(&progress, name.constData(), Qt::DirectConnection)
                                : QMetaObject::invokeMethod(&progress, name.constData(), Qt::DirectConnection,
                                                            Q_ARG(int, code));
        QVERIFY(called);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].title, QString("Prompt"));
        QCOMPARE(m_seen[0].text, text);
        QCOMPARE(m_seen[0].icon, QMessageBox::Information);
        QCOMPARE(m_seen[0].buttons, QStringList{"OK"});
        QVERIFY(!m_seen[0].hasParent);
        QVERIFY(progress.isHidden());
        // The static lookup is checked as well: code 100 gives the same text as the
        // length-detection slot.
        QCOMPARE(ScanProgress::statusMessage(100), QString("Paper size error"));
    }

    // Two pages: the page label reads 1 then 2, the count 1 then 2; the dialog goes when the loop ends.
    void batchOfTwoPages() {
        ScanProgress progress;
        QStringList seen;
        auto* timer = progress.findChild<QTimer*>();
        QVERIFY(timer);
        // Queues a snapshot of the form page/count/bar/running, where the last part is 1 if the
        // dialog is visible and its timer is active at 400 ms. For example "1/0/0/1" is the state
        // right after the start, before a page was reported.
        const auto record = [&] {
            post([&] {
                seen << QString("%1/%2/%3/%4")
                            .arg(label(progress, "label_3")->text(), label(progress, "label_2")->text())
                            .arg(bar(progress)->value())
                            .arg(progress.isVisible() && timer->isActive() && timer->interval() == 400);
            });
        };
        record();
        post([&] { progress.set_scanProgress(1, 1); });
        post([&] { progress.solt_scanNum(1); });
        record();
        // A page of -1 leaves the page label alone and moves just the bar, so the next snapshot is
        // "1/1/100/1".
        post([&] { progress.set_scanProgress(-1, 100); });
        record();
        post([&] { progress.set_scanProgress(2, 1); });
        record();
        post([&] { progress.solt_scanNum(2); });
        record();
        post([&] { progress.test_view_progress(false); });
        // A leftover count from an earlier batch; the first snapshot reads 0, which shows that
        // starting a batch resets it.
        label(progress, "label_2")->setText("7");
        progress.test_view_progress(true);
        QCOMPARE(seen, (QStringList{"1/0/0/1", "1/1/1/1", "1/1/100/1", "2/1/1/1", "2/2/1/1"}));
        QVERIFY(progress.isHidden());
        QVERIFY(!timer->isActive());
        // The last value set was 1, so the 100 here comes from ending the batch.
        QCOMPARE(bar(progress)->value(), 100);
    }

    void timerRule_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("next");
        // The rows sit on both sides of each limit: 39 gains 4 and becomes 43, 40 gains 8 and
        // becomes 48, 89 still gains 8 and becomes 97, while 90 stays. A bar at 0 does not move
        // either.
        const int rows[][2] = {{0, 0},   {1, 5},   {36, 40}, {39, 43},  {40, 48},
                               {89, 97}, {90, 90}, {97, 97}, {100, 100}};
        for (const auto& r : rows)
            QTest::addRow("%d", r[0]) << r[0] << r[1];
    }
    void timerRule() {
        QFETCH(int, value);
        QFETCH(int, next);
        ScanProgress progress;
        progress.set_scanProgress(-1, value);
        // The tick is called directly, so the rule is tested without waiting for the timer.
        progress.timerDone();
        QCOMPARE(bar(progress)->value(), next);
    }

    void barRestsAt97After17Ticks() {
        ScanProgress progress;
        progress.set_scanProgress(3, 1);
        QList<int> values;
        for (int i = 0; i < 18; ++i) {
            progress.timerDone();
            values << bar(progress)->value();
        }
        // From 1, ten ticks of 4 reach 41 and seven ticks of 8 reach 97. The eighteenth tick
        // changes nothing, so the bar never claims completion by itself.
        QCOMPARE(values, (QList<int>{5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 49, 57, 65, 73, 81, 89, 97, 97}));
        QCOMPARE(label(progress, "label_3")->text(), QString("3"));
    }

    // A jam at the second page: the progress dialog goes, the jam is shown once, and the end of the page
    // loop arriving while the box is up shows nothing else.
    void jamAtSecondPage() {
        ScanProgress progress;
        bool hiddenUnderBox = false;
        post([&] { progress.set_scanProgress(1, 1); });
        post([&] { progress.set_scanProgress(2, 1); });
        // This step blocks inside the box's own loop, nested in the batch loop. The steps after it
        // run from there, which is how the end of the batch arrives while the box is up.
        post([&] { progress.solt_sane_status_jammed(); });
        post([&] { hiddenUnderBox = progress.isHidden(); });
        post([&] { progress.test_view_progress(false); });
        postRelease();
        progress.test_view_progress(true);
        QVERIFY(hiddenUnderBox);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].text, QString("Automatic paper feeder paper jammed"));
        QVERIFY(progress.isHidden());
    }

    // A batch that ended with a device status can be followed by the next one (the delayed scan starts it
    // from within the status box's loop): the old box goes when the next batch starts.
    void nextBatchTakesAwayTheStatusBox() {
        ScanProgress progress;
        const auto statusBox = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible())
                    return box;
            }
            return static_cast<QMessageBox*>(nullptr);
        };
        bool boxUp = false;
        bool boxGoneDuringBatch = false;
        post([&] { boxUp = statusBox() != nullptr; });
        post([&] { progress.test_view_progress(true); });
        post([&] { boxGoneDuringBatch = statusBox() == nullptr && progress.isVisible(); });
        post([&] {
            progress.test_view_progress(false);
            // Should the box still be up, answer it, so that the test ends either way.
            if (QMessageBox* box = statusBox())
                box->button(QMessageBox::Ok)->click();
        });
        progress.solt_sane_status_jammed();
        QVERIFY(boxUp);
        QVERIFY(boxGoneDuringBatch);
        QVERIFY(progress.isHidden());
    }

    // A status that arrives while another status box is up is dropped, not queued: both posted
    // steps run under the first box and leave no record.
    void twoStatusesShowOneBox() {
        ScanProgress progress;
        post([&] { progress.solt_sane_status_cover_open(); });
        post([&] { progress.solt_sane_status_unknowen_error(42); });
        postRelease();
        progress.solt_sane_status_io_error();
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].text, QString("Data communication abnormality, please rescan"));
        // The box is free again for the next status.
        progress.solt_sane_status_no_docs();
        QCOMPARE(m_seen.size(), 2);
        QCOMPARE(m_seen[1].text, QString("Automatic paper feeder paperless"));
    }

    // Neither the window's close button nor Escape ends the dialog during a batch; both do afterwards.
    void closeRefusedDuringBatch() {
        ScanProgress progress;
        QList<bool> visible;
        bool buttonsHidden = false;
        post([&] {
            // isHidden tells whether the child itself was hidden, whatever the state of its parent
            // window.
            buttonsHidden = progress.findChild<QPushButton*>("pushButton")->isHidden() &&
                            progress.findChild<QPushButton*>("pushButton_2")->isHidden() &&
                            progress.findChild<QLabel*>("scanend")->isHidden() &&
                            !progress.findChild<QLabel*>("scanning")->isHidden();
        });
        // close() returns false when the dialog refuses, so the negation records true. The three
        // later attempts and checks add to the same list, which must hold four times true.
        post([&] { visible << !progress.close() << progress.isVisible(); });
        post([&] { QTest::keyClick(&progress, Qt::Key_Escape); });
        post([&] { visible << progress.isVisible(); });
        post([&] { progress.reject(); });
        post([&] { visible << progress.isVisible(); });
        post([&] { progress.test_view_progress(false); });
        progress.test_view_progress(true);
        QVERIFY(buttonsHidden);
        QCOMPARE(visible, (QList<bool>{true, true, true, true}));
        QVERIFY(progress.isHidden());

        // Shown without a batch this time, so closing and Escape must work again.
        progress.show();
        QVERIFY(progress.close());
        progress.show();
        QTest::keyClick(&progress, Qt::Key_Escape);
        QVERIFY(progress.isHidden());
    }

    void buttons() {
        ScanProgress progress;
        // cancel_scan is a global shared with the other tests, so it is cleared before the check
        // and again at the end.
        cancel_scan = false;
        progress.show();
        // Cancel merely raises the flag and leaves the dialog up; the OK button is what hides it.
        progress.findChild<QPushButton*>("pushButton_2")->click();
        QVERIFY(cancel_scan);
        QVERIFY(progress.isVisible());
        progress.findChild<QPushButton*>("pushButton")->click();
        QVERIFY(progress.isHidden());
        cancel_scan = false;
    }

    void invalidPath() {
        ScanProgress progress;
        postRelease();
        progress.solt_invalid_path();
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].title, QString("Prompt"));
        // The expected text contains a full-width comma and ends in a blank, and both count in the
        // comparison.
        QCOMPARE(
            m_seen[0].text,
            QString::fromUtf8("Invalid path or no write permission，please select a new path for saving "));
        QCOMPARE(m_seen[0].icon, QMessageBox::Information);
        QCOMPARE(m_seen[0].buttons, QStringList{"OK"});
        QVERIFY(!m_seen[0].hasParent);
        QVERIFY(progress.isHidden());
    }

    // A failed page is reported in a box of its own, with the save thread's text as it is (a '%' in a
    // path stays); the dialog goes on underneath until the batch ends.
    void saveFailedDuringBatch() {
        ScanProgress progress;
        bool visibleUnderBox = false;
        const QString first =
            "The page /home/u/scan-image/IMAGE-0001.jpg could not be saved: No space left on "
            "device. Scanning was stopped; scan this sheet again.";
        post([&] { progress.set_scanProgress(1, 1); });
        post([&] { progress.solt_save_failed("/home/u/scan-image/IMAGE-0001.jpg", first); });
        post([&] { visibleUnderBox = progress.isVisible(); });
        post([&] { progress.set_scanProgress(2, 1); });
        // Arrives while the first failure box is still up. Had it opened on top, it would have
        // been answered first and the records would be swapped. The "%1" and "%2" would be altered
        // if the text were used as a format pattern.
        post([&] { progress.solt_save_failed("/home/u/%1 50%.jpg", "The page /home/u/%1 50%.jpg: %2"); });
        postRelease();
        post([&] { progress.test_view_progress(false); });
        progress.test_view_progress(true);
        QVERIFY(visibleUnderBox);
        QCOMPARE(m_seen.size(), 2);
        QCOMPARE(m_seen[0].title, QString("Prompt"));
        QCOMPARE(m_seen[0].icon, QMessageBox::Critical);
        QCOMPARE(m_seen[0].buttons, QStringList{"OK"});
        QCOMPARE(m_seen[0].text, first);
        QCOMPARE(m_seen[1].text, QString("The page /home/u/%1 50%.jpg: %2"));
        // The page change was made underneath the box, so the dialog kept taking progress while
        // the failure was on screen.
        QCOMPARE(label(progress, "label_3")->text(), QString("2"));
    }

    // A save failure is not lost behind a status box, nor a status behind a failure box; failures are
    // shown one after another in the order they came.
    void saveFailedBesideStatusBox() {
        ScanProgress progress;
        post([&] { progress.solt_save_failed("/a.jpg", "first"); });
        post([&] { progress.solt_page_table_unusable("second"); });
        post([&] { progress.solt_sane_status_cover_open(); });
        postRelease();
        // Blocks until the waiting failures have been shown too, as the count of three is checked
        // directly after it.
        progress.solt_sane_status_jammed();
        // The status that came while the first status box was up was dropped.
        QCOMPARE(m_seen.size(), 3);
        QCOMPARE(m_seen[0].text, QString("Automatic paper feeder paper jammed"));
        QCOMPARE(m_seen[1].text, QString("first"));
        QCOMPARE(m_seen[2].text, QString("second"));
        QCOMPARE(m_seen[2].icon, QMessageBox::Critical);
        QVERIFY(!m_seen[2].hasParent);

        // A status that arrives while a failure box is up follows it.
        m_seen.clear();
        // Closes the gate again so that the failure box stays up until the status step has run;
        // otherwise the timer could answer it too early and the two would not overlap.
        m_answering = false;
        post([&] { progress.solt_sane_status_no_mem(); });
        postRelease();
        progress.solt_save_failed("/d.jpg", "fourth");
        QCOMPARE(m_seen.size(), 2);
        QCOMPARE(m_seen[0].icon, QMessageBox::Critical);
        QCOMPARE(m_seen[1].text, QString("Memory Error"));
    }

    // While a saved page waits for a busy page list, the dialog shows the whole notice below the counters
    // and offers Cancel, which asks the batch to end; when the list is free again (or the batch ends) the
    // dialog is as before.
    void busyPageListNotice() {
        ScanProgress progress;
        auto* cancel = progress.findChild<QPushButton*>("pushButton_2");
        // A path far wider than the dialog, with no blank or hyphen to break at.
        const QString folder = "/home/u/" + QString("ScansOfTheAccountsDepartment/").repeated(4) + "2024";
        const QString notice =
            "The page list /home/u/scan-image/scanimage.db is in use by another program. The "
            "page " +
            folder +
            "/IMAGE-0002.jpg is saved and will be added to the list as "
            "soon as the page list is free; no further sheet is fed until then.";
        QLabel* note = nullptr;
        bool shownWhole = false;
        bool cancelOffered = false;
        bool freeAgain = false;
        post([&] {
            progress.solt_page_table_busy(true, notice);
            note = progress.findChild<QLabel*>("busyNote");
            // Measures the wrapped text at the label's present width, with 10000 as a height it
            // will not reach. The label must be at least that large, or part of the notice would
            // be cut off.
            const QRect needed = note ? note->fontMetrics().boundingRect(QRect(0, 0, note->width(), 10000),
                                                                         Qt::TextWordWrap, note->text())
                                      : QRect();
            // Zero-width spaces are removed before comparing, because they may be put into the
            // text as invisible places to break a long path. The label must also lie wholly inside
            // the dialog.
            shownWhole = note && note->isVisible() && note->text().remove(QChar(0x200B)) == notice &&
                         note->wordWrap() && progress.rect().contains(note->geometry()) &&
                         needed.width() <= note->width() && needed.height() <= note->height();
            cancelOffered = cancel->isVisible();
            cancel->click();
        });
        post([&] {
            progress.solt_page_table_busy(false, QString());
            // The dialog may grow for the notice, so its size must return to 367 by 241 when the
            // list is free.
            freeAgain = !note->isVisible() && !cancel->isVisible() && progress.size() == QSize(367, 241);
            // Put up a second time so that the next step ends the batch with the notice still
            // showing.
            progress.solt_page_table_busy(true, notice);
        });
        post([&] { progress.test_view_progress(false); });
        progress.test_view_progress(true);
        QVERIFY(shownWhole);
        QVERIFY(cancelOffered);
        QVERIFY(cancel_scan);
        // Resets the global flag raised by the Cancel click, so later tests do not start with a
        // cancelled scan.
        cancel_scan = false;
        QVERIFY(freeAgain);
        // The end of the batch takes the notice away too.
        QVERIFY(!note->isVisible());
        QCOMPARE(progress.size(), QSize(367, 241));
    }

    // Notes on sheets are shown below the counters while the batch runs, every one of them, in order, and
    // said once more in one box when the batch ends (the dialog is gone by then); the next batch starts
    // without them. A note that comes with no batch running is shown at once.
    void sheetNotices() {
        ScanProgress progress;
        const QString cut = "page 2 was cut short at line 84 of 315; it is saved with the rest of it white.";
        const QString stopped =
            "the scanner stopped responding after page 3; sheets may remain in the feeder. "
            "Check the scanner and scan them again.";
        QString shown;
        bool shownWhole = false;
        bool boxDuringBatch = true;
        post([&] {
            progress.solt_scan_notice(cut);
            progress.solt_scan_notice(stopped);
            auto* note = progress.findChild<QLabel*>("noticeNote");
            shown = note ? note->text().remove(QChar(0x200B)) : QString();
            const QRect needed = note ? note->fontMetrics().boundingRect(QRect(0, 0, note->width(), 10000),
                                                                         Qt::TextWordWrap, note->text())
                                      : QRect();
            shownWhole = note && note->isVisible() && progress.rect().contains(note->geometry()) &&
                         needed.height() <= note->height();
            boxDuringBatch = !m_seen.isEmpty() || QApplication::activeModalWidget() != &progress;
        });
        postRelease();
        post([&] { progress.test_view_progress(false); });
        progress.test_view_progress(true);
        QCOMPARE(shown, cut + "\n" + stopped);
        QVERIFY(shownWhole);
        QVERIFY(!boxDuringBatch);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].title, QString("Prompt"));
        QCOMPARE(m_seen[0].icon, QMessageBox::Information);
        QCOMPARE(m_seen[0].text, "Please note:\n- " + cut + "\n- " + stopped);
        QCOMPARE(progress.size(), QSize(367, 241));

        // The next batch starts with no notes; one that comes between batches is shown at once.
        m_seen.clear();
        bool clean = false;
        post([&] {
            clean = !progress.findChild<QLabel*>("noticeNote")->isVisible();
            progress.test_view_progress(false);
        });
        progress.test_view_progress(true);
        QVERIFY(clean);
        QCOMPARE(m_seen.size(), 0);
        progress.solt_scan_notice(stopped);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].text, "Please note:\n- " + stopped);
    }
};

// Supplies main with a QApplication, which widgets need. The moc include below it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestScanProgress)
#include "test_scanprogress.moc"
