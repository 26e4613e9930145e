#pragma once

#include <QString>

class PageFileOutput;
class PageRowSource;

// Encodes the rows of a page (grey, or red-green-blue) straight into a JPEG file, row by row, with the
// settings page files have always been written with: libjpeg's defaults (baseline, standard tables,
// 4:2:0 for colour), the given quality, and the resolution as JFIF dots per inch. Empty on success, else the
// reason; the file is left to the caller to commit.
QString writeJpegFile(PageRowSource& rows, bool colour, int quality, unsigned dotsPerMetre,
                      PageFileOutput& out);

// The JPEG quality that a quality flag of the image library stands for (JPEG_QUALITYSUPERB ... BAD, or an
// explicit quality 1..100 in the low bits).
int jpegQualityOfFlag(int flag);
