#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class WaitingDialog;
}

// The busy box the page list shows while it works through a long operation.
class WaitingDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget* parent = nullptr);
    ~WaitingDialog() override;

public Q_SLOTS:
    void mshow(bool b);

private:
    std::unique_ptr<Ui::WaitingDialog> ui;
};
