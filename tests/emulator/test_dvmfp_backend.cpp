// Drives the emulated dv_mfp backend through the real libsane (dll loader), as the application does.

#include "SaneTestHelpers.h"
#include "TestEnvironment.h"

#include <sane/sane.h>

#include <QCryptographicHash>
#include <QtTest>

#include <cstring>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

// Makes SANE_Status usable as a column type for addColumn() and QFETCH.
Q_DECLARE_METATYPE(SANE_Status)

namespace {
// The leading newline ends a last line that comes without one, such as a fault line that a test
// appended from its data row.
QString withLog(const QString& lines) {
    return lines + "\ncalllog @CALLLOG@\n";
}

// Holds copies of the strings, because the list from sane_get_devices() belongs to the library and
// is valid only until the next such call.
struct DeviceRow {
    QString name, vendor, model, type;
};

QList<DeviceRow> listDevices() {
    const SANE_Device** list = nullptr;
    QList<DeviceRow> rows;
    // A failed call gives an empty result, the same as a list without devices.
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list)
        return rows;
    // The array has no count; a null pointer ends it.
    for (int i = 0; list[i]; ++i)
        rows.append({list[i]->name, list[i]->vendor, list[i]->model, list[i]->type});
    return rows;
}

// Pages are compared by digest where several are collected, so whole images need not be kept.
QByteArray digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Grey value of pixel (x, y) of a colour page.
int luminanceAt(const SaneDevice::Page& page, int x, int y) {
    // Steps from row to row by bytes_per_line, not by 3 x width, so that it stays right when rows
    // are padded.
    const auto* p = reinterpret_cast<const uchar*>(page.data.constData()) +
                    qsizetype(y) * page.params.bytes_per_line + 3 * x;
    // Weighted sum in whole numbers; the 500 rounds to nearest. White gives (255000 + 500) / 1000
    // = 255, pure red (76245 + 500) / 1000 = 76.
    return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
}
} // namespace

// One TestEnvironment serves the whole run, and init() puts its configuration back before each
// test and data row. Each test opens its own SaneSession and declares it before its devices, so
// the devices are closed before sane_exit() is called.
class TestDvMfpBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceList_data();
    void deviceList();
    void deviceListFollowsConfigurationInOneSession();
    void openUnknownDeviceFails();
    void optionDescriptors();
    void configuredOptionLists();
    void settingOptions_data();
    void settingOptions();
    void paperSizeSetsFrame_data();
    void paperSizeSetsFrame();
    void parameters_data();
    void parameters();
    void pageContentAgreesAcrossModes();
    void pagesAreDeterministicPerSheetAndSide();
    void borderAndSkew();
    void sources_data();
    void sources();
    void flatbedOnePagePerBatch();
    void frameSwitches_data();
    void frameSwitches();
    void feederReload();
    void refusedStartsKeepThePaper();
    void startFaults_data();
    void startFaults();
    void readFaults_data();
    void readFaults();
    void zeroReadAndShortPage();
    void reopenAfterIoErrors();
    void openFaults();
    void unplugged_data();
    void unplugged();
    void countersResetWhenConfigurationChanges();
    void cancelMidPage();
    void cancelFromAnotherThreadDuringSlowRead();
    void callLogLines();
    void overrideVariable();
    void ignoredLinesAreReported();
    void shippedConfigurationFollowsTheConnectionRewrite();
    void stringValueInABufferShorterThanAWord_data();
    void stringValueInABufferShorterThanAWord();

private:
    // Created in initTestCase() and kept until the test object is destroyed, so the configuration
    // and the log stay in place between tests.
    std::unique_ptr<TestEnvironment> m_env;
};

void TestDvMfpBackend::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
}

// Clears the three things a test may have changed: the override, the call log and the
// configuration file. Without this a fault plan of one test would act in the next.
void TestDvMfpBackend::init() {
    TestEnvironment::setBackendOverride({});
    m_env->clearCallLog();
    m_env->writeBackendConfig(TestEnvironment::defaultBackendConfig());
}

// Also runs after a failed test, so an override does not outlive the test that set it.
void TestDvMfpBackend::cleanup() {
    TestEnvironment::setBackendOverride({});
}

void TestDvMfpBackend::deviceList_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("expected"); // "name|model|type"

    QTest::newRow("no file lines") << QString() << QStringList();
    // The text between "tcp" and the port is not an address here. Such a line stands for USB
    // operation and lists no network device.
    QTest::newRow("usb mode placeholder only") << "tcp MFP-K4xx 9102" << QStringList();
    QTest::newRow("one usb") << "tcp MFP-K4xx 9102\nusb MFP-K410"
                             << QStringList{"dv_mfp:usb 001:001|MFP-K410|flatbed scanner"};
    // USB devices get their numbers in the order of their lines, from 001:001 on. The text after #
    // is not part of the model name.
    QTest::newRow("several usb") << "usb MFP-K410\nusb MFP-K420  # second\nusb MFP-K430"
                                 << QStringList{"dv_mfp:usb 001:001|MFP-K410|flatbed scanner",
                                                "dv_mfp:usb 001:002|MFP-K420|flatbed scanner",
                                                "dv_mfp:usb 001:003|MFP-K430|flatbed scanner"};
    // Without a model of its own or a network_model line, a network device is listed as MFP-K410N.
    // Its type differs from that of the USB devices.
    QTest::newRow("network") << "tcp 192.168.1.20 9102"
                             << QStringList{
                                    "dv_mfp:tcp 192.168.1.20:9102|MFP-K410N|multi-function peripheral"};
    // network_model gives the model for tcp lines that name none, and a model at the end of a tcp
    // line wins over it. The USB device comes first in the list although its line is the last.
    QTest::newRow("network model line and own model")
        << "network_model MFP-K500N\ntcp 10.0.0.7 9102\ntcp 10.0.0.8 9102 MFP-K600N\nusb MFP-K410"
        << QStringList{"dv_mfp:usb 001:001|MFP-K410|flatbed scanner",
                       "dv_mfp:tcp 10.0.0.7:9102|MFP-K500N|multi-function peripheral",
                       "dv_mfp:tcp 10.0.0.8:9102|MFP-K600N|multi-function peripheral"};
    // 256 is too big for a part of an IPv4 address, and host names are not accepted either. Both
    // lines are passed over and leave the list empty.
    QTest::newRow("not an address") << "tcp 192.168.1.256 9102\ntcp printer.local 9102" << QStringList();
}

void TestDvMfpBackend::deviceList() {
    QFETCH(QString, config);
    QFETCH(QStringList, expected);
    // Replaces the default configuration of init() before the library is started.
    m_env->writeBackendConfig(config);
    SaneSession session;
    QCOMPARE(session.status(), SANE_STATUS_GOOD);
    QStringList seen;
    for (const DeviceRow& row : listDevices()) {
        QCOMPARE(row.vendor, QString("VKD"));
        seen << row.name + "|" + row.model + "|" + row.type;
    }
    // Compared as a whole list, so the order of the devices counts as well as their number.
    QCOMPARE(seen, expected);
}

// The library is started once; each listing has to pick up the file as it is at that moment. The
// last configuration also shows that the list can shrink to nothing.
void TestDvMfpBackend::deviceListFollowsConfigurationInOneSession() {
    SaneSession session;
    QCOMPARE(listDevices().size(), 1);
    m_env->writeBackendConfig("usb MFP-K410\nusb MFP-K420\ntcp 10.1.2.3 9102\n");
    QCOMPARE(listDevices().size(), 3);
    m_env->writeBackendConfig("tcp MFP-K4xx 9102\n");
    QCOMPARE(listDevices().size(), 0);
}

void TestDvMfpBackend::openUnknownDeviceFails() {
    SaneSession session;
    SaneDevice device;
    // The name is well formed, but the default configuration has only one USB device.
    QCOMPARE(device.open("dv_mfp:usb 001:009"), SANE_STATUS_INVAL);
    // A device that vanished from the configuration after it was listed.
    QCOMPARE(listDevices().size(), 1);
    m_env->writeBackendConfig("tcp MFP-K4xx 9102\n");
    // Opening looks at the current configuration and not at the list handed out before the change.
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_INVAL);
}

