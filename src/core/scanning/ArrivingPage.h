#pragma once

#include "PageReader.h"
#include "imaging/PageArrival.h"

#include <sane/sane.h>

// A page handed to the save thread before the scanner has delivered it: the scan thread fills the buffer
// front to back and says how far it got (`arrival`), the save thread encodes the rows that have arrived.
// Both hold it; whoever lets go last gives the buffer back as the spare for the next page, so the bytes
// stay valid for the scan side until it is done with the page, however early the save thread is.
struct ArrivingPage {
    ArrivingPage(PageBuffer pixels, const SANE_Parameters& shape, int bytes)
        : buffer(std::move(pixels)), params(shape), size(bytes), arrival(bytes) {}
    ~ArrivingPage() { SparePageBuffer::giveBack(std::move(buffer), size_t(size)); }
    ArrivingPage(const ArrivingPage&) = delete;
    ArrivingPage& operator=(const ArrivingPage&) = delete;

    PageBuffer buffer;
    const SANE_Parameters params;
    const int size;
    PageArrival arrival;
};
