#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class ImgData;

// The whole series of a file at a glance: every picture's mean value and its count of pixels at 65535,
// measured in the background after the file opens. Each picture is read once through the loader, one after
// the other into the memory of the one before, so no more than one picture is held whatever the length of
// the series. The values arrive on the thread the object lives on (changed()); a file followed anew drops
// the old file's values and every value still coming for it.
class SeriesStats : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        double mean = std::numeric_limits<double>::quiet_NaN();
        qint64 saturated = -1;  // pixels at 65535
        bool measured = false;  // read and measured, or found unreadable (mean NaN, saturated -1)
    };

    explicit SeriesStats(QObject* parent = nullptr);
    ~SeriesStats() override;

    // Measures the pictures 0 .. count - 1 of the file at path. The same file, unchanged on disk and of the
    // same count, is left as it is (stepping between its pictures); the same file grown to more pictures
    // keeps the values it has and measures the new pictures only; anything else starts anew.
    void follow(const QString& path, int count);
    // No file: the values go, and the measuring stops.
    void clear();

    QString path() const { return filePath; }
    int pictureCount() const { return int(values.size()); }
    // Pictures measured so far (in order from the first), and whether all are.
    int measuredCount() const { return measured; }
    bool complete() const { return measured == pictureCount(); }
    const std::vector<Entry>& entries() const { return values; }

    // The mean of the words and the count of those at 65535, in one pass; unreadable (not measured) for
    // data that is not loaded.
    static Entry measure(ImgData* img);

    // For the tests: called on the measuring thread after each picture's values are handed on (the path and
    // the picture); null for none. Only while nothing is measured.
    static void setMeasuredHookForTesting(std::function<void(const QString& path, int picture)> hook);

signals:
    // Values of more pictures arrived.
    void changed();
    // Every picture of the file is measured.
    void finished();

private slots:
    // Takes the values the background thread handed on.
    void takeArrived();

private:
    struct Run;
    void start(int first, int count);
    void take(const std::shared_ptr<Run>& run);
    void cancelRuns();

    QString filePath;
    qint64 fileSize = -1;
    QDateTime fileTime;
    std::vector<Entry> values;
    int measured = 0;
    // The measuring of the file followed; a run cancelled is no longer listed, and what it measured is not taken.
    std::vector<std::shared_ptr<Run>> runs;
    // Every measuring the background thread may still hold, cancelled ones too.
    std::vector<std::weak_ptr<Run>> started;
};
