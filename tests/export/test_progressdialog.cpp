// The export progress dialog, offscreen: its form, the counters, the remaining-time texts as the timer
// shows them, the cancel button, and the close confirmation that never hides a running job.
#include "MessageBoxAnswerer.h"
#include "mainwindow/ProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestProgressDialog : public QObject {
    Q_OBJECT
private:
    template <typename T> static T* child(ProgressDialog& dialog, const char* name) {
        return dialog.findChild<T*>(QString::fromLatin1(name));
    }
    static QString text(ProgressDialog& dialog, const char* name) {
        return child<QLabel>(dialog, name)->text();
    }

private Q_SLOTS:
    void form_data() {
        // Three labels are wider than first drawn so that their English texts fit.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QString>("text");
        QTest::newRow("progressLabel") << "progressLabel" << QRect(110, 60, 81, 21) << 11 << "0/0";
        QTest::newRow("titleName") << "titleName" << QRect(40, 20, 411, 31) << 15 << "准备中…";
        QTest::newRow("finished") << "finished" << QRect(40, 55, 51, 31) << 11 << "已完成";
        QTest::newRow("filename_label") << "filename_label" << QRect(40, 140, 61, 31) << 11 << "名    称：";
        QTest::newRow("filename") << "filename" << QRect(110, 140, 331, 31) << 11 << "";
        QTest::newRow("remaining_time") << "remaining_time" << QRect(40, 181, 78, 31) << 11 << "剩余时间：";
        QTest::newRow("remain_time") << "remain_time" << QRect(120, 181, 311, 31) << 11 << "正在计算...";
        QTest::newRow("remaining_index") << "remaining_index" << QRect(40, 221, 95, 31) << 11 << "剩余项目：";
        QTest::newRow("remain_index") << "remain_index" << QRect(140, 220, 31, 31) << 11 << "0";
        QTest::newRow("remain_index_2") << "remain_index_2" << QRect(180, 220, 60, 31) << 11 << "个";
    }
    void form() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, pointSize);
        QFETCH(QString, text);
        ProgressDialog dialog;
        QCOMPARE(dialog.objectName(), QString("ProgressDialog"));
        QCOMPARE(dialog.size(), QSize(482, 272));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        auto* label = dialog.findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->geometry(), geometry);
        QCOMPARE(label->font().pointSize(), pointSize);
        QCOMPARE(label->text(), text);
        if (name == "progressLabel" || name == "remain_index")
            QCOMPARE(label->alignment(), Qt::AlignCenter);

        auto* bar = child<QProgressBar>(dialog, "progressBar");
        QCOMPARE(bar->geometry(), QRect(40, 100, 391, 31));
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->isTextVisible());
        auto* cancel = child<QPushButton>(dialog, "cancleButton");
        QCOMPARE(cancel->geometry(), QRect(410, 60, 21, 21));
        QVERIFY(cancel->isFlat());
        QVERIFY(!cancel->isDefault());
        QCOMPARE(cancel->focusPolicy(), Qt::NoFocus);
        QCOMPARE(cancel->styleSheet(), QString("background: transparent;"));
        QVERIFY(cancel->text().isEmpty());
        QCOMPARE(cancel->iconSize(), QSize(24, 24));
        // The button has no text, so without its picture it could not be seen.
        QVERIFY(QFile::exists(":/new/prefix1/picture/cancel.png"));
        QVERIFY(!cancel->icon().pixmap(24, 24).isNull());
    }

    // The count label, the items left and the bar follow the index.
    void counters() {
        ProgressDialog dialog;
        dialog.setCount(3);
        dialog.setProgressLabel(1);
        QCOMPARE(text(dialog, "progressLabel"), QString("1/3"));
        QCOMPARE(text(dialog, "remain_index"), QString("2"));
        auto* bar = child<QProgressBar>(dialog, "progressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 3);
        QCOMPARE(bar->value(), 1);
        dialog.setProgressLabel(3);
        QCOMPARE(text(dialog, "progressLabel"), QString("3/3"));
        QCOMPARE(text(dialog, "remain_index"), QString("0"));

        // A second job shows the last count label until its first index arrives.
        dialog.setProgressEnd();
        dialog.setCount(0);
        QCOMPARE(text(dialog, "progressLabel"), QString("3/3"));
        QCOMPARE(bar->maximum(), 0);
        dialog.setTitle("正在合成 a.pdf");
        dialog.setProgressFilename("page.jpg");
        dialog.setProgressText("7 of 9");
        QCOMPARE(text(dialog, "titleName"), QString("正在合成 a.pdf"));
        QCOMPARE(text(dialog, "filename"), QString("page.jpg"));
        QCOMPARE(text(dialog, "progressLabel"), QString("7 of 9"));
    }

    // What the timer shows for a remaining time, rounded up to 5 seconds; values past 32 bits too.
    void remainingTime_data() {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0 us") << qint64(0) << "  大约  5 秒";
        QTest::newRow("1 s") << qint64(1000000) << "  大约  5 秒";
        QTest::newRow("4.9 s") << qint64(4900000) << "  大约  5 秒";
        QTest::newRow("12 s") << qint64(12000000) << "  大约  15 秒";
        QTest::newRow("15 s") << qint64(15000000) << "  大约  15 秒";
        QTest::newRow("62 s") << qint64(62000000) << "   1 分钟   5 秒";
        QTest::newRow("3600 s") << qint64(3600000000LL) << "   1 小时   0 分钟   0 秒";
        QTest::newRow("3601 s") << qint64(3601000000LL) << "   1 小时   0 分钟   5 秒";
        QTest::newRow("5000 s, past 32 bits") << qint64(5000000000LL) << "   1 小时   23 分钟   20 秒";
        QTest::newRow("overflowed to negative") << qint64(INT_MIN) << "  大约  5 秒";
        QTest::newRow("-12 s") << qint64(-12000000) << "  大约  5 秒";
    }
    void remainingTime() {
        QFETCH(qint64, microseconds);
        QFETCH(QString, shown);
        ProgressDialog dialog;
        dialog.setCount(4);
        dialog.setRemainTime(microseconds);
        QTRY_COMPARE(text(dialog, "remain_time"), shown);
        QCOMPARE(ProgressDialog::remainingTimeText(microseconds), shown);
    }

    // The end stops the time display: no later tick comes to change it.
    void endStopsTheTimeDisplay() {
        ProgressDialog dialog;
        dialog.setCount(2);
        dialog.setRemainTime(62000000);
        QTRY_COMPARE(text(dialog, "remain_time"), QString("   1 分钟   5 秒"));
        dialog.setProgressEnd();
        QCOMPARE(text(dialog, "remain_time"), QString("正在计算..."));
        QVERIFY(!dialog.findChild<QTimer*>()->isActive());
    }

    // The cancel button says so, stops the time display and tells the workers once.
    void cancelButton() {
        ProgressDialog dialog;
        QSignalSpy cancelled(&dialog, &ProgressDialog::convert_cancled);
        dialog.setCount(5);
        dialog.show();
        dialog.setRemainTime(12000000);
        QTRY_COMPARE(text(dialog, "remain_time"), QString("  大约  15 秒"));
        QTest::mouseClick(child<QPushButton>(dialog, "cancleButton"), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(text(dialog, "titleName"), QString("正在取消..."));
        dialog.setRemainTime(62000000);
        QVERIFY(!dialog.findChild<QTimer*>()->isActive());
        QCOMPARE(text(dialog, "remain_time"), QString("  大约  15 秒"));
        QVERIFY(dialog.isVisible());
    }

    // Closing the dialog or pressing Escape while a job runs asks first. "否" changes nothing; "是"
    // cancels, and the dialog stays, saying so, until the job's end hides it. Without a job it just closes.
    void closeConfirmation_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("window close") << false;
        QTest::newRow("escape") << true;
    }
    void closeConfirmation() {
        QFETCH(bool, escape);
        ProgressDialog dialog;
        QSignalSpy cancelled(&dialog, &ProgressDialog::convert_cancled);
        dialog.setCount(3);
        dialog.setTitle("正在合成 a.pdf");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto request = [&] {
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        };

        MessageBoxAnswerer answerer;
        answerer.clickButton("否");
        request();
        QCOMPARE(answerer.seen().size(), 1);
        const MessageBoxAnswerer::Seen& box = answerer.seen()[0];
        QCOMPARE(box.title, QString("提示"));
        QCOMPARE(box.text, QString("是否取消当前操作?"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, (QStringList{"是", "否"}));
        QCOMPARE(box.defaultButton, QString("否"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(cancelled.count(), 0);
        QCOMPARE(text(dialog, "titleName"), QString("正在合成 a.pdf"));

        answerer.clickButton("是");
        request();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(text(dialog, "titleName"), QString("正在取消..."));
        QVERIFY(dialog.isVisible());

        // Asked again while cancelling: no second question, no second cancel, still shown.
        request();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(dialog.isVisible());

        // The job's end hides it; with no job running a close needs no question.
        dialog.hide();
        dialog.setProgressEnd();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        request();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(answerer.seen().size(), 2);
    }
};

QTEST_MAIN(TestProgressDialog)
#include "test_progressdialog.moc"
