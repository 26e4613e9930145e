#pragma once

#include <QPoint>
#include <QScrollArea>

// The scroll area around the page view. With the hand tool on, a left-button drag pans the page: moves within
// a dead zone of nine pixels around the point where the drag was first seen still reach the page view; the
// first move beyond it pans by the whole distance, and every later move pans however small.
class MyScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit MyScrollArea(QWidget* parent = nullptr);
    ~MyScrollArea() override;

    void setMouseMoveEnable(bool enable);
    bool mouseMoveEnabled() const { return mMoveEnable; }

    // Sees the mouse events of the page view (the scroll area watches the widget it holds) and its own.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mMoveStart = false;
    bool mMoveEnable = false;
    bool mContinuousMove = false;
    QPoint mMousePoint;
};
