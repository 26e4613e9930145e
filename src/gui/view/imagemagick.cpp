#include "imagemagick.h"

#include "ui_imagemagick.h"

#include "BackgroundTasks.h"

#include "pages/PageImageLoader.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

imagemagick::imagemagick(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::imagemagick>()),
      m_tasks(std::make_unique<BackgroundTasks>()) {
    ui->setupUi(this);
    setFixedSize(size());
    m_width_max = width();
    m_draw_area = m_width_max - 40;
    m_center_pointer = QPoint(m_width_max / 2, m_width_max / 2 + 20);
    // Set once here: a style sheet or a move inside paintEvent would schedule another paint.
    ui->label->setStyleSheet(QStringLiteral("border:1px solid red;"));
    ui->label->setAlignment(Qt::AlignCenter);
    ui->label->setWordWrap(true);
    connect(ui->horizontalSlider, SIGNAL(valueChanged(int)), ui->spinBox, SLOT(setValue(int)));
    connect(ui->spinBox, SIGNAL(valueChanged(int)), ui->horizontalSlider, SLOT(setValue(int)));
    connect(m_tasks.get(), &BackgroundTasks::busyChanged, this, &imagemagick::updateBusyState);
}

imagemagick::~imagemagick() {
    m_tasks.reset();
}

bool imagemagick::isBusy() const {
    return !m_tasks->isIdle();
}

void imagemagick::updateBusyState(bool busy) {
    // The angle may still be chosen; OK waits for the page it applies to.
    ui->sure->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    emit busyChanged(busy);
}

namespace {

// The page fitted into the preview square: its picture size and its smoothed copy of that size.
struct FittedPage {
    bool loaded = false;
    int width = 0;
    int height = 0;
    float scale = 0;
    QImage scaled;
};

FittedPage fitPage(const QString& file, int drawArea) {
    FittedPage fitted;
    const QImage source = file.isEmpty() ? QImage() : PageImageLoader::load(file);
    if (source.isNull())
        return fitted;
    fitted.loaded = true;
    const float width = float(source.width());
    const float height = float(source.height());
    if (width > height) {
        fitted.scale = width / float(drawArea);
        fitted.width = drawArea;
        fitted.height = int(height / fitted.scale);
    } else {
        fitted.scale = height / float(drawArea);
        fitted.height = drawArea;
        if (fitted.scale != 0)
            fitted.width = int(width / fitted.scale);
    }
    if (fitted.width > 0 && fitted.height > 0)
        fitted.scaled =
            source.scaled(fitted.width, fitted.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return fitted;
}

} // namespace

void imagemagick::setImage(const char* filename) {
    const QString file = filename ? QFile::decodeName(filename) : QString();
    m_draw_area = m_width_max - 40;
    // The last page goes at once: its picture must not stand for the page asked for.
    m_hasSource = false;
    m_image_width = 0;
    m_image_height = 0;
    m_scale = 0;
    m_scaledImage = QImage();
    m_center_pointer = QPoint(m_width_max / 2, m_width_max / 2 + 20);
    ui->label->setText(QString());
    update();
    const int drawArea = m_draw_area;
    // A page asked for while another waits replaces it: only the last one is shown.
    m_tasks->post(
        [this, file, drawArea]() -> BackgroundTasks::Continuation {
            FittedPage fitted = fitPage(file, drawArea);
            return [this, fitted = std::move(fitted)]() mutable {
                m_hasSource = fitted.loaded;
                m_image_width = fitted.width;
                m_image_height = fitted.height;
                m_scale = fitted.scale;
                m_scaledImage = std::move(fitted.scaled);
                placeFrame();
                update();
            };
        },
        1);
}

void imagemagick::placeFrame() {
    if (!m_hasSource) {
        // No page: the frame marks the whole preview square and says why it is empty.
        ui->label->setGeometry((m_width_max - m_draw_area) / 2, 40, m_draw_area, m_draw_area);
        ui->label->setText(QStringLiteral("The page image cannot be loaded."));
        return;
    }
    ui->label->setText(QString());
    ui->label->setGeometry((m_width_max - m_image_width) / 2, (m_width_max - m_image_height) / 2 + 20,
                           m_image_width, m_image_height);
}

void imagemagick::setrotate(int rotate) {
    ui->horizontalSlider->setValue(rotate);
}

int imagemagick::getrotate() const {
    return ui->horizontalSlider->value();
}

void imagemagick::OnSelectedBtn(QRect) {}

void imagemagick::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (m_scaledImage.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(m_center_pointer);
    painter.rotate(ui->horizontalSlider->value());
    painter.drawImage(QRect(-(m_image_width / 2), -(m_image_height / 2), m_image_width, m_image_height),
                      m_scaledImage);
}

void imagemagick::on_horizontalSlider_valueChanged(int) {
    update();
}

void imagemagick::on_sure_clicked() {
    // The angle belongs to the page being loaded.
    if (isBusy())
        return;
    emit mimagemagick(ui->horizontalSlider->value());
    hide();
}

void imagemagick::on_cancel_clicked() {
    hide();
}

void imagemagick::on_reset_clicked() {
    ui->horizontalSlider->setValue(0);
}
