#pragma once

#include <QDialog>
#include <QString>

// The progress of a multi-page output (export, batch PDF). The worker threads drive it through the main
// window's progress_convert_ slots; it answers with convert_cancled().
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

    void setCount(int count);
    void setProgressLabel(int strindex);
    void setRemainTime(int time);
    void setTitle(QString title);
    void setProgressFilename(QString filename);
    void setProgressText(QString text);
    void setValue(int percent);
    void setProgressEnd();

Q_SIGNALS:
    void convert_cancled();

private Q_SLOTS:
    void on_cancleButton_clicked();
    void updateProgressBar();

protected:
    int m_count = 0;
};
