/*
 * Finds the texts of a Qt window that do not fit where they are painted, and the texts that still
 * hold Chinese characters. misfits walks the window and its children and hands each visible widget
 * to the Checker method for its type, which works out the size the text needs and the area the
 * style leaves for it. These methods end in Checker::expect, which also allows for clipping by
 * parent widgets, except for tabBar, which judges the tabs itself; both append to the one list
 * that misfits returns. The measuring uses live geometry, fonts and style, so the window must be
 * shown and laid out first. untranslatedTexts only reads strings and therefore covers hidden
 * widgets, menus and actions too.
 */
#include "FormFit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

#include <climits>
#include <cmath>

namespace formfit {

namespace {

// The style options Qt builds for painting are protected; these reach them without changing any class of
// the forms (a pointer to a member taken through a derived class is a pointer to the base's member).
struct PushButtonAccess : QPushButton {
    using QPushButton::initStyleOption;
};
struct CheckBoxAccess : QCheckBox {
    using QCheckBox::initStyleOption;
};
struct RadioButtonAccess : QRadioButton {
    using QRadioButton::initStyleOption;
};
struct GroupBoxAccess : QGroupBox {
    using QGroupBox::initStyleOption;
};
struct ComboBoxAccess : QComboBox {
    using QComboBox::initStyleOption;
};
struct LineEditAccess : QLineEdit {
    using QLineEdit::initStyleOption;
};
struct DockWidgetAccess : QDockWidget {
    using QDockWidget::initStyleOption;
};
// tabSizeHint is virtual, and a call through the member pointer still reaches the override of a
// derived tab bar.
struct TabBarAccess : QTabBar {
    using QTabBar::tabSizeHint;
};

// The part of `widget` (in its own coordinates) that its parents up to the window do not cut off.
QRect unclippedArea(const QWidget* widget) {
    QRect area = widget->rect();
    QPoint offset;
    for (const QWidget* child = widget; !child->isWindow() && child->parentWidget();
         child = child->parentWidget()) {
        // The offset is the widget's origin in the coordinates of the parent now looked at, so
        // moving the parent's rectangle back by it gives that parent's limits in the widget's own
        // coordinates. For a widget at x 10 in a panel at x 50 of a window 120 wide, the offset
        // grows from 10 to 60, and the window leaves the widget 60 pixels.
        offset += child->pos();
        area &= child->parentWidget()->rect().translated(-offset);
    }
    return area;
}

// Measures one widget per call, with one method for each widget type. It keeps a reference to the
// caller's list, which must outlive it.
class Checker {
public:
    explicit Checker(QList<Misfit>& found) : m_found(found) {}

    // Text of `needed` size, drawn aligned within `area`, must fit in `area` and must not be cut off.
    void expect(const QWidget* widget, const char* kind, const QString& text, QSize needed, const QRect& area,
                Qt::Alignment alignment = Qt::AlignCenter) {
        // The place of the text matters as well as its size. Take an area 100 wide whose right 30
        // pixels are cut off by a parent, and a text 60 wide: aligned left it covers 0 to 59 and
        // fits, centred it covers 20 to 79 and is cut at 70.
        const QRect drawn = QStyle::alignedRect(widget->layoutDirection(), alignment, needed, area);
        const QRect visible = area & unclippedArea(widget);
        const bool fits =
            needed.width() <= area.width() && needed.height() <= area.height() && visible.contains(drawn);
        // The size reported as given is the one that explains the failure: the whole area when the
        // text is larger than that, otherwise the part of it left visible.
        if (!fits)
            m_found.append({widget->objectName(), QLatin1String(kind), text, needed,
                            needed.width() <= area.width() && needed.height() <= area.height()
                                ? visible.size()
                                : area.size()});
    }

