#pragma once

#include <QString>

// Shared enumerations of the settings dialog, the threads and the page view.

// File-type index shared by the settings dialog and both scan threads; any other index means "jpg".
enum _PXO_IMAGE_TYPE {
    PXO_IMAGE_FORMAT_JPG = 0,
    PXO_IMAGE_FORMAT_BMP = 1,
    PXO_IMAGE_FORMAT_TIFF = 2,
    PXO_IMAGE_FORMAT_PDF = 3,
    PXO_IMAGE_FORMAT_OFD = 4,
    PXO_IMAGE_FORMAT_DOULAYER_OFD = 5,
};

// The file-type text of an index ("jpg" for any index outside the list).
inline QString imageTypeName(int index) {
    switch (index) {
    case PXO_IMAGE_FORMAT_BMP:
        return QStringLiteral("bmp");
    case PXO_IMAGE_FORMAT_TIFF:
        return QStringLiteral("tiff");
    case PXO_IMAGE_FORMAT_PDF:
        return QStringLiteral("pdf");
    case PXO_IMAGE_FORMAT_OFD:
        return QStringLiteral("ofd");
    case PXO_IMAGE_FORMAT_DOULAYER_OFD:
        return QStringLiteral("双层ofd");
    default:
        return QStringLiteral("jpg");
    }
}

// Scan-mode index of the settings dialog.
enum SCAN_MODE { MODE_BW = 0, MODE_GRAY = 1, MODE_COLOR = 2, MODE_AUTODETECTION = 3 };

// Paper-size index of the settings dialog.
enum scanscope {
    ISO_USR_DEF = 0,
    BUSINESS_CARD = 1,
    CHECK = 2,
    ISO_A4 = 3,
    ISO_A5 = 4,
    ISO_A6 = 5,
    LETTER = 6,
    ISO_B5 = 7,
    ISO_B6 = 8,
};

// Tab of the adjustment dialog opened by the main window.
enum TAB_NAME { BANDC = 0, GAMMA = 1, SHARPENING = 2, HOTPIXEL = 3, COLOR_CORRECT = 4 };

// The one-shot selection tool armed on the page view.
enum IMAGE_OPTION { NONEOPT = 0, RIPEWHITE = 1, REMOVEBL = 2, IMAGEMAGICK = 3, IMAGECUT = 4, SPLITIMAGE = 5 };

// Zoom mode of the page view and of the preview box.
enum PB_MODE { AUTO_ZOOM = 0, AUTO_SIZE = 1, FIX_SIZE_CENTRED = 2, FIXED_SIZE = 3 };
