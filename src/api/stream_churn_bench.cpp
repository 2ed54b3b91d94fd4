#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/test_signals_for_tests.h"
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

double percentile_ms(std::vector<double> durations, double fraction) {
    if (durations.empty()) return 0.0;
    std::sort(durations.begin(), durations.end());
    const size_t rank = static_cast<size_t>(fraction * static_cast<double>(durations.size() - 1) + 0.5);
    return durations[rank];
}

double max_ms(const std::vector<double>& durations) {
    return durations.empty() ? 0.0 : *std::max_element(durations.begin(), durations.end());
}

// How long adding and removing a stream take while every processing thread is
// busy: four threads each run four HIGH-mode streams at 48 kHz, frame after
// frame for the first `busy_percent` of every 10 ms (100: back to back), and
// the benchmark's own thread adds and removes a stream for 10 s, timing each
// call ("add_*_ms", "destroy_*_ms", "churns"). "longest_process_ms" is the
// longest process call of any processing thread and "over_3ms" the number of
// calls longer than 3 ms (a frame takes well under 1 ms); with `churn` 0
// nobody adds or removes, which gives the figures to compare them with. On a
// machine without idle cores both also count the times a processing thread
// lost its core, which is why "over_3ms" is the steadier of the two.
void add_and_destroy_while_streams_process(benchmark::State& state) {
    constexpr int k_threads = 4;
    constexpr int k_streams_per_thread = 4;
    const auto busy = std::chrono::microseconds(100 * state.range(0));
    const bool churn = state.range(1) != 0;
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    config.anc_mode = SMR_TW_ANC_MODE_HIGH;
    smr_logger::get_logger()->set_enabled(false);
    int error = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    std::vector<int> ids(k_threads * k_streams_per_thread);
    for (int& id : ids) smr_tw_add_stream(handle, &id);
    const std::vector<float> noise = sonmora_test::gaussian_noise(480, 0.0f, 0.05f, 11);

    std::vector<double> adds_ms;
    std::vector<double> destroys_ms;
    double longest_process_ms = 0.0;
    long frames = 0;
    long slow_frames = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<double> longest(k_threads, 0.0);
        std::vector<long> counted(k_threads, 0);
        std::vector<long> slow(k_threads, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < k_threads; ++t) {
            workers.emplace_back([&, t] {
                std::vector<float> in = noise;
                std::vector<float> out(480);
                smr_tw_output_metadata meta{};
                const int* own = &ids[static_cast<size_t>(t * k_streams_per_thread)];
                // Every stream's first frame touches its memory for the first time.
                for (int s = 0; s < k_streams_per_thread; ++s)
                    smr_tw_process_stream(handle, own[s], in.data(), out.data(), &meta);
                auto period_start = std::chrono::steady_clock::now();
                int s = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    const auto start = std::chrono::steady_clock::now();
                    if (start - period_start >= std::chrono::milliseconds(10)) period_start = start;
                    if (start - period_start >= busy) {
                        period_start += std::chrono::milliseconds(10);
                        std::this_thread::sleep_until(period_start);
                        continue;
                    }
                    smr_tw_process_stream(handle, own[s], in.data(), out.data(), &meta);
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                    longest[t] = std::max(longest[t], took.count());
                    ++counted[t];
                    if (took.count() > 3.0) ++slow[t];
                    s = (s + 1) % k_streams_per_thread;
                }
            });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (!churn) std::this_thread::sleep_until(until);
        while (std::chrono::steady_clock::now() < until) {
            int id = 0;
            const auto start = std::chrono::steady_clock::now();
            const int added = smr_tw_add_stream(handle, &id);
            const auto between = std::chrono::steady_clock::now();
            if (added == SMR_ERROR_NONE) smr_tw_destroy_stream(handle, id);
            const auto end = std::chrono::steady_clock::now();
            adds_ms.push_back(std::chrono::duration<double, std::milli>(between - start).count());
            destroys_ms.push_back(std::chrono::duration<double, std::milli>(end - between).count());
        }
        stop = true;
        for (auto& w : workers) w.join();
        for (int t = 0; t < k_threads; ++t) {
            longest_process_ms = std::max(longest_process_ms, longest[static_cast<size_t>(t)]);
            frames += counted[static_cast<size_t>(t)];
            slow_frames += slow[static_cast<size_t>(t)];
        }
    }
    state.counters["add_max_ms"] = max_ms(adds_ms);
    state.counters["add_p99_ms"] = percentile_ms(adds_ms, 0.99);
    state.counters["destroy_max_ms"] = max_ms(destroys_ms);
    state.counters["destroy_p99_ms"] = percentile_ms(destroys_ms, 0.99);
    state.counters["churns"] = static_cast<double>(adds_ms.size());
    state.counters["longest_process_ms"] = longest_process_ms;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["over_3ms"] = static_cast<double>(slow_frames);
    smr_tw_destroy(handle);
    smr_logger::get_logger()->set_enabled(true);
}

}  // namespace

BENCHMARK(process_during_stream_churn)->Arg(3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(add_and_destroy_while_streams_process)
    ->ArgNames({"busy_percent", "churn"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({90, 0})
    ->Args({90, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