void TestDvMfpBackend::optionDescriptors() {
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);

    // By the SANE standard option 0 is the number of options, which is what the count below is
    // read from.
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(device.handle(), 0);
    QVERIFY(first);
    QCOMPARE(first->type, SANE_TYPE_INT);
    SANE_Int count = 0;
    QCOMPARE(sane_control_option(device.handle(), 0, SANE_ACTION_GET_VALUE, &count, nullptr),
             SANE_STATUS_GOOD);
    // The count includes option 0, so count - 1 is the last valid index and count the first one
    // without a descriptor.
    QVERIFY(sane_get_option_descriptor(device.handle(), count - 1));
    QVERIFY(!sane_get_option_descriptor(device.handle(), count));

    // Collects a string constraint up to the null pointer that ends it.
    auto strings = [](const SANE_Option_Descriptor* d) {
        QStringList list;
        for (int i = 0; d->constraint.string_list[i]; ++i)
            list << d->constraint.string_list[i];
        return list;
    };
    // What each option's descriptor has to say. Options are found by name, so their order in the
    // backend is not tested.
    const struct {
        const char* name;
        SANE_Value_Type type;
        SANE_Unit unit;
        SANE_Constraint_Type constraint;
    } expected[] = {
        {"mode", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST},
        {"resolution", SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CONSTRAINT_WORD_LIST},
        {"source", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST},
        {"paper-size", SANE_TYPE_STRING, SANE_UNIT_NONE, SANE_CONSTRAINT_STRING_LIST},
        {"tl-x", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {"tl-y", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {"br-x", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {"br-y", SANE_TYPE_FIXED, SANE_UNIT_MM, SANE_CONSTRAINT_RANGE},
        {"brightness", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_RANGE},
        {"contrast", SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CONSTRAINT_RANGE},
        {"color-register", SANE_TYPE_BOOL, SANE_UNIT_NONE, SANE_CONSTRAINT_NONE},
    };
    for (const auto& e : expected) {
        const SANE_Option_Descriptor* d = device.descriptor(e.name);
        QVERIFY2(d, e.name);
        QCOMPARE(d->type, e.type);
        QCOMPARE(d->unit, e.unit);
        QCOMPARE(d->constraint_type, e.constraint);
        // A front end may offer an option only when it is active and settable, so both bits are
        // needed in the fresh state.
        QVERIFY2(SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap), e.name);
        // Options other than strings hold one word. The size of a string option depends on its
        // longest value and is checked further down.
        if (d->type != SANE_TYPE_STRING)
            QCOMPARE(d->size, SANE_Int(sizeof(SANE_Word)));
    }

    QCOMPARE(strings(device.descriptor("mode")), (QStringList{"Lineart", "Gray", "Color"}));
    QCOMPARE(strings(device.descriptor("source")),
             (QStringList{"Auto", "Flatbed", "ADF", "ADF Back", "ADF Duplex"}));
    QCOMPARE(strings(device.descriptor("paper-size")),
             (QStringList{"user_define", "business_card", "Check", "A4", "A5", "A6", "Letter", "B5", "B6"}));
    for (const char* name : {"mode", "source", "paper-size"}) {
        const SANE_Option_Descriptor* d = device.descriptor(name);
        for (const QString& value : strings(d))
            QVERIFY2(value.size() < d->size, name); // room for the terminating zero
    }
    // The first word of a word list is the number of entries that follow, here 5.
    const SANE_Word* words = device.descriptor("resolution")->constraint.word_list;
    QCOMPARE(words[0], 5);
    QCOMPARE((QList<int>{words[1], words[2], words[3], words[4], words[5]}),
             (QList<int>{100, 150, 200, 300, 600}));

    // Positions are 16.16 fixed-point millimetres, so a limit has to equal SANE_FIX(216.0) and not
    // the plain number.
    const SANE_Range* x = device.descriptor("br-x")->constraint.range;
    const SANE_Range* y = device.descriptor("tl-y")->constraint.range;
    QCOMPARE(x->min, SANE_FIX(0.0));
    QCOMPARE(x->max, SANE_FIX(216.0));
    QCOMPARE(y->max, SANE_FIX(356.0));
    const SANE_Range* level = device.descriptor("contrast")->constraint.range;
    QCOMPARE((QList<int>{level->min, level->max}), (QList<int>{-100, 100}));

    // The start values when nothing is set: colour, and the A4 paper with the corner that belongs
    // to it, 210 x 297 mm.
    QCOMPARE(device.getString("mode"), QString("Color"));
    QCOMPARE(device.getString("paper-size"), QString("A4"));
    QCOMPARE(device.getWord("br-x"), SANE_FIX(210.0));
    QCOMPARE(device.getWord("br-y"), SANE_FIX(297.0));
}

// The configuration can narrow the value lists and take an option away. The refused "Lineart" at
// the end shows that the narrowed list governs what can be set, not just what is shown.
void TestDvMfpBackend::configuredOptionLists() {
    // Values are separated by commas, so the space in "ADF Duplex" belongs to the value.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nmodes Gray,Color\nresolutions 150,300\n"
                                      "sources Flatbed,ADF,ADF Duplex\ndrop_option color-register\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    const SANE_Option_Descriptor* mode = device.descriptor("mode");
    QCOMPARE(QString(mode->constraint.string_list[0]), QString("Gray"));
    QCOMPARE(QString(mode->constraint.string_list[1]), QString("Color"));
    QVERIFY(!mode->constraint.string_list[2]);
    const SANE_Word* words = device.descriptor("resolution")->constraint.word_list;
    // The leading word has to follow the shortened list: 2, then the two resolutions.
    QCOMPARE((QList<int>{words[0], words[1], words[2]}), (QList<int>{2, 150, 300}));
    // "Auto" is not in the configured list, so the start value cannot be the usual one; it is
    // Flatbed, the first entry.
    QCOMPARE(device.getString("source"), QString("Flatbed"));
    QVERIFY(!device.descriptor("color-register"));
    QVERIFY(device.descriptor("contrast"));
    QCOMPARE(device.setString("mode", "Lineart"), SANE_STATUS_INVAL);
}

// The columns status and info are what the call reports, stored is what a read afterwards gives.
// For a refused value stored is the default, which shows that the refusal changed nothing.
void TestDvMfpBackend::settingOptions_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QVariant>("value"); // QString for strings, double for mm, int otherwise
    QTest::addColumn<SANE_Status>("status");
    QTest::addColumn<int>("info");
    QTest::addColumn<QVariant>("stored");

    const int params = SANE_INFO_RELOAD_PARAMS;
    const int inexact = SANE_INFO_INEXACT;
    QTest::newRow("mode") << "mode" << QVariant("Gray") << SANE_STATUS_GOOD << params << QVariant("Gray");
    // The comparison ignores case, but the value is kept in the spelling of the list. This does
    // not count as inexact.
    QTest::newRow("mode any case") << "mode" << QVariant("lineart") << SANE_STATUS_GOOD << params
                                   << QVariant("Lineart");
    QTest::newRow("mode not listed") << "mode" << QVariant("Halftone") << SANE_STATUS_INVAL << 0
                                     << QVariant("Color");
    QTest::newRow("source") << "source" << QVariant("ADF Duplex") << SANE_STATUS_GOOD << 0
                            << QVariant("ADF Duplex");
    QTest::newRow("source not listed")
        << "source" << QVariant("Transparency") << SANE_STATUS_INVAL << 0 << QVariant("Auto");
    QTest::newRow("resolution listed")
        << "resolution" << QVariant(300) << SANE_STATUS_GOOD << params << QVariant(300);
    // 280 is 20 away from 300 and 80 away from 200, so 300 is taken and the change is reported as
    // inexact.
    QTest::newRow("resolution nearest")
        << "resolution" << QVariant(280) << SANE_STATUS_GOOD << (params | inexact) << QVariant(300);
    // Values past the end of the list go to the last entry instead of being refused.
    QTest::newRow("resolution above list")
        << "resolution" << QVariant(1200) << SANE_STATUS_GOOD << (params | inexact) << QVariant(600);
    // Moving a corner off the A4 area also changes the paper size option, so the options have to
    // be reloaded besides the parameters.
    QTest::newRow("tl-x") << "tl-x" << QVariant(10.5) << SANE_STATUS_GOOD
                          << (params | SANE_INFO_RELOAD_OPTIONS) << QVariant(10.5);
    QTest::newRow("br-y clamped") << "br-y" << QVariant(400.0) << SANE_STATUS_GOOD
                                  << (params | inexact | SANE_INFO_RELOAD_OPTIONS) << QVariant(356.0);
    // -3 is clamped to 0, which is where the corner already was. The area stays A4, so there is no
    // call to reload the options, unlike in the two rows before.
    QTest::newRow("tl-y below range")
        << "tl-y" << QVariant(-3.0) << SANE_STATUS_GOOD << (params | inexact) << QVariant(0.0);
    QTest::newRow("brightness") << "brightness" << QVariant(-40) << SANE_STATUS_GOOD << 0 << QVariant(-40);
    QTest::newRow("brightness clamped")
        << "brightness" << QVariant(150) << SANE_STATUS_GOOD << inexact << QVariant(100);
    QTest::newRow("contrast clamped")
        << "contrast" << QVariant(-101) << SANE_STATUS_GOOD << inexact << QVariant(-100);
    QTest::newRow("color-register") << "color-register" << QVariant(1) << SANE_STATUS_GOOD << 0
                                    << QVariant(1);
    // A boolean is not clamped like the ranges: a word other than 0 and 1 is refused.
    QTest::newRow("color-register not a bool")
        << "color-register" << QVariant(2) << SANE_STATUS_INVAL << 0 << QVariant(0);
    // Setting a paper size moves the corners, which are options too, hence the flag to reload the
    // options.
    QTest::newRow("paper-size") << "paper-size" << QVariant("B5") << SANE_STATUS_GOOD
                                << (params | SANE_INFO_RELOAD_OPTIONS) << QVariant("B5");
    QTest::newRow("paper-size not listed")
        << "paper-size" << QVariant("A3") << SANE_STATUS_INVAL << 0 << QVariant("A4");
}

