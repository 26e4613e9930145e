#pragma once

#include <QImage>
#include <QMainWindow>
#include <QRect>

// The manual deskew window: the user turns the shown page by a chosen angle.
class imagemagick : public QMainWindow {
    Q_OBJECT
public:
    explicit imagemagick(QWidget* parent = nullptr);
    ~imagemagick() override;

    void setImage(const char* filename);
    void setrotate(int rotate);
    int getrotate() const;

Q_SIGNALS:
    void mimagemagick(int angle);

public Q_SLOTS:
    void OnSelectedBtn(QRect rect);

protected:
    QImage m_sourceImage;
    int m_rotate = 0;
};
