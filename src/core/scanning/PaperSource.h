#pragma once

#include <QString>

#include <sane/sane.h>

// Where the device takes its paper from, as far as a batch cares: a document feeder runs until the device
// reports that it has no more documents; any other source (the flatbed, a film unit) gives one page per
// batch, also on a device that would scan its glass again at every start.
class PaperSource {
public:
    // True for the names devices give their feeders ("ADF", "ADF Duplex", "Automatic Document Feeder",
    // "Document Feeder", ...) and for "Auto", where the device itself chooses and may choose the feeder.
    static bool isFeeder(const QString& sourceName);
    // The value of the device's "source" option; empty when it has none that can be read.
    static QString current(SANE_Handle handle);
    // Whether a batch on this device runs until the device has no more documents.
    static bool feedsDocuments(SANE_Handle handle);
};
