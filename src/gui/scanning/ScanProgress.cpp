#include "ScanProgress.h"

#include "ui_ScanProgress.h"

#include "common/Globals.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kTickMs = 400;
constexpr int kOpeningPauseMs = 1000;
// The backend's own status for a page of the wrong length.
constexpr int kLengthDetectionStatus = 100;

std::unique_ptr<QMessageBox> promptBox(QMessageBox::Icon icon) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(icon);
    box->setWindowTitle(QStringLiteral("Prompt"));
    box->setWindowModality(Qt::ApplicationModal);
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

} // namespace

ScanProgress::ScanProgress(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ScanProgress>()), m_Timer(new QTimer(this)),
      m_messageBox(promptBox(QMessageBox::Information)), m_failureBox(promptBox(QMessageBox::Critical)),
      m_noticeBox(promptBox(QMessageBox::Information)) {
    ui->setupUi(this);
    m_normalSize = size();
    setFixedSize(m_normalSize);
    connect(m_Timer, SIGNAL(timeout()), this, SLOT(timerDone()));
    m_busyNote = new QLabel(this);
    m_busyNote->setObjectName(QStringLiteral("busyNote"));
    m_busyNote->setWordWrap(true);
    m_busyNote->hide();
    m_noticeNote = new QLabel(this);
    m_noticeNote->setObjectName(QStringLiteral("noticeNote"));
    m_noticeNote->setWordWrap(true);
    m_noticeNote->hide();
}

namespace {
// A long path is one word to the line breaker, which would cut it anywhere: offer a break after every
// separator, so a line ends between folder names.
QString breakablePaths(QString text) {
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return text;
}
} // namespace

void ScanProgress::placeNotes() {
    constexpr int margin = 10;
    const int width = m_normalSize.width() - 2 * margin;
    int bottom = m_normalSize.height();
    for (QLabel* note : {m_busyNote, m_noticeNote}) {
        if (note->isHidden())
            continue;
        const int height = note->heightForWidth(width);
        note->setGeometry(margin, bottom, width, height);
        bottom += height + margin;
    }
    setFixedSize(m_normalSize.width(), bottom);
}

ScanProgress::~ScanProgress() = default;

QString ScanProgress::statusMessage(int status) {
    // The device texts are shown as they are, never translated.
    switch (status) {
    case 1:
        return QStringLiteral("Operation not supported");
    case 2:
        return QStringLiteral("Operation cancelde");
    case 3:
        return QStringLiteral("Device is busy, try again later");
    case 4:
        return QString::fromUtf8("数据是无效的");
    case 5:
        return QStringLiteral("no available data");
    case 6:
        return QStringLiteral("Automatic paper feeder paper jammed");
    case 7:
        return QStringLiteral("Automatic paper feeder paperless");
    case 8:
        return QStringLiteral("Cover is Open");
    case 9:
        return QStringLiteral("Data communication abnormality, please rescan");
    case 10:
        return QStringLiteral("Memory Error");
    case 11:
        return QStringLiteral("Accessing resources has never existed");
    case kLengthDetectionStatus:
        return QStringLiteral("Paper size error");
    default:
        return QString::fromUtf8("未知的错误,错误码:%1").arg(status);
    }
}

void ScanProgress::test_view_progress(bool start) {
    if (!start) {
        m_Scanning = false;
        m_Timer->stop();
        solt_page_table_busy(false, QString());
        m_noticeNote->hide();
        placeNotes();
        ui->progressBar->setValue(100);
        hide();
        // The dialog is gone: what it noted on the batch's sheets is said once more where it stays.
        showNotices();
        return;
    }
    m_notices.clear();
    m_noticeNote->hide();
    placeNotes();
    m_Timer->start(kTickMs);
    m_messageBox->hide();
    m_Scanning = true;
    ui->label_2->setText(tr("0"));
    ui->label_3->setText(tr("1"));
    ui->progressBar->setValue(0);
    ui->scanning->show();
    ui->scanend->hide();
    ui->pushButton->hide();
    ui->pushButton_2->hide();
    QThread::msleep(kOpeningPauseMs);
    if (!isVisible())
        exec();
}

void ScanProgress::set_scanProgress(int page, int value) {
    if (page != -1)
        ui->label_3->setText(QStringLiteral("%1").arg(page));
    ui->progressBar->setValue(value);
}

void ScanProgress::solt_scanNum(int pagecount) {
    ui->label_2->setText(QStringLiteral("%1").arg(pagecount));
}

void ScanProgress::timerDone() {
    // SANE reports no progress within a page, so the bar moves on its own: fast at first, then slower,
    // and it rests short of the end until the page is written.
    const int v = ui->progressBar->value();
    if (v >= 1 && v <= 39)
        ui->progressBar->setValue(v + 4);
    else if (v >= 40 && v <= 89)
        ui->progressBar->setValue(v + 8);
}