    // Rebuilds the rectangle in which QLabel lays out its text, from the contents rectangle, the
    // margin and the indent, and then measures the text as rich, wrapped or plain.
    void label(const QLabel* label) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            return;
        const QFontMetrics metrics = label->fontMetrics();
        const int margin = label->margin();
        QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // This resolves left and right for the layout direction and marks the result as absolute.
        // The indent below then goes to the proper side, and expect does not mirror the alignment
        // a second time.
        const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        int indent = label->indent();
        // A negative indent means that the label chooses: half the width of an "x" if it has a
        // frame, otherwise none. An "x" 7 pixels wide gives 3.
        if (indent < 0)
            indent = label->frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        // The indent counts only from the edge the text is aligned to, so a centred direction
        // loses nothing.
        if (indent > 0) {
            if (alignment & Qt::AlignLeft)
                area.setLeft(area.left() + indent);
            if (alignment & Qt::AlignRight)
                area.setRight(area.right() - indent);
            if (alignment & Qt::AlignTop)
                area.setTop(area.top() + indent);
            if (alignment & Qt::AlignBottom)
                area.setBottom(area.bottom() - indent);
        }
        QSize needed;
        // With AutoText the label decides by the content, and the same Qt test is used here, so
        // that tags are not measured as visible characters.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            // The document has to match the label's font, and its own default margin has to go, or
            // each side would add room that the label does not use.
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(text);
            // The width must be set before the size is read, because the line breaks decide the
            // height.
            if (label->wordWrap())
                document.setTextWidth(area.width());
            // Fractions are rounded up, so a text 50.2 wide needs 51 pixels.
            needed = QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height())));
        } else {
            // Only a label with a buddy treats "&" as a shortcut mark. "&Name" is measured as four
            // characters with a buddy and as five without one.
            const int mnemonic = label->buddy() ? Qt::TextShowMnemonic : 0;
            // The wrapped text gets the label's width and practically unlimited height, so the
            // result holds the height of all its lines. A single word wider than the label still
            // shows up as too wide.
            if (label->wordWrap())
                needed = metrics
                             .boundingRect(QRect(0, 0, area.width(), INT_MAX / 2),
                                           Qt::TextWordWrap | Qt::TextExpandTabs | mnemonic |
                                               int(alignment & Qt::AlignHorizontal_Mask),
                                           text)
                             .size();
            else
                needed = metrics.size(Qt::TextExpandTabs | mnemonic, text);
        }
        expect(label, label->wordWrap() ? "word-wrapped label" : "label", text, needed, area, alignment);
    }

    void pushButton(const QPushButton* button) {
        // The option is filled by the button itself, so the text, icon and state measured are
        // those handed to the style for painting.
        QStyleOptionButton option;
        (button->*(&PushButtonAccess::initStyleOption))(&option);
        if (option.text.isEmpty())
            return;
        QStyle* style = button->style();
        QRect area = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // The style keeps this much free room beside the text of every push button.
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        // An odd margin is split without losing a pixel: 5 takes 2 from the left and 3 from the
        // right.
        area.adjust(margin / 2, 0, -(margin - margin / 2), 0);
        QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, option.text);
        // The icon stands beside the text with a gap of 4, so the widths add up while the taller
        // of the two sets the height. A text of 60 x 15 with a 16 x 16 icon needs 80 x 16.
        if (!option.icon.isNull()) {
            needed.rwidth() += option.iconSize.width() + 4;
            needed.setHeight(qMax(needed.height(), option.iconSize.height()));
        }
        // A button with a menu also paints an arrow, which takes its width from the same contents
        // area.
        if (button->menu())
            needed.rwidth() += style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
        expect(button, "push button", option.text, needed, area);
    }

    // Shared by check boxes and radio buttons, which differ only in how their option is filled and
    // in the style element that bounds their contents.
    void indicatorButton(const QAbstractButton* button, const QStyleOptionButton& option,
                         QStyle::SubElement contents, const char* kind) {
        if (option.text.isEmpty())
            return;
        // The contents leave out the indicator and the gap after it.
        const QRect area = button->style()->subElementRect(contents, &option, button);
        QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, option.text);
        if (!option.icon.isNull()) {
            needed.rwidth() += option.iconSize.width() + 4;
            needed.setHeight(qMax(needed.height(), option.iconSize.height()));
        }
        // The text starts right after the indicator, hence the left alignment; expect mirrors it
        // for right-to-left layouts.
        expect(button, kind, option.text, needed, area, Qt::AlignLeft | Qt::AlignVCenter);
    }

    void checkBox(const QCheckBox* box) {
        QStyleOptionButton option;
        (box->*(&CheckBoxAccess::initStyleOption))(&option);
        indicatorButton(box, option, QStyle::SE_CheckBoxContents, "check box");
    }

    void radioButton(const QRadioButton* button) {
        QStyleOptionButton option;
        (button->*(&RadioButtonAccess::initStyleOption))(&option);
        indicatorButton(button, option, QStyle::SE_RadioButtonContents, "radio button");
    }

    void toolButton(const QToolButton* button) {
        // An icon-only button never paints its text, so a long one there is no misfit.
        if (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        // A tool button's size hint is its text and icon with the style's margins, nothing more.
        expect(button, "tool button", button->text(), button->sizeHint(), button->rect());
    }

    void groupBox(const QGroupBox* box) {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        (box->*(&GroupBoxAccess::initStyleOption))(&option);
        // The style places the title, and its rectangle depends on the option's text, font and
        // state. It can reach beyond a narrow box.
        const QRect title =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QSize needed = box->fontMetrics().size(Qt::TextShowMnemonic, box->title());
        // The title is painted inside the box, so the box's own edges cut it off too.
        expect(box, "group box title", box->title(), needed, title & box->rect(),
               Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Works without expect, because each tab has its own rectangle and one bar can give several
    // entries.
    void tabBar(const QTabBar* bar) {
        QString owner = bar->objectName();
        // Qt creates the bar inside a tab widget itself, so the tab widget's name is the one that
        // can be found in the form.
        if (const auto* tabs = qobject_cast<const QTabWidget*>(bar->parentWidget()))
            owner = tabs->objectName();
        // Qt shows scroll arrows when the tabs do not fit side by side: some tab is then out of sight.
        bool scrolls = false;
        for (const QAbstractButton* arrow : bar->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            scrolls = scrolls || arrow->isVisible();
        QStringList titles;
        int widthNeeded = 0;
        int heightNeeded = 0;
        for (int i = 0; i < bar->count(); ++i) {
            // Hidden, disabled and untitled tabs are neither judged nor counted in the width
            // needed.
            if (!bar->isTabVisible(i) || !bar->isTabEnabled(i) || bar->tabText(i).isEmpty())
                continue;
            const QSize hint = (bar->*(&TabBarAccess::tabSizeHint))(i);
            titles << bar->tabText(i);
            widthNeeded += hint.width();
            heightNeeded = qMax(heightNeeded, hint.height());
            const QRect tab = bar->tabRect(i);
            // A tab narrower than its hint has its title elided.
            if (!scrolls && (tab.width() < hint.width() || tab.height() < hint.height() ||
                             !unclippedArea(bar).contains(tab)))
                m_found.append({owner, QStringLiteral("tab"), bar->tabText(i), hint, tab.size()});
        }
        // With scroll arrows, one entry for the whole bar replaces those for single tabs. Hints of
        // 80, 90 and 70 pixels are reported as 240 needed, next to the real size of the bar.
        if (scrolls)
            m_found.append({owner, QStringLiteral("tab bar (scroll arrows)"),
                            titles.join(QStringLiteral(" | ")), QSize(widthNeeded, heightNeeded),
                            bar->size()});
    }

    void comboBox(const QComboBox* box) {
        // An editable box shows its text in a line edit of its own, which misfits meets as a
        // separate child widget.
        if (box->isEditable())
            return;
        QStyleOptionComboBox option;
        (box->*(&ComboBoxAccess::initStyleOption))(&option);
        // The style draws the current entry one pixel in from each side of the edit field.
        const QRect field =
            box->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                .adjusted(1, 0, -1, 0);
        const QFontMetrics metrics = box->fontMetrics();
        // All entries are measured, not just the current one, since each can be chosen and then
        // has to fit the same field.
        for (int i = 0; i < box->count(); ++i) {
            const QString text = box->itemText(i);
            if (text.isEmpty())
                continue;
            // No mnemonic flag here: a combo box shows "&" as an ordinary character, so it takes
            // up width.
            QSize needed = metrics.size(0, text);
            if (!box->itemIcon(i).isNull())
                needed.rwidth() += box->iconSize().width() + 4;
            expect(box, "combo box entry", text, needed, field, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    void lineEdit(const QLineEdit* edit) {
        // The placeholder is painted only while the edit is empty. Entered text is not judged, as
        // it can scroll.
        if (edit->placeholderText().isEmpty() || !edit->text().isEmpty())
            return;
        QStyleOptionFrame option;
        (edit->*(&LineEditAccess::initStyleOption))(&option);
        // Qt keeps two pixels free on each side of a line edit's text.
        const QRect area = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 0, -2, 0);
        expect(edit, "placeholder", edit->placeholderText(),
               edit->fontMetrics().size(0, edit->placeholderText()), area, Qt::AlignLeft | Qt::AlignVCenter);
    }

    void dockWidget(const QDockWidget* dock) {
        // A title bar widget set by the program takes the place of the painted title, so there is
        // nothing to measure then.
        if (dock->windowTitle().isEmpty() || dock->titleBarWidget())
            return;
        QStyleOptionDockWidget option;
        (dock->*(&DockWidgetAccess::initStyleOption))(&option);
        // The style's text rectangle leaves out the close and float buttons, so a title running
        // under them counts as a misfit.
        const QRect title = dock->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock);
        expect(dock, "dock title", dock->windowTitle(), dock->fontMetrics().size(0, dock->windowTitle()),
               title, Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QList<Misfit>& m_found;
};

// One matching character is enough. "已" (U+5DF2) and the full-width colon (U+FF1A) match, while an
// ellipsis (U+2026) alone does not. Characters beyond 16 bits arrive as surrogate pairs, which lie
// outside both ranges.
bool hasChinese(const QString& text) {
    for (QChar c : text) {
        const ushort code = c.unicode();
        // CJK symbols and punctuation, kana, the unified ideographs and the full-width forms.
        if ((code >= 0x3000 && code <= 0x9fff) || (code >= 0xff00 && code <= 0xffef))
            return true;
    }
    return false;
}

} // namespace

// Gives one line for a test's failure message, such as: remain_index (label) "0": needs 9 x 15,
// has 5 x 31.
QString Misfit::describe() const {
    return QStringLiteral("%1 (%2) \"%3\": needs %4 x %5, has %6 x %7")
        .arg(object, kind, text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(given.width())
        .arg(given.height());
}

QList<Misfit> misfits(QWidget* window) {
    QList<Misfit> found;
    Checker check(found);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren leaves out the window itself, which may be a checked type too, such as a group
    // box or a dock widget shown on its own.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Widgets in other windows, such as menus and floating docks, are left out, and so is
        // everything hidden. A window not yet shown gives an empty list, and the pages behind the
        // current tab are measured only once they are selected.
        if (widget->window() != window || !widget->isVisible())
            continue;
        // None of these types derives from another, so at most one branch matches and the order is
        // free. Derived classes are caught by the cast to their base.
        if (auto* label = qobject_cast<QLabel*>(widget))
            check.label(label);
        else if (auto* push = qobject_cast<QPushButton*>(widget))
            check.pushButton(push);
        else if (auto* checkBox = qobject_cast<QCheckBox*>(widget))
            check.checkBox(checkBox);
        else if (auto* radio = qobject_cast<QRadioButton*>(widget))
            check.radioButton(radio);
        else if (auto* tool = qobject_cast<QToolButton*>(widget))
            check.toolButton(tool);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            check.groupBox(group);
        else if (auto* bar = qobject_cast<QTabBar*>(widget))
            check.tabBar(bar);
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            check.comboBox(combo);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            check.lineEdit(edit);
        else if (auto* dock = qobject_cast<QDockWidget*>(widget))
            check.dockWidget(dock);
    }
    return found;
}

QStringList untranslatedTexts(QWidget* window) {
    QStringList found;
    auto check = [&found](const QObject* owner, const char* what, const QString& text) {
        if (hasChinese(text))
            found << QStringLiteral("%1 %2: %3").arg(owner->objectName(), QLatin1String(what), text);
    };
    // Unlike in misfits there is no test for visibility, so one call covers the pages of all tabs
    // and widgets that are hidden at the moment.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Menus are windows of their own but belong to this one.
        if (widget->window() != window && !qobject_cast<QMenu*>(widget))
            continue;
        // A title is shown only for windows and docks. Other widgets may carry one from their form
        // that nobody sees.
        if (widget->isWindow() || qobject_cast<QDockWidget*>(widget))
            check(widget, "title", widget->windowTitle());
        check(widget, "tool tip", widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(widget, "label", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(widget, "button", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            check(widget, "group box title", group->title());
        if (auto* menu = qobject_cast<QMenu*>(widget))
            check(widget, "menu", menu->title());
        // Only the placeholder is checked, because the text of an edit may be the user's own.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            check(widget, "placeholder", edit->placeholderText());
        // Disabled tabs are skipped, as in Checker::tabBar, but hidden ones that are enabled are
        // still checked here.
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i))
                    check(widget, "tab", tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                check(widget, "combo box entry", combo->itemText(i));
    }
    // Actions are not widgets, so the loop above does not meet them. An action without a tool tip
    // of its own returns one made from its text, so a single Chinese text can be listed twice.
    for (QAction* action : window->findChildren<QAction*>()) {
        check(action, "action", action->text());
        check(action, "action tool tip", action->toolTip());
    }
    return found;
}

} // namespace formfit
