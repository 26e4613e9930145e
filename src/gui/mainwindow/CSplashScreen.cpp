#include "CSplashScreen.h"

#include <QDebug>
#include <QMovie>
#include <QTimer>

CSplashScreen::CSplashScreen(const QPixmap& pixmap) : QSplashScreen(pixmap) {}

CSplashScreen::CSplashScreen(QString gifname) : QSplashScreen(QPixmap()) {
    setGif(gifname);
}

CSplashScreen::~CSplashScreen() = default;

void CSplashScreen::setGif(QString filename) {
    qDebug() << filename;
    // An empty format lets QMovie detect the format from the file's content. The movie has no Qt parent;
    // the splash screen owns it.
    m_move = std::make_unique<QMovie>(filename, QByteArray());
    m_move->start();
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &CSplashScreen::slot_update);
    }
    m_timer->start(100);
}

void CSplashScreen::slot_update() {
    setPixmap(m_move ? m_move->currentPixmap() : QPixmap());
    repaint();
}
