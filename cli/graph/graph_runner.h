// Runs streams through filters in small graphs: a file source that delivers the
// producer's frames from its own streaming thread, the restoration filter, and a writer
// that hands the output to the consumer.
#pragma once

#include <vector>

#include "common/progress.h"
#include "streams/stream_ends.h"

// Builds one graph per job, runs them all at once (Pause, the samples, end of stream),
// waits for every end of stream and stops the graphs. CliError(2) when a graph cannot be
// built or a stream fails; `progress` sees the frames delivered over all jobs.
void RunStreams(const std::vector<StreamJob>& jobs, Progress& progress);