void TestDvMfpBackend::settingOptions() {
    QFETCH(QString, option);
    QFETCH(QVariant, value);
    QFETCH(SANE_Status, status);
    QFETCH(int, info);
    QFETCH(QVariant, stored);

    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    const QByteArray name = option.toUtf8();
    const SANE_Option_Descriptor* desc = device.descriptor(name);
    QVERIFY(desc);
    // Starts at -1, so a successful call has to write the flags even when none is set.
    SANE_Int gotInfo = -1;
    SANE_Status got = SANE_STATUS_GOOD;
    // The descriptor's type decides how the QVariant is passed on, and the same three cases are
    // used to read the value back.
    if (desc->type == SANE_TYPE_STRING)
        got = device.setString(name, value.toString(), &gotInfo);
    else if (desc->type == SANE_TYPE_FIXED)
        got = device.setMillimetres(name, value.toDouble(), &gotInfo);
    else
        got = device.setWord(name, value.toInt(), &gotInfo);
    QCOMPARE(got, status);
    // The flags are compared only for an accepted value; for a refused one the info column is not
    // looked at.
    if (status == SANE_STATUS_GOOD)
        QCOMPARE(gotInfo, info);

    // Read back after refusals too, where the old value must still be there.
    if (desc->type == SANE_TYPE_STRING)
        QCOMPARE(device.getString(name), stored.toString());
    else if (desc->type == SANE_TYPE_FIXED)
        QCOMPARE(device.getWord(name), SANE_FIX(stored.toDouble()));
    else
        QCOMPARE(device.getWord(name), stored.toInt());

    // Only the standard actions: automatic setting is not offered.
    SANE_Word dummy = 0;
    QCOMPARE(
        sane_control_option(device.handle(), device.optionIndex(name), SANE_ACTION_SET_AUTO, &dummy, nullptr),
        SANE_STATUS_INVAL);
}

// Pixels are millimetres x 300 / 25.4, rounded to nearest: 210 mm gives 2480.3 and so 2480, 297 mm
// gives 3507.9 and so 3508.
void TestDvMfpBackend::paperSizeSetsFrame_data() {
    QTest::addColumn<QString>("paper");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("pixels"); // at 300 dpi
    QTest::addColumn<int>("lines");

    QTest::newRow("A4") << "A4" << 210.0 << 297.0 << 2480 << 3508;
    QTest::newRow("A5") << "A5" << 148.0 << 210.0 << 1748 << 2480;
    QTest::newRow("A6") << "A6" << 105.0 << 148.0 << 1240 << 1748;
    QTest::newRow("Letter") << "Letter" << 215.9 << 279.4 << 2550 << 3300;
    QTest::newRow("B5") << "B5" << 176.0 << 250.0 << 2079 << 2953;
    QTest::newRow("B6") << "B6" << 125.0 << 176.0 << 1476 << 2079;
    QTest::newRow("business card") << "business_card" << 54.0 << 90.0 << 638 << 1063;
    QTest::newRow("check") << "Check" << 80.0 << 170.0 << 945 << 2008;
}

void TestDvMfpBackend::paperSizeSetsFrame() {
    QFETCH(QString, paper);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, pixels);
    QFETCH(int, lines);

    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    QCOMPARE(device.setWord("resolution", 300), SANE_STATUS_GOOD);
    // Makes the area a custom one first. Without it the A4 row would set the size that is already
    // there, and nothing would show that tl-x is put back to 0.
    QCOMPARE(device.setMillimetres("tl-x", 20.0), SANE_STATUS_GOOD);
    QCOMPARE(device.getString("paper-size"), QString("user_define"));
    QCOMPARE(device.setString("paper-size", paper), SANE_STATUS_GOOD);
    QCOMPARE(device.getWord("tl-x"), 0);
    QCOMPARE(device.getWord("tl-y"), 0);
    QCOMPARE(device.getWord("br-x"), SANE_FIX(width));
    QCOMPARE(device.getWord("br-y"), SANE_FIX(height));
    SANE_Parameters params{};
    // Before a start the parameters are worked out from the current options, so the new size has
    // to show at once.
    QCOMPARE(sane_get_parameters(device.handle(), &params), SANE_STATUS_GOOD);
    QCOMPARE(params.pixels_per_line, pixels);
    QCOMPARE(params.lines, lines);

    // Restating a corner keeps the paper size; changing one makes the area a custom one.
    QCOMPARE(device.setMillimetres("br-x", width), SANE_STATUS_GOOD);
    QCOMPARE(device.getString("paper-size"), paper);
    SANE_Int info = 0;
    QCOMPARE(device.setMillimetres("br-x", width - 10), SANE_STATUS_GOOD);
    QVERIFY(info == 0); // info pointer not passed above; now pass it
    // A further millimetre off, so that this call changes the area again and has something to
    // report.
    QCOMPARE(device.setMillimetres("br-x", width - 11, &info), SANE_STATUS_GOOD);
    QCOMPARE(device.getString("paper-size"), QString("user_define"));
    QVERIFY(info & SANE_INFO_RELOAD_PARAMS);
}

// Width and height are the differences of the corners at the given resolution, rounded to nearest.
// The bytes per line follow from them: three per pixel in colour, one in grey, one per eight
// pixels in line art.
void TestDvMfpBackend::parameters_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QList<double>>("frame"); // tl-x, tl-y, br-x, br-y
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("bytesPerLine");
    QTest::addColumn<int>("lines");

    const QList<double> a4{0, 0, 210, 297};
    QTest::newRow("colour A4 300") << "Color" << 300 << a4 << int(SANE_FRAME_RGB) << 8 << 2480 << 7440
                                   << 3508;
    QTest::newRow("grey A4 200") << "Gray" << 200 << a4 << int(SANE_FRAME_GRAY) << 8 << 1654 << 1654 << 2339;
    // 827 pixels need 103.4 bytes, so the row takes 104 and ends in unused bits.
    QTest::newRow("line art A4 100") << "Lineart" << 100 << a4 << int(SANE_FRAME_GRAY) << 1 << 827 << 104
                                     << 1169;
    // 20.32 mm at 100 dpi are exactly 80 pixels. These fill 10 bytes, and no extra byte may be
    // added.
    QTest::newRow("line art, width a multiple of 8")
        << "Lineart" << 100 << QList<double>{0, 0, 20.32, 10} << int(SANE_FRAME_GRAY) << 1 << 80 << 10 << 39;
    // 110.5 - 10 = 100.5 mm at 150 dpi are 593.5 pixels, rounded to 594. The offset of the area
    // must not add to its size.
    QTest::newRow("offset custom area") << "Color" << 150 << QList<double>{10, 20, 110.5, 170}
                                        << int(SANE_FRAME_RGB) << 8 << 594 << 1782 << 886;
    // The largest area at the highest resolution: 5102 x 8409 grey bytes, about 43 million for one
    // page.
    QTest::newRow("whole bed 600") << "Gray" << 600 << QList<double>{0, 0, 216, 356} << int(SANE_FRAME_GRAY)
                                   << 8 << 5102 << 5102 << 8409;
}

