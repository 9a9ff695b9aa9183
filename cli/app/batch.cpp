// clean -d DIR: the inputs spread over the cores, each into DIR, failures named one by one.
#include "app/batch.h"
#include "streams/reduce_limit.h"

#include <unistd.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/cli_error.h"
#include "app/processing.h"
#include "files/whole_file.h"

namespace {

std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int CoreCount() {
    cpu_set_t set;
    // The cores this process may run on, which a cgroup or taskset may make fewer than
    // the machine's.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Creates `dir` and its missing parents, as mkdir -p does.
void MakeDirectories(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) ProcessingError("'" + dir + "' is not a directory");
        return;
    }
    // The search starts at the last character but one, so a trailing slash is not taken for the
    // separator: "a/b/" gives the parent "a". The recursion ends at a directory that exists, a
    // name without a slash, or just below the root.
    auto slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash));
    // EEXIST counts as success because another process may create the directory between the stat
    // above and this call.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        ProcessingError("cannot create '" + dir + "': " + std::strerror(errno));
}

// Device and inode together identify a file, so two spellings of one path, or links to one file,
// compare equal. If either stat fails the answer is false, as for an output that does not exist
// yet.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string BatchOutputPath(const std::string& dir, const std::string& input,
                            const std::string& type) {
    std::string name = BaseName(input);
    // --type names the container, and the name follows it.
    if (!type.empty()) {
        const size_t dot = name.find_last_of('.');
        // Only the last extension goes: with type "wav", "a.b.flac" becomes "a.b.wav". A name
        // whose only dot is its first character stays whole, so ".take" becomes ".take.wav".
        name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + type;
    }
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

int WorseStatus(int a, int b) {
    // 3: the status of an input that ended early, whose output was still written.
    auto rank = [](int s) { return s == 0 ? 0 : s == 3 ? 1 : 2; };
    // Ranks are compared because the plain numbers order differently: 3 against 2 yields 2. On
    // equal ranks `a` stays, so CleanBatch, which passes its running worst first, ends with the
    // first failure in input order.
    if (rank(a) != rank(b)) return rank(a) > rank(b) ? a : b;
    return a;
}

int CleanBatch(const Invocation& inv, FilterSource& filters, RunReport* report) {
    // -d names a directory: an existing file there is a mistake in the command line.
    if (struct stat st{}; stat(inv.outputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        UsageError("-d names '" + inv.outputDir + "', which is not a directory");
    const size_t n = inv.inputs.size();
    std::vector<std::string> outputs;
    std::map<std::string, std::string> inputOf;  // output name -> input
    for (const std::string& input : inv.inputs) {
        if (input == "-") UsageError("standard input cannot be one of the inputs of -d DIR");
        std::string out = BatchOutputPath(inv.outputDir, input, inv.outputType);
        // All outputs share one directory, so the base name alone tells them apart: with type
        // "wav", "x/a.flac" and "y/a.aif" both map to "a.wav". A failed emplace leaves the earlier
        // entry, which the message names.
        auto [it, fresh] = inputOf.emplace(BaseName(out), input);
        if (!fresh)
            UsageError("'" + it->second + "' and '" + input + "' would both be written to '" + out +
                       "'");
        if (SameFile(input, out))
            UsageError("'" + input + "' would be written over itself (choose another -d DIR)");
        outputs.push_back(std::move(out));
    }

    // One filter before any file: a missing print is the run's failure, not each file's.
    FilterOptions options = inv.filter;
    {
        RestorationFilter probe = filters.Create(
            filters.ChannelPrints() > 0 && inv.channels == ChannelMode::Split ? 1 : MainPrint,
            options);
        int8_t rule = 0;
        uint8_t keepNoise = 0;
        probe.Settings()->GetRule(&rule);
        probe.Settings()->GetKeepOnlyNoise(&keepNoise);
        if (rule != 0 && !keepNoise && !probe.NoisePrintPresent())
            ProcessingError(NoPrintMessage());
        if (report) DescribeFilter(probe, *report);
        if (!options.saveSettingsFile.empty())
            WriteFileAtomically(options.saveSettingsFile, probe.SaveSettings());
        // The probe's settings are saved once, above. The workers copy `options`, so the name is
        // cleared to keep it out of each file's request.
        options.saveSettingsFile.clear();
    }
    // Made only after the checks above, so a batch they refuse leaves no new directory.
    MakeDirectories(inv.outputDir);

    std::atomic<size_t> next{0};
    std::mutex reportLock;
    std::vector<int> status(n, 0);
    auto work = [&] {
        // The atomic increment gives each index to one thread, so status[i] has a single writer
        // and needs no lock. With 3 files and 2 threads, indices 0 to 2 are worked, and 3 and 4
        // end the two loops.
        for (size_t i = next++; i < n; i = next++) {
            CleanRequest request;
            request.input = inv.inputs[i];
            request.output = outputs[i];
            request.options = options;
            request.channels = inv.channels;
            request.quiet = inv.quiet;
            request.showProgress = false;  // one progress line per file would only interleave
            request.format = {inv.outputType, inv.outputBits, inv.outputFloat, true};
            request.strict = inv.strict;
            std::string error;
            if (inv.noClobber && access(request.output.c_str(), F_OK) == 0) {
                std::lock_guard<std::mutex> lock(reportLock);
                Warn("'" + request.output + "' exists: kept (--no-clobber), '" + request.input +
                     "' not cleaned");
                continue;
            }
            // Failures are caught here because an exception that leaves a thread's function
            // terminates the whole process.
            try {
                if (CleanFile(filters, request).truncated) status[i] = ExitTruncated;
            } catch (const CliError& e) {
                // An error that carries status 0 is still recorded as a failure.
                status[i] = e.status == 0 ? ExitProcessing : e.status;
                error = e.what();
            } catch (const std::exception& e) {
                status[i] = ExitProcessing;
                error = e.what();
            }
            std::lock_guard<std::mutex> lock(reportLock);
            if (!error.empty())
                std::fprintf(Messages(), "zirido: '%s': %s\n", request.input.c_str(),
                             error.c_str());
            else if (!inv.quiet)
                std::printf("%s -> %s\n", request.input.c_str(), request.output.c_str());
            std::fflush(stdout);
        }
    };
    const size_t jobs =
        std::min<size_t>(n, static_cast<size_t>(inv.jobs > 0 ? inv.jobs : CoreCount()));
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is itself a worker, through work() below.
    for (size_t j = 1; j < jobs; ++j) {
        // Letting the error out would destroy threads not yet joined, which terminates the
        // process. The workers that did start take the remaining indices.
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer files at once
        }
    }
    work();
    // Joining also makes the workers' writes to `status` visible to the loop below.
    for (std::thread& t : threads) t.join();

    int worst = 0;
    size_t failed = 0, early = 0;
    for (int s : status) {
        worst = WorseStatus(worst, s);
        failed += s != 0 && s != 3;
        early += s == 3;
    }
    if (report) {
        // An input that ended early is not in `failed`: statuses 0, 0, 3, 2, 0 give 4 here and an
        // exit status of 2.
        report->filesCleaned = n - failed;
        report->reduceMaxDb = ReductionLimitDb(options);
    }
    if (failed > 0) std::fprintf(Messages(), "zirido: %zu of %zu files failed\n", failed, n);
    if (early > 0) std::fprintf(Messages(), "zirido: %zu of %zu inputs ended early\n", early, n);
    return worst;
}
