#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class showLog;
}

// The user-log viewer: newest line first; "clear" empties the list and closing an empty list empties the
// file.
class showLog : public QDialog {
    Q_OBJECT
public:
    explicit showLog(QWidget* parent = nullptr);
    ~showLog() override;

    void showUserLog(QString logfile);

private Q_SLOTS:
    void on_clear_clicked();
    void on_close_clicked();

private:
    Ui::showLog* ui;
    QString m_logfileFIle;
};
