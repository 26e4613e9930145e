// Reading the device's options into the dialog and pushing the dialog's choices to the device, through
// the real libsane and the emulated backend; what reached the device is read from the emulator's call log.
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/Globals.h"
#include "settings/DeviceOptions.h"
#include "settings/SetParam.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <clocale>
#include <cstdio>

using namespace settingstest;

namespace {

// Lists the entries by index, with empty and repeated ones kept, so a comparison checks their
// positions as well as their texts.
QStringList comboTexts(SetParam* dialog, const char* name) {
    QStringList list;
    auto* box = widget<QComboBox>(dialog, name);
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

// init() runs before every test and every data row, so each starts without settings files, on the
// default configuration, with a newly opened device and an empty call log. Tests that need another
// device call configure() again before they build a dialog. Most then change widgets, clear the
// log, call setAllParam() and compare the "set" lines. `env` is a member, so it exists before
// initTestCase() starts SANE.
class TestDeviceBinding : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // The default configuration plus extra lines; the option list follows at the next open.
    void configure(const QString& extra) {
        // The whole configuration is written anew each time, so lines from an earlier row do not
        // carry over.
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig() + extra);
        QVERIFY(openDevice());
        // Cleared last, so the close and open just done do not show up in what a test reads.
        env.clearCallLog();
    }
    // Keeps the calls in the order they were made. A value the device refuses stays in the list,
    // with its status appended, as in "set mode=Sepia -> INVAL".
    QStringList setLines() const { return env.callLog().filter(QRegularExpression("^set ")); }

private Q_SLOTS:
    void initTestCase() { startSane(); }
    void cleanupTestCase() { stopSane(); }
    void init() {
        removeSettings();
        configure(QString());
    }

