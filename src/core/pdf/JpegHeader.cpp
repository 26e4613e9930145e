#include "JpegHeader.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the reader.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jumpOnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// Only plain C objects live in this frame, so the jump back skips no destructor.
bool readHeader(std::FILE* file, JpegHeader* header, char* message) {
    jpeg_decompress_struct info;
    JpegErrorManager manager;
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = jumpOnError;
    manager.base.output_message = ignoreMessage;
    manager.message[0] = '\0';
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
