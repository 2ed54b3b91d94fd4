#include "process_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "progress_bar.h"
#include "rate_advice.h"
#include "sound_file.h"

namespace {

struct handle_closer {
    void operator()(void* handle) const { smr_tw_destroy(handle); }
};
using handle_ptr = std::unique_ptr<void, handle_closer>;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr long long k_progress_threshold_seconds = 20;

}  // namespace

int run_process_command(const process_options& options) {
    std::string error;
    sound_file input = sound_file::open_for_reading(options.input_path, options.rate_in, &error);
    if (!input.is_open()) {
        std::fprintf(stderr, "tidewell: %s\n", error.c_str());
        return 2;
    }
    if (options.rate_in > 0 && input.rate() != options.rate_in) {
        std::fprintf(stderr, "tidewell: %s is at %d Hz, not the %d Hz given with --rate-in\n",
                     options.input_path.c_str(), input.rate(), options.rate_in);
        return 2;
    }
    const int rate_in = input.rate();
    const int rate_out = options.rate_out > 0 ? options.rate_out : rate_in;
    if (input.channels() > 1 && !options.quiet) {
        std::fprintf(stderr, "tidewell: mixing %d channels down to mono\n", input.channels());
    }

    smr_tw_config config = smr_tw_get_default_config();
    config.input_sample_rate = rate_in;
    config.output_sample_rate = rate_out;
    config.anc_mode = options.anc_mode;
    config.anc_mix = options.anc_mix;
    config.aeq_enabled = options.aeq ? 1 : 0;
    config.agc_enabled = options.agc ? 1 : 0;
    config.vad_mode = options.vad_mode;
    int status = 0;
    handle_ptr handle(smr_tw_init_from_config(&status, config));
    if (!handle) {
        std::fprintf(stderr, "tidewell: the library refused the settings: %s\n",
                     smr_error_code_to_string(static_cast<smr_error_code>(status)));
        if (status == SMR_ERROR_SAMPLE_RATE) {
            const rate_request rates{options.input_path, input.is_raw(), rate_in, rate_out, options.rate_out > 0};
            std::fputs(sample_rate_advice(rates).c_str(), stderr);
        }
        return 3;
    }

    sound_file output = sound_file::open_for_writing(options.output_path, rate_out, &error);
    if (!output.is_open()) {
        std::fprintf(stderr, "tidewell: %s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<std::FILE, file_closer> csv;
    if (!options.vad_csv_path.empty()) {
        csv.reset(std::fopen(options.vad_csv_path.c_str(), "w"));
        if (!csv) {
            std::fprintf(stderr, "tidewell: cannot write %s\n", options.vad_csv_path.c_str());
            return 2;
        }
        std::fputs("frame,time_s,vad_probability,speech_active\n", csv.get());
    }

    const int in_frame = rate_in / 100;
    const int out_frame = rate_out / 100;
    std::vector<float> in(static_cast<size_t>(in_frame));
    std::vector<float> out(static_cast<size_t>(out_frame));
    progress_bar progress(input.frames(), !options.quiet && input.frames() > k_progress_threshold_seconds * rate_in);
    long long frames = 0, active_frames = 0, samples_read = 0;
    std::chrono::duration<double> busy{0};
    for (;;) {
        const int got = input.read_mono(in.data(), in_frame);
        if (got <= 0) break;
        // The last, partial frame is completed with silence.
        for (int i = got; i < in_frame; ++i) in[static_cast<size_t>(i)] = 0.0f;
        samples_read += got;
        smr_tw_output_metadata meta{};
        const auto start = std::chrono::steady_clock::now();
        const int result = smr_tw_process(handle.get(), in.data(), out.data(), &meta);
        busy += std::chrono::steady_clock::now() - start;
        if (result != SMR_ERROR_NONE) {
            std::fprintf(stderr, "tidewell: processing failed: %s\n",
                         smr_error_code_to_string(static_cast<smr_error_code>(result)));
            return 3;
        }
        if (!output.write(out.data(), out_frame)) {
            std::fprintf(stderr, "tidewell: cannot write %s\n", options.output_path.c_str());
            return 2;
        }
        if (csv) {
            std::fprintf(csv.get(), "%lld,%.2f,%.6f,%d\n", frames, static_cast<double>(frames) / 100.0,
                         static_cast<double>(meta.vad_probability), meta.speech_active ? 1 : 0);
        }
        active_frames += meta.speech_active ? 1 : 0;
        ++frames;
        progress.update(samples_read);
        if (got < in_frame) break;
    }

    const double duration = static_cast<double>(frames) / 100.0;
    if (!options.quiet) {
        std::printf("input:          %s (%d Hz)\n", options.input_path.c_str(), rate_in);
        std::printf("output:         %s (%d Hz)\n", options.output_path.c_str(), rate_out);
        std::printf("duration:       %.2f s (%lld frames)\n", duration, frames);
        std::printf("real-time factor: %.4f\n", duration > 0 ? busy.count() / duration : 0.0);
        std::printf("speech active:  %.1f%% of frames\n",
                    frames > 0 ? 100.0 * static_cast<double>(active_frames) / static_cast<double>(frames) : 0.0);
    }
    return 0;
}
