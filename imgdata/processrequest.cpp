/*
 * Combines several pictures of one size, pixel by pixel, into a single derived picture, with
 * optional dark subtraction and flat division. runProcess() reads darks first, then flats, then
 * inputs, all through one FrameReader, which holds them to the size of the first frame read and
 * reports progress. Each input is folded into running per-pixel accumulators, so one frame at a
 * time is in memory; only the median keeps them all, and a clipped mean reads the inputs twice.
 * The flat is applied once, to the combined values. The result is handed over only at the very
 * end, so a failed or cancelled run leaves *result untouched.
 */
#include "processrequest.h"

#include "imgdata.h"
#include "itexversion.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double saturatedValue = 65535;

// Reads the inputs one at a time as doubles, counting them against the total, until cancelled or refused.
class FrameReader
{
public:
    // progress and cancel are kept as references and must outlive the reader.
    FrameReader(const ProcessProgress& p, const std::atomic<bool>& c, int total, QString* e)
        : progress(p), cancel(c), total(total), error(e)
    {
    }

    // The input's values into frame (width * height of the first frame read); false when it stops.
    bool read(const ProcessRequest::Input& in, std::vector<double>* frame)
    {
        // Cancelling returns false without a message. As runProcess() clears *error at its start,
        // an empty text tells a cancelled run from a refused input.
        if (cancel.load())
            return false;
        LoadResult r = loadImgFile(in.path, in.picture);
        if (!r.img) {
            *error = QString("%1: %2").arg(QFileInfo(in.path).fileName(), r.failure.text);
            return false;
        }
        // The first frame read, of whatever kind, fixes the size for all later ones, so buffers
        // filled through one reader can be indexed alike.
        if (width < 0) {
            width = r.img->width;
            height = r.img->height;
            exposure = r.img->exposureTime;
        } else if (r.img->width != width || r.img->height != height) {
            *error = QString("%1 is %2 x %3, not %4 x %5 as %6")
                         .arg(QFileInfo(in.path).fileName())
                         .arg(r.img->width)
                         .arg(r.img->height)
                         .arg(width)
                         .arg(height)
                         .arg(firstName);
            return false;
        }
        if (firstName.isEmpty())
            firstName = QFileInfo(in.path).fileName();
        frame->resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            r.img->readRow(y, frame->data() + std::size_t(y) * std::size_t(width));
        // Counted only after the whole frame has been read; a second pass over the same inputs
        // counts them again.
        ++done;
        if (progress)
            progress(done, total);
        return true;
    }

    int width = -1;
    int height = -1;
    double exposure = 1.0;

private:
    const ProcessProgress& progress;
    const std::atomic<bool>& cancel;
    int total;
    int done = 0;
    QString* error;
    QString firstName;
};

// The per-pixel mean of the frames; false when reading stops.
bool meanOf(FrameReader& reader, const QVector<ProcessRequest::Input>& frames, std::vector<double>* mean)
{
    std::vector<double> frame;
    for (const auto& in : frames) {
        if (!reader.read(in, &frame))
            return false;
        // The caller must pass an empty vector: a filled one would be taken as a sum already
        // begun.
        if (mean->empty())
            mean->assign(frame.size(), 0.0);
        for (std::size_t i = 0; i < frame.size(); ++i)
            (*mean)[i] += frame[i];
    }
    for (double& v : *mean)
        v /= double(frames.size());
    return true;
}

// Paths are made absolute, so the record does not depend on the working directory.
QJsonArray inputList(const QVector<ProcessRequest::Input>& frames)
{
    QJsonArray list;
    for (const auto& in : frames)
        list.append(QJsonObject{{"path", QFileInfo(in.path).absoluteFilePath()},
                                {"size", double(QFileInfo(in.path).size())},
                                {"picture", in.picture}});
    return list;
}

QString inputsName(const QVector<ProcessRequest::Input>& inputs)
{
    auto name = [&](const ProcessRequest::Input& in) {
        QString n = QFileInfo(in.path).completeBaseName();
        // The picture number is added when first and last input share a path, which includes a
        // single input: pictures 1 and 4 of run.img give "run #1–run #4", while a.img and b.img
        // give "a–b".
        if (inputs.first().path == inputs.last().path)
            n += QString(" #%1").arg(in.picture);
        return n;
    };
    return inputs.size() == 1 ? name(inputs.first()) : name(inputs.first()) + "–" + name(inputs.last());
}

} // namespace

