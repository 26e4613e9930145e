#include "imagemagick.h"

#include "ui_imagemagick.h"

#include "pages/PageImageLoader.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

imagemagick::imagemagick(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::imagemagick>()) {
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
}

imagemagick::~imagemagick() {}

void imagemagick::setImage(const char* filename) {
    m_sourceImage = QImage();
    if (filename)
        m_sourceImage = PageImageLoader::load(QFile::decodeName(filename));
    m_draw_area = m_width_max - 40;
    m_image_width = 0;
    m_image_height = 0;
    m_scale = 0;
    m_scaledImage = QImage();
    if (!m_sourceImage.isNull()) {
        const float width = float(m_sourceImage.width());
        const float height = float(m_sourceImage.height());
        if (width > height) {
            m_scale = width / float(m_draw_area);
            m_image_width = m_draw_area;
            m_image_height = int(height / m_scale);
        } else {
            m_scale = height / float(m_draw_area);
            m_image_height = m_draw_area;
            if (m_scale != 0)
                m_image_width = int(width / m_scale);
        }
        if (m_image_width > 0 && m_image_height > 0)
            m_scaledImage = m_sourceImage.scaled(m_image_width, m_image_height, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
    }
    m_center_pointer = QPoint(m_width_max / 2, m_width_max / 2 + 20);
    placeFrame();
    update();
}

void imagemagick::placeFrame() {
    if (m_sourceImage.isNull()) {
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
    emit mimagemagick(ui->horizontalSlider->value());
    hide();
}

void imagemagick::on_cancel_clicked() {
    hide();
}

void imagemagick::on_reset_clicked() {
    ui->horizontalSlider->setValue(0);
}
