#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Checks a shown window the way a reader sees it: every text it draws must be drawn whole, in the space its
// widget really has there (its own contents, less the style's margins and indicators, less what the widgets
// around it cut off).
namespace formfit {

struct Misfit {
    QString object;
    QString kind;
    QString text;
    QSize needed;
    QSize given;

    QString describe() const;
};

// Texts of the visible widgets of `window` that do not fit: labels (word-wrapped ones by their wrapped
// height), push buttons, tool buttons that show text, check boxes and radio buttons, group box titles, tab
// titles (a tab bar that elides or scrolls does not fit), every entry of a non-editable combo box, line edit
// placeholders and dock titles.
QList<Misfit> misfits(QWidget* window);

// Texts of `window`, its widgets (shown or not), menus and actions that are still in Chinese, with where
// each was found. Child windows are left to their own check.
QStringList untranslatedTexts(QWidget* window);

} // namespace formfit
