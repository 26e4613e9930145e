#include "JpegFileWriter.h"

#include "JpegErrorJump.h"
#include "PageFileOutput.h"
#include "PageRowSource.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

// The encoder's output is handed to the file in pieces of this size.
constexpr size_t OutputChunk = 64 * 1024;

// Warnings (libjpeg prints them on stderr by default) say nothing a page file needs.
void ignoreMessage(j_common_ptr, int) {}

// Output straight into the page file. A failed write is kept and the rest of the encoding thrown away; the
// encoder itself is told nothing, so no jump is needed for it.
struct Destination {
    jpeg_destination_mgr pub;
    PageFileOutput* out = nullptr;
    std::vector<JOCTET> buffer;
    bool failed = false;
};

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = dest->buffer.size();
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (!dest->failed && !dest->out->write(dest->buffer.data(), qint64(dest->buffer.size())))
        dest->failed = true;
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = dest->buffer.size();
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const size_t used = dest->buffer.size() - dest->pub.free_in_buffer;
    if (!dest->failed && used > 0 && !dest->out->write(dest->buffer.data(), qint64(used)))
        dest->failed = true;
}

class JpegEncoder {
public:
    JpegEncoder(PageFileOutput& out) {
        m_cinfo.err = jpeg_std_error(&m_errors.pub);
        m_errors.pub.error_exit = JpegErrorJump::errorExit;
        m_errors.pub.emit_message = ignoreMessage;
        m_dest.out = &out;
        m_dest.buffer.resize(OutputChunk);
        m_dest.pub.init_destination = initDestination;
        m_dest.pub.empty_output_buffer = emptyOutputBuffer;
        m_dest.pub.term_destination = termDestination;
    }

    // Only members are touched after a jump back into this function, never a local that changed after
    // setjmp (their values would be lost).
    QString encode(PageRowSource& rows, bool colour, int quality, unsigned dotsPerMetre) {
        if (setjmp(m_errors.jump)) {
            jpeg_destroy_compress(&m_cinfo);
            return QStringLiteral("the JPEG encoder failed: %1")
                .arg(QString::fromLocal8Bit(m_errors.message));
        }
        jpeg_create_compress(&m_cinfo);
        m_cinfo.dest = &m_dest.pub;
        m_cinfo.image_width = JDIMENSION(rows.width());
        m_cinfo.image_height = JDIMENSION(rows.height());
        m_cinfo.input_components = colour ? 3 : 1;
        m_cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&m_cinfo);
        jpeg_set_quality(&m_cinfo, quality, TRUE);
        // The density as dots per inch, rounded, as page files have always carried it.
        const auto dpi = static_cast<UINT16>(0.5 + 0.0254 * double(dotsPerMetre));
        m_cinfo.density_unit = 1;
        m_cinfo.X_density = dpi;
        m_cinfo.Y_density = dpi;
        jpeg_start_compress(&m_cinfo, TRUE);
        for (int y = 0; y < rows.height(); ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(rows.row(y));
            jpeg_write_scanlines(&m_cinfo, &row, 1);
            if (m_dest.failed) {
                jpeg_destroy_compress(&m_cinfo);
                return m_dest.out->error();
            }
        }
        jpeg_finish_compress(&m_cinfo);
        jpeg_destroy_compress(&m_cinfo);
        return m_dest.failed ? m_dest.out->error() : QString();
    }

private:
    jpeg_compress_struct m_cinfo{};
    JpegErrorJump m_errors{};
    Destination m_dest;
};

} // namespace

QString writeJpegFile(PageRowSource& rows, bool colour, int quality, unsigned dotsPerMetre,
                      PageFileOutput& out) {
    JpegEncoder encoder(out);
    return encoder.encode(rows, colour, quality, dotsPerMetre);
}

int jpegQualityOfFlag(int flag) {
    if (flag & 0x7F)
        return flag & 0x7F;
    if (flag & 0x80)
        return 100;
    if (flag & 0x0100)
        return 75;
    if (flag & 0x0200)
        return 50;
    if (flag & 0x0400)
        return 25;
    if (flag & 0x0800)
        return 10;
    return 75;
}
