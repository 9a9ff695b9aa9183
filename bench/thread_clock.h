// Processor time of the calling thread: the machine may be shared, and time spent
// descheduled is nobody's cost.
#pragma once

#include <ctime>

inline double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}
