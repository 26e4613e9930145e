#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

// The image adjustment dialog: brightness/contrast, gamma, sharpen/blur and noise on one file, kept as a
// new edit-cache file.
class AdvanceImageProcessing : public QDialog {
    Q_OBJECT
public:
    explicit AdvanceImageProcessing(QWidget* parent = nullptr);
    ~AdvanceImageProcessing() override;

    void setTabEnable(int index);
    void setCurImage(QString path);
    QImage getCurImage() const;

Q_SIGNALS:
    void sign_advanceimage_processing(QString path);

protected:
    QImage m_curImage;
    int m_tabIndex = 0;
};
