#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QRect>

#include <memory>

class BackgroundTasks;
class QPaintEvent;

namespace Ui {
class imagemagick;
}

// The manual deskew window: a slider and a spin box choose an angle from -30 to 30 degrees, the preview
// shows the page turned by it (clockwise for a positive angle) inside a red frame of its unturned outline,
// and OK hands the angle to the main window. The page is loaded and fitted in a worker thread; until it is
// shown the window is busy and OK does nothing.
class imagemagick : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    explicit imagemagick(QWidget* parent = nullptr);
    ~imagemagick() override;

    // Loads the page and fits it into the preview square (in the worker; see busyChanged).
    void setImage(const char* filename);
    // A page asked for has not been shown yet.
    bool isBusy() const;
    // Sets the angle (the spin box follows; the preview is redrawn).
    void setrotate(int rotate);
    int getrotate() const;

    // The size of the page picture in the preview (0 x 0 when the page could not be loaded).
    QSize pictureSize() const { return QSize(m_image_width, m_image_height); }

Q_SIGNALS:
    // The chosen angle in whole degrees, -30 to 30, positive meaning clockwise.
    void mimagemagick(int angle);
    // Loading a page started (true) or the last page asked for is shown (false).
    void busyChanged(bool busy);

public Q_SLOTS:
    void OnSelectedBtn(QRect rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void on_horizontalSlider_valueChanged(int value);
    void on_sure_clicked();
    void on_cancel_clicked();
    void on_reset_clicked();

private:
    // Places the red frame on the unturned outline of the picture.
    void placeFrame();
    void updateBusyState(bool busy);

    std::unique_ptr<Ui::imagemagick> ui;
    // Whether the page could be loaded (its pixels stay in the worker: only its fitted copy is kept).
    bool m_hasSource = false;
    // The page scaled to the picture size once per page, not on every repaint.
    QImage m_scaledImage;
    QPoint m_center_pointer;
    int m_width_max = 0;
    int m_image_width = 0;
    int m_image_height = 0;
    float m_scale = 0;
    int m_draw_area = 0;
    // Last: it goes first, so no result arrives in a window half destroyed.
    std::unique_ptr<BackgroundTasks> m_tasks;
};
