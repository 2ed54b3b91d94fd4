#ifndef SONMORA_API_REGISTERED_STREAM_H
#define SONMORA_API_REGISTERED_STREAM_H

#include <atomic>
#include <memory>

#include "api/smr_tidewell_api.h"

// A stream of the registry: its processor and the number of calls running on
// it. The registry's lock is held only while a call finds the stream and
// enters it, not while the call runs, so a stream that has just left the
// registry may still be in use; whoever took it out waits until it is unused
// before destroying it.
class registered_stream {
public:
    explicit registered_stream(std::unique_ptr<smr_tidewell_api> processor);
    registered_stream(const registered_stream&) = delete;
    registered_stream& operator=(const registered_stream&) = delete;

    // Returns once every call that entered has left. No call may enter any
    // more, i.e. the stream can no longer be found.
    void wait_until_unused() const;

    // One call on a stream, from entering it (while the stream can still be
    // found) to leaving it. An empty call stands for an id that names no
    // stream.
    class call {
    public:
        call() = default;
        explicit call(registered_stream& stream);
        ~call();
        call(const call&) = delete;
        call& operator=(const call&) = delete;

        explicit operator bool() const { return stream != nullptr; }
        smr_tidewell_api& processor() const { return *stream->processor; }

    private:
        registered_stream* const stream = nullptr;
    };

private:
    const std::unique_ptr<smr_tidewell_api> processor;
    std::atomic<int> running_calls{0};
};

#endif
