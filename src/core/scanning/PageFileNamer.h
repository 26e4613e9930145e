#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Eight decimal digits from the C library generator, reseeded with `seconds` + x so that two calls in
// the same second with the same x repeat each other (the namer then moves on to the next x).
QString Rnd8(int x, qint64 seconds);
// The same, seeded from the current time.
QString Rnd8(int x);

// The page-file naming rule: prefix, date, time, then a serial number from the page id (with a "-%03d"
// suffix on a clash) or eight random digits. Pure apart from the `taken` test and the C library generator,
// so the rule can be exercised with any clock and any set of existing files.
class PageFileNamer {
public:
    struct Format {
        QString prefix;
        QString dateFormat;
        bool date = false;
        bool time = false;
        // Digits of the serial number; 0 or less selects eight random digits.
        int serial = 0;
        // An existing page file of the serial name may be replaced.
        bool cover = false;
    };

    // Answers for one candidate path: does anything have that name (a link pointing nowhere included),
    // does the page table still list it, and is the name a link.
    struct Occupancy {
        bool exists = false;
        bool listed = false;
        // A link is never written through, so its name is never given, not even with overwriting on.
        bool link = false;
    };
    using OccupancyTest = std::function<Occupancy(const QString& path)>;

    // The name stem: prefix and "-", date and "-", time and "-", each only when enabled.
    static QString stem(const Format& format, const QDateTime& now);

    // The extension written into the name and the page row for a batch file type.
    static QString extensionFor(const QString& fileType);

    // The full path of the next page file. `nextId` is used by serial naming only. A candidate counts as
    // taken when a file exists there (unless overwriting is allowed), and always when the page table still
    // lists it (a listed page is never overwritten) or when the name is a link.
    static QString choosePath(const Format& format, const QDateTime& now, const QString& folder,
                              const QString& extension, int nextId, const OccupancyTest& occupancy);
};
