#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QCloseEvent;
class QLabel;
class QMessageBox;
class QTimer;
namespace Ui {
class ScanProgress;
}

// The application-modal dialog shown while a batch runs, and the device-status messages.
class ScanProgress : public QDialog {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget* parent = nullptr);
    ~ScanProgress() override;

    // The text shown for a device status the scan thread reports (also for codes without a slot).
    static QString statusMessage(int status);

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
    // A page that could not be saved or listed: `message` is the whole text for the user (it names the
    // file and the reason).
    void solt_save_failed(QString filename, QString message);
    // The scan could not start because the page list cannot be used; `message` says which and why.
    void solt_page_table_unusable(QString message);
    // While a saved page waits for the page list (busy true), the dialog says so and offers Cancel.
    void solt_page_table_busy(bool busy, QString message);
    // A note on a sheet of the batch (cut short, empty, the scanner stopped answering): shown below the
    // counters while the batch runs, and all of them together in a box once it has ended.
    void solt_scan_notice(QString message);

    // Escape: refused like the window's close button while a batch runs.
    void reject() override;

Q_SIGNALS:
    void showscannerui();
    void start_sig(bool);

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    enum class BoxKind { Status, Failure, Notice };
    struct PendingBox {
        BoxKind kind = BoxKind::Failure;
        QString text;
    };

    void showStatus(const QString& text);
    void showFailure(const QString& text);
    void showNotices();
    void showPendingBoxes();
    // Stacks the visible notes below the counters and sizes the dialog to show them whole.
    void placeNotes();

    std::unique_ptr<Ui::ScanProgress> ui;
    bool m_Scanning = false;
    QTimer* m_Timer = nullptr;
    // The note below the counters while the page list is busy, and the notes on the batch's sheets.
    QLabel* m_busyNote = nullptr;
    QLabel* m_noticeNote = nullptr;
    QStringList m_notices;
    QSize m_normalSize;
    // The one box shared by all device-status messages.
    std::unique_ptr<QMessageBox> m_messageBox;
    // Save failures are never dropped: they wait for the box in front of them.
    std::unique_ptr<QMessageBox> m_failureBox;
    std::unique_ptr<QMessageBox> m_noticeBox;
    QList<PendingBox> m_pendingBoxes;
    bool m_showingBoxes = false;
};
