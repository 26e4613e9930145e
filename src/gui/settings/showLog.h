#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class showLog;
}

// The user-log viewer: newest line first. "Clear" empties the list; the file itself is emptied only when the
// dialog is then closed with "close" in the same opening.
class showLog : public QDialog {
    Q_OBJECT
public:
    explicit showLog(QWidget* parent = nullptr);
    ~showLog() override;

    void showUserLog(QString logfile);
    // Why the last showUserLog could not read the file; empty when it could.
    QString readError() const { return m_readError; }

private Q_SLOTS:
    void on_clear_clicked();
    void on_close_clicked();

private:
    std::unique_ptr<Ui::showLog> ui;
    QString m_logfileFIle;
    QString m_readError;
    // "Clear" was pressed since the log was last shown.
    bool m_clearRequested = false;
};