void TestDvMfpBackend::parameters() {
    QFETCH(QString, mode);
    QFETCH(int, dpi);
    QFETCH(QList<double>, frame);
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, pixels);
    QFETCH(int, bytesPerLine);
    QFETCH(int, lines);

    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    // Fixes the source, so the result does not hang on the paper in the feeder.
    QCOMPARE(device.setString("source", "Flatbed"), SANE_STATUS_GOOD);
    QCOMPARE(device.setString("mode", mode), SANE_STATUS_GOOD);
    QCOMPARE(device.setWord("resolution", dpi), SANE_STATUS_GOOD);
    const char* corners[] = {"tl-x", "tl-y", "br-x", "br-y"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(device.setMillimetres(corners[i], frame[i]), SANE_STATUS_GOOD);

    // Parameters asked for before the start. They are compared below with those of the started
    // page, so what a caller plans with beforehand has to be what then arrives.
    SANE_Parameters before{};
    QCOMPARE(sane_get_parameters(device.handle(), &before), SANE_STATUS_GOOD);
    QCOMPARE(int(before.format), format);
    QCOMPARE(before.depth, depth);
    QCOMPARE(before.pixels_per_line, pixels);
    QCOMPARE(before.bytes_per_line, bytesPerLine);
    QCOMPARE(before.lines, lines);
    // Colour comes as one RGB frame in this configuration, so the first frame is also the last.
    QCOMPARE(before.last_frame, SANE_TRUE);

    // The page delivers exactly lines x bytes per line, then EOF.
    const SaneDevice::Page page = device.scanPage();
    QCOMPARE(page.startStatus, int(SANE_STATUS_GOOD));
    QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
    QCOMPARE(page.params.bytes_per_line, before.bytes_per_line);
    QCOMPARE(page.params.lines, before.lines);
    QCOMPARE(page.data.size(), qsizetype(bytesPerLine) * lines);
}

// Scans the same glass page in the three modes and checks pixel by pixel that grey is the
// luminance of the colour page and that line art is the grey page cut at 128.
void TestDvMfpBackend::pageContentAgreesAcrossModes() {
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    QCOMPARE(device.setString("source", "Flatbed"), SANE_STATUS_GOOD);
    QCOMPARE(device.setWord("resolution", 100), SANE_STATUS_GOOD);

    auto scan = [&](const char* mode) {
        device.setString("mode", mode);
        SaneDevice::Page page = device.scanPage();
        // The flatbed gives one page per batch, so the batch has to be ended before the next mode
        // can be scanned.
        sane_cancel(device.handle());
        return page;
    };
    const SaneDevice::Page colour = scan("Color");
    const SaneDevice::Page grey = scan("Gray");
    const SaneDevice::Page lineart = scan("Lineart");
    QCOMPARE(colour.lastStatus, int(SANE_STATUS_EOF));
    // The other two pages are read with these dimensions, which is why their own are compared
    // first.
    const int width = colour.params.pixels_per_line, height = colour.params.lines;
    QCOMPARE(grey.params.pixels_per_line, width);
    QCOMPARE(lineart.params.lines, height);

    int dark = 0, coloured = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int expectedGrey = luminanceAt(colour, x, y);
            const int g = uchar(grey.data[qsizetype(y) * width + x]);
            // One step of difference is allowed for the rounding of the luminance.
            QVERIFY2(qAbs(g - expectedGrey) <= 1, qPrintable(QString("grey at %1,%2").arg(x).arg(y)));
            // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in byte 1
            // under the mask 0x80 >> 2 = 0x20.
            const bool black =
                uchar(lineart.data[qsizetype(y) * lineart.params.bytes_per_line + x / 8]) & (0x80 >> (x % 8));
            QCOMPARE(black, g < 128);
            dark += g < 128;
            const auto* p = reinterpret_cast<const uchar*>(colour.data.constData()) +
                            qsizetype(y) * colour.params.bytes_per_line + 3 * x;
            // A pixel counts as coloured when its strongest and weakest channel are more than 60
            // apart. The comparison is made first, so 0 or 1 is added.
            coloured += qMax(p[0], qMax(p[1], p[2])) - qMin(p[0], qMin(p[1], p[2])) > 60;
        }
    }
    // A document: mostly white paper, a fair share of text and a coloured block.
    QVERIFY2(dark > width * height / 20 && dark < width * height / 2, qPrintable(QString::number(dark)));
    // The coloured part has to cover more than a fiftieth of the page.
    QVERIFY(coloured > width * height / 50);
    // Two opposite corners are plain paper: without a border line in the configuration the paper
    // reaches the edges.
    QCOMPARE(luminanceAt(colour, 0, 0), 255);
    QCOMPARE(luminanceAt(colour, width - 1, height - 1), 255);
    // The label sits in the top band, centred: dark pixels there.
    int labelDark = 0;
    // Looks at the top fifth of the page and the middle half of its width.
    for (int y = 0; y < height / 5; ++y) {
        for (int x = width / 4; x < 3 * width / 4; ++x)
            labelDark += luminanceAt(colour, x, y) < 64;
    }
    QVERIFY(labelDark > width * height / 200);
}

// A page's content depends on the sheet and the side alone, not on the source, the batch or the
// time. Other tests build on this when they recognise a sheet by its digest.
void TestDvMfpBackend::pagesAreDeterministicPerSheetAndSide() {
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 2\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setWord("resolution", 100);
    device.setString("mode", "Gray");

    // Scans until a start is refused, then cancels. The cancel after the empty feeder is what puts
    // the sheets back, so each batch begins at sheet 1 again.
    auto batch = [&](const char* source) {
        device.setString("source", source);
        QList<QByteArray> pages;
        for (;;) {
            const SaneDevice::Page page = device.scanPage();
            if (page.startStatus != SANE_STATUS_GOOD)
                break;
            pages << digest(page.data);
        }
        sane_cancel(device.handle());
        return pages;
    };
    const QList<QByteArray> fronts = batch("ADF");
    const QList<QByteArray> duplex = batch("ADF Duplex");
    const QList<QByteArray> backs = batch("ADF Back");
    const QList<QByteArray> glass = batch("Flatbed");
    QCOMPARE(fronts.size(), 2);
    // Duplex gives front and back of a sheet before it goes on to the next one. The backs are the
    // same pages that "ADF Back" gives alone.
    QCOMPARE(duplex, (QList<QByteArray>{fronts[0], backs[0], fronts[1], backs[1]}));
    // The page on the glass has the content of the first sheet's front.
    QCOMPARE(glass, QList<QByteArray>{fronts[0]});
    QVERIFY(fronts[0] != fronts[1]);
    QVERIFY(fronts[0] != backs[0]);
    // A repeated batch gives the same bytes again.
    QCOMPARE(batch("ADF"), fronts);
}

void TestDvMfpBackend::borderAndSkew() {
    // A dark frame of 10 mm lies around the paper.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nborder 10\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100); // 10 mm = 39 pixels
    auto pixel = [](const SaneDevice::Page& p, int x, int y) {
        return int(uchar(p.data[qsizetype(y) * p.params.bytes_per_line + x]));
    };
    // The first pixel brighter than 200 in a row marks where the paper begins; -1 means there is
    // none in that row.
    auto firstPaperColumn = [&](const SaneDevice::Page& p, int y) {
        for (int x = 0; x < p.params.pixels_per_line; ++x) {
            if (pixel(p, x, y) > 200)
                return x;
        }
        return -1;
    };

    const SaneDevice::Page straight = device.scanPage();
    sane_cancel(device.handle());
    QCOMPARE(straight.lastStatus, int(SANE_STATUS_EOF));
    const int w = straight.params.pixels_per_line, h = straight.params.lines;
    // The rows 0, 20 and 38 lie in the 39 dark rows at the top. Row 41 is just past them and has
    // to be paper; the two rows at the edge itself are left out.
    for (int y : {0, 20, 38})
        QVERIFY(pixel(straight, w / 2, y) < 50);
    QVERIFY(pixel(straight, w / 2, 41) > 200);
    // Five pixels from the right edge is well inside the dark strip on that side.
    QVERIFY(pixel(straight, w - 5, h / 2) < 50);
    // Looked at in two heights, because an upright paper edge has to be at the same column in
    // both. The turned page below is measured in the same rows.
    QCOMPARE(firstPaperColumn(straight, h / 4), 39);
    QCOMPARE(firstPaperColumn(straight, 3 * h / 4), 39);

    // The new configuration acts on the handle that is already open, from the next start on.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nborder 10\nskew 4\n"));
    const SaneDevice::Page turned = device.scanPage();
    sane_cancel(device.handle());
    QCOMPARE(turned.params.lines, h);
    // The paper's left edge runs slanted: about tan(4 degrees) x half the height apart between the rows.
    const int shift = firstPaperColumn(turned, h / 4) - firstPaperColumn(turned, 3 * h / 4);
    // The two rows are half the height apart: tan(4 degrees) x 1169 / 2 gives 40.9, so 41 pixels.
    const int expected = int(std::lround(std::tan(4.0 * M_PI / 180.0) * h / 2));
    // Only the amount is compared, not the direction of the turn, with two pixels to spare for the
    // rounding of the edge.
    QVERIFY2(qAbs(qAbs(shift) - expected) <= 2, qPrintable(QString("%1 vs %2").arg(shift).arg(expected)));
}

