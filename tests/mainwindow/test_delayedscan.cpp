// The delayed-scan chain in a real main window (offscreen) against the emulated scanner: a Cancel, Escape
// or close of the countdown at each moment around the hand-over from the countdown to the next batch stops
// the chain, and no batch starts after it. Every cancel is placed on an event of the chain (the end of a
// batch, a tick of the countdown, its showing), and "no batch" is shown by the events that would have come
// before the end of a later batch started by hand.
#include "DorvaneMainwindowTestAccess.h"
#include "MainWindowFixture.h"

#include "common/Globals.h"
#include "scanning/CScanThread.h"
#include "scanning/scanDelay.h"
#include "settings/SetParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

constexpr int ChainTimeoutMs = 30000;

} // namespace

class TestDelayedScan : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DorvaneMainwindow> window;
    DorvaneMainwindow::TestAccess inside() const { return DorvaneMainwindow::TestAccess(*window); }
    scanDelay* countdown() const { return inside().delayDialog(); }

    // Batches the scan thread began and ended, and countdowns that ran out, as the window saw them.
    int m_begun = 0;
    int m_ended = 0;
    int m_handedOver = 0;

    template <typename Widget> Widget* field(const char* name) const {
        auto* widget = window->getsetparam()->findChild<Widget*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("settings form: no %s", name);
        return widget;
    }

    // The device chosen the way the device list does, the flatbed (one sheet per batch) and the delay.
    bool prepare(bool delay) {
        MainWindowFixture::environment().writeBackendConfig("usb MFP-K410\ntcp MFP-K4xx 9102\n");
        SANE_Handle handle = nullptr;
        if (sane_open("dv_mfp:usb 001:001", &handle) != SANE_STATUS_GOOD)
            return false;
        device = handle;
        current_name = QStringLiteral("dv_mfp:usb 001:001");
        current_model = QStringLiteral("MFP-K410");
        window->getsetparam()->opendevice("dv_mfp:usb 001:001", "MFP-K410");
        window->curdeviceinfo("dv_mfp:usb 001:001", "MFP-K410");
        auto* source = field<QComboBox>("source");
        const int flatbed = source->findText(QStringLiteral("Flatbed"));
        if (flatbed < 0)
            return false;
        source->setCurrentIndex(flatbed);
        field<QLineEdit>("pwd_edit")->setText(MainWindowFixture::environment().home() + "/chain");
        setDelay(delay);
        return true;
    }
    void setDelay(bool on) {
        field<QCheckBox>("time_delay_b")->setChecked(on);
        field<QSpinBox>("time_delay_value")->setValue(1);
    }
    void trigger() { QVERIFY(QMetaObject::invokeMethod(window.get(), "on_scan_action_triggered")); }

    // The way the user dismisses the countdown.
    void dismiss(const QString& how) {
        scanDelay* dialog = countdown();
        QVERIFY2(dialog->isVisible(), "the countdown to dismiss is not shown");
        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // What the window manager's close button sends.
            QCloseEvent close;
            QApplication::sendEvent(dialog->windowHandle(), &close);
        }
    }

