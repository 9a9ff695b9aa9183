// Input and output power per tenth of a second, and the level removed.
#include "streams/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Measures how much level a stream loses between input and output, in decibels, positive when the
// output is weaker. LevelWatch gives each job its own LevelMeter and taps both ends of the job;
// the bytes pass through Add and AddValues into sums of squares per time block, kept separately
// for each side. Change then compares the sides by block index, so input and output have to start
// at the same frame.
double Ratio(double in, double out) {
    if (out <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(in / out);
}

}  // namespace

// A block holds the values of all channels together, and the minimum of one frame keeps AddValues
// from dividing by zero.
LevelMeter::LevelMeter(const StreamFormat& format, int64_t blockFrames)
    : m_format(format), m_blockValues(std::max<int64_t>(blockFrames, 1) * format.channels) {}

void LevelMeter::AddInput(const void* values, int64_t frames) {
    Add(m_in, static_cast<const uint8_t*>(values),
        static_cast<size_t>(frames) * static_cast<size_t>(m_format.BytesPerFrame()));
}

void LevelMeter::AddOutput(const uint8_t* bytes, size_t count) { Add(m_out, bytes, count); }

// Sum of squares of `count` values in the stream's format.
double LevelMeter::SumOfSquares(const uint8_t* bytes, size_t count) const {
    double sum = 0;
    if (m_format.kind == SampleKind::Pcm16) {
        for (size_t i = 0; i < count; ++i) {
            int16_t s;
            // Copied out because the bytes need not be aligned for the value type.
            std::memcpy(&s, bytes + 2 * i, sizeof s);
            const double v = s / 32768.0;
            sum += v * v;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            float f;
            std::memcpy(&f, bytes + 4 * i, sizeof f);
            // A NaN or infinity counts as silence; added as it is, it would spoil the sum of its
            // whole block.
            const double v = std::isfinite(f) ? f : 0.0;
            sum += v * v;
        }
    }
    return sum;
}

void LevelMeter::AddValues(Side& side, const uint8_t* bytes, size_t count) {
    const size_t width = static_cast<size_t>(m_format.BytesPerValue());
    while (count > 0) {
        const size_t block = static_cast<size_t>(side.values / m_blockValues);
        // Runs are cut at block borders, whatever the size of the delivery. With 4800 values per
        // block and 4700 already counted, 300 new values put 100 into block 0 and 200 into block
        // 1.
        const size_t room =
            static_cast<size_t>(static_cast<int64_t>(block + 1) * m_blockValues - side.values);
        const size_t run = std::min(count, room);
        if (block >= side.blocks.size()) side.blocks.resize(block + 1, 0.0);
        side.blocks[block] += SumOfSquares(bytes, run);
        side.values += static_cast<int64_t>(run);
        bytes += run * width;
        count -= run;
    }
}

void LevelMeter::Add(Side& side, const uint8_t* bytes, size_t count) {
    const size_t width = static_cast<size_t>(m_format.BytesPerValue());
    // A delivery may end inside a value; its first bytes wait for the next one.
    while (!side.partial.empty() && count > 0) {
        side.partial.push_back(*bytes++);
        --count;
        if (side.partial.size() == width) {
            AddValues(side, side.partial.data(), 1);
            side.partial.clear();
        }
    }
    const size_t whole = count / width;
    AddValues(side, bytes, whole);
    side.partial.assign(bytes + whole * width, bytes + count);
}

void LevelMeter::Merge(const LevelMeter& other) {
    // Blocks are added by index, so both meters must use the same block length and start at the
    // same time. The shorter side is extended with zeros first.
    for (auto [mine, theirs] : {std::pair{&m_in, &other.m_in}, std::pair{&m_out, &other.m_out}}) {
        if (mine->blocks.size() < theirs->blocks.size())
            mine->blocks.resize(theirs->blocks.size(), 0.0);
        for (size_t b = 0; b < theirs->blocks.size(); ++b) mine->blocks[b] += theirs->blocks[b];
        mine->values += theirs->values;
    }
}

LevelChange LevelMeter::Change() const {
    LevelChange change;
    const size_t n = m_in.blocks.size();
    // Blocks the output never reached count as zero power.
    auto out = [&](size_t b) { return b < m_out.blocks.size() ? m_out.blocks[b] : 0.0; };
    double in = 0, outSum = 0;
    std::vector<size_t> audible;  // blocks that are not digital silence
    for (size_t b = 0; b < n; ++b) {
        in += m_in.blocks[b];
        outSum += out(b);
        if (m_in.blocks[b] > 0) audible.push_back(b);
    }
    // With no input power there is no ratio to take, so the defaults are returned. Past this point
    // both input sums are above zero.
    if (audible.empty()) return change;
    change.wholeDb = Ratio(in, outSum);
    // The first block holds the filter's blanked start and the last may be short: neither
    // speaks for the quiet passages when there are others.
    if (audible.size() >= 3) std::erase_if(audible, [&](size_t b) { return b == 0 || b + 1 == n; });
    // The quietest tenth of the blocks by input level, at least one block.
    const size_t count = std::max<size_t>(1, audible.size() / 10);
    // Only the first `count` entries need to be in order: 25 audible blocks give 2, the two with
    // the least input power. Output is then summed over those same blocks.
    std::partial_sort(audible.begin(), audible.begin() + static_cast<long>(count), audible.end(),
                      [&](size_t a, size_t b) { return m_in.blocks[a] < m_in.blocks[b]; });
    double quietIn = 0, quietOut = 0;
    for (size_t i = 0; i < count; ++i) {
        quietIn += m_in.blocks[audible[i]];
        quietOut += out(audible[i]);
    }
    change.quietestTenthDb = Ratio(quietIn, quietOut);
    return change;
}

StreamJob LevelWatch::Watch(const StreamJob& job) {
    m_meters.push_back(std::make_unique<LevelMeter>(job.format, m_blockFrames));
    // The taps keep this raw pointer; it stays valid when m_meters grows, since the vector moves
    // the owning pointers and not the meters.
    LevelMeter* meter = m_meters.back().get();
    return m_taps.Tap(
        job, [meter](const void* values, int64_t frames) { meter->AddInput(values, frames); },
        [meter](const uint8_t* bytes, size_t count) { meter->AddOutput(bytes, count); });
}

LevelChange LevelWatch::Change() const {
    if (m_meters.empty()) return {};
    // Merging into a copy leaves the meters as they were, so asking again does not count a job
    // twice.
    LevelMeter all = *m_meters.front();
    for (size_t i = 1; i < m_meters.size(); ++i) all.Merge(*m_meters[i]);
    return all.Change();
}