// sheets is what lies in the feeder, pages what one batch gives. Duplex doubles the number, and
// the flatbed takes no notice of the feeder.
void TestDvMfpBackend::sources_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<int>("pages");

    QTest::newRow("flatbed") << "Flatbed" << 5 << 1;
    QTest::newRow("feeder") << "ADF" << 5 << 5;
    QTest::newRow("empty feeder") << "ADF" << 0 << 0;
    QTest::newRow("backs") << "ADF Back" << 3 << 3;
    QTest::newRow("duplex") << "ADF Duplex" << 3 << 6;
    QTest::newRow("auto takes the feeder") << "Auto" << 2 << 2;
    // With no paper in the feeder "Auto" scans the glass, which holds one page, so the result is 1
    // and not 0.
    QTest::newRow("auto falls back to the glass") << "Auto" << 0 << 1;
}

void TestDvMfpBackend::sources() {
    QFETCH(QString, source);
    QFETCH(int, sheets);
    QFETCH(int, pages);
    m_env->writeBackendConfig(withLog(QString("usb MFP-K410\nadf_sheets %1\n").arg(sheets)));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setWord("resolution", 100);
    QCOMPARE(device.setString("source", source), SANE_STATUS_GOOD);
    int scanned = 0;
    SaneDevice::Page page;
    // No sane_cancel() between the pages: the loop is one batch and ends with the first refused
    // start.
    while ((page = device.scanPage()).startStatus == SANE_STATUS_GOOD) {
        QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
        ++scanned;
        // Ends the test if more pages come than expected; a source that never ran out would
        // otherwise keep the loop going.
        QVERIFY(scanned <= pages);
    }
    // The batch must end for want of paper and not because of some other error.
    QCOMPARE(page.startStatus, int(SANE_STATUS_NO_DOCS));
    QCOMPARE(scanned, pages);
}

// A batch from the glass is one page. More starts are refused until sane_cancel() or closing the
// handle ends the batch.
void TestDvMfpBackend::flatbedOnePagePerBatch() {
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    device.setWord("resolution", 100);
    QCOMPARE(device.scanPage().startStatus, int(SANE_STATUS_GOOD));
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
    // Asked twice, because a refused start must not end the batch by itself.
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
    sane_cancel(device.handle());
    QCOMPARE(device.scanPage().startStatus, int(SANE_STATUS_GOOD));
    // Closing ends the batch as well: the page is on the glass for the next open.
    device.close();
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_GOOD);
}

// The frame switches change how a page comes, never what is on it: each is compared with the plain scan of
// the same glass page.
void TestDvMfpBackend::frameSwitches_data() {
    // line is the configuration line under test. frameSwitches() chooses its checks by the same
    // text, so a row added here needs a branch there.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mode");
    QTest::newRow("unknown length") << "unknown_length"
                                    << "Color";
    QTest::newRow("padded rows") << "padded_rows 5"
                                 << "Gray";
    QTest::newRow("16-bit grey") << "depth 16"
                                 << "Gray";
    QTest::newRow("16-bit colour") << "depth 16"
                                   << "Color";
    QTest::newRow("16-bit line art stays 1 bit") << "depth 16"
                                                 << "Lineart";
    QTest::newRow("three-pass colour") << "three_pass"
                                       << "Color";
    QTest::newRow("blank paper") << "page_content blank"
                                 << "Color";
    QTest::newRow("colourless block") << "page_content colourless"
                                      << "Color";
    QTest::newRow("flatbed that repeats") << "flatbed_repeats"
                                          << "Gray";
}

void TestDvMfpBackend::frameSwitches() {
    QFETCH(QString, line);
    QFETCH(QString, mode);
    // A small area keeps the byte-by-byte comparisons short: 50 x 60 mm at 100 dpi are 197 x 236
    // pixels. Both scans use it, so their bytes can be compared one to one.
    auto open = [&](SaneDevice& device) {
        QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
        QCOMPARE(device.setString("source", "Flatbed"), SANE_STATUS_GOOD);
        QCOMPARE(device.setString("mode", mode), SANE_STATUS_GOOD);
        QCOMPARE(device.setWord("resolution", 100), SANE_STATUS_GOOD);
        QCOMPARE(device.setMillimetres("br-x", 50), SANE_STATUS_GOOD);
        QCOMPARE(device.setMillimetres("br-y", 60), SANE_STATUS_GOOD);
    };
    SaneSession session;
    // The scan to compare with, made under the default configuration. Its device is closed at the
    // end of the block, before the switch is written.
    SaneDevice::Page plain;
    {
        SaneDevice device;
        open(device);
        plain = device.scanPage();
        QCOMPARE(plain.lastStatus, int(SANE_STATUS_EOF));
    }
    m_env->writeBackendConfig(withLog("usb MFP-K410\n" + line + "\n"));
    // Removes the log lines of the plain scan, so the page reads counted below are those of the
    // switched scan.
    m_env->clearCallLog();
    SaneDevice device;
    open(device);
    const int width = plain.params.pixels_per_line;
    const int lines = plain.params.lines;
    const auto at = [](const QByteArray& bytes, qsizetype k) { return uchar(bytes[k]); };

    if (line == "three_pass") {
        // The frames come in this order, each with a start of its own, and only the third is
        // marked as the last.
        const SANE_Frame formats[] = {SANE_FRAME_RED, SANE_FRAME_GREEN, SANE_FRAME_BLUE};
        for (int c = 0; c < 3; ++c) {
            const SaneDevice::Page frame = device.scanPage();
            QCOMPARE(frame.startStatus, int(SANE_STATUS_GOOD));
            QCOMPARE(int(frame.params.format), int(formats[c]));
            QCOMPARE(bool(frame.params.last_frame), c == 2);
            // A frame holds one channel, so a row has one byte per pixel and not three.
            QCOMPARE(frame.params.bytes_per_line, width);
            QCOMPARE(frame.data.size(), qsizetype(width) * lines);
            // Byte k of frame c is channel c of pixel k, which the plain RGB page has at 3 * k +
            // c. The failure is reported only on a mismatch, which spares a check call for each
            // byte.
            for (qsizetype k = 0; k < frame.data.size(); ++k)
                if (at(frame.data, k) != at(plain.data, 3 * k + c))
                    QFAIL(qPrintable(QString("channel %1, byte %2").arg(c).arg(k)));
        }
        // The three frames were one page of the glass.
        QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
        // The log counts the three frames as three reads, all of page 1.
        QCOMPARE(m_env->pageReads().size(), 3);
        for (const TestEnvironment::PageRead& read : m_env->pageReads())
            QCOMPARE(read.page, 1);
        // The checks below are for pages that come in a single frame.
        return;
    }

    SANE_Parameters before{};
    QCOMPARE(sane_get_parameters(device.handle(), &before), SANE_STATUS_GOOD);
    const SaneDevice::Page page = device.scanPage();
    QCOMPARE(page.startStatus, int(SANE_STATUS_GOOD));
    QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
    QCOMPARE(page.params.pixels_per_line, width);
    if (line == "unknown_length") {
        // -1 is the SANE value for an unknown number of lines. It has to be there before the start
        // and after it, and the page then ends with EOF after the same bytes.
        QCOMPARE(before.lines, -1);
        QCOMPARE(page.params.lines, -1);
        QVERIFY(page.data == plain.data);
    } else if (line == "padded_rows 5") {
        // Five bytes are added to each row, while pixels_per_line, checked above, stays as it was.
        QCOMPARE(page.params.bytes_per_line, plain.params.bytes_per_line + 5);
        for (int y = 0; y < lines; ++y) {
            const QByteArray row =
                page.data.mid(qsizetype(y) * page.params.bytes_per_line, page.params.bytes_per_line);
            QVERIFY(row.left(width) == plain.data.mid(qsizetype(y) * width, width));
            // The padding follows a fixed pattern, 13, 110, 207, 48, 145, so that these bytes can
            // be told from blank paper.
            for (int k = 0; k < 5; ++k)
                QCOMPARE(int(at(row, width + k)), (k * 97 + 13) & 0xff);
        }
    } else if (line == "depth 16" && mode != "Lineart") {
        QCOMPARE(page.params.depth, 16);
        QCOMPARE(page.params.bytes_per_line, 2 * plain.params.bytes_per_line);
        QCOMPARE(page.data.size(), 2 * plain.data.size());
        // An 8-bit value v becomes v * 257, so 255 gives 65535 and 128 gives 32896. The sample is
        // copied into a quint16, which means it is in the byte order of the machine.
        for (qsizetype k = 0; k < plain.data.size(); ++k) {
            quint16 sample = 0;
            std::memcpy(&sample, page.data.constData() + 2 * k, 2);
            if (sample != at(plain.data, k) * 257)
                QFAIL(qPrintable(QString("sample %1").arg(k)));
        }
    } else if (line == "depth 16") {
        // Line art has one bit per pixel whatever the depth line says.
        QCOMPARE(page.params.depth, 1);
        QVERIFY(page.data == plain.data);
    } else if (line == "page_content blank") {
        QCOMPARE(page.data.size(), plain.data.size());
        // Blank paper is white in each channel, with neither text nor label.
        QCOMPARE(page.data.count(char(255)), page.data.size());
    } else if (line == "page_content colourless") {
        int tinted = 0;
        for (qsizetype k = 0; k + 2 < page.data.size(); k += 3) {
            const int r = at(page.data, k), g = at(page.data, k + 1), b = at(page.data, k + 2);
            // No pixel may have channels more than 10 apart. The block's colour (120, 125, 130)
            // just reaches that limit.
            QVERIFY(qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) <= 10);
            tinted += r == 120 && g == 125 && b == 130;
        }
        // The block has to be there and cover more than a fiftieth of the page; a blank page would
        // pass the check above as well.
        QVERIFY(tinted > width * lines / 50);
    } else if (line == "flatbed_repeats") {
        QVERIFY(page.data == plain.data);
        // Started again without sane_cancel(). The usual flatbed would answer NO_DOCS here.
        const SaneDevice::Page again = device.scanPage();
        QCOMPARE(again.startStatus, int(SANE_STATUS_GOOD));
        QVERIFY(again.data == plain.data);
    }
}

