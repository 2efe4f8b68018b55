#pragma once

#include "stackrequest.h"

#include <QString>

#include <vector>

// Per-pixel operations over a set of frames, streaming: each frame is read, corrected and folded into the
// result, and only then is the next one read, so memory holds one frame and the accumulators (the median:
// one strip of rows of every frame). Runs on the calling thread, the pixel passes split over WorkerPool.
// The same inputs give the same bytes on any number of threads: each pixel is folded in frame order.
StackResult runStack(const StackRequest& request);

// "mean", "sum", "min", "max", "median".
QString operationName(StackOperation operation);
bool parseOperation(const QString& name, StackOperation* operation);

// Every picture of the file as inputs, in order; empty, with *reason, when the file's header can not be read.
std::vector<StackInput> picturesOf(const QString& path, QString* reason);

// The software named in the provenance of every stack: the same text from the viewer and from itexstack,
// so that their outputs for the same inputs are the same bytes.
QString stackSoftware();
