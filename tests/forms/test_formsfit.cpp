#include "FormFit.h"
#include "MainWindowFixture.h"
#include "SettingsTestSupport.h"

#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "mainwindow/DorvaneMainwindow.h"
#include "mainwindow/ProgressDialog.h"
#include "mainwindow/about.h"
#include "scanning/ScanProgress.h"
#include "scanning/SearchScannerThread.h"
#include "scanning/WaitingDialog.h"
#include "scanning/scanDelay.h"
#include "settings/AddTemplate.h"
#include "settings/SetParam.h"
#include "settings/showLog.h"
#include "startup/Devicelist.h"
#include "startup/SearchWarring.h"
#include "view/AdvanceImageProcessing.h"
#include "view/imagemagick.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>

#include <sane/sane.h>

#include <functional>
#include <memory>

namespace {

// Generous, for a machine under load: every wait ends as soon as its condition holds.
constexpr int WaitMs = 20000;

// Called for every state a form is shown in, with a name for the report.
using Visit = std::function<void(QWidget* window, const QString& state)>;

// One form or dialog of the program: builds it, shows it as the program does and visits each state in
// which other texts or other pages are on screen.
struct Form {
    QString name;
    std::function<void(const Visit&)> walk;
};

// Lets posted layout requests and resizes run, so geometries are the ones on screen.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

void showAndSettle(QWidget* window) {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitMs));
    settle();
}

// Every page of a tab widget, made current in turn the way a click on its tab does.
void visitEveryTab(QWidget* window, QTabWidget* tabs, const Visit& visit) {
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabEnabled(i))
            continue;
        tabs->setCurrentIndex(i);
        settle();
        visit(window, QStringLiteral("tab %1").arg(i));
    }
}

