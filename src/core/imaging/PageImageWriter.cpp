#include "PageImageWriter.h"

// Placeholder bodies; the page writers replace them.
PageImageWriter::PageImageWriter() = default;

void PageImageWriter::SetImageConfig(float gamma, int, int resolution, int, bool imprevention, int, int,
                                     int) {
    mAuto_rmgray = false;
    m_gamma = gamma;
    mResolution = resolution;
    m_Imprevention = imprevention;
}

PageWriteResult PageImageWriter::SaveImageFile(const QString&, int, int, int, int, const unsigned char*,
                                               int) {
    return {false, false, QStringLiteral("the page writers are not built yet")};
}

PageWriteResult PageImageWriter::SaveImageFile_Autormgray(const QString& f, int a, int b, int c, int d,
                                                          const unsigned char* e, int g) {
    return SaveImageFile(f, a, b, c, d, e, g);
}
