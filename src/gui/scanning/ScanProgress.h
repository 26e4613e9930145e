#pragma once

#include <QDialog>

class QCloseEvent;
class QMessageBox;
class QTimer;

// The application-modal dialog shown while a batch runs, and the device-status messages.
class ScanProgress : public QDialog {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget* parent = nullptr);
    ~ScanProgress() override;

public Q_SLOTS:
    void test_view_progress(bool);
    void set_scanProgress(int page, int value);
    void solt_scanNum(int pagecount);
    void timerDone();
    void solt_invalid_path();
    void solt_sane_status_unsupported();
    void solt_sane_status_cancelled();
    void solt_sane_status_device_busy();
    void solt_sane_status_inval();
    void solt_sane_status_eof();
    void solt_sane_status_jammed();
    void solt_sane_status_no_docs();
    void solt_sane_status_cover_open();
    void solt_sane_status_io_error();
    void solt_sane_status_no_mem();
    void solt_sane_status_access_denied();
    void solt_sane_status_length_detection();
    void solt_sane_status_unknowen_error(int errcode);
    // A page that could not be saved: names the file and the reason.
    void solt_save_failed(QString filename, QString reason);

Q_SIGNALS:
    void showscannerui();
    void start_sig(bool);

protected:
    void closeEvent(QCloseEvent* event) override;
};