void ScanProgress::solt_invalid_path() {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Prompt"));
    box.setText(
        QString::fromUtf8("Invalid path or no write permission，please select a new path for saving "));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void ScanProgress::solt_sane_status_unsupported() {
    showStatus(statusMessage(1));
}
void ScanProgress::solt_sane_status_cancelled() {
    showStatus(statusMessage(2));
}
void ScanProgress::solt_sane_status_device_busy() {
    showStatus(statusMessage(3));
}
void ScanProgress::solt_sane_status_inval() {
    showStatus(statusMessage(4));
}
void ScanProgress::solt_sane_status_eof() {
    showStatus(statusMessage(5));
}
void ScanProgress::solt_sane_status_jammed() {
    showStatus(statusMessage(6));
}
void ScanProgress::solt_sane_status_no_docs() {
    showStatus(statusMessage(7));
}
void ScanProgress::solt_sane_status_cover_open() {
    showStatus(statusMessage(8));
}
void ScanProgress::solt_sane_status_io_error() {
    showStatus(statusMessage(9));
}
void ScanProgress::solt_sane_status_no_mem() {
    showStatus(statusMessage(10));
}
void ScanProgress::solt_sane_status_access_denied() {
    showStatus(statusMessage(11));
}
void ScanProgress::solt_sane_status_length_detection() {
    showStatus(statusMessage(kLengthDetectionStatus));
}
void ScanProgress::solt_sane_status_unknowen_error(int errcode) {
    showStatus(statusMessage(errcode));
}

void ScanProgress::solt_save_failed(QString /*filename*/, QString message) {
    showFailure(message);
}

void ScanProgress::solt_page_table_unusable(QString message) {
    showFailure(message);
}

void ScanProgress::solt_page_table_busy(bool busy, QString message) {
    if (!busy) {
        m_busyNote->hide();
        ui->pushButton_2->hide();
        placeNotes();
        return;
    }
    // The note goes below the counters, and the dialog grows to show it whole.
    m_busyNote->setText(breakablePaths(message));
    m_busyNote->show();
    placeNotes();
    // Cancel ends the batch; the waiting page stays in the save folder and is named in a message.
    ui->pushButton_2->show();
}

void ScanProgress::solt_scan_notice(QString message) {
    m_notices.append(message);
    if (!m_Scanning) {
        showNotices();
        return;
    }
    m_noticeNote->setText(breakablePaths(m_notices.join(QLatin1Char('\n'))));
    m_noticeNote->show();
    placeNotes();
}

void ScanProgress::showNotices() {
    if (m_notices.isEmpty())
        return;
    QString text = tr("Please note:");
    for (const QString& notice : m_notices)
        text += QStringLiteral("\n- ") + notice;
    m_notices.clear();
    // Never dropped: it waits for any box in front of it.
    m_pendingBoxes.append({BoxKind::Notice, text});
    showPendingBoxes();
}

void ScanProgress::showFailure(const QString& text) {
    // Failures are never dropped: they wait for any box in front of them.
    m_pendingBoxes.append({BoxKind::Failure, text});
    showPendingBoxes();
}

void ScanProgress::showStatus(const QString& text) {
    hide();
    // One device status at a time: later ones are dropped while one is shown or waiting.
    if (m_messageBox->isVisible())
        return;
    for (const PendingBox& box : m_pendingBoxes)
        if (box.kind == BoxKind::Status)
            return;
    m_pendingBoxes.append({BoxKind::Status, text});
    showPendingBoxes();
}

void ScanProgress::showPendingBoxes() {
    // A box is already running its modal loop further up the stack: it shows the rest when it closes.
    if (m_showingBoxes)
        return;
    m_showingBoxes = true;
    while (!m_pendingBoxes.isEmpty()) {
        const PendingBox next = m_pendingBoxes.takeFirst();
        QMessageBox* box = next.kind == BoxKind::Status    ? m_messageBox.get()
                           : next.kind == BoxKind::Failure ? m_failureBox.get()
                                                           : m_noticeBox.get();
        box->setText(next.text);
        box->exec();
    }
    m_showingBoxes = false;
}

void ScanProgress::on_pushButton_clicked() {
    hide();
}

void ScanProgress::on_pushButton_2_clicked() {
    cancel_scan = true;
}

void ScanProgress::reject() {
    if (m_Scanning)
        return;
    QDialog::reject();
}

void ScanProgress::closeEvent(QCloseEvent* event) {
    if (m_Scanning)
        event->ignore();
    else
        event->accept();
}