const QList<Form>& allForms() {
    static const QList<Form> forms = {
        {QStringLiteral("Devicelist"),
         [](const Visit& visit) {
             // Several scanners are configured, so the list is shown for a choice.
             Devicelist list(nullptr);
             QVERIFY(list.searchThread()->wait(WaitMs));
             QTRY_VERIFY_WITH_TIMEOUT(list.isVisible(), WaitMs);
             QVERIFY(QTest::qWaitForWindowExposed(&list, WaitMs));
             settle();
             visit(&list, QStringLiteral("several scanners"));
         }},
        {QStringLiteral("SearchWarring"),
         [](const Visit& visit) {
             SearchWarring box(nullptr);
             box.searchdev_or_error(true, false);
             QVERIFY(QTest::qWaitForWindowExposed(&box, WaitMs));
             settle();
             visit(&box, QStringLiteral("searching"));
             box.searchdev_or_error(false, false);
             settle();
             visit(&box, QStringLiteral("no scanner"));
         }},
        {QStringLiteral("DorvaneMainwindow"),
         [](const Visit& visit) {
             auto window = std::make_unique<DorvaneMainwindow>(nullptr);
             showAndSettle(window.get());
             visit(window.get(), QStringLiteral("no page"));
         }},
        {QStringLiteral("about"),
         [](const Visit& visit) {
             about box(nullptr);
             showAndSettle(&box);
             visit(&box, QStringLiteral("shown"));
         }},
        {QStringLiteral("ScanProgress"),
         [](const Visit& visit) {
             ScanProgress progress(nullptr);
             // A batch runs the dialog modally; it is looked at from inside that loop and then ended.
             QTimer::singleShot(0, &progress, [&progress, &visit] {
                 const bool shown = QTest::qWaitForWindowExposed(&progress, WaitMs);
                 if (shown) {
                     settle();
                     visit(&progress, QStringLiteral("scanning"));
                     const QString page =
                         FixedPaths::homeFolder() + QStringLiteral("/vkd-scan-image/IMAGE20240105-0007.jpg");
                     progress.solt_page_table_busy(
                         true, QStringLiteral("The page list %1 is in use by another program. The page %2 is "
                                              "saved and will be added to the list as soon as the page list "
                                              "is free; no further sheet is fed until then. Cancel stops "
                                              "scanning and leaves the page in the save folder.")
                                   .arg(FixedPaths::pageTableFile(), page));
                     settle();
                     visit(&progress, QStringLiteral("page list busy"));
                     progress.solt_page_table_busy(false, QString());
                 }
                 progress.test_view_progress(false);
                 QVERIFY2(shown, "the scan progress dialog was not shown");
             });
             progress.test_view_progress(true);
         }},
        {QStringLiteral("WaitingDialog"),
         [](const Visit& visit) {
             WaitingDialog busy(nullptr);
             busy.mshow(true);
             QVERIFY(QTest::qWaitForWindowExposed(&busy, WaitMs));
             settle();
             visit(&busy, QStringLiteral("shown"));
         }},
        {QStringLiteral("scanDelay"),
         [](const Visit& visit) {
             scanDelay countdown(nullptr);
             // The longest interval the settings allow.
             countdown.setDelayScanConfig(true, 20);
             showAndSettle(&countdown);
             visit(&countdown, QStringLiteral("counting"));
         }},
        {QStringLiteral("SetParam"),
         [](const Visit& visit) {
             QVERIFY(settingstest::openDevice());
             // Filled from the emulated scanner as at start-up.
             std::unique_ptr<SetParam> dialog = settingstest::openDialog();
             showAndSettle(dialog.get());
             visitEveryTab(dialog.get(), settingstest::widget<QTabWidget>(dialog.get(), "tabWidget"), visit);
             dialog.reset();
             settingstest::closeDevice();
         }},
        {QStringLiteral("AddTemplate"),
         [](const Visit& visit) {
             AddTemplate dialog(nullptr);
             showAndSettle(&dialog);
             visit(&dialog, QStringLiteral("shown"));
         }},
        {QStringLiteral("showLog"),
         [](const Visit& visit) {
             showLog dialog(nullptr);
             showAndSettle(&dialog);
             visit(&dialog, QStringLiteral("shown"));
         }},
        {QStringLiteral("AdvanceImageProcessing"),
         [](const Visit& visit) {
             AdvanceImageProcessing dialog(nullptr);
             // The tabs each command of the main window opens it with, in its order; the file adjustment
             // last, because closing keeps two of its three tabs enabled.
             const QList<QPair<QString, QList<int>>> openings = {
                 {QStringLiteral("brightness and contrast"), {0}},
                 {QStringLiteral("gamma"), {1}},
                 {QStringLiteral("sharpen"), {2}},
                 {QStringLiteral("noise"), {3}},
                 {QStringLiteral("file adjustment"), {4, 1, 0}},
             };
             auto* tabs = settingstest::widget<QTabWidget>(&dialog, "tabWidget");
             for (const auto& [name, opening] : openings) {
                 for (int tab : opening)
                     dialog.setTabEnable(tab);
                 showAndSettle(&dialog);
                 visitEveryTab(&dialog, tabs, [&visit, name = name](QWidget* window, const QString& state) {
                     visit(window, name + QStringLiteral(", ") + state);
                 });
                 dialog.close();
                 settle();
             }
         }},
        {QStringLiteral("imagemagick"),
         [](const Visit& visit) {
             imagemagick window(nullptr);
             showAndSettle(&window);
             visit(&window, QStringLiteral("shown"));
         }},
        {QStringLiteral("ProgressDialog"),
         [](const Visit& visit) {
             ProgressDialog dialog(nullptr);
             showAndSettle(&dialog);
             visit(&dialog, QStringLiteral("shown"));
             // Midway through an export of many pages, then at its end.
             dialog.setCount(120);
             dialog.setProgressLabel(57);
             dialog.setProgressFilename(QStringLiteral("IMAGE20240105-0057.jpg"));
             settle();
             visit(&dialog, QStringLiteral("page 57 of 120"));
             dialog.setProgressEnd();
             settle();
             visit(&dialog, QStringLiteral("ended"));
         }},
    };
    return forms;
}

const Form* formNamed(const QString& name) {
    for (const Form& form : allForms())
        if (form.name == name)
            return &form;
    return nullptr;
}

// The class named by each form file under src/gui.
QStringList formClassesInTheSources() {
    QStringList classes;
    const QString gui = qEnvironmentVariable("VKD_SOURCE_DIR") + QStringLiteral("/src/gui");
    QDirIterator files(gui, {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("class")) {
                classes << xml.readElementText();
                break;
            }
        }
    }
    return classes;
}

} // namespace

// Every form and dialog of the program, built with the English translation that the build produces and shown
// offscreen at its own size, shows each of its texts whole and in English.
class TestFormsFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void everyFormIsWalked();
    void textsFit_data();
    void textsFit();
    void textsAreEnglish_data();
    void textsAreEnglish();
    void translatedSourcesSendTheirDeviceValues_data();
    void translatedSourcesSendTheirDeviceValues();

private:
    void useFont(const QString& family, int points);

    QTranslator translator;
    QFont platformFont;
};