// Follows the sheets by their digests. The feeder is filled again only when a batch is ended with
// the feeder empty; paper that is left over stays and is scanned next.
void TestDvMfpBackend::feederReload() {
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 3\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100);

    QList<QByteArray> full;
    for (int i = 0; i < 3; ++i)
        full << digest(device.scanPage().data);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
    sane_cancel(device.handle());

    // Reloaded: a batch stopped after two sheets leaves the third in the feeder.
    QCOMPARE(digest(device.scanPage().data), full[0]);
    QCOMPARE(digest(device.scanPage().data), full[1]);
    sane_cancel(device.handle());
    // After the early cancel the next batch goes on with the third sheet, and only then is the
    // feeder empty.
    QCOMPARE(digest(device.scanPage().data), full[2]);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS); // no reload without sane_cancel
    sane_cancel(device.handle());
    QCOMPARE(digest(device.scanPage().data), full[0]);

    // The paper stays in the device while the handle is closed and opened again.
    device.close();
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100);
    // The refilled feeder had given its first sheet before the handle was closed, so the second
    // comes now.
    QCOMPARE(digest(device.scanPage().data), full[1]);
}

void TestDvMfpBackend::refusedStartsKeepThePaper() {
    // A single sheet makes the point visible: had one of the refused starts fed it, the last scan
    // would find no paper. The skew line matters for the memory, since a turned page is involved
    // there.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 1\nresolutions 100,4800\nskew 2\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    // An empty frame (bottom-right left of top-left) is refused before a sheet is fed.
    device.setMillimetres("tl-x", 100);
    device.setMillimetres("br-x", 50);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_INVAL);
    // A turned page this big would need gigabytes; the device says so instead of trying.
    device.setMillimetres("tl-x", 0);
    device.setMillimetres("br-x", 216);
    device.setMillimetres("br-y", 356);
    // 216 x 356 mm at 4800 dpi are 40819 x 67276 pixels, about 2.7 thousand million.
    device.setWord("resolution", 4800);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_MEM);
    device.setWord("resolution", 100);
    // After both refusals the one sheet is still there, and it is also the last.
    QCOMPARE(device.scanPage().lastStatus, int(SANE_STATUS_EOF));
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
}

// A line names the start that fails, the status, and optionally how many starts in a row fail or
// "always". Refused starts are counted too. A status may be written as a number, a short name or
// the full SANE name.
void TestDvMfpBackend::startFaults_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("statuses"); // of starts 1..n

    const int good = SANE_STATUS_GOOD;
    QTest::newRow("jam at the second")
        << "start_fault 2 jammed" << QList<int>{good, SANE_STATUS_JAMMED, good};
    QTest::newRow("paper length") << "start_fault 1 100" << QList<int>{100, good};
    QTest::newRow("paper length by name") << "start_fault 2 length" << QList<int>{good, 100, good};
    // The failure begins at start 2 and lasts for three, so the starts 2, 3 and 4 are refused and
    // start 5 works.
    QTest::newRow("cover open, three times")
        << "start_fault 2 SANE_STATUS_COVER_OPEN 3"
        << QList<int>{good, SANE_STATUS_COVER_OPEN, SANE_STATUS_COVER_OPEN, SANE_STATUS_COVER_OPEN, good};
    QTest::newRow("busy always") << "start_fault 3 device_busy always"
                                 << QList<int>{good, good, SANE_STATUS_DEVICE_BUSY, SANE_STATUS_DEVICE_BUSY};
    QTest::newRow("no memory") << "start_fault 1 no_mem" << QList<int>{SANE_STATUS_NO_MEM, good};
    // 11 is the number of SANE_STATUS_ACCESS_DENIED in the SANE standard.
    QTest::newRow("access denied") << "start_fault 1 11" << QList<int>{SANE_STATUS_ACCESS_DENIED, good};
    // The feeder holds paper here; the status comes from the fault line, and the next start finds
    // the sheet.
    QTest::newRow("no documents") << "start_fault 1 no_docs" << QList<int>{SANE_STATUS_NO_DOCS, good};
}

void TestDvMfpBackend::startFaults() {
    QFETCH(QString, line);
    QFETCH(QList<int>, statuses);
    // Ten sheets are more than any row needs, so no start fails for want of paper.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 10\n" + line));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setWord("resolution", 100);
    QList<int> seen;
    // One batch without a cancel in between, so the i-th scan is start i + 1 of the plan.
    for (int i = 0; i < statuses.size(); ++i) {
        const SaneDevice::Page page = device.scanPage();
        seen << page.startStatus;
        if (page.startStatus == SANE_STATUS_GOOD)
            QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
    }
    QCOMPARE(seen, statuses);
}

// page counts from 1, and bytes is the exact amount that arrives before the status. Left out of
// the line, as in the first row, it is 0.
void TestDvMfpBackend::readFaults_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("page");
    QTest::addColumn<qint64>("bytes"); // delivered before the failure
    QTest::addColumn<int>("status");

    QTest::newRow("io error on the first read")
        << "read_fault 1 io_error" << 1 << qint64(0) << int(SANE_STATUS_IO_ERROR);
    QTest::newRow("jam in the middle of page 2")
        << "read_fault 2 jammed 100000" << 2 << qint64(100000) << int(SANE_STATUS_JAMMED);
    QTest::newRow("paper length at the end") << "read_fault 1 100 240000" << 1 << qint64(240000) << 100;
    QTest::newRow("cancelled by the device")
        << "read_fault 1 cancelled 7" << 1 << qint64(7) << int(SANE_STATUS_CANCELLED);
}

void TestDvMfpBackend::readFaults() {
    QFETCH(QString, line);
    QFETCH(int, page);
    QFETCH(qint64, bytes);
    QFETCH(int, status);
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 5\n" + line));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100); // 827 x 1169 = 966763 bytes
    // The pages before the failing one have to be complete, which shows that the fault sits on its
    // own page.
    for (int i = 1; i < page; ++i)
        QCOMPARE(device.scanPage().lastStatus, int(SANE_STATUS_EOF));
    // The failure points are not multiples of 4096: 100000 is 24 full reads and 1696 bytes. The
    // last good read is cut short, so that the error comes exactly there.
    const SaneDevice::Page failing = device.scanPage(4096);
    QCOMPARE(failing.startStatus, int(SANE_STATUS_GOOD));
    QCOMPARE(failing.lastStatus, status);
    QCOMPARE(failing.data.size(), bytes);
    // The page stays failed.
    SANE_Byte buffer[16];
    // Starts at -1 so that the failed read has to set it to 0.
    SANE_Int length = -1;
    QCOMPARE(int(sane_read(device.handle(), buffer, sizeof buffer, &length)), status);
    QCOMPARE(length, 0);
}

