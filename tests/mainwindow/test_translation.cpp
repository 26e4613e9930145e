/*
 * Checks the English translation by building the start-up windows and the main window with en.qm
 * installed and collecting the Chinese text left in them. The translator goes in before a window
 * is built, because texts fetched while a form is set up use the translators present at that
 * moment. The finds from each window gather in one list, and a single check near the end reports
 * them together. A few exact texts are compared after that, since empty labels would pass the
 * search as well.
 */
#include "MainWindowFixture.h"

#include "mainwindow/about.h"
#include "scanning/WaitingDialog.h"
#include "scanning/scanDelay.h"
#include "startup/Devicelist.h"
#include "startup/SearchWarring.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTranslator>

#include <sane/sane.h>

namespace {

// Compares UTF-16 units with U+3000 to U+9FFF, which takes in the common ideographs and also kana
// and the ideographic full stop. Full-width forms lie outside, so a colon at U+FF1A alone does not
// count.
bool hasChinese(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff)
            return true;
    }
    return false;
}

// Every text a person sees in `root` and its widgets (Qt's own file dialog aside), with where it was found.
QStringList chineseTexts(QWidget* root) {
    QStringList found;
    auto check = [&found](const QObject* owner, const char* what, const QString& text) {
        if (hasChinese(text))
            found << QStringLiteral("%1 %2: %3").arg(owner->objectName(), QLatin1String(what), text);
    };
    // findChildren() returns descendants only, so the root is put in front to have its own title
    // and tool tip checked.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (qobject_cast<QFileDialog*>(widget) || widget->window()->inherits("QFileDialog"))
            continue;
        check(widget, "title", widget->windowTitle());
        check(widget, "tip", widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(widget, "label", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(widget, "button", button->text());
        if (auto* menu = qobject_cast<QMenu*>(widget))
            check(widget, "menu", menu->title());
    }
    // Actions are not widgets, so the loop above does not meet them even where a menu or tool bar
    // shows them.
    for (QAction* action : root->findChildren<QAction*>()) {
        check(action, "action", action->text());
        check(action, "action tip", action->toolTip());
    }
    return found;
}

} // namespace

// With en.qm installed, no Chinese text is left in the windows of the start-up and the main window.
class TestTranslation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void formsAreEnglish();

private:
    QTranslator translator;
};

void TestTranslation::initTestCase() {
    MainWindowFixture::environment();
    const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/translations/en.qm");
    QVERIFY2(translator.load(qm), qPrintable(qm));
    QVERIFY(QCoreApplication::installTranslator(&translator));
}

void TestTranslation::cleanupTestCase() {
    QCoreApplication::removeTranslator(&translator);
}

void TestTranslation::formsAreEnglish() {
    std::unique_ptr<DorvaneMainwindow> window = MainWindowFixture::makeWindow();
    QStringList found = chineseTexts(window.get());

    SearchWarring searchBox(nullptr);
    found << chineseTexts(&searchBox);
    about aboutBox(nullptr);
    found << chineseTexts(&aboutBox);
    scanDelay countdown(nullptr);
    // Set before the search so that the countdown label is filled; the 5 gives the "5 s" expected
    // below.
    countdown.setDelayScanConfig(true, 5);
    found << chineseTexts(&countdown);
    WaitingDialog busy(nullptr);
    found << chineseTexts(&busy);
    {
        Devicelist list(nullptr);
        found << chineseTexts(&list) << chineseTexts(list.searchWarring());
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));

    QCOMPARE(searchBox.windowTitle(), QStringLiteral("Prompt"));
    QCOMPARE(countdown.findChild<QLabel*>(QStringLiteral("label_remain"))->text(), QStringLiteral("5 s"));
    MainWindowFixture::dispose(window);
}

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
