#pragma once

#include <stdexcept>
#include <string>

// Raised by the PDF writer when the document can no longer be completed (a write error, a call out of
// order). The document is then unusable; the writer's owner catches it and abandons the output.
class PdfWriterError : public std::runtime_error {
public:
    explicit PdfWriterError(const std::string& what) : std::runtime_error(what) {}
};
