#pragma once

#include <sane/sane.h>

#include <string>

// Short status names used in dv_mfp.conf and in the call log: "GOOD", "IO_ERROR", ... and plain numbers
// for values outside the standard (the paper-length error is 100).
std::string statusName(int status);

// Accepts the short names in any case, with or without the "SANE_STATUS_" prefix, "length" for the
// paper-length error, and decimal numbers. Returns false when the text is none of these.
bool parseStatus(const std::string& text, int* status);

// The status the maker's devices return when a sheet is longer than the chosen paper.
constexpr int kPaperLengthStatus = 100;
