#include "api/registered_stream.h"

#include <chrono>
#include <thread>
#include <utility>

registered_stream::registered_stream(std::unique_ptr<smr_tidewell_api> processor_to_own)
    : processor(std::move(processor_to_own)) {}

void registered_stream::wait_until_unused() const {
    // What runs is at most one frame or setting of this one stream. Polling
    // keeps the calls themselves free of any signalling: leaving is one
    // atomic decrement.
    while (running_calls.load(std::memory_order_acquire) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

registered_stream::call::call(registered_stream& entered) : stream(&entered) {
    // Entering happens under the registry's lock, which already orders it
    // before a removal that takes the stream out and then waits.
    stream->running_calls.fetch_add(1, std::memory_order_relaxed);
}

registered_stream::call::~call() {
    if (stream != nullptr) stream->running_calls.fetch_sub(1, std::memory_order_release);
}