private Q_SLOTS:
    void init() {
        window = MainWindowFixture::makeWindow();
        m_begun = m_ended = m_handedOver = 0;
        // Connected after the window's own connections, so each runs after the window has reacted.
        connect(inside().scanThread(), &CScanThread::test_progress, this,
                [this](bool start) { ++(start ? m_begun : m_ended); });
        connect(countdown(), &scanDelay::start_delayScan, this, [this] { ++m_handedOver; });
    }
    void cleanup() { MainWindowFixture::dispose(window); }

    void cancelAroundTheHandOver_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("handOversBefore"); // countdowns that run out before the one dismissed
        QTest::newRow("as it shows, Cancel") << "shown"
                                             << "cancel" << 0;
        QTest::newRow("in its last second, Cancel") << "last second"
                                                    << "cancel" << 0;
        QTest::newRow("on its last tick, Cancel") << "last tick"
                                                  << "cancel" << 0;
        QTest::newRow("on its last tick, Escape") << "last tick"
                                                  << "escape" << 0;
        QTest::newRow("on its last tick, close") << "last tick"
                                                 << "close" << 0;
        QTest::newRow("after a hand-over, as the next shows, Cancel") << "shown"
                                                                      << "cancel" << 1;
        QTest::newRow("after a hand-over, as the next shows, Escape") << "shown"
                                                                      << "escape" << 1;
        QTest::newRow("after a hand-over, on the next one's last tick, Cancel") << "last tick"
                                                                                << "cancel" << 1;
    }
    void cancelAroundTheHandOver() {
        QFETCH(QString, moment);
        QFETCH(QString, how);
        QFETCH(int, handOversBefore);
        QVERIFY(prepare(true));

        // The moment: the countdown has just been shown for the end of a batch (the window's own slot
        // ran first), or one of its ticks. "last second": the label reads 0; "last tick": the next tick
        // hands over.
        bool dismissed = false;
        int handOversAtDismissal = -1;
        int begunAtDismissal = -1;
        auto atMoment = [&] {
            if (dismissed || m_handedOver != handOversBefore)
                return;
            dismissed = true;
            handOversAtDismissal = m_handedOver;
            begunAtDismissal = m_begun;
            dismiss(how);
        };
        QMetaObject::Connection hook;
        if (moment == QLatin1String("shown")) {
            hook = connect(inside().scanThread(), &CScanThread::sign_delayScan, this, [&](bool cancelled) {
                QVERIFY(!cancelled);
                QVERIFY(countdown()->isVisible() && countdown()->timer()->isActive());
                atMoment();
            });
        } else {
            const int value = moment == QLatin1String("last tick") ? 0 : 5;
            hook = connect(countdown()->findChild<QProgressBar*>(QStringLiteral("progressBar")),
                           &QProgressBar::valueChanged, this, [&, value](int v) {
                               if (v == value && countdown()->timer()->isActive())
                                   atMoment();
                           });
        }
        trigger();
        QTRY_VERIFY_WITH_TIMEOUT(dismissed, ChainTimeoutMs);
        disconnect(hook);
        QCOMPARE(handOversAtDismissal, handOversBefore);
        QCOMPARE(begunAtDismissal, handOversBefore + 1);
        // Nothing is left that could start a batch: the countdown is gone, its timer stopped, the chain
        // off, and the scanner idle once the batch in front of the countdown has ended.
        QVERIFY(!countdown()->isVisible());
        QVERIFY(!countdown()->timer()->isActive());
        QVERIFY(!countdown()->delayScanEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!inside().scanThread()->isBatchRunning(), ChainTimeoutMs);
        QCOMPARE(m_begun, handOversBefore + 1);

        // A batch by hand, without the delay, as the later event: a hand-over or batch the cancel had
        // missed would come before it ends.
        setDelay(false);
        trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_ended == handOversBefore + 2 && !inside().scanThread()->isBatchRunning(),
                                 ChainTimeoutMs);
        QCOMPARE(m_begun, handOversBefore + 2);
        QCOMPARE(m_handedOver, handOversBefore);
        QVERIFY(!countdown()->isVisible());
        QVERIFY(!countdown()->timer()->isActive());
    }

    // Every countdown of a chain is shown while it counts, so it can be cancelled, also when the next
    // batch ends before the hand-over that started it has returned: the end of a batch of one sheet can
    // arrive inside event loops run further down the stack (here, one run by the first hand-over until
    // the batch it started has ended).
    void everyCountdownIsShownWhileItCounts() {
        QVERIFY(prepare(true));
        int countdowns = 0;
        QStringList unseen;
        connect(inside().scanThread(), &CScanThread::sign_delayScan, this, [&](bool) {
            ++countdowns;
            if (!countdown()->isVisible() || QApplication::activeModalWidget() != countdown()) {
                unseen << QString::number(countdowns);
                // Stopped here, as no user could: the test fails on what it has seen.
                countdown()->setDelayScanConfig(false, 1);
                countdown()->timer()->stop();
                return;
            }
            if (countdowns == 3)
                dismiss(QStringLiteral("cancel"));
        });
        bool nestedEnded = false;
        connect(countdown(), &scanDelay::start_delayScan, this, [&] {
            if (m_handedOver != 1)
                return;
            // The batch the scan command has just requested runs and ends while this is on the stack.
            QEventLoop loop;
            QTimer bound;
            bound.setSingleShot(true);
            connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
            const auto ended = connect(inside().scanThread(), &CScanThread::sign_delayScan, &loop,
                                       &QEventLoop::quit, Qt::QueuedConnection);
            bound.start(ChainTimeoutMs);
            loop.exec();
            disconnect(ended);
            nestedEnded = bound.isActive();
        });
        trigger();
        // A countdown that went away while nothing dismissed it ends the chain by itself.
        auto stoppedByItself = [&] {
            return countdowns > m_handedOver && countdowns < 3 && !countdown()->timer()->isActive();
        };
        QTRY_VERIFY_WITH_TIMEOUT(countdowns == 3 || !unseen.isEmpty() || stoppedByItself(),
                                 3 * ChainTimeoutMs);
        QVERIFY2(unseen.isEmpty(), qPrintable("countdowns counting unseen: " + unseen.join(", ")));
        QVERIFY2(!stoppedByItself(), qPrintable(QString("countdown %1 stopped by itself").arg(countdowns)));
        QVERIFY2(nestedEnded, "the batch started by the first hand-over did not end within its bound");
        QCOMPARE(m_handedOver, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!inside().scanThread()->isBatchRunning(), ChainTimeoutMs);
        QCOMPARE(m_begun, 3);
    }
};

QTEST_MAIN(TestDelayedScan)
#include "test_delayedscan.moc"
