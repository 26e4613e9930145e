#pragma once

#include "export/ExportOutputFile.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QPDF;
class QPDFObjectHandle;
class Pipeline;

// Writes a PDF document with one image per page, page after page, built on qpdf's object model and its
// Flate compressor. Every image is read from its file while the document is written and released before
// the next one, so memory stays flat however many pages the document gets.
//
// JPEG files are embedded as they are (DCTDecode, no re-encoding); BMP and TIFF files are decoded and stored
// losslessly (Flate; 1-bit images stay 1-bit). An image measures its pixel size at its file's resolution
// (72 dpi when the file gives none).
//
// The document is written to a temporary file beside the target (ExportOutputFile), synced and renamed onto
// the target by endDocument() only; a document that is not ended (a failure, a cancel, an exception) leaves
// the target as it was. Failures of the input are results (-1); failures of the output (with the system's
// reason, such as a full disk) or calls out of order raise PdfWriterError, after which the document can only
// be abandoned.
class PdfDocumentWriter {
public:
    PdfDocumentWriter();
    ~PdfDocumentWriter();
    PdfDocumentWriter(const PdfDocumentWriter&) = delete;
    PdfDocumentWriter& operator=(const PdfDocumentWriter&) = delete;

    // Begins a document that endDocument() puts at `path`: 1, or -1 when the file cannot be created.
    // `replace` says whether a file or link already at `path` is replaced or makes endDocument() fail.
    int beginDocument(const QString& path,
                      ExportOutputFile::Replace replace = ExportOutputFile::Replace::Existing);
    // Reads an image of type "jpeg", "bmp" or "tiff" from `file` into the document: an image handle (1 or
    // more), or -1 when the file is missing, unreadable or not of that type (errorString() says why).
    int loadImage(const QString& type, const QString& file);
    // Begins a page of `width` x `height` points.
    void beginPage(double width, double height);
    // Places the image with its lower left corner at (x, y). With the option "adjustpage" the page takes the
    // image's size (plus x and y); with no option the page keeps its size.
    void fitImage(int image, double x, double y, const QString& options);
    // Releases an image handle; pages already placed keep the image.
    void closeImage(int image);
    void endPage();
    // Completes the document and puts it in place; a document needs at least one page.
    void endDocument();

    // Why the last -1 came.
    QString errorString() const { return m_error; }
    // The image's size in points, or -1 for an unknown handle.
    double imageWidth(int image) const;
    double imageHeight(int image) const;

    // The resolution of a dots-per-metre value in dots per inch. Files that store metres hold a whole dpi
    // rounded to whole dots per metre; that dpi is given back exactly. 0 gives 0.
    static double dpiFromDotsPerMetre(unsigned dotsPerMetre);

private:
    struct Image {
        long long object = 0;
        double width = 0;  // points
        double height = 0; // points
    };
    struct Placement {
        long long object = 0;
        double x = 0, y = 0, width = 0, height = 0;
    };
    struct Page;
    class OutputSink;

    long long reserveObject();
    QPDFObjectHandle reference(long long object) const;
    // Runs one step of the output; any error in it abandons the document and reaches the caller as
    // PdfWriterError.
    template <typename Action> auto guarded(Action action) -> decltype(action());
    void write(const std::string& text);
    void beginObject(long long number);
    // Writes one stream object; `body` writes the stream data into the pipeline it is given.
    template <typename Body> void writeStream(long long number, QPDFObjectHandle dictionary, Body body);
    int addJpeg(const QString& file);
    int addDecoded(const QString& type, const QString& file);
    void requireDocument(const char* call) const;
    void requirePage(const char* call) const;
    int fail(const QString& why);

    std::unique_ptr<ExportOutputFile> m_file;
    ExportOutputFile::Replace m_replace = ExportOutputFile::Replace::Existing;
    std::unique_ptr<OutputSink> m_sink;
    std::unique_ptr<QPDF> m_objects;
    std::vector<long long> m_kids; // the page objects, in order
    std::unique_ptr<Page> m_page;
    std::map<long long, long long> m_offsets; // object number -> file offset
    std::map<int, Image> m_images;
    int m_nextImage = 1;
    bool m_broken = false;
    QString m_error;
};