QString operationName(ProcessRequest::Operation op)
{
    switch (op) {
    case ProcessRequest::Mean:
        return "mean";
    case ProcessRequest::Sum:
        return "sum";
    case ProcessRequest::Minimum:
        return "minimum";
    case ProcessRequest::Maximum:
        return "maximum";
    case ProcessRequest::Median:
        return "median";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new operation is left out.
    return QString();
}

bool runProcess(const ProcessRequest& request, const ProcessProgress& progress, const std::atomic<bool>& cancel,
                DerivedPicture* result, QString* error)
{
    error->clear();
    if (request.inputs.isEmpty()) {
        *error = "No inputs chosen";
        return false;
    }
    const bool clipped = request.operation == ProcessRequest::Mean && request.clip;
    const int passes = clipped ? 2 : 1;
    // Every read counts, so the clipped mean counts its inputs twice: 3 darks, 2 flats and 10
    // inputs make 25.
    const int total = int(request.darks.size() + request.flats.size() + passes * request.inputs.size());
    FrameReader reader(progress, cancel, total, error);

    std::vector<double> dark, flat;
    if (!request.darks.isEmpty() && !meanOf(reader, request.darks, &dark))
        return false;
    if (!request.flats.isEmpty()) {
        if (!meanOf(reader, request.flats, &flat))
            return false;
        // The flats carry the dark signal too, and it must go before the flat is scaled, or the
        // ratios between pixels would be wrong.
        if (!dark.empty())
            for (std::size_t i = 0; i < flat.size(); ++i)
                flat[i] -= dark[i];
        double sum = 0;
        for (double v : flat)
            sum += v;
        const double mean = sum / double(flat.size());
        // Scaled to a mean of 1, the flat corrects pixels against each other and keeps the overall
        // level: 90 and 110 become 0.9 and 1.1.
        for (double& v : flat)
            v /= mean;
    }

    const qint64 n = request.inputs.size();
    std::vector<double> frame, acc, squares;
    std::vector<std::uint8_t> sat;
    std::vector<std::vector<float>> kept; // every frame, for the median
    bool anySat = false;
    for (const auto& in : request.inputs) {
        if (!reader.read(in, &frame))
            return false;
        if (acc.empty()) {
            // The infinities make the first ordinary value win whatever it is; starting at 0 would
            // hide minima above it and maxima below it.
            const double start = request.operation == ProcessRequest::Minimum ? std::numeric_limits<double>::infinity()
                : request.operation == ProcessRequest::Maximum                ? -std::numeric_limits<double>::infinity()
                                                                              : 0.0;
            // For the median acc stays at zero, and only its size is used later.
            acc.assign(frame.size(), start);
            sat.assign(frame.size(), 0);
            if (clipped)
                squares.assign(frame.size(), 0.0);
        }
        if (!dark.empty() && dark.size() != frame.size()) {
            *error = "The dark is not of the inputs' size";
            return false;
        }
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Tested on the value as read, since subtracting the dark would move it off the limit.
            // One saturated input is enough to mark the pixel, even if clipping later drops that
            // value.
            if (frame[i] == saturatedValue) {
                sat[i] = 1;
                anySat = true;
            }
            if (!dark.empty())
                frame[i] -= dark[i];
        }
        switch (request.operation) {
        case ProcessRequest::Mean:
        case ProcessRequest::Sum:
            for (std::size_t i = 0; i < frame.size(); ++i)
                acc[i] += frame[i];
            if (clipped)
                for (std::size_t i = 0; i < frame.size(); ++i)
                    squares[i] += frame[i] * frame[i];
            break;
        case ProcessRequest::Minimum:
            // A NaN in the frame fails the comparison inside std::min and leaves acc as it was;
            // std::max below behaves the same.
            for (std::size_t i = 0; i < frame.size(); ++i)
                acc[i] = std::min(acc[i], frame[i]);
            break;
        case ProcessRequest::Maximum:
            for (std::size_t i = 0; i < frame.size(); ++i)
                acc[i] = std::max(acc[i], frame[i]);
            break;
        case ProcessRequest::Median:
            // Stored as float, which takes half the memory of the doubles, as every input is held
            // at once.
            kept.emplace_back(frame.begin(), frame.end());
            break;
        }
    }
    if (!flat.empty() && flat.size() != acc.size()) {
        *error = "The flat is not of the inputs' size";
        return false;
    }

    std::vector<double> out(acc.size());
    if (request.operation == ProcessRequest::Mean && !clipped) {
        for (std::size_t i = 0; i < acc.size(); ++i)
            out[i] = acc[i] / double(n);
    } else if (clipped) {
        // A second pass: per pixel the values within kappa standard deviations of the mean.
        std::vector<double> mean(acc.size()), limit(acc.size()), kept2(acc.size(), 0.0);
        std::vector<int> count(acc.size(), 0);
        for (std::size_t i = 0; i < acc.size(); ++i) {
            mean[i] = acc[i] / double(n);
            // The mean of the squares minus the square of the mean can come out slightly negative
            // by rounding when the values are nearly equal, and its root would then be NaN.
            const double var = std::max(0.0, squares[i] / double(n) - mean[i] * mean[i]);
            limit[i] = request.kappa * std::sqrt(var);
        }
        for (const auto& in : request.inputs) {
            if (!reader.read(in, &frame))
                return false;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                // The frame is read afresh, so the dark has to come off again for v to be
                // comparable with the mean of the first pass.
                const double v = dark.empty() ? frame[i] : frame[i] - dark[i];
                // Values 10, 10, 10, 50 with kappa 1 have mean 20 and deviation about 17.3: the 50
                // lies 30 away and is dropped, and the result is 10. The comparison includes
                // equality, so a limit of 0 still keeps values equal to the mean.
                if (std::fabs(v - mean[i]) <= limit[i]) {
                    kept2[i] += v;
                    ++count[i];
                }
            }
        }
        // With a small kappa no value may be near enough: 0 and 10 with kappa 0.5 lie 5 from their
        // mean and the limit is 2.5. The plain mean then stands in and avoids a division by zero.
        for (std::size_t i = 0; i < acc.size(); ++i)
            out[i] = count[i] ? kept2[i] / count[i] : mean[i];
    } else if (request.operation == ProcessRequest::Median) {
        std::vector<float> column(kept.size());
        for (std::size_t i = 0; i < acc.size(); ++i) {
            for (std::size_t k = 0; k < kept.size(); ++k)
                column[k] = kept[k][i];
            const std::size_t mid = column.size() / 2;
            // A full sort is not needed: nth_element puts the right value at mid and nothing
            // larger before it. For an even count the lower middle value is therefore the largest
            // of the first half: 7, 1, 5, 3 gives 5 at mid, 3 below it and a median of 4.
            std::nth_element(column.begin(), column.begin() + mid, column.end());
            double m = column[mid];
            if (column.size() % 2 == 0)
                m = (m + double(*std::max_element(column.begin(), column.begin() + mid))) / 2;
            out[i] = m;
        }
    } else {
        out = acc;
    }

    DerivedPicture p;
    p.width = reader.width;
    p.height = reader.height;
    p.values.resize(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = out[i];
        // A pixel whose flat is zero or not finite cannot be corrected and becomes NaN instead of
        // an infinity or a misleading number.
        if (!flat.empty())
            v = flat[i] != 0 && std::isfinite(flat[i]) ? v / flat[i] : std::numeric_limits<double>::quiet_NaN();
        p.values[i] = float(v);
    }
    // The mask is handed over only when some input pixel was saturated.
    if (anySat)
        p.saturated = std::move(sat);
    p.name = operationName(request.operation) + " of " + inputsName(request.inputs);
    if (!request.darks.isEmpty())
        p.name += " − dark";
    if (!request.flats.isEmpty())
        p.name += " ÷ flat";
    QJsonObject prov{{"inputs", inputList(request.inputs)},
                     {"operation", operationName(request.operation)},
                     {"dark", inputList(request.darks)},
                     {"flat", inputList(request.flats)},
                     {"exposureTime", reader.exposure},
                     {"software", QString("itexviewer ") + ITEX_VERSION}};
    // kappa is recorded only when it had a part in the result.
    if (clipped)
        prov.insert("kappa", request.kappa);
    p.provenance = prov;
    *result = std::move(p);
    return true;
}
