#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sonmora.h"

namespace {

// The longest single process call of streams that run while another thread
// keeps adding and removing streams of the same handle. The handle's odd
// input rate makes every new stream build large resampler tables. Counters:
// "longest_ms" over all processing threads, "over_5ms" the calls that took
// longer than 5 ms out of "calls", and "adds" made meanwhile.
void process_during_stream_churn(benchmark::State& state) {
    const int processing_threads = static_cast<int>(state.range(0));
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    config.anc_mode = SMR_TW_ANC_MODE_OFF;
    config.input_sample_rate = 95900;
    smr_logger::get_logger()->set_enabled(false);
    int error = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    std::vector<int> ids(static_cast<size_t>(processing_threads));
    for (int& id : ids) smr_tw_add_stream(handle, &id);

    double longest_ms = 0.0;
    long adds = 0;
    std::atomic<long> slow_calls{0};
    std::atomic<long> total_calls{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<double> longest(ids.size(), 0.0);
        std::vector<std::thread> workers;
        for (size_t t = 0; t < ids.size(); ++t) {
            workers.emplace_back([&, t] {
                std::vector<float> in(959, 0.01f);
                std::vector<float> out(480);
                smr_tw_output_metadata meta{};
                auto next_frame = std::chrono::steady_clock::now();
                while (!stop.load(std::memory_order_relaxed)) {
                    const auto start = std::chrono::steady_clock::now();
                    smr_tw_process_stream(handle, ids[t], in.data(), out.data(), &meta);
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                    longest[t] = std::max(longest[t], took.count());
                    if (took.count() > 5.0) slow_calls.fetch_add(1, std::memory_order_relaxed);
                    total_calls.fetch_add(1, std::memory_order_relaxed);
                    // Frames arrive in real time, one every 10 ms.
                    next_frame += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next_frame);
                }
            });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            int id = 0;
            if (smr_tw_add_stream(handle, &id) == SMR_ERROR_NONE) {
                smr_tw_destroy_stream(handle, id);
                ++adds;
            }
        }
        stop = true;
        for (auto& w : workers) w.join();
        for (double l : longest) longest_ms = std::max(longest_ms, l);
    }
    state.counters["longest_ms"] = longest_ms;
    state.counters["adds"] = static_cast<double>(adds);
    state.counters["calls"] = static_cast<double>(total_calls.load());
    state.counters["over_5ms"] = static_cast<double>(slow_calls.load());
    smr_tw_destroy(handle);
    smr_logger::get_logger()->set_enabled(true);
}

}  // namespace

BENCHMARK(process_during_stream_churn)->Arg(3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
