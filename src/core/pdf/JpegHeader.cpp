/*
 * Reads a JPEG file's header with libjpeg, without decoding any pixels, and hands back size,
 * component count, precision, resolution and Adobe flag. JpegHeader::read opens and closes the
 * file; readHeader does the libjpeg work and turns the library's fatal errors into a false return
 * with a message, which read wraps into its own error text.
 */
#include "JpegHeader.h"

#include "imaging/JpegErrorJump.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace {

// Takes the place of libjpeg's default handler, which prints messages to standard error.
void ignoreMessage(j_common_ptr) {}

// Only plain C objects live in this frame, so the jump back skips no destructor.
bool readHeader(std::FILE* file, JpegHeader* header, char* message) {
    jpeg_decompress_struct info;
    JpegErrorJump manager;
    info.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JpegErrorJump::errorExit;
    manager.pub.output_message = ignoreMessage;
    manager.message[0] = '\0';
    // A fatal libjpeg error arrives here with a nonzero value, so the jump target has to be set
    // before the first call that can fail.
    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", manager.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    header->width = int(info.image_width);
    header->height = int(info.image_height);
    header->components = info.num_components;
    header->precision = info.data_precision;
    header->adobe = info.saw_Adobe_marker;
    header->dpiX = header->dpiY = 0;
    if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0) {
        // Unit 1 is dots per inch, 2 dots per centimetre; 0 gives only the aspect ratio.
        if (info.density_unit == 1) {
            header->dpiX = info.X_density;
            header->dpiY = info.Y_density;
        } else if (info.density_unit == 2) {
            // 118 dots per centimetre become 299.72 dpi.
            header->dpiX = info.X_density * 2.54;
            header->dpiY = info.Y_density * 2.54;
        }
    }
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool JpegHeader::read(const QString& path, JpegHeader* header, QString* error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(QFile::encodeName(path).constData(), "rb"), std::fclose);
    if (!file) {
        *error = QStringLiteral("the file cannot be opened");
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    if (!readHeader(file.get(), header, message)) {
        *error = QStringLiteral("it is not a readable JPEG file (%1)").arg(QString::fromLocal8Bit(message));
        return false;
    }
    return true;
}
