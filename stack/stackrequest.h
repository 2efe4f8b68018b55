#pragma once

#include "derivedpicture.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// One frame that goes into a stack: a file and the number of a picture in it (0 is the first).
struct StackInput
{
    QString path;
    int picture = 0;
};

enum class StackOperation { Mean, Sum, Min, Max, Median };

// Everything a stack run needs: the frames, the operation, the corrections, where to report progress and
// what tells it to stop. Filled by the caller, read only by runStack.
struct StackRequest
{
    static constexpr double defaultKappa = 3.0;
    static constexpr std::size_t defaultMedianBytes = std::size_t(256) << 20;

    std::vector<StackInput> inputs;
    StackOperation operation = StackOperation::Mean;
    // For Mean only: above 0, per pixel the values farther than kappa population standard deviations from
    // their mean are left out once and the mean of the rest is taken. 0: a plain mean.
    double kappa = 0;

    // The master dark, subtracted from every frame (inputs and flats) before anything else; at most one of:
    // the mean of these frames,
    std::vector<StackInput> darks;
    // a picture made before (its size must be the inputs'),
    std::shared_ptr<const DerivedPicture> darkPicture;
    // or, per frame, the mean of the frames of this folder whose exposure time equals the frame's own.
    QString darkFolder;

    // The master flat: these frames minus the dark, averaged, divided by their mean; the result after the
    // operation is divided by it. Where it is 0 or not finite the result is NaN.
    std::vector<StackInput> flats;

    // The median works in strips of rows across all frames; a strip's values (words without a dark, floats
    // with one) take at most this many bytes (at least one row a strip, whatever the bound).
    std::size_t medianBytes = defaultMedianBytes;
    // 1: every pixel pass on the calling thread; otherwise the passes are split over WorkerPool.
    int threads = 0;

    // Called on the running thread after every frame read (done of total frame reads; a median reads
    // each frame once per strip, a clipped mean twice).
    std::function<void(int done, int total)> progress;
    // Looked at before every frame read; once true the run stops and gives no picture.
    const std::atomic<bool>* cancel = nullptr;
};

// What a run gives: the picture, or why there is none.
struct StackResult
{
    bool ok = false;
    bool cancelled = false;
    // Why the run was refused or failed ("run002.img is 10 × 12, run001.img is 11 × 12"); empty otherwise.
    QString error;
    DerivedPicture picture;
};
