// The filter measures its FFT plans when it first needs them. That costs time in every
// process and, since a measured plan may differ from run to run, leaves the last bits of
// the output to chance. FFTW is one library per process, shared with the module, so the
// program lends it the plans measured by an earlier run (FFTW "wisdom", kept in a cache
// file) and keeps any new ones for the next run.
#pragma once

#include <string>

class FftPlanCache {
public:
    FftPlanCache();   // imports the cache file, if there is one
    ~FftPlanCache();  // writes it back when planning added to it; failures are ignored

    FftPlanCache(const FftPlanCache&) = delete;
    FftPlanCache& operator=(const FftPlanCache&) = delete;

private:
    std::string m_path;
    std::string m_loaded;
};
