// Watching a stream on its way through the filter: a tap on what feeds it and on what
// takes its output, for the level meters, the reduction limit and the clean's picture.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "streams/stream_ends.h"

// Owns the taps it puts on streams; they live as long as the Watch, which must outlive
// the run of the jobs it returns.
class Watch {
public:
    // The job with `input` shown every delivery of its producer and `output` every
    // delivery to its consumer, before the consumer takes it.
    StreamJob Tap(const StreamJob& job, TappedProducer::Tap input, TappedConsumer::Tap output) {
        return Tap(job, std::move(input),
                   std::make_unique<TappedConsumer>(job.consumer, std::move(output)));
    }
    // The same with a consumer of the caller's own in front of the job's (one that
    // changes the bytes before they go on).
    StreamJob Tap(const StreamJob& job, TappedProducer::Tap input,
                  std::unique_ptr<SampleConsumer> consumer) {
        m_producers.push_back(std::make_unique<TappedProducer>(job.producer, std::move(input)));
        m_consumers.push_back(std::move(consumer));
        StreamJob watched = job;
        watched.producer = m_producers.back().get();
        watched.consumer = m_consumers.back().get();
        return watched;
    }

private:
    std::vector<std::unique_ptr<SampleProducer>> m_producers;
    std::vector<std::unique_ptr<SampleConsumer>> m_consumers;
};
