#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class about;
}

// The about box with the product name; created once by the main window and hidden by its OK button.
class about : public QDialog {
    Q_OBJECT
public:
    explicit about(QWidget* parent = nullptr);
    ~about() override;

private Q_SLOTS:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::about> ui;
};
