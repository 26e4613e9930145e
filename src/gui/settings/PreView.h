#pragma once

#include <QImage>
#include <QWidget>

// The millimetre ruler behind the preview box; drawn once the preview's height is known.
class PreView : public QWidget {
    Q_OBJECT
public:
    explicit PreView(QWidget* parent = nullptr);

    // Height of the preview in millimetres: picks the ruler's scale and draws it.
    void setMaxHeight(float mm);

    float maxHeight() const { return m_maxHeight; }
    // Pixels per 20 millimetres on the ruler.
    int standard() const { return m_standard; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawRuler();

    int m_winwidth = 400;
    int m_winheight = 600;
    float m_maxHeight = 0;
    bool m_setted = false;
    int m_standard = 0;
    QImage image;
};