void TestDvMfpBackend::zeroReadAndShortPage() {
    // Two switches on two pages: page 1 has a read that brings nothing at byte 5000, and page 2
    // ends after 300000 bytes.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets 5\nzero_read 1 5000\nshort_page 2 300000\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> buffer(65536);
    SANE_Int length = -1;
    // The first read is cut at the 5000 bytes although 65536 were asked for. The next is GOOD with
    // length 0, which is not the end of the page, and after it the data goes on at full length.
    QCOMPARE(sane_read(device.handle(), buffer.data(), 65536, &length), SANE_STATUS_GOOD);
    QCOMPARE(length, 5000);
    QCOMPARE(sane_read(device.handle(), buffer.data(), 65536, &length), SANE_STATUS_GOOD);
    QCOMPARE(length, 0);
    QCOMPARE(sane_read(device.handle(), buffer.data(), 65536, &length), SANE_STATUS_GOOD);
    QCOMPARE(length, 65536);

    // Abandoning page 1 here; page 2 ends early although its frame is larger.
    const SaneDevice::Page shortPage = device.scanPage();
    QCOMPARE(shortPage.startStatus, int(SANE_STATUS_GOOD));
    // The parameters still promise the full 827 x 1169 bytes. A reader learns of the early end
    // only from EOF.
    QCOMPARE(qint64(shortPage.params.lines) * shortPage.params.bytes_per_line, qint64(966763));
    QCOMPARE(shortPage.lastStatus, int(SANE_STATUS_EOF));
    QCOMPARE(shortPage.data.size(), 300000);
}

// The count of failed starts goes on when the device is closed and opened again. Three attempts
// use up the fault, and the fourth succeeds on a fresh handle.
void TestDvMfpBackend::reopenAfterIoErrors() {
    m_env->writeBackendConfig(withLog("usb MFP-K410\nstart_fault 1 io_error 3\n"));
    SaneSession session;
    SaneDevice device;
    int failures = 0;
    // Five attempts are more than needed; the count below shows whether the fault lasted for
    // exactly three.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
        device.setString("source", "Flatbed");
        device.setWord("resolution", 100);
        const SANE_Status status = sane_start(device.handle());
        if (status == SANE_STATUS_GOOD)
            break;
        QCOMPARE(status, SANE_STATUS_IO_ERROR);
        ++failures;
        sane_cancel(device.handle());
        device.close();
    }
    // One failure only would mean that opening anew had set the plan back or ended it.
    QCOMPARE(failures, 3);
    SANE_Parameters params{};
    QCOMPARE(sane_get_parameters(device.handle(), &params), SANE_STATUS_GOOD);
    QCOMPARE(params.lines, 1169);
}

// open_fault takes a number of failing opens and a status. With "always" and no status the answer
// is an I/O error.
void TestDvMfpBackend::openFaults() {
    m_env->writeBackendConfig(withLog("usb MFP-K410\nopen_fault 2 device_busy\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_DEVICE_BUSY);
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_DEVICE_BUSY);
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.close();

    m_env->writeBackendConfig(withLog("usb MFP-K410\nopen_fault always\n"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_IO_ERROR);
    // A failed open leaves the wrapper without a handle, so its destructor has nothing to close.
    QVERIFY(!device);
}

// Three moments of losing the device: at a start, within a page and at the first read. For the
// last one the line gives no byte count.
void TestDvMfpBackend::unplugged_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("goodPages"); // whole pages before the device goes
    QTest::addColumn<qint64>(
        "lostAfter"); // bytes of the next page read before the failure, -1: the start fails

    QTest::newRow("at a page start") << "unplug start 2" << 1 << qint64(-1);
    QTest::newRow("in the middle of a page") << "unplug page 2 5000" << 1 << qint64(5000);
    QTest::newRow("on the first read") << "unplug page 1" << 0 << qint64(0);
}

void TestDvMfpBackend::unplugged() {
    QFETCH(QString, line);
    QFETCH(int, goodPages);
    QFETCH(qint64, lostAfter);
    // A second USB device is configured to see what happens to it as well.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nusb MFP-K420\nadf_sheets 5\n" + line));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "ADF");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100);
    for (int i = 0; i < goodPages; ++i)
        QCOMPARE(device.scanPage().lastStatus, int(SANE_STATUS_EOF));
    // Up to the fault both devices are listed, so the empty list further down is the effect of the
    // unplugging.
    QCOMPARE(listDevices().size(), 2);
    const SaneDevice::Page lost = device.scanPage(4096);
    if (lostAfter < 0) {
        QCOMPARE(lost.startStatus, int(SANE_STATUS_IO_ERROR));
    } else {
        QCOMPARE(lost.lastStatus, int(SANE_STATUS_IO_ERROR));
        // 5000 bytes arrive as one read of 4096 and one of 904 before the error.
        QCOMPARE(lost.data.size(), lostAfter);
    }
    // Gone: not listed, not to be opened again, the old handle answers with I/O errors.
    QCOMPARE(listDevices().size(), 0);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_IO_ERROR);
    SaneDevice second;
    // The second device is out of reach too, although it was not the one in use.
    QCOMPARE(second.open("dv_mfp:usb 001:002"), SANE_STATUS_INVAL);
    // The old handle still has to be closed by its owner. Even after that the device cannot be
    // opened until the configuration changes.
    device.close();
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_INVAL);
    QVERIFY(m_env->callLog().contains("unplugged"));
    // Plugged in again by a new configuration.
    m_env->writeBackendConfig(withLog("usb MFP-K410\n"));
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
}

// Faults are counted from the last change of the configuration. Each change, in the file or
// through the override, makes the next start number 1 again.
void TestDvMfpBackend::countersResetWhenConfigurationChanges() {
    m_env->writeBackendConfig(withLog("usb MFP-K410\nstart_fault 1 jammed\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_JAMMED);
    // The failed start did not use up the page on the glass, so this one succeeds.
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_GOOD);
    sane_cancel(device.handle());
    // A new fault plan between batches, on the handle that stays open.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nstart_fault 1 cover_open\n"));
    // This is the third start on the handle, but the first since the file was written.
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_COVER_OPEN);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_GOOD);
    sane_cancel(device.handle());
    // The override counts as a change of the configuration, with the file left as it is.
    TestEnvironment::setBackendOverride("start_fault 1 no_mem");
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_MEM);
}

// After a cancel in the middle of a page, reads answer CANCELLED with no data, and the next start
// begins the page from the top.
void TestDvMfpBackend::cancelMidPage() {
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    device.setWord("resolution", 100);
    // The limit is checked before each read, so with requests of 65536 the scan stops after two
    // full reads, 131072 bytes. The colour page has about 2.9 million.
    const SaneDevice::Page part = device.scanPage(65536, 100000);
    QCOMPARE(part.lastStatus, int(SANE_STATUS_GOOD));
    sane_cancel(device.handle());
    SANE_Byte buffer[64];
    SANE_Int length = -1;
    QCOMPARE(sane_read(device.handle(), buffer, sizeof buffer, &length), SANE_STATUS_CANCELLED);
    QCOMPARE(length, 0);
    // A second read gives the same answer; the cancelled state is not used up by the first.
    QCOMPARE(sane_read(device.handle(), buffer, sizeof buffer, &length), SANE_STATUS_CANCELLED);
    // A new batch starts cleanly.
    const SaneDevice::Page next = device.scanPage();
    QCOMPARE(next.lastStatus, int(SANE_STATUS_EOF));
    QCOMPARE(next.data.size(), qsizetype(next.params.lines) * next.params.bytes_per_line);
    // The same page starts over from its first byte and does not go on where the cancel came.
    QVERIFY(next.data.startsWith(part.data));
}

