#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class SearchWarring;
}

// The small status box of the scanner search: "searching" while it runs, hidden when a scanner was found,
// or the no-scanner page with Close and Help.
class SearchWarring : public QDialog {
    Q_OBJECT
public:
    enum Tab_ENUM { TAB_SEARCHING = 0, TAB_NO_DEV = 1 };

    explicit SearchWarring(QWidget* parent = nullptr);
    ~SearchWarring() override;

    int currentPage() const;

    // The four lines of the Help box.
    static QString reasonsText();

public Q_SLOTS:
    void searchdev_or_error(bool searchingdev, bool hasdev);

private Q_SLOTS:
    void on_error_sure_clicked();
    void on_help_clicked();

private:
    std::unique_ptr<Ui::SearchWarring> ui;
};
