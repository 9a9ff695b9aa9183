// A lead-in before a stream and a lead-out after it, so that the filter's start does not fall on
// the file: the filter treats the first block of a stream as a start (it mutes the first eighth of
// a frame, the first frame resets the rules' memory, and the first positions lack the frames before
// them). The stream begins instead with the file's start mirrored, which has the file's own
// spectrum and joins it without a step, and ends with the file's end mirrored (the filter's end of
// stream pads its last block with zeros and hands on the values beyond a block unprocessed). The
// output of both is dropped, so every value of the file comes out processed as the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "streams/stream_ends.h"

// Frames of lead-in for a filter of `frameSize` values and `hop` values between frames,
// with `channels` values per frame: a whole number of hops (the frames then fall on the
// file's values where they would without a lead-in) and of frames, covering at least one
// filter frame.
int64_t LeadInFrames(int frameSize, int hop, int channels);

// The frames a lead-in of `frames` frames holds before `head`, the stream's first frames
// (`frameBytes` bytes each): the head mirrored about its first frame, reflected back and
// forth where the head is shorter than the lead-in; silence before an empty head.
std::vector<uint8_t> MirroredLeadIn(const std::vector<uint8_t>& head, size_t frameBytes,
                                    int64_t frames);

// Owns the lead-in producers and the consumers that drop its output; lives as long as the
// run of the jobs it returns.
class LeadIn {
public:
    explicit LeadIn(int64_t frames) : m_frames(frames) {}
    int64_t Frames() const { return m_frames; }  // of the lead-in, and of the lead-out
    // The job fed the lead-in before its producer's frames and the lead-out after them,
    // its consumer given only the output of the producer's own frames.
    StreamJob Prime(const StreamJob& job);

private:
    int64_t m_frames;
    std::vector<std::unique_ptr<SampleProducer>> m_producers;
    std::vector<std::unique_ptr<SampleConsumer>> m_consumers;
};
