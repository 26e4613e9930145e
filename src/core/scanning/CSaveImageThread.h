#pragma once

#include "imaging/PageImageWriter.h"

#include <QString>
#include <QThread>

#include <atomic>

// Turns every page the scan thread publishes into a named, written and registered page file.
class CSaveImageThread : public QThread {
    Q_OBJECT
public:
    CSaveImageThread();
    ~CSaveImageThread() override;

    void SetFilenameFormat(QString format, QString dateformat, bool bDate, bool bTime, int serialnum,
                           bool bCover);
    void SetImageConfig(bool autormgray, float gamma, int filetype_index, QString filepath, int imagequality,
                        int resolution, int rotate, bool imprevention, int& background_processing,
                        int& background_processing_sensitivity, int& background_processing_setting);
    void stop();

public Q_SLOTS:
    void setfiletype(int index);

Q_SIGNALS:
    void scanAPage(int id, QString filename, bool first);
    void sign_scanProgress(int, int);
    // A page that could not be written or recorded: the file it was meant for and the reason.
    void sign_saveFailed(QString filename, QString reason);

protected:
    void run() override;

private:
    std::atomic<bool> m_bStopped{false};
    QString mFiletype = QStringLiteral("jpg");
    PageImageWriter m_writer;
};
