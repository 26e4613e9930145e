#pragma once

#include <QString>

class PageFileOutput;
class PageRowSource;

// Writes the rows of a page (line art as 1 = black bits, grey, or red-green-blue) as a TIFF file the way
// page files have always been written: line art uncompressed, grey and colour with LZW and horizontal
// differencing, strips of about 8 KB, the resolution in dots per inch. Empty on success, else the reason;
// the file is left to the caller to commit.
QString writeTiffFile(PageRowSource& rows, int bitsPerPixel, unsigned dotsPerMetre, PageFileOutput& out);
