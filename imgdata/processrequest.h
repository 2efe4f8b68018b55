#pragma once

#include "derivedpicture.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// What the "Process…" window asks to be computed from a set of frames, and the one call that computes it.
// The computation behind runProcess is the viewer's own small one (every input read through the load
// sequence, sums in double); the window knows only this interface.
struct ProcessRequest
{
    enum Operation { Mean, Sum, Minimum, Maximum, Median };
    // One picture of one file.
    struct Input
    {
        QString path;
        int picture = 0;
    };
    QVector<Input> inputs;
    Operation operation = Mean;
    // The mean leaves out, per pixel, the values farther than kappa standard deviations from their mean.
    bool clip = false;
    double kappa = 3.0;
    // Frames whose mean is subtracted from every input (and from the flat frames) before the operation.
    QVector<Input> darks;
    // Frames whose mean (less the dark), divided by its own mean, divides the result.
    QVector<Input> flats;
};

// The operation's name as the window and the picture's name give it: "mean", "sum", ...
QString operationName(ProcessRequest::Operation op);

// After each frame read: the frames done and the frames in all.
using ProcessProgress = std::function<void(int done, int total)>;

// Computes the request. False when cancel was set (checked before every frame; *error left empty, *result
// untouched) or when an input is refused or of another size than the first (*error names it).
bool runProcess(const ProcessRequest& request, const ProcessProgress& progress, const std::atomic<bool>& cancel,
                DerivedPicture* result, QString* error);
