#pragma once

#include <QPixmap>
#include <QSplashScreen>
#include <QString>

#include <memory>

class QMovie;
class QTimer;

// A splash screen that plays an animated GIF, showing the movie's current frame every 100 ms.
class CSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    explicit CSplashScreen(const QPixmap& pixmap);
    explicit CSplashScreen(QString gifname);
    ~CSplashScreen() override;

    void setGif(QString filename);

    QMovie* movie() const { return m_move.get(); }
    QTimer* timer() const { return m_timer; }

private Q_SLOTS:
    void slot_update();

private:
    std::unique_ptr<QMovie> m_move;
    QTimer* m_timer = nullptr;
};
