#pragma once

#include <QString>

// The scanner backend's configuration (dv_mfp.conf): finding and rewriting the network line, and
// installing a new text with administrator rights.
class BackendConfig {
public:
    // The host written in place of an address when the scanner is connected by USB.
    static constexpr const char* UsbHost = "MFP-K4xx";

    // Four dot-separated numbers of one to three ASCII digits, the first three at most 255, the last at
    // most 254; the whole text must match.
    static bool isValidAddress(const QString& address);

    // The host of the first uncommented line that begins with "tcp"; empty when there is none.
    static QString tcpHost(const QString& text);

    // The scanner's network address that the text configures: the host of its network line, or empty
    // when the line names no host or the USB placeholder (USB mode), and when there is no such line.
    static QString networkHost(const QString& text);

    // Replaces, in the first uncommented line beginning with "tcp", the text from "tcp" up to the "9102"
    // of that line by "tcp " + host + " ". False (and `result` untouched) when there is no such line or
    // it holds no "9102".
    static bool rewrite(const QString& text, const QString& host, QString* result);

    // Writes `text` to a private temporary file and installs it at `destination` with
    // "<pkexec> /usr/bin/install -m 0644 <temp> <destination>" (no shell; pkexec by its absolute path,
    // FixedPaths::pkexecProgram). Refuses a destination that is a symbolic link. True only when the command
    // ran and exited with 0.
    static bool install(const QString& text, const QString& destination, QString* error = nullptr);

    // Replaces the file's contents in place: the file keeps its owner and permissions, so a user who may
    // write it but not replace it (a shared, sticky folder) can. Creates a missing file; refuses a
    // symbolic link.
    static bool writeInPlace(const QString& path, const QString& text, QString* error = nullptr);
    static bool readFile(const QString& path, QString* text, QString* error = nullptr);
};
