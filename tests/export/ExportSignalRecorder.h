#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

// Records the progress signals of an export or a batch PDF as text, in the order they arrive (queued, in
// the test's thread): "show(true,3)", "opt(title)", "index(1)", "name(file)", "remain" (the values go to
// `remaining`) and the failure messages apart.
class ExportSignalRecorder : public QObject {
    Q_OBJECT
public:
    // Connects to the six progress signals and the failure signal of `sender` (SelectFromatOutput or
    // CScanThread).
    template <typename Sender> explicit ExportSignalRecorder(Sender* sender) {
        connect(sender, &Sender::progress_convert_show, this, [this](bool show, int count) {
            sequence << QStringLiteral("show(%1,%2)").arg(show ? "true" : "false").arg(count);
            if (!show)
                ++ended;
        });
        connect(sender, &Sender::progress_convert_opt, this,
                [this](const QString& title) { sequence << QStringLiteral("opt(%1)").arg(title); });
        connect(sender, &Sender::progress_convert_index, this,
                [this](int index) { sequence << QStringLiteral("index(%1)").arg(index); });
        connect(sender, &Sender::progress_convert_imagename, this,
                [this](const QString& name) { sequence << QStringLiteral("name(%1)").arg(name); });
        connect(sender, &Sender::progress_convert_remaintime, this, [this](qint64 value) {
            sequence << QStringLiteral("remain");
            remaining << value;
        });
        connect(sender, &Sender::progress_convert_time, this,
                [this](const QString& text) { sequence << QStringLiteral("time(%1)").arg(text); });
        connect(sender, &Sender::progress_convert_failed, this, [this](const QString& message) {
            failures << message;
            sequence << QStringLiteral("failed");
        });
    }

    void clear() {
        sequence.clear();
        remaining.clear();
        failures.clear();
        ended = 0;
    }
    // The names reported, in order.
    QStringList names() const {
        QStringList result;
        for (const QString& entry : sequence)
            if (entry.startsWith(QLatin1String("name(")))
                result << entry.mid(5, entry.size() - 6);
        return result;
    }

    QStringList sequence;
    QList<qint64> remaining;
    QStringList failures;
    int ended = 0;
};