void TestDvMfpBackend::cancelFromAnotherThreadDuringSlowRead() {
    // 827 x 1169 grey bytes at 100 kB/s would take nearly ten seconds.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nread_rate 100000\npage_delay 20\n"));
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    device.setString("mode", "Gray");
    device.setWord("resolution", 100);
    QCOMPARE(sane_start(device.handle()), SANE_STATUS_GOOD);
    // Written by the reading thread and watched by the cancelling one, hence atomic.
    std::atomic<qint64> received{0};
    // Waits until data has arrived, so the cancel falls into a page that is being read and not
    // before it.
    std::thread canceller([&] {
        while (received < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sane_cancel(device.handle());
    });
    std::vector<SANE_Byte> buffer(65536);
    SANE_Status status = SANE_STATUS_GOOD;
    while (status == SANE_STATUS_GOOD) {
        SANE_Int length = 0;
        status = sane_read(device.handle(), buffer.data(), 8192, &length);
        received += length;
    }
    // Joined before the checks: a failing QCOMPARE returns from the function, and destroying a
    // thread that is still joinable ends the program.
    canceller.join();
    QCOMPARE(status, SANE_STATUS_CANCELLED);
    // Less than the 827 x 1169 bytes of the page, so the cancel cut it short.
    QVERIFY(received < 966763);
}

// Compares the log line by line with the calls made. A change in the calls below, even in their
// order, needs the same change in the expected list.
void TestDvMfpBackend::callLogLines() {
    SaneSession session;
    {
        SaneDevice device;
        QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
        device.setString("source", "Flatbed");
        device.setString("mode", "Gray");
        // 250 lies midway between 200 and 300; the lower one is taken, as the log line shows.
        device.setWord("resolution", 250);
        device.setString("paper-size", "user_define");
        device.setMillimetres("tl-x", 10);
        // The fixed-point word itself, 20 x 65536, to show that the log gives both the millimetres
        // and the raw word.
        device.setWord("tl-y", 1310720);
        device.setMillimetres("br-x", 100.5);
        device.setMillimetres("br-y", 400);
        device.setWord("color-register", 0);
        // Refused, so the scan below stays in grey.
        device.setString("mode", "Sepia");
        const SaneDevice::Page page = device.scanPage(65536);
        QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
        QCOMPARE(sane_start(device.handle()), SANE_STATUS_NO_DOCS);
        sane_cancel(device.handle());
    }
    const QStringList log = m_env->callLog();
    // The comparison begins at the open line; what the log has before it does not matter.
    const int open = int(log.indexOf("open usb 001:001 -> GOOD"));
    QVERIFY2(open >= 0, qPrintable(log.join('\n')));
    // 90.5 x 336 mm at 200 dpi in grey: 713 x 2646 bytes.
    const QStringList expected{
        "open usb 001:001 -> GOOD",
        "set source=Flatbed",
        "set mode=Gray",
        "set resolution=250 -> INEXACT 200",
        "set paper-size=user_define",
        "set tl-x=10.000 (655360)",
        "set tl-y=20.000 (1310720)",
        "set br-x=100.500 (6586368)",
        "set br-y=400.000 (26214400) -> INEXACT 356.000 (23330816)",
        "set color-register=0",
        "set mode=Sepia -> INVAL",
        "start -> GOOD",
        "get_parameters",
        "read page 1: 30 calls, 1886598 bytes, max request 65536, last status EOF",
        "start -> NO_DOCS",
        "cancel",
        "close",
    };
    // The expected lines must follow one another without others in between. The 30 reads are 28
    // full ones, one of the remaining 51590 bytes, and one that answers EOF.
    QCOMPARE(log.mid(open, expected.size()), expected);
    const QList<TestEnvironment::PageRead> reads = m_env->pageReads();
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads[0].bytes, qint64(1886598));
    QCOMPARE(reads[0].maxRequest, qint64(65536));
    QCOMPARE(reads[0].lastStatus, QString("EOF"));

    // Every read on its own line when asked for.
    m_env->clearCallLog();
    // Set while the session is running, and in force for the device opened next.
    TestEnvironment::setBackendOverride("calllog_reads each");
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    device.setString("source", "Flatbed");
    device.setWord("resolution", 100);
    device.setString("paper-size", "business_card"); // 213 x 354 pixels
    device.setString("mode", "Lineart");             // 27 bytes per line: 9558 bytes
    // Of the 9558 bytes the first request brings 8000 and the second 1558. A third call is needed
    // to get EOF, because the status comes with no data.
    const SaneDevice::Page page = device.scanPage(8000);
    QCOMPARE(page.lastStatus, int(SANE_STATUS_EOF));
    QStringList reads2 = m_env->callLog().filter(QRegularExpression("^read "));
    QCOMPARE(reads2, (QStringList{"read 8000 -> GOOD 8000", "read 8000 -> GOOD 1558", "read 8000 -> EOF 0"}));
}

// Override lines can be separated by semicolons or newlines and act on top of the file. "reset
// usb" drops the file's USB devices, so the new one is numbered 001:001.
void TestDvMfpBackend::overrideVariable() {
    TestEnvironment::setBackendOverride(
        "reset usb;usb MFP-K420;tcp 172.16.0.9 9102\nnetwork_model MFP-K700N");
    SaneSession session;
    QStringList seen;
    for (const DeviceRow& row : listDevices())
        seen << row.name + "|" + row.model;
    // The network_model line comes after the tcp line and still gives that device its model.
    QCOMPARE(seen, (QStringList{"dv_mfp:usb 001:001|MFP-K420", "dv_mfp:tcp 172.16.0.9:9102|MFP-K700N"}));
}

void TestDvMfpBackend::ignoredLinesAreReported() {
    // Each line is wrong in its own way: no number, an unknown word, a start count below 1, a
    // depth and a content that do not exist, a negative padding, and a value after a switch that
    // takes none.
    m_env->writeBackendConfig(withLog("usb MFP-K410\nadf_sheets many\nfrobnicate 3\nstart_fault 0 jammed\n"
                                      "depth 12\npadded_rows -1\npage_content glossy\nthree_pass on\n"));
    SaneSession session;
    // The valid line still counts: bad lines do not keep the device from being listed.
    QCOMPARE(listDevices().size(), 1);
    const QStringList ignored = m_env->callLog().filter("config: ignored line: ");
    // Each bad line is reported once, word for word and in the order of the file.
    QCOMPARE(ignored,
             (QStringList{"config: ignored line: adf_sheets many", "config: ignored line: frobnicate 3",
                          "config: ignored line: start_fault 0 jammed", "config: ignored line: depth 12",
                          "config: ignored line: padded_rows -1", "config: ignored line: page_content glossy",
                          "config: ignored line: three_pass on"}));
}

// The settings dialog switches between USB and network by replacing the text from the first "tcp" up to
// the first "9102" after it; the shipped file must come out right both ways.
void TestDvMfpBackend::shippedConfigurationFollowsTheConnectionRewrite() {
    // Reads the file in the source tree, so the environment variable has to name that folder when
    // the test runs.
    QFile file(qEnvironmentVariable("VKD_SOURCE_DIR") + "/emulator/dv_mfp.conf");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString shipped = QString::fromUtf8(file.readAll());
    auto rewrite = [](QString text, const QString& replacement) {
        const qsizetype from = text.indexOf("tcp");
        const qsizetype to = text.indexOf("9102", from);
        if (from >= 0 && to > from)
            text.replace(from, to - from, replacement);
        return text;
    };
    auto devices = [] {
        QStringList names;
        for (const DeviceRow& row : listDevices())
            names << row.name + "|" + row.model;
        return names;
    };

    SaneSession session;
    m_env->writeBackendConfig(shipped);
    QCOMPARE(devices(), QStringList{"dv_mfp:usb 001:001|MFP-K410"});
    const QString network = rewrite(shipped, "tcp 10.0.0.7 ");
    m_env->writeBackendConfig(network);
    // The USB device stays in the list when a network address is filled in; the network device is
    // added after it.
    QCOMPARE(devices(), (QStringList{"dv_mfp:usb 001:001|MFP-K410", "dv_mfp:tcp 10.0.0.7:9102|MFP-K410N"}));
    // Starts from the already rewritten text, so this is the way back from network to USB.
    m_env->writeBackendConfig(rewrite(network, "tcp MFP-K4xx "));
    QCOMPARE(devices(), QStringList{"dv_mfp:usb 001:001|MFP-K410"});
}

// Values whose text and terminator take fewer than the four bytes of a SANE_Word: "A4" takes
// three, the empty text one.
void TestDvMfpBackend::stringValueInABufferShorterThanAWord_data() {
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("paper size A4") << QByteArray("paper-size") << QByteArray("A4");
    QTest::newRow("paper size B6") << QByteArray("paper-size") << QByteArray("B6");
    QTest::newRow("empty text") << QByteArray("mode") << QByteArray();
}

void TestDvMfpBackend::stringValueInABufferShorterThanAWord() {
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, value);
    SaneSession session;
    SaneDevice device;
    QCOMPARE(device.open(kFirstUsbDevice), SANE_STATUS_GOOD);
    // A heap buffer exactly as long as the text and its terminator: the address checker of the sanitizer
    // build reports any read past it.
    const size_t size = size_t(value.size()) + 1;
    // Guards the data rows: a longer value would fill a word and no longer test anything here.
    QVERIFY(size < sizeof(SANE_Word));
    std::unique_ptr<char[]> buffer(new char[size]);
    // Copies the terminator along with the text; a QByteArray has one after its data even when it
    // is empty. setString() is not used because it enlarges the buffer to the size in the
    // descriptor.
    std::memcpy(buffer.get(), value.constData(), size);
    const SANE_Status status = sane_control_option(device.handle(), device.optionIndex(option.constData()),
                                                   SANE_ACTION_SET_VALUE, buffer.get(), nullptr);
    if (value.isEmpty()) {
        // An empty text is no listed mode, so it is refused and the mode stays at its default.
        QCOMPARE(status, SANE_STATUS_INVAL);
        QCOMPARE(device.getString(option.constData()), QStringLiteral("Color"));
    } else {
        QCOMPARE(status, SANE_STATUS_GOOD);
        QCOMPARE(device.getString(option.constData()), QString::fromLatin1(value));
    }
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestDvMfpBackend)
#include "test_dvmfp_backend.moc"
