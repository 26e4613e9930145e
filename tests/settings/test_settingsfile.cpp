// The settings file, its templates and the template-name dialog, on the emulated USB scanner.
#include "MessageBoxAnswerer.h"
#include "SettingsTestSupport.h"
#include "TestEnvironment.h"

#include "common/FixedPaths.h"
#include "settings/AddTemplate.h"
#include "settings/SetParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace settingstest;

namespace {

// A missing key reads as an empty string, exactly like a key stored empty. Tests that must tell
// the two apart compare the key lists from groupKeys as well.
QString groupValue(const QString& group, const QString& key) {
    QSettings s(settingsPath(), QSettings::IniFormat);
    return s.value(group + QLatin1Char('/') + key).toString();
}

// Gives only the keys directly inside the group, without the group prefix. The order is not part
// of the result, so callers sort both sides before comparing.
QStringList groupKeys(const QString& group) {
    QSettings s(settingsPath(), QSettings::IniFormat);
    s.beginGroup(group);
    return s.childKeys();
}

// Sorted so that a test can compare the whole set with one literal list. The order is plain
// character order: MFP-K410 comes before MFP-K410default, and both come before UserTemplates.
QStringList groups() {
    QSettings s(settingsPath(), QSettings::IniFormat);
    QStringList list = s.childGroups();
    list.sort();
    return list;
}

// Replaces whatever the file held. False means the file could not be opened or took fewer bytes
// than given. The data is flushed when the local QFile is destroyed on return, so a dialog opened
// afterwards reads all of it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty file both give an empty array, so a comparison proves something
// only against content known not to be empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next template-name dialog by typing `name` and pressing OK.
void answerName(MessageBoxAnswerer& answerer, const QString& name) {
    // The answer has to be queued before the click that opens the dialog, because a modal dialog
    // runs its own event loop and the test's next statement waits until it closes. The name is
    // captured by copy, since the handler runs after this function has returned.
    answerer.handleDialog([name](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("lineEdit");
        // Replaces the whole text, so the same helper serves rename, where the field already holds
        // the old name.
        edit->setText(name);
        QTest::mouseClick(dialog->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
    });
}

// Stores the dialog's present widget values under a new template name. The answer is queued first
// and the click second; in the reverse order nobody would close the name dialog.
void addTemplate(SetParam* dialog, MessageBoxAnswerer& answerer, const QString& name) {
    answerName(answerer, name);
    QTest::mouseClick(widget<QPushButton>(dialog, "template_add"), Qt::LeftButton);
}

// These are the texts as shown, which can differ from the stored list: a fresh file holds 默认模板 as
// its first entry while the box shows Default setting.
QStringList boxEntries(SetParam* dialog) {
    QStringList list;
    auto* box = widget<QComboBox>(dialog, "usertemplate");
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Every factory default that the emulated scanner's options lead to.
QMap<QString, QString> factoryDefaults(const QString& home) {
    // The values are in stored form, not display form. Combo boxes are kept as an index, flags as
    // 1 or 0, and gamma in hundredths, so 100 stands for 1.00. Only the save folder depends on the
    // test environment, which is why the home folder is passed in.
    return {{"mode", "2"},
            {"connect_mode", "0"},
            {"source", "0"},
            {"resolution", "1"},
            {"name_before", "IMAGE"},
            {"image_date", "1"},
            {"dateformat", "0"},
            {"image_time", "0"},
            {"image_number", "1"},
            {"image_number_2", "0"},
            {"image_num_length", "3"},
            {"image_cover", "0"},
            {"imagepath", home + "/vkd-scan-image/"},
            {"IP", ""},
            {"filetype", "0"},
            {"imagequality", "3"},
            {"paper_size", "3"},
            {"tl_x", "0"},
            {"tl_y", "0"},
            {"br_x", "210"},
            {"br_y", "297"},
            {"brightness", "0"},
            {"contrast", "0"},
            {"gamma", "100"},
            {"rotate", "0"},
            {"imprevention", "0"},
            {"background_processing", "0"},
            {"background_processing_sensitivity", "0"},
            {"background_processing_setting", "0"}};
}

// The user log's lines (the log is appended to by every test of the process).
QStringList userLogLines() {
    QFile file(FixedPaths::userLogFile());
    // No log yet counts as no lines, so a test can take its starting count before anything has
    // been logged.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Dropping empty parts removes the piece behind the final line break, so the list size equals
    // the number of written lines and can serve as an offset into a later reading.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// What the dialog hands to a batch for one setting: the scan command's getters, and for the values that
// setAllParam sends to the device, the widget it reads.
QString handedValue(SetParam* dialog, const QString& key) {
    // The getters return their results through these variables. They start at fixed values so that
    // a getter which leaves one untouched gives a repeatable result.
    bool colordetection = false, connect = false, rmgray = false, imprevention = false;
    float gamma = 0;
    int filetype = 0, quality = 0, resolution = 0, rotate = 0, background = 0, sensitivity = 0, fill = 0;
    QString folder, address;
    dialog->getImageConfig(colordetection, gamma, connect, rmgray, filetype, folder, address, quality,
                           resolution, rotate, imprevention, background, sensitivity, fill);
    QString prefix, dateformat;
    bool date = false, time = false, cover = false;
    int serial = 0;
    dialog->getNameFormat(prefix, dateformat, date, time, serial, cover);
    // Everything is turned into text so that one comparison fits all keys. The text is the
    // handed-over form, not necessarily the stored one, so results should be compared with other
    // results of this function and not with the string in the file.
    const QMap<QString, QString> handed = {
        {"filetype", QString::number(filetype)},
        {"rotate", QString::number(rotate)},
        {"resolution", QString::number(resolution)},
        {"imagequality", QString::number(quality)},
        {"imagepath", folder},
        {"name_before", prefix},
        {"gamma", QString::number(double(gamma))},
        {"background_processing_sensitivity", QString::number(sensitivity)},
        {"background_processing", QString::number(background)},
        {"image_date", date ? "1" : "0"},
        {"image_num_length", QString::number(serial)},
        {"dateformat", dateformat},
        {"brightness", QString::number(widget<QSlider>(dialog, "brightness")->value())},
        {"br_x", QString::number(widget<QDoubleSpinBox>(dialog, "br_x")->value())},
        {"paper_size", QString::number(widget<QComboBox>(dialog, "paper_size")->currentIndex())},
        {"mode", QString::number(widget<QComboBox>(dialog, "mode")->currentIndex())},
        {"source", QString::number(widget<QComboBox>(dialog, "source")->currentIndex())},
    };
    // A key without an entry would yield an empty string whatever the file holds, and the test
    // would then blame the dialog. Stopping the run points at the table above instead. A new row
    // with a new key needs an entry there first.
    if (!handed.contains(key))
        qFatal("no hand-over for %s", qPrintable(key));
    return handed.value(key);
}

} // namespace

// One scanner session serves the whole class, while the settings start afresh for each test.
// Opening a dialog stands for starting the program: a test edits the file between two openDialog
// calls to imitate a change made between two runs. Several dialogs may be alive at once on the
// same file.
class TestSettingsFile : public QObject {
    Q_OBJECT
    TestEnvironment env;

private Q_SLOTS:
    // The scanner is opened before any dialog, because the expected lists, such as the modes, are
    // those of the emulated device.
    void initTestCase() {
        startSane();
        QVERIFY(openDevice());
    }
    void cleanupTestCase() { stopSane(); }
    // Qt Test runs this before each test function and again before each data row, so rows do not
    // inherit settings from one another. The backend configuration is restored too, because
    // everyKeyRoundTrips writes a network address into it and other tests expect an empty address
    // field.
    void init() {
        removeSettings();
        QFile::remove(FixedPaths::backendConfigCopy());
        env.writeBackendConfig(TestEnvironment::defaultBackendConfig());
    }

    // With no file present, one start must produce the complete file: the group in use, its
    // factory copy and the template list.
    void firstStartWritesFactoryGroups() {
        auto dialog = openDialog();
        QCOMPARE(dialog->settingsFilePath(), settingsPath());
        QVERIFY(QFile::exists(settingsPath()));
        QCOMPARE(groups(), QStringList({"MFP-K410", "MFP-K410default", "UserTemplates"}));

        QStringList expectedKeys = settingKeys();
        expectedKeys.sort();
        QStringList defaultKeys = groupKeys("MFP-K410default");
        defaultKeys.sort();
        // The version marker belongs to the factory group alone. The group in use is compared with
        // the plain key list below, so a marker leaking into it would fail there.
        QStringList expectedDefaultKeys = expectedKeys + QStringList{"config_version"};
        expectedDefaultKeys.sort();
        QCOMPARE(defaultKeys, expectedDefaultKeys);
        QStringList modelKeys = groupKeys("MFP-K410");
        modelKeys.sort();
        QCOMPARE(modelKeys, expectedKeys);
        QCOMPARE(groupValue("MFP-K410default", "config_version"), QString("102"));

        // Both groups must hold the same values after a first start. An absent IP key would also
        // read as empty and match, but the key lists compared above have already ruled that out.
        const auto defaults = factoryDefaults(env.home());
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            QCOMPARE(groupValue("MFP-K410default", it.key()), it.value());
            QCOMPARE(groupValue("MFP-K410", it.key()), it.value());
        }
        QStringList listKeys = groupKeys("UserTemplates");
        listKeys.sort();
        QCOMPARE(listKeys, QStringList({"usertemplate", "usertemplate_index"}));
        // The first entry is stored under its Chinese name on a first start, although the box
        // shows Default setting. Removing, renaming or resetting a template later rewrites it as
        // shown.
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("默认模板"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("0"));
        // Booleans are stored as 1/0, never as true/false.
        QVERIFY(!fileBytes(settingsPath()).contains("true"));
        // With entry 0 selected, the group in use is the plain model name and not the one ending
        // in default.
        QCOMPARE(dialog->currentSettingGroup(), QString("MFP-K410"));
    }

    // A marker of 101 is older than the current 102, so the factory group and the model's group
    // are both rewritten: brightness goes from 40 to 0 and gamma from 250 to 100, even in the
    // group the user works with. Template T1 keeps its 70, and the template list is left as it
    // was.
    void olderFactoryVersionIsRewrittenTemplatesSurvive() {
        {
            QDir().mkpath(userSettingsFolder());
            // The inner block matters: QSettings writes its pending values when it is destroyed,
            // so the file is complete before the dialog opens. The same pattern is used wherever a
            // test edits the file.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("MFP-K410default/config_version", "101");
            s.setValue("MFP-K410default/brightness", "40");
            s.setValue("MFP-K410/brightness", "40");
            s.setValue("MFP-K410/gamma", "250");
            s.setValue("T1/brightness", "70");
            s.setValue("UserTemplates/usertemplate", "默认模板;T1");
            s.setValue("UserTemplates/usertemplate_index", "0");
        }
        auto dialog = openDialog();
        QCOMPARE(groupValue("MFP-K410default", "config_version"), QString("102"));
        QCOMPARE(groupValue("MFP-K410default", "brightness"), QString("0"));
        QCOMPARE(groupValue("MFP-K410", "brightness"), QString("0"));
        QCOMPARE(groupValue("MFP-K410", "gamma"), QString("100"));
        QCOMPARE(groupValue("T1", "brightness"), QString("70"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("默认模板;T1"));
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "T1"}));

        // A current marker leaves everything alone.
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("MFP-K410/brightness", "-20");
        }
        // This second dialog plays the next start while the first is still alive. Since the marker
        // is now 102, the edited -20 must reach both the file check and the slider.
        auto again = openDialog();
        QCOMPARE(groupValue("MFP-K410", "brightness"), QString("-20"));
        QCOMPARE(widget<QSlider>(again.get(), "brightness")->value(), -20);
    }

    // Each key goes from the file to its widget, back to the file through OK, and through a second
    // start. The comparison is on text, so 100.5 must not come back as 100.50, nor 57 as 57.0.
    void everyKeyRoundTrips() {
        // Ties a key to the text put in the file and to a function that reads the matching widget
        // back in that same stored form.
        struct Row {
            const char* key;
            const char* stored;
            std::function<QString(SetParam*)> shown;
        };
        // Builds a reader for a combo box. The captured pointer refers to a string literal, so it
        // stays valid for as long as the rows are used. The other builders rely on the same thing.
        auto index = [](const char* name) {
            return
                [name](SetParam* d) { return QString::number(widget<QComboBox>(d, name)->currentIndex()); };
        };
        // The common button base class lets one reader serve check boxes and radio buttons alike.
        auto checked = [](const char* name) {
            return [name](SetParam* d) {
                return QString(widget<QAbstractButton>(d, name)->isChecked() ? "1" : "0");
            };
        };
        auto text = [](const char* name) {
            return [name](SetParam* d) { return widget<QLineEdit>(d, name)->text(); };
        };
        auto value = [](const char* name) {
            return [name](SetParam* d) { return QString::number(widget<QAbstractSlider>(d, name)->value()); };
        };
        // Six significant digits without trailing zeros match the stored form: 20.0 becomes 20,
        // and 150.3 stays 150.3 instead of showing its binary rounding error.
        auto mm = [](const char* name) {
            return [name](SetParam* d) {
                return QString::number(widget<QDoubleSpinBox>(d, name)->value(), 'g', 6);
            };
        };
        // Each stored value differs from the factory default of its key, so a key that is never
        // read shows its default and fails. A new row should keep to this.
        const QList<Row> rows = {
            {"mode", "1", index("mode")},
            {"connect_mode", "1", checked("IP_set")},
            {"source", "2", index("source")},
            {"resolution", "3", index("resolution_gengel_slide")},
            {"name_before", "scan_A", text("name_before")},
            {"image_date", "0", checked("image_date")},
            {"dateformat", "2", index("dateformat")},
            {"image_time", "1", checked("image_time")},
            {"image_number", "0", checked("image_number")},
            {"image_number_2", "1", checked("image_number_2")},
            {"image_num_length", "6", index("image_num_length")},
            {"image_cover", "1", checked("image_cover")},
            {"imagepath", "/data/scans", text("pwd_edit")},
            {"IP", "10.0.0.7", text("printerAddressLineEdit")},
            {"filetype", "1", index("filetype")},
            {"imagequality", "1", value("image_quality_set")},
            {"paper_size", "0", index("paper_size")},
            {"tl_x", "10.5", mm("tl_x")},
            {"tl_y", "20", mm("tl_y")},
            {"br_x", "100.5", mm("br_x")},
            {"br_y", "150.3", mm("br_y")},
            {"brightness", "-35", value("brightness")},
            {"contrast", "42", value("contrast")},
            {"gamma", "57", value("gamma_set")},
            {"rotate", "2", index("rotate")},
            {"imprevention", "1", checked("imprevention")},
            {"background_processing", "1", index("background_processing")},
            {"background_processing_sensitivity", "3", value("background_processing_sensitivity")},
            {"background_processing_setting", "1", index("background_processing_setting")},
        };
        // Fails when a setting is added without a row here, so new keys cannot escape the round
        // trip unnoticed.
        QCOMPARE(rows.size(), settingKeys().size());
        // The backend already points at the stored address, so saving changes no connection.
        env.writeBackendConfig(
            TestEnvironment::defaultBackendConfig().replace("tcp MFP-K4xx", "tcp 10.0.0.7"));

        openDialog(); // creates the file
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            for (const Row& row : rows)
                s.setValue(QString("MFP-K410/") + row.key, row.stored);
        }
        auto dialog = openDialog();
        for (const Row& row : rows)
            QVERIFY2(row.shown(dialog.get()) == row.stored,
                     qPrintable(QString("%1 shows %2").arg(row.key, row.shown(dialog.get()))));
        // The spin box is a second view of the gamma slider, in units instead of hundredths: a
        // slider at 57 shows as 0.57.
        QCOMPARE(widget<QDoubleSpinBox>(dialog.get(), "gamma_value")->value(), 0.57);

        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        for (const Row& row : rows)
            QCOMPARE(groupValue("MFP-K410", row.key), QString(row.stored));
        // Taken after the first OK, so it holds the file as the dialog itself writes it. The
        // second OK is then measured against the dialog's own output and not against the test's.
        const QByteArray saved = fileBytes(settingsPath());

        // A restart shows and saves the same values again, byte for byte.
        auto restarted = openDialog();
        for (const Row& row : rows)
            QCOMPARE(row.shown(restarted.get()), QString(row.stored));
        QTest::mouseClick(widget<QPushButton>(restarted.get(), "sure"), Qt::LeftButton);
        QCOMPARE(fileBytes(settingsPath()), saved);
    }

    // A value its field could not have stored (a hand-edited or damaged file) is never handed to a batch:
    // the factory default is used, and the user log names the key once. A value the field can take is
    // used, so each row shows the key is read at all.
    void unusableValuesFallBackToTheirDefault_data() {
        // Each row names a key, a value that must take effect and a value that must be refused.
        // The usable value has to differ from the factory default, otherwise a key that is ignored
        // would look the same as one that is read.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("usable");   // differs from the factory default
        QTest::addColumn<QString>("unusable"); // stored instead
        QTest::newRow("file type -1") << "filetype"
                                      << "1"
                                      << "-1";
        // Index 1 is accepted and 2 is refused, so this row sits directly on the end of the list.
        QTest::newRow("file type past the list") << "filetype"
                                                 << "1"
                                                 << "2";
        // The digit alone would be a valid index. The blank in front makes the text something the
        // dialog never writes, and that is enough to refuse it.
        QTest::newRow("file type with a blank") << "filetype"
                                                << "1"
                                                << " 1";
        QTest::newRow("rotation -1") << "rotate"
                                     << "2"
                                     << "-1";
        QTest::newRow("rotation 4") << "rotate"
                                    << "3"
                                    << "4";
        // The usable value is 0 here because the factory default for the resolution is 1.
        QTest::newRow("resolution -1") << "resolution"
                                       << "0"
                                       << "-1";
        QTest::newRow("resolution past the list") << "resolution"
                                                  << "0"
                                                  << "99";
        // A slider given -5 would move to its lowest position. The expected result is the default
        // 3, so the value has to be checked before it reaches the widget. The same holds for 9 in
        // the next row.
        QTest::newRow("quality below the slider") << "imagequality"
                                                  << "1"
                                                  << "-5";
        QTest::newRow("quality above the slider") << "imagequality"
                                                  << "4"
                                                  << "9";
        QTest::newRow("quality not a number") << "imagequality"
                                              << "1"
                                              << "high";
        // A relative folder would depend on the directory the program was started from, so only an
        // absolute path counts as usable.
        QTest::newRow("relative save folder") << "imagepath"
                                              << "/data/scans"
                                              << "scans";
        QTest::newRow("save folder above the start") << "imagepath"
                                                     << "/data/scans"
                                                     << "../scans";
        QTest::newRow("prefix with a path") << "name_before"
                                            << "scan_A"
                                            << "../../etc/x";
        // The overlong prefix is refused as a whole and replaced by IMAGE, not cut down to the
        // permitted length.
        QTest::newRow("prefix longer than the field") << "name_before"
                                                      << "scan_A" << QString(31, 'p');
        // Besides the refusal, this row covers the shortened log entry: only the first 80
        // characters and an ellipsis may appear in it.
        QTest::newRow("a folder of 100000 characters") << "imagepath"
                                                       << "/data/scans" << QString(100000, 'f');
        QTest::newRow("gamma 0") << "gamma"
                                 << "57"
                                 << "0";
        // Counted in hundredths, 300 is gamma 3.00 and still accepted, while 301 is 3.01 and one
        // step too far.
        QTest::newRow("gamma above 3") << "gamma"
                                       << "300"
                                       << "301";
        QTest::newRow("brightness above 100") << "brightness"
                                              << "-20"
                                              << "101";
        QTest::newRow("sensitivity 5") << "background_processing_sensitivity"
                                       << "3"
                                       << "5";
        QTest::newRow("background mode 2") << "background_processing"
                                           << "1"
                                           << "2";
        // The default for this flag is 1, so the handed value alone could not show whether the
        // word was refused or taken as true. The log line checked by the test makes the
        // difference.
        QTest::newRow("date flag yes") << "image_date"
                                       << "0"
                                       << "yes";
        QTest::newRow("digits past the list") << "image_num_length"
                                              << "9"
                                              << "10";
        QTest::newRow("date format -3") << "dateformat"
                                        << "2"
                                        << "-3";
        // This text converts to a floating-point number without an error, and comparisons of it
        // with a lower or upper limit are all false. A check that only looks for values outside
        // the range would therefore let it pass.
        QTest::newRow("width not a number") << "br_x"
                                            << "100.5"
                                            << "nan";
        // The value is 100 and would fit, but the dialog does not store numbers in this form, so
        // the notation alone leads to the default.
        QTest::newRow("width in exponent form") << "br_x"
                                                << "100.5"
                                                << "1e2";
        // A spin box would limit 999 to its maximum; the expected result is the factory width of
        // 210.
        QTest::newRow("width beyond the glass") << "br_x"
                                                << "100.5"
                                                << "999";
        QTest::newRow("paper size past the list") << "paper_size"
                                                  << "5"
                                                  << "9";
        // How many modes there are depends on the connected device, here the emulated one, so the
        // valid range is known only once the device is open.
        QTest::newRow("mode past the device's list") << "mode"
                                                     << "1"
                                                     << "5";
        QTest::newRow("source -2") << "source"
                                   << "1"
                                   << "-2";
    }
    // Three starts per row: the first gives the factory result, the second proves that the key is
    // read, and the third checks the fallback and its single log entry.
    void unusableValuesFallBackToTheirDefault() {
        QFETCH(QString, key);
        QFETCH(QString, usable);
        QFETCH(QString, unusable);
        // The temporary dialog lives until the end of the whole statement, so the raw pointer is
        // valid throughout the call. This start also creates the file that the next block edits.
        const QString factory = handedValue(openDialog().get(), key);
        const QString group = QString("MFP-K410/") + key;
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue(group, usable);
        }
        const QString used = handedValue(openDialog().get(), key);
        QVERIFY2(used != factory,
                 qPrintable(QString("%1 %2 hands %3 like the default").arg(key, usable, used)));

        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue(group, unusable);
        }
        // The log keeps growing over the whole run, so the lines present now are counted first and
        // skipped later.
        const QStringList before = userLogLines();
        auto dialog = openDialog();
        QCOMPARE(handedValue(dialog.get(), key), factory);
        // Keeps only what this start appended. Exactly one line is allowed, so any other message
        // logged while opening would fail the row too.
        const QStringList added = userLogLines().mid(before.size());
        QCOMPARE(added.size(), 1);
        // A long value is named by its start.
        const QString named = unusable.size() > 80 ? unusable.left(80) + QChar(0x2026) : unusable;
        // The entry must let a user find the place: key, group, file and the refused text. For the
        // first row it contains: Setting filetype in [MFP-K410] of the settings path holds "-1".
        QVERIFY2(added.first().contains(
                     QString("Setting %1 in [MFP-K410] of %2 holds \"%3\"").arg(key, settingsPath(), named)),
                 qPrintable(added.first()));
        // Loaded again (Cancel, a template change), it is not reported again.
        dialog->loadConfig("MFP-K410");
        QCOMPARE(handedValue(dialog.get(), key), factory);
        QCOMPARE(userLogLines().size(), before.size() + 1);
    }

    // A leading HOME in the stored folder stands for the user's home folder, so HOME/scans/ shows
    // as the home path followed by /scans/, in the field and in its tooltip.
    void homeMarkerInSaveFolder() {
        openDialog();
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("MFP-K410/imagepath", "HOME/scans/");
            s.setValue("MFP-K410/IP", "10.1.2.3");
        }
        auto dialog = openDialog();
        QCOMPARE(widget<QLineEdit>(dialog.get(), "pwd_edit")->text(), env.home() + "/scans/");
        QCOMPARE(widget<QLineEdit>(dialog.get(), "pwd_edit")->toolTip(), env.home() + "/scans/");
        // The address field shows the installed configuration (USB here), never the group's address.
        QCOMPARE(widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->text(), QString());

        // An empty folder leaves the folder as it was.
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("T/imagepath", "");
            s.setValue("T/IP", "10.9.9.9");
        }
        // loadConfig takes a group name directly, so T does not have to be in the template list.
        // The folder shown afterwards is the one from the previous load, because the stored one is
        // empty.
        dialog->loadConfig("T");
        QCOMPARE(widget<QLineEdit>(dialog.get(), "pwd_edit")->text(), env.home() + "/scans/");
        QCOMPARE(widget<QLineEdit>(dialog.get(), "printerAddressLineEdit")->text(), QString());
    }

    // One long scenario in which each step builds on the list left by the one before: add A, B and
    // C, select B, remove it, rename C to D, cancel, restart, reset. Inserting a step shifts the
    // indexes used further down.
    void templateOperations() {
        MessageBoxAnswerer answerer;
        auto dialog = openDialog();
        auto* box = widget<QComboBox>(dialog.get(), "usertemplate");
        auto* brightness = widget<QSlider>(dialog.get(), "brightness");

        // A different brightness goes into each template, so later checks can tell from the slider
        // alone which group was loaded.
        brightness->setValue(11);
        addTemplate(dialog.get(), answerer, "A");
        brightness->setValue(22);
        addTemplate(dialog.get(), answerer, "B");
        brightness->setValue(33);
        addTemplate(dialog.get(), answerer, "C");
        // Nothing pending means that all three name dialogs really opened and used up their
        // answers.
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "A", "B", "C"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("默认模板;A;B;C"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("0"));
        QCOMPARE(groupValue("B", "brightness"), QString("22"));
        // Adding a template stores it but does not select it: the box stays on entry 0 and the
        // model's own group remains in use.
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(dialog->currentSettingGroup(), QString("MFP-K410"));

        // Switching loads at once and stores the index without OK.
        box->setCurrentIndex(2);
        QCOMPARE(brightness->value(), 22);
        QCOMPARE(dialog->currentSettingGroup(), QString("B"));
        // The index counts the default entry, so A is 1 and B is 2.
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("2"));

        // Works on the selected entry, here B, deletes its group and falls back to entry 0.
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_remove"), Qt::LeftButton);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "A", "C"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("Default setting;A;C"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("0"));
        QVERIFY(!groups().contains("B"));
        // The slider was at 33 when C was added, but OK was never pressed, so the model's group
        // still holds 0 and that is what gets loaded.
        QCOMPARE(brightness->value(), 0);

        // After the removal, index 2 is C. Renaming keeps the position and the values and only
        // moves them to group D, so the stored index stays 2 and the brightness stays 33.
        box->setCurrentIndex(2);
        answerName(answerer, "D");
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_rename"), Qt::LeftButton);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "A", "D"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("Default setting;A;D"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("2"));
        QVERIFY(!groups().contains("C"));
        QCOMPARE(groupValue("D", "brightness"), QString("33"));
        QCOMPARE(dialog->currentSettingGroup(), QString("D"));

        // Cancel after the rename reloads from the new name's group.
        brightness->setValue(-50);
        // Cancel reads the current group from the file again, which turns the unsaved -50 back
        // into 33. Had the dialog kept the old name C, there would be no such group left to read.
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "cancel"), Qt::LeftButton);
        QCOMPARE(brightness->value(), 33);

        // The next start shows the renamed template selected.
        {
            auto restarted = openDialog();
            QCOMPARE(boxEntries(restarted.get()), QStringList({"Default setting", "A", "D"}));
            QCOMPARE(widget<QComboBox>(restarted.get(), "usertemplate")->currentIndex(), 2);
            QCOMPARE(restarted->currentSettingGroup(), QString("D"));
            QCOMPARE(widget<QSlider>(restarted.get(), "brightness")->value(), 33);
        }

        // Reset drops all templates, not just the selected one, and leaves the three groups of a
        // first start.
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_reset"), Qt::LeftButton);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("Default setting"));
        QCOMPARE(groupValue("UserTemplates", "usertemplate_index"), QString("0"));
        QCOMPARE(groups(), QStringList({"MFP-K410", "MFP-K410default", "UserTemplates"}));
        // Only message boxes are recorded here; the name dialogs answered above do not count. None
        // of these operations may ask or warn.
        QCOMPARE(answerer.seen().size(), 0);
    }

    void storedSelection_data() {
        QTest::addColumn<QString>("index");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("brightness");
        // Index 2 is the third entry, template Two, which stores brightness 22.
        QTest::newRow("second template") << "2" << 2 << "Two" << 22;
        QTest::newRow("default") << "0" << 0 << "MFP-K410" << 0;
        // Three entries allow the indexes 0 to 2, so 7 selects the default entry and loads the
        // model's group.
        QTest::newRow("outside the list") << "7" << 0 << "MFP-K410" << 0;
    }
    void storedSelection() {
        QFETCH(QString, index);
        QFETCH(int, shown);
        QFETCH(QString, group);
        QFETCH(int, brightness);
        openDialog();
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("One/brightness", "11");
            s.setValue("Two/brightness", "22");
            s.setValue("UserTemplates/usertemplate", "默认模板;One;Two");
            s.setValue("UserTemplates/usertemplate_index", index);
        }
        auto dialog = openDialog();
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "One", "Two"}));
        QCOMPARE(widget<QComboBox>(dialog.get(), "usertemplate")->currentIndex(), shown);
        QCOMPARE(dialog->currentSettingGroup(), group);
        QCOMPARE(widget<QSlider>(dialog.get(), "brightness")->value(), brightness);
        // Opening with a stored selection, valid or not, must not add keys to the list group.
        QStringList listKeys = groupKeys("UserTemplates");
        listKeys.sort();
        QCOMPARE(listKeys, QStringList({"usertemplate", "usertemplate_index"}));
    }

    // The list contains an empty entry and the model's own name, neither of which the name
    // dialog's checks would add as a template. Removing and resetting must then delete template
    // groups only.
    void handEditedListNeverWipesTheFile() {
        openDialog();
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("A/brightness", "5");
            // The empty entry is the dangerous one: QSettings::remove with an empty key deletes
            // everything in the current group, which at the top level is the whole file.
            s.setValue("UserTemplates/usertemplate", "默认模板;;A;MFP-K410");
            s.setValue("UserTemplates/usertemplate_index", "0");
        }
        auto dialog = openDialog();
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "", "A", "MFP-K410"}));
        // Removing the empty entry and resetting the rest leave the factory groups in place.
        widget<QComboBox>(dialog.get(), "usertemplate")->setCurrentIndex(1);
        // The empty entry has no group of its own, so removing it must leave all four groups,
        // including A.
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_remove"), Qt::LeftButton);
        QCOMPARE(groups(), QStringList({"A", "MFP-K410", "MFP-K410default", "UserTemplates"}));
        // Now A goes, while the model's group stays although its name is still in the list.
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_reset"), Qt::LeftButton);
        QCOMPARE(groups(), QStringList({"MFP-K410", "MFP-K410default", "UserTemplates"}));
        QCOMPARE(groupValue("MFP-K410default", "config_version"), QString("102"));
        // The group must also keep its full set of keys; a group name alone would show even if a
        // single key were left.
        QCOMPARE(groupKeys("MFP-K410").size(), settingKeys().size());
    }

    void duplicateAndReservedNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("message");
        // The number in the message is the 1-based position of the entry with the same name:
        // Default setting is 1, A is 2 and B is 3.
        const QString same = "This template has the same name as the %1 ，please reset";
        const QString reserved = "The name \"%1\" is reserved, please use another template name";
        QTest::newRow("add existing") << "A" << false << same.arg(2);
        // The comparison uses the name as shown, so Default setting is taken even while the file
        // still says 默认模板.
        QTest::newRow("add default entry") << "Default setting" << false << same.arg(1);
        // B is the selected entry, and renaming it to its own name is refused like any other
        // duplicate.
        QTest::newRow("rename to own name") << "B" << true << same.arg(3);
        // Templates share the top level of the file with the program's own groups, so a template
        // with one of these names would overwrite the settings, their factory copy or the template
        // list.
        QTest::newRow("add model") << "MFP-K410" << false << reserved.arg("MFP-K410");
        QTest::newRow("add factory group") << "MFP-K410default" << false << reserved.arg("MFP-K410default");
        QTest::newRow("add list group") << "UserTemplates" << false << reserved.arg("UserTemplates");
        QTest::newRow("rename to model") << "MFP-K410" << true << reserved.arg("MFP-K410");
        QTest::newRow("rename to list group") << "UserTemplates" << true << reserved.arg("UserTemplates");
    }
    void duplicateAndReservedNamesAreRefused() {
        QFETCH(QString, name);
        QFETCH(bool, rename);
        QFETCH(QString, message);
        MessageBoxAnswerer answerer;
        auto dialog = openDialog();
        addTemplate(dialog.get(), answerer, "A");
        addTemplate(dialog.get(), answerer, "B");
        widget<QComboBox>(dialog.get(), "usertemplate")->setCurrentIndex(2);
        // Taken after the selection, because selecting an entry writes the index to the file at
        // once. Taken earlier, it would differ from the later state even if the refusal wrote
        // nothing.
        const QByteArray before = fileBytes(settingsPath());

        // The two answers are used in the order in which the windows appear: first the name
        // dialog, then the message about the refused name.
        answerName(answerer, name);
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), rename ? "template_rename" : "template_add"),
                          Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
        QCOMPARE(answerer.seen().at(0).text, message);
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Information);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "A", "B"}));
        // A refused name must not touch the file at all, so the whole content is compared and not
        // just the list.
        QCOMPARE(fileBytes(settingsPath()), before);
        QCOMPARE(groupValue("MFP-K410default", "config_version"), QString("102"));
    }

    // An empty message means that the name is accepted.
    void templateNameCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("semicolon") << "a;b"
                                   << "The file name cannot contain \";\"";
        QTest::newRow("parenthesis") << "a(b)"
                                     << "The file name cannot contain \"(\"";
        // The dot comes first in the name, yet the message is about the tilde: the order of the
        // forbidden characters decides, not their order in the text.
        QTest::newRow("first of the list wins") << "a.b~"
                                                << "The file name cannot contain \"~\"";
        QTest::newRow("slash") << "a/b"
                               << "The file name cannot contain \"/\"";
        QTest::newRow("comma") << "a,b"
                               << "The file name cannot contain \",\"";
        QTest::newRow("thirty letters") << QString(30, 'x') << "";
        QTest::newRow("blank dash underscore") << "my scan-1_x"
                                               << "";
        QTest::newRow("chinese") << "模板一"
                                 << "";
        // The check has nothing against an empty name; it looks only at characters and length.
        QTest::newRow("empty") << ""
                               << "";
        // One character over the limit of 100 that the test passes in. The limit is an argument of
        // the check and separate from the 30 characters the input field accepts.
        QTest::newRow("too long") << QString(101, 'x')
                                  << "The file name contains a maximum of 100 charaacters";
    }
    void templateNameCheck() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(AddTemplate::checkName(name, 100), message);
    }

    // The same dialog object is shown three times, so what a previous use leaves behind matters as
    // well. Without a parent it can be driven apart from the settings dialog.
    void templateNameDialog() {
        MessageBoxAnswerer answerer;
        AddTemplate dialog(nullptr);
        QCOMPARE(dialog.size(), QSize(340, 120));
        auto* edit = dialog.findChild<QLineEdit*>("lineEdit");

        // A 31st character cannot be typed.
        answerer.handleDialog([](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("lineEdit"), QString(31, 'k'));
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        });
        // Blocks until the queued handler has typed and pressed OK; the name can be read only
        // after that.
        dialog.exec();
        QCOMPARE(dialog.getTemplateName(), QString(30, 'k'));

        // A refused name keeps the dialog open with the text as typed.
        dialog.clearLineEdit();
        // Three answers are queued for one exec call: enter the bad name, confirm the refusal,
        // then find the same dialog still open.
        answerer.handleDialog([](QDialog* d) {
            d->findChild<QLineEdit*>("lineEdit")->setText("a;b");
            // Queued: the refusal box opens its own loop, which the answerer must reach.
            QMetaObject::invokeMethod(d->findChild<QPushButton*>("pushButton"), "click",
                                      Qt::QueuedConnection);
        });
        answerer.clickStandard(QMessageBox::Ok);
        // Runs once the refusal box has closed. The text must be unchanged so that the user can
        // correct it; pressing the second button then ends the dialog.
        answerer.handleDialog([](QDialog* d) {
            QCOMPARE(d->findChild<QLineEdit*>("lineEdit")->text(), QString("a;b"));
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton_2"), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(!answerer.seen().at(0).hasParent);
        // After Cancel the name is empty although the field held a;b, so a caller can recognise
        // the abort by the empty name.
        QCOMPARE(dialog.getTemplateName(), QString());

        // Escape after typing yields no name, like Cancel.
        dialog.setLineEdit("old");
        // The field starts with old and gets one more character. Escape must discard both, or the
        // next reading would return an abandoned name.
        answerer.handleDialog([](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("lineEdit"), "X");
            QTest::keyClick(d, Qt::Key_Escape);
        });
        dialog.exec();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(answerer.pending(), 0);
    }

    // Typing goes into the name field at once and Return confirms the name, for add and for rename.
    void returnConfirmsTheTemplateName() {
        MessageBoxAnswerer answerer;
        auto dialog = openDialog();
        // The settings dialog is really shown in this test, since focus and key handling are what
        // is being checked.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QString focusedOnAdd, focusedOnRename;
        // Types into the widget that holds the name dialog's focus, then presses Return there. (The focus
        // widget of the dialog, not of the application: the offscreen platform has no window manager to
        // activate the new dialog.)
        auto typeAndReturn = [](const QString& text, QString* focused) {
            // The name is copied into the handler, but the focus result is written through a
            // pointer, so the string it points to must outlive the dialog.
            return [text, focused](QDialog* names) {
                QWidget* target = names->focusWidget();
                *focused = target ? target->objectName() : QString("none");
                // Without a focused widget the keys would have no target and the modal dialog
                // would never close. Rejecting it ends the loop, and the recorded word none then
                // fails the comparison with a clear value.
                if (!target)
                    return names->reject();
                QTest::keyClicks(target, text);
                QTest::keyClick(target, Qt::Key_Return);
            };
        };
        answerer.handleDialog(typeAndReturn("office", &focusedOnAdd));
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(focusedOnAdd, QString("lineEdit"));
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "office"}));

        // Rename starts with the old name selected, so typing replaces it.
        widget<QComboBox>(dialog.get(), "usertemplate")->setCurrentIndex(1);
        // The handler only types and never clears the field, so the result home, and not a mixture
        // with office, proves that the old text was selected.
        answerer.handleDialog(typeAndReturn("home", &focusedOnRename));
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_rename"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(focusedOnRename, QString("lineEdit"));
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting", "home"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("Default setting;home"));
        dialog->hide();

        // A name left after a click on OK does not move the focus away from the field next time.
        AddTemplate names(nullptr);
        // Confirms with a mouse click on OK, unlike the other uses in this test. The same dialog
        // object is then opened again and must put the focus back on the field.
        answerName(answerer, "first");
        names.exec();
        QString focusedAgain;
        names.clearLineEdit();
        answerer.handleDialog(typeAndReturn("second", &focusedAgain));
        QCOMPARE(names.exec(), int(QDialog::Accepted));
        QCOMPARE(focusedAgain, QString("lineEdit"));
        QCOMPARE(names.getTemplateName(), QString("second"));
    }

    // Text was already typed when Escape came, so this shows that the typed name is dropped and
    // not taken over. The stored list also keeps its first-start form, which means it was not
    // rewritten.
    void escapeOnTheNameDialogAddsNothing() {
        MessageBoxAnswerer answerer;
        auto dialog = openDialog();
        answerer.handleDialog([](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("lineEdit"), "T9");
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "template_add"), Qt::LeftButton);
        QCOMPARE(boxEntries(dialog.get()), QStringList({"Default setting"}));
        QCOMPARE(groupValue("UserTemplates", "usertemplate"), QString("默认模板"));
    }

    void escapeOnTheSettingsDialogReverts() {
        auto dialog = openDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        widget<QSlider>(dialog.get(), "brightness")->setValue(64);
        widget<QComboBox>(dialog.get(), "paper_size")->setCurrentIndex(4);
        // Escape acts like Cancel: it closes the window and reloads the widgets from the file, so
        // brightness goes from 64 back to 0 and the paper size from 4 back to 3.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(widget<QSlider>(dialog.get(), "brightness")->value(), 0);
        QCOMPARE(widget<QComboBox>(dialog.get(), "paper_size")->currentIndex(), 3);
        QCOMPARE(groupValue("MFP-K410", "brightness"), QString("0"));
    }

    // The model name comes from outside and is used for the file name. Here it contains path
    // separators and parent steps, and the file must still lie directly in the user's settings
    // folder.
    void modelCannotLeaveTheSettingsFolder() {
        auto dialog = openDialog(UsbDevice, "../../x/..");
        const QString path = dialog->settingsFilePath();
        QCOMPARE(QFileInfo(path).absolutePath(), userSettingsFolder());
        QVERIFY(QFile::exists(path));
        QSettings s(path, QSettings::IniFormat);
        // Inside the file the model's text is kept unchanged as the group name; only the file name
        // has to be made harmless.
        QCOMPARE(s.value("../../x/..default/config_version").toString(), QString("102"));
        QVERIFY(!QFile::exists(FixedPaths::configFolder() + "/x"));
    }

    // Another user may create the per-user folder, or a file in it, first: the shared folder lets everyone
    // create entries. Such a folder or file is never used, so its settings (here a save folder of the
    // planter's choosing) never reach the user.
    void foreignSettingsAreRefused_data() {
        // Selects what is planted before the dialog opens. The last column says which of the two
        // messages is expected, the one about the folder or the one about the file.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("otherOwner"); // needs root to give the entry to another user
        QTest::addColumn<bool>("folderRefused");
        QTest::newRow("folder of another user") << "folder" << true << true;
        QTest::newRow("file of another user") << "file" << true << false;
        // A link is refused for being a link, even when the user owns it, so the two link rows
        // need no root rights.
        QTest::newRow("folder is a link") << "folder link" << false << true;
        QTest::newRow("file is a link") << "file link" << false << false;
    }
    void foreignSettingsAreRefused() {
        QFETCH(QString, plant);
        QFETCH(bool, otherOwner);
        QFETCH(bool, folderRefused);
        // Giving a file to another user needs rights that an ordinary test run lacks, so these
        // rows are skipped and not failed.
        if (otherOwner && !FilesAsAnotherUser::available())
            QSKIP(FilesAsAnotherUser::unavailableReason());
        const QString elsewhere = env.home() + "/planted-folder";
        // The marker is the current 102 on purpose. With an older one the dialog would restore the
        // factory values, and the planted folder would vanish even if the file had been used.
        const QByteArray planted =
            "[MFP-K410default]\nconfig_version=102\n[MFP-K410]\nimagepath=" + elsewhere.toUtf8() + "\n";
        const QString other = env.home() + "/other-settings";
        QDir().mkpath(other);
        auto giveAway = [](const QString& path) {
            return ::chown(QFile::encodeName(path).constData(), FilesAsAnotherUser::userId(),
                           FilesAsAnotherUser::groupId()) == 0;
        };
        // Remembers the real file behind the entry. In the link cases it lies in the other folder,
        // and that is where a write through the link would end up.
        QString plantedFile = settingsPath();
        if (plant == "folder" || plant == "file") {
            QVERIFY(QDir().mkpath(userSettingsFolder()));
            QVERIFY(writeFile(settingsPath(), planted));
            QVERIFY(giveAway(settingsPath()));
            // In this case both the folder and the file belong to the other user, and the message
            // must be about the folder.
            if (plant == "folder")
                QVERIFY(giveAway(userSettingsFolder()));
        } else if (plant == "folder link") {
            // The file carries the name the dialog looks for, so following the folder link would
            // lead straight to it.
            plantedFile = other + "/MFP-K410.ini";
            QVERIFY(writeFile(plantedFile, planted));
            QVERIFY(QFile::link(other, userSettingsFolder()));
        } else {
            plantedFile = other + "/MFP-K410.ini";
            QVERIFY(writeFile(plantedFile, planted));
            QVERIFY(QDir().mkpath(userSettingsFolder()));
            // The folder itself is the user's own here; only the entry inside it is a link.
            QVERIFY(QFile::link(plantedFile, settingsPath()));
        }

        MessageBoxAnswerer answerer;
        // Just one answer is queued, for the message on opening. Pressing OK later must not bring
        // up a second one.
        answerer.clickStandard(QMessageBox::Ok);
        {
            auto dialog = openDialog();
            QCOMPARE(answerer.seen().size(), 1);
            const MessageBoxAnswerer::Seen& seen = answerer.seen().at(0);
            QCOMPARE(seen.title, QString("Prompt"));
            QCOMPARE(seen.icon, QMessageBox::Critical);
            QVERIFY2(seen.text.startsWith(
                         folderRefused ? "The settings folder " + userSettingsFolder() + " is not yours"
                                       : "The settings file " + settingsPath() + " is not yours"),
                     qPrintable(seen.text));
            // An empty path shows that the dialog works without a file. The save folder then comes
            // from the factory default and not from the planted one.
            QCOMPARE(dialog->settingsFilePath(), QString());
            QCOMPARE(widget<QLineEdit>(dialog.get(), "pwd_edit")->text(), env.home() + "/vkd-scan-image/");
            // The dialog still works from its widgets; OK writes nothing.
            QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
            QCOMPARE(answerer.seen().size(), 1);
        }
        // Checked after the dialog is gone, so writes made while it closes are covered as well.
        QCOMPARE(fileBytes(plantedFile), planted);
    }

    void newSettingsFolderIsPrivate() {
        auto dialog = openDialog();
        struct stat info {};
        // lstat looks at the entry itself and does not follow a link, so a link to a directory
        // would fail the directory check below.
        QVERIFY(::lstat(QFile::encodeName(userSettingsFolder()).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // The mask includes the special bits above the usual nine, so the mode must be exactly
        // 0700: full access for the owner and nothing for anyone else.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(info.st_uid, geteuid());
        QCOMPARE(dialog->settingsFilePath(), settingsPath());
    }

    void damagedSettingsFileIsKeptAside() {
        QDir().mkpath(userSettingsFolder());
        // The first group header lacks its closing bracket and the last lines hold bytes that are
        // no proper entry, while T1 in between is readable. This gives a file that is broken but
        // partly usable.
        const QByteArray damaged("[MFP-K410\nbrightness=12\n[T1]\nbrightness=7\n\xff\xfe=\x01\n");
        {
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        auto dialog = openDialog();
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen().at(0).text.startsWith("The settings file"));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);
        // The copy must match byte for byte, so that whatever could not be read is still there for
        // the user.
        QCOMPARE(fileBytes(settingsPath() + ".damaged"), damaged);
        // What could be read survives, and later saves do not complain again.
        QCOMPARE(groupValue("T1", "brightness"), QString("7"));
        // The dialog has also written its factory groups into the repaired file, so the next start
        // finds a current marker.
        QCOMPARE(groupValue("MFP-K410default", "config_version"), QString("102"));
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
    }

    void unwritableSettingsFileIsReported() {
        // A plain file where the user's folder should be: nothing can be written below it.
        QDir().mkpath(FixedPaths::configFolder());
        // Only the existence of the plain file counts; its content stays empty. It occupies the
        // path, so the folder cannot be created.
        QFile blocker(userSettingsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        MessageBoxAnswerer answerer;
        answerer.clickStandard(QMessageBox::Ok);
        auto dialog = openDialog();
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QString("Prompt"));
        QVERIFY(answerer.seen().at(0).text.startsWith("The settings could not be saved"));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Critical);

        // The dialog keeps working from its widgets; an OK reports the failed save again.
        QCOMPARE(widget<QComboBox>(dialog.get(), "paper_size")->currentIndex(), 3);
        // Each failed save brings its own message, so a second answer is needed before pressing
        // OK; without it the box would wait for ever.
        answerer.clickStandard(QMessageBox::Ok);
        QTest::mouseClick(widget<QPushButton>(dialog.get(), "sure"), Qt::LeftButton);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 2);
        QVERIFY(answerer.seen().at(1).text.startsWith("The settings could not be saved"));
        // Frees the path again, so that a later test can create the folder there.
        QFile::remove(userSettingsFolder());
    }
};

// Creates the application object the widgets need and runs the private slots. The moc include
// after it is required because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