void TestFormsFit::initTestCase() {
    TestEnvironment& environment = MainWindowFixture::environment();
    environment.writeBackendConfig(
        QStringLiteral("usb MFP-K410\nusb MFP-K420\ntcp 192.168.1.20 9102\ncalllog @CALLLOG@\n"));
    settingstest::startSane();
    const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/translations/en.qm");
    QVERIFY2(translator.load(qm), qPrintable(qm));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    platformFont = QApplication::font();
    qInfo("The offscreen platform's font: %s", qPrintable(platformFont.toString()));
}

void TestFormsFit::cleanupTestCase() {
    QApplication::setFont(platformFont);
    QCoreApplication::removeTranslator(&translator);
    settingstest::stopSane();
}

void TestFormsFit::useFont(const QString& family, int points) {
    if (family.isEmpty()) {
        QApplication::setFont(platformFont);
        return;
    }
    // A missing family would quietly fall back to another font and prove nothing.
    QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + QStringLiteral(" is not installed")));
    QFont font(family);
    font.setPointSize(points);
    QApplication::setFont(font);
}

void TestFormsFit::everyFormIsWalked() {
    QStringList missing;
    for (const QString& name : formClassesInTheSources())
        if (!formNamed(name))
            missing << name;
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not walked: ") + missing.join(QStringLiteral(", "))));
}

void TestFormsFit::textsFit_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("form");
    // The platform's own default, then the fonts a desktop typically uses: Debian's default sans-serif
    // font, and the Chinese one that a desktop set up for Chinese uses for every text.
    const QList<std::tuple<const char*, QString, int>> fonts = {
        {"offscreen default", QString(), 0},
        {"DejaVu Sans 10 pt", QStringLiteral("DejaVu Sans"), 10},
        {"WenQuanYi Micro Hei 10 pt", QStringLiteral("WenQuanYi Micro Hei"), 10},
    };
    for (const auto& [fontName, family, points] : fonts)
        for (const Form& form : allForms())
            QTest::addRow("%s, %s", fontName, qPrintable(form.name)) << family << points << form.name;
}

void TestFormsFit::textsFit() {
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(QString, form);
    useFont(family, points);

    QStringList report;
    formNamed(form)->walk([&](QWidget* window, const QString& state) {
        for (const formfit::Misfit& misfit : formfit::misfits(window))
            report << QStringLiteral("%1 [%2] %3").arg(form, state, misfit.describe());
    });
    // One line each: QTest cuts a long failure message short.
    for (const QString& line : report)
        qWarning("cut off: %s", qPrintable(line));
    QVERIFY2(report.isEmpty(), qPrintable(QStringLiteral("%1 texts do not fit").arg(report.size())));
}

void TestFormsFit::textsAreEnglish_data() {
    QTest::addColumn<QString>("form");
    for (const Form& form : allForms())
        QTest::newRow(qPrintable(form.name)) << form.name;
}

void TestFormsFit::textsAreEnglish() {
    QFETCH(QString, form);
    useFont(QString(), 0);

    QStringList report;
    formNamed(form)->walk([&](QWidget* window, const QString& state) {
        for (const QString& text : formfit::untranslatedTexts(window))
            report << QStringLiteral("%1 [%2] %3").arg(form, state, text);
    });
    for (const QString& line : report)
        qWarning("in Chinese: %s", qPrintable(line));
    QVERIFY2(report.isEmpty(), qPrintable(QStringLiteral("%1 texts are left in Chinese").arg(report.size())));
}

// The settings dialog shows the feeder's back-side and duplex entries in English, and still sends the
// device's own values for them.
void TestFormsFit::translatedSourcesSendTheirDeviceValues_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sent");
    QTest::newRow("back side") << "Back side"
                               << "set source=ADF Back";
    QTest::newRow("duplex") << "Duplex"
                            << "set source=ADF Duplex";
    QTest::newRow("feeder") << "Automatic Document Feeder"
                            << "set source=ADF";
}

void TestFormsFit::translatedSourcesSendTheirDeviceValues() {
    QFETCH(QString, entry);
    QFETCH(QString, sent);
    QVERIFY(settingstest::openDevice());
    std::unique_ptr<SetParam> dialog = settingstest::openDialog();
    auto* sources = settingstest::widget<QComboBox>(dialog.get(), "source");
    const int row = sources->findText(entry);
    QVERIFY2(row >= 0, qPrintable(entry));
    sources->setCurrentIndex(row);
    const TestEnvironment& environment = MainWindowFixture::environment();
    environment.clearCallLog();
    dialog->setAllParam();
    QCOMPARE(environment.callLog().filter(QStringLiteral("set source=")), QStringList{sent});
    dialog.reset();
    settingstest::closeDevice();
}

QTEST_MAIN(TestFormsFit)
#include "test_formsfit.moc"
