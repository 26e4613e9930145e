#pragma once

#include <QWidget>

// The plain panel behind the preview: a light grey frame.
class MyWidget : public QWidget {
    Q_OBJECT
public:
    explicit MyWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
