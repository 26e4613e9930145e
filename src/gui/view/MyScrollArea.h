#pragma once

#include <QPoint>
#include <QScrollArea>

// The scroll area around the page view; with the hand tool on, a left-button drag pans the page.
class MyScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit MyScrollArea(QWidget* parent = nullptr);
    ~MyScrollArea() override;

    void setMouseMoveEnable(bool enable);
    bool mouseMoveEnabled() const { return mMoveEnable; }

protected:
    bool mMoveStart = false;
    bool mMoveEnable = false;
    bool mContinuousMove = false;
    QPoint mMousePoint;
};