    // Each row gives extra configuration lines and the entries and selection the dialog must show
    // for them. The dialog shows its own texts for the device's words: Lineart appears as "Black",
    // ADF as "Automatic Document Feeder" and ADF Duplex as "双面".
    void readOut_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("resolutions");
        QTest::addColumn<QString>("resolution");
        const QStringList allModes{"Black", "Gray", "Color"};
        const QStringList allSources{"Auto", "Flatbed", "Automatic Document Feeder", "反面", "双面"};
        // The device itself reports 100 to 600 (see readOutStruct()); the dialog adds the 1200
        // entry at the end. In every row the selected resolution is the second entry, here
        // 150*150, although the device's current value is 200.
        const QStringList allResolutions{"100*100", "150*150", "200*200", "300*300", "600*600", "1200*1200"};
        QTest::newRow("emulator defaults")
            << "" << allModes << "Color" << allSources << "Auto" << allResolutions << "150*150";
        QTest::newRow("four resolutions")
            << "resolutions 100,200,300,600\n"
            << allModes << "Color" << allSources << "Auto"
            << QStringList{"100*100", "200*200", "300*300", "600*600", "1200*1200"} << "200*200";
        // The added 1200 entry is not merged with the device's own, so the text appears twice.
        // bothHighResolutionEntriesSend600() tests both entries.
        QTest::newRow("device lists 1200") << "resolutions 300,1200\n"
                                           << allModes << "Color" << allSources << "Auto"
                                           << QStringList{"300*300", "1200*1200", "1200*1200"} << "1200*1200";
        // Without Auto the feeder is preselected, even though Flatbed comes first in the list.
        QTest::newRow("no auto source")
            << "sources Flatbed,ADF,ADF Duplex\n"
            << allModes << "Color" << QStringList{"Flatbed", "Automatic Document Feeder", "双面"}
            << "Automatic Document Feeder" << allResolutions << "150*150";
        QTest::newRow("flatbed only")
            << "sources Flatbed\n"
            << allModes << "Color" << QStringList{"Flatbed"} << "Flatbed" << allResolutions << "150*150";
        // A source the dialog has no text for becomes an empty entry instead of being dropped, so
        // the indexes still match the device's list.
        QTest::newRow("unknown source keeps its place")
            << "sources Flatbed,Film\n"
            << allModes << "Color" << QStringList{"Flatbed", ""} << "Flatbed" << allResolutions << "150*150";
        QTest::newRow("grey and colour")
            << "modes Gray,Color\n"
            << QStringList{"Gray", "Color"} << "Color" << allSources << "Auto" << allResolutions << "150*150";
        // Without a list from the device the dialog falls back to fixed entries. They are plain
        // numbers instead of the "N*N" form, and they include 400 but not 1200.
        QTest::newRow("no resolution option")
            << "drop_option resolution\n"
            << allModes << "Color" << allSources << "Auto"
            << QStringList{"100", "150", "200", "300", "400", "600"} << "150";
        // Only the mode box ends up empty, with an empty current text; the other boxes must fill
        // as usual.
        QTest::newRow("no mode option")
            << "drop_option mode\n"
            << QStringList{} << "" << allSources << "Auto" << allResolutions << "150*150";
        // Options described without a constraint carry no list to read: they are skipped, never read blindly.
        QTest::newRow("resolution without a constraint")
            << "unconstrained_option resolution\n"
            << allModes << "Color" << allSources << "Auto"
            << QStringList{"100", "150", "200", "300", "400", "600"} << "150";
        QTest::newRow("mode without a constraint")
            << "unconstrained_option mode\n"
            << QStringList{} << "" << allSources << "Auto" << allResolutions << "150*150";
        QTest::newRow("source without a constraint")
            << "unconstrained_option source\n"
            << allModes << "Color" << QStringList{} << "" << allResolutions << "150*150";
        // readOut() expects the same maximums of 216 and 356 here, so those limits must hold even
        // when the device gives no range.
        QTest::newRow("area without a constraint")
            << "unconstrained_option tl-x\nunconstrained_option br-x\nunconstrained_option br-y\n"
            << allModes << "Color" << allSources << "Auto" << allResolutions << "150*150";
    }
    void readOut() {
        QFETCH(QString, config);
        QFETCH(QStringList, modes);
        QFETCH(QString, mode);
        QFETCH(QStringList, sources);
        QFETCH(QString, source);
        QFETCH(QStringList, resolutions);
        QFETCH(QString, resolution);
        // Replaces the default device that init() opened. It has to come before openDialog(),
        // which reads the options of the device that is open at that moment.
        configure(config);
        auto dialog = openDialog();
        QCOMPARE(comboTexts(dialog.get(), "mode"), modes);
        QCOMPARE(widget<QComboBox>(dialog.get(), "mode")->currentText(), mode);
        QCOMPARE(comboTexts(dialog.get(), "source"), sources);
        QCOMPARE(widget<QComboBox>(dialog.get(), "source")->currentText(), source);
        QCOMPARE(comboTexts(dialog.get(), "resolution_gengel_slide"), resolutions);
        QCOMPARE(widget<QComboBox>(dialog.get(), "resolution_gengel_slide")->currentText(), resolution);
        // The scan area: A4 and the device's ranges, the width capped at 216 and the height at 356 mm.
        QCOMPARE(widget<QComboBox>(dialog.get(), "paper_size")->currentIndex(), 3);
        // A4 is 210 by 297 mm, so both values lie below the maximums checked next.
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_x")->value(), 210.0);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_y")->value(), 297.0);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_x")->maximum(), 216.0);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_y")->maximum(), 356.0);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "preview_height")->maximum(), 356.0);
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "tl_x")->singleStep(), 0.1);
        // Reading the options sets nothing on the device.
        QCOMPARE(setLines(), QStringList());
    }

    // Compares the complete list of calls, so an extra, missing or reordered option fails. The
    // source goes first and the resolution last; other tests rely on both positions.
    void pushesEveryOptionInOrder() {
        auto dialog = openDialog();
        // Index 0 is the user-defined size, the choice for which the four area values are sent.
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        widget<QDoubleSpinBox>(dialog.get(), "tl_x")->setValue(10);
        widget<QDoubleSpinBox>(dialog.get(), "tl_y")->setValue(20);
        // The number in brackets in the log is the 16.16 fixed-point word: 100.5 * 65536 =
        // 6586368.
        widget<QDoubleSpinBox>(dialog.get(), "br_x")->setValue(100.5);
        widget<QDoubleSpinBox>(dialog.get(), "br_y")->setValue(150);
        widget<QSlider>(dialog.get(), "brightness")->setValue(-30);
        widget<QSlider>(dialog.get(), "contrast")->setValue(45);
        widget<QComboBox>(dialog.get(), "resolution_gengel_slide")->setCurrentText("300*300");
        widget<QComboBox>(dialog.get(), "mode")->setCurrentText("Gray");
        // Drops everything logged so far, so that only the calls of setAllParam() are compared.
        env.clearCallLog();
        dialog->setAllParam();
        QCOMPARE(setLines(), QStringList({"set source=Auto", "set mode=Gray", "set brightness=-30",
                                          "set contrast=45", "set color-register=0",
                                          "set paper-size=user_define", "set tl-x=10.000 (655360)",
                                          "set tl-y=20.000 (1310720)", "set br-x=100.500 (6586368)",
                                          "set br-y=150.000 (9830400)", "set resolution=300"}));
        // The source is still Auto, which does not count as the feeder.
        QCOMPARE(adf.load(), 0);
    }

    // An option without a constraint gives the dialog no list or range, but it still exists on the
    // device and must be set. The resolution sent is 150, the second entry of the fallback list.
    void unconstrainedOptionsAreStillPushed() {
        configure("unconstrained_option resolution\nunconstrained_option br-x\n");
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
        widget<QDoubleSpinBox>(dialog.get(), "br_x")->setValue(100.5);
        env.clearCallLog();
        dialog->setAllParam();
        QVERIFY(setLines().contains("set br-x=100.500 (6586368)"));
        QVERIFY(setLines().contains("set resolution=150"));
    }

    // With a named size, here A5 at index 4, the device gets only the name. None of the tl- and
    // br- options may be sent.
    void paperSizeSendsNoArea() {
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(4);
        env.clearCallLog();
        dialog->setAllParam();
        QVERIFY(setLines().contains("set paper-size=A5"));
        QCOMPARE(setLines().filter(QRegularExpression("^set (tl|br)-")), QStringList());
    }

    // The flag is 1 only for the plain feeder; duplex gives 0, although its device value also
    // begins with ADF.
    void sourceAndFeederFlag_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("adfFlag");
        QTest::newRow("flatbed") << "Flatbed"
                                 << "set source=Flatbed" << 0;
        QTest::newRow("feeder") << "Automatic Document Feeder"
                                << "set source=ADF" << 1;
        QTest::newRow("duplex") << "双面"
                                << "set source=ADF Duplex" << 0;
    }
    void sourceAndFeederFlag() {
        QFETCH(QString, entry);
        QFETCH(QString, sent);
        QFETCH(int, adfFlag);
        configure("sources Flatbed,ADF,ADF Duplex\n");
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "source")->setCurrentText(entry);
        // Neither expected value is -1, so a push that left the flag alone would fail in every
        // row, including those that expect 0.
        adf.store(-1);
        env.clearCallLog();
        dialog->setAllParam();
        // Relies on the source being the first option pushed.
        QCOMPARE(setLines().first(), sent);
        QCOMPARE(adf.load(), adfFlag);
    }

    void unknownSourceEntrySendsNothing() {
        configure("sources Flatbed,Film\n");
        auto dialog = openDialog();
        // Index 1 is Film, the entry with the empty text.
        widget<QComboBox>(dialog.get(), "source")->setCurrentIndex(1);
        env.clearCallLog();
        dialog->setAllParam();
        QCOMPARE(setLines().filter("source"), QStringList());
    }

    // With "Gray,Color" Gray sits at index 0, where the full list has Black. Choosing the value by
    // a fixed index would send the wrong mode, so the rows cover both lists.
    void modeGoesByTheDeviceValue_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sent");
        QTest::newRow("gray first, gray") << "modes Gray,Color\n"
                                          << "Gray"
                                          << "set mode=Gray";
        QTest::newRow("gray first, colour") << "modes Gray,Color\n"
                                            << "Color"
                                            << "set mode=Color";
        QTest::newRow("all, black") << ""
                                    << "Black"
                                    << "set mode=Lineart";
    }
    void modeGoesByTheDeviceValue() {
        QFETCH(QString, config);
        QFETCH(QString, entry);
        QFETCH(QString, sent);
        configure(config);
        auto dialog = openDialog();
        widget<QComboBox>(dialog.get(), "mode")->setCurrentText(entry);
        env.clearCallLog();
        dialog->setAllParam();
        QCOMPARE(setLines().filter("mode="), QStringList{sent});
    }

    // The list is 300*300, 1200*1200, 1200*1200. For both entries at 1200 getResolution() must
    // answer "1200" while the device is asked for 600.
    void bothHighResolutionEntriesSend600() {
        configure("resolutions 300,1200\n");
        auto dialog = openDialog();
        auto* box = widget<QComboBox>(dialog.get(), "resolution_gengel_slide");
        for (int index : {1, 2}) {
            // A combo box signals only a real change, and index 1 is already selected in a new
            // dialog. Going through index 0 makes each selection take effect.
            box->setCurrentIndex(0);
            box->setCurrentIndex(index);
            QCOMPARE(dialog->getResolution(), QString("1200"));
            env.clearCallLog();
            dialog->setAllParam();
            // The device knows no 600 and picks its nearest; what matters is what was asked for.
            QCOMPARE(setLines().filter(QRegularExpression("^set resolution=600( |$)")).size(), 1);
            // Counts every resolution call, so a further request with another value would fail
            // here.
            QCOMPARE(setLines().filter("resolution").size(), 1);
        }
    }

    // paper-size is pushed after color-register, so finding it in the log shows that the missing
    // option does not stop the rest.
    void missingOptionSetsNothing() {
        configure("drop_option color-register\n");
        auto dialog = openDialog();
        env.clearCallLog();
        dialog->setAllParam();
        QCOMPARE(setLines().filter("color-register"), QStringList());
        QVERIFY(setLines().contains("set paper-size=A4"));
        QString error;
        // Called directly, setOption() must return false and fill in the error text.
        QVERIFY(!DeviceOptions::setOption(device, "color-register", "0", &error));
        QVERIFY(error.contains("no option"));
    }

    // Numbers reach the device and the settings file with a '.', whatever the locale: Qt's default locale,
    // or the C library's (so a slip to printf or strtod shows).
    void decimalCommaLocale_data() {
        QTest::addColumn<bool>("qtLocale");
        QTest::addColumn<int>("category"); // -1: the C library's locale is left alone
        QTest::newRow("Qt default locale") << true << -1;
        QTest::newRow("C library, every category") << false << int(LC_ALL);
        QTest::newRow("C library, numbers only") << false << int(LC_NUMERIC);
        QTest::newRow("both") << true << int(LC_ALL);
    }
    void decimalCommaLocale() {
        QFETCH(bool, qtLocale);
        QFETCH(int, category);
        // A default-constructed QLocale takes the current default, which is what has to be put
        // back at the end.
        const QLocale previousQt;
        // With a null locale setlocale() only asks. The answer is copied because a later call may
        // overwrite the string it points to.
        const QByteArray previousC = setlocale(LC_ALL, nullptr);
        // A failed setlocale() changes nothing, so the skip leaves no locale to restore.
        if (category >= 0 && !setlocale(category, "de_DE.UTF-8"))
            QSKIP("the C library has no de_DE.UTF-8 locale here (scripts/setup.sh generates it)");
        if (category >= 0) {
            char comma[16];
            std::snprintf(comma, sizeof comma, "%.1f", 2.5);
            QCOMPARE(QByteArray(comma), QByteArray("2,5")); // the locale really uses a comma
        }
        if (qtLocale)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        {
            // Built after the switch, so that its spin boxes are created under the locale being
            // tested. The surrounding block destroys it before the old locales return.
            auto dialog = openDialog();
            widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(0);
            // This value has no exact fixed-point form: 215.9 * 65536 = 14149222.4, of which the
            // device gets 14149222.
            widget<QDoubleSpinBox>(dialog.get(), "br_x")->setValue(215.9);
            widget<QDoubleSpinBox>(dialog.get(), "tl_y")->setValue(10);
            widget<QDoubleSpinBox>(dialog.get(), "br_y")->setValue(100.5);
            env.clearCallLog();
            dialog->setAllParam();
            // The call log writes millimetres with the C library's own separator; the raw word is exact.
            QCOMPARE(setLines().filter(QRegularExpression("^set br-x=215[.,]900 \\(14149222\\)$")).size(), 1);
            QCOMPARE(setLines().filter(QRegularExpression("^set tl-y=10[.,]000 \\(655360\\)$")).size(), 1);
            QCOMPARE(setLines().filter(QRegularExpression("^set br-y=100[.,]500 \\(6586368\\)$")).size(), 1);
            QCOMPARE(DeviceOptions::numberText(215.9), QString("215.9"));
            // A conversion that followed the C library's locale would stop at the '.' and return
            // 215.
            QCOMPARE(DeviceOptions::leadingNumber("215.9"), 215.9);
            dialog->wirteUserTemplateConfig("MFP-K410");
            QSettings s(settingsPath(), QSettings::IniFormat);
            QCOMPARE(s.value("MFP-K410/br_x").toString(), QString("215.9"));
            // A whole number is stored without a decimal part, so 10 mm becomes "10".
            QCOMPARE(s.value("MFP-K410/tl_y").toString(), QString("10"));
            QCOMPARE(s.value("MFP-K410/br_y").toString(), QString("100.5"));
            // And they load back as the same numbers.
            widget<QDoubleSpinBox>(dialog.get(), "br_x")->setValue(1);
            widget<QDoubleSpinBox>(dialog.get(), "br_y")->setValue(1);
            // Both boxes were just set to 1, so the numbers compared next must come from the
            // settings file.
            dialog->loadConfig("MFP-K410");
            QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_x")->value(), 215.9);
            QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "br_y")->value(), 100.5);
        }
        // Both locales apply to the whole process, and the tests that follow would otherwise run
        // with them.
        QLocale::setDefault(previousQt);
        setlocale(LC_ALL, previousC.constData());
    }

    // An empty `logged` means that the call must fail before it reaches the device. The other rows
    // give the exact line in the log, including one for a value the device itself refuses.
    void optionConversions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("logged");
        // The log shows the option's own name, "mode", whatever the case of the name asked for.
        QTest::newRow("name ignores case") << "MODE"
                                           << "Gray" << true << "set mode=Gray";
        // The fraction is cut off towards zero: -12.7 becomes -12, not -13.
        QTest::newRow("integer takes the leading number") << "brightness"
                                                          << "-12.7" << true << "set brightness=-12";
        // Text without a leading number counts as 0 and is accepted, not reported as an error.
        QTest::newRow("integer without a number") << "contrast"
                                                  << "abc" << true << "set contrast=0";
        QTest::newRow("fixed truncates") << "tl-x"
                                         << "215.9" << true << "set tl-x=215.900 (14149222)";
        // Reading stops at the first character that is not part of the number: "150mm" gives 150 *
        // 65536 = 9830400.
        QTest::newRow("fixed ignores trailing text") << "br-y"
                                                     << "150mm" << true << "set br-y=150.000 (9830400)";
        QTest::newRow("boolean") << "color-register"
                                 << "1" << true << "set color-register=1";
        // Refused before any call is made, so nothing is logged, unlike the next row, where the
        // device answers INVAL.
        QTest::newRow("string too long for its buffer") << "mode" << QString(200, 'C') << false << "";
        QTest::newRow("string refused by the device") << "mode"
                                                      << "Sepia" << false << "set mode=Sepia -> INVAL";
        QTest::newRow("unknown option") << "gamma-table"
                                        << "1" << false << "";
        QTest::newRow("empty value") << "mode"
                                     << "" << false << "";
    }
    void optionConversions() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, logged);
        QString error;
        // The temporary byte arrays live until the whole comparison is finished, so the pointers
        // stay valid during the call.
        QCOMPARE(
            DeviceOptions::setOption(device, name.toUtf8().constData(), value.toUtf8().constData(), &error),
            accepted);
        // The error text is filled exactly when the call is refused.
        QCOMPARE(error.isEmpty(), accepted);
        QCOMPARE(setLines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // Checks the readout without the dialog: modes keep the device's own words, such as Lineart,
    // and the resolutions do not have the added 1200.
    void readOutStruct() {
        const DeviceOptionReadout options = DeviceOptions::readOut(device);
        QVERIFY(options.valid);
        QCOMPARE(options.modes, QStringList({"Lineart", "Gray", "Color"}));
        QCOMPARE(options.resolutions, QList<int>({100, 150, 200, 300, 600}));
        QCOMPARE(options.currentResolution, 200);
        QVERIFY(options.brY.present);
        QCOMPARE(options.brY.maximum, 356.0);
        QCOMPARE(options.tlX.minimum, 0.0);
        // A null handle gives a readout marked as not valid, and setOption() refuses it. The error
        // argument may be left out.
        QCOMPARE(DeviceOptions::readOut(nullptr).valid, false);
        QVERIFY(!DeviceOptions::setOption(nullptr, "mode", "Color"));
    }

    // The dialog reads the options of a network device and then closes it, so the global handle is
    // null afterwards while the boxes stay filled.
    void networkDeviceIsClosedAfterTheReadOut() {
        configure("tcp 127.0.0.5 9102\n");
        // configure() has just opened the USB device; this call closes it and opens the network
        // one.
        QVERIFY(openDevice("dv_mfp:tcp 127.0.0.5:9102"));
        env.clearCallLog();
        auto dialog = openDialog("dv_mfp:tcp 127.0.0.5:9102", "MFP-K410N");
        QCOMPARE(device, SANE_Handle(nullptr));
        // contains() on a string list looks for a complete entry, so the log must hold a line that
        // is exactly "close". The clearing above makes sure it comes from openDialog().
        QVERIFY(env.callLog().contains("close"));
        QCOMPARE(comboTexts(dialog.get(), "mode"), QStringList({"Black", "Gray", "Color"}));
        // Without a device, pushing the options does nothing (and does not crash).
        env.clearCallLog();
        dialog->setAllParam();
        QCOMPARE(setLines(), QStringList());
    }

    void reopenPushesOptionsThenSignals() {
        auto dialog = openDialog();
        closeDevice();
        // Starts at the opposite of the expected value, so only reopendevice() can have made it
        // true.
        reopendev.store(false);
        env.clearCallLog();
        dialog->reopendevice(QByteArray(UsbDevice), UsbModel);
        QVERIFY(device != nullptr);
        QVERIFY(reopendev.load());
        const QStringList log = env.callLog();
        QCOMPARE(log.first(), QString("open usb 001:001 -> GOOD"));
        // The resolution is the last option setAllParam() sends, so this and the opening line
        // before it show that the options were pushed after the open.
        QVERIFY(log.last().startsWith("set resolution="));

        // A device that vanished: the flag says so and no handle is left behind.
        closeDevice();
        // Set to true this time, so that the failed open has to clear it.
        reopendev.store(true);
        dialog->reopendevice(QByteArray("dv_mfp:usb 009:009"), UsbModel);
        QVERIFY(!reopendev.load());
        QCOMPARE(device, SANE_Handle(nullptr));
        // A failed reopen must not prevent a later open, and the test ends with a usable device
        // again.
        QVERIFY(openDevice());
    }
};

// QTEST_MAIN sets up the application object the dialog's widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDeviceBinding)
#include "test_devicebinding.moc"
