#pragma once

#include <QBrush>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

// The page view: shows one page fitted, enlarged or reduced, and reports the selections made on it.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    bool setImage(QImage image);
    void setMaxwindows(bool flag);
    void clearpaint();
    void setRotate(int degrees);
    int getRotate() const;

public Q_SLOTS:
    void zoomout();
    void zoomin();
    void setautosize();
    void setMode(int mode);
    void setScale(int level);
    void setBackground(QBrush brush);
    void setImage_test();

Q_SIGNALS:
    void selected(QRect rect, int option);
    void selected_split_point(QPoint point, int direction);
    void mimagemagick(int angle);

protected:
    QImage m_image;
    QBrush m_brush;
    bool m_Maxwindows = false;
    int m_rotate = 0;
};
