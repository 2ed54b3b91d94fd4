// libFuzzer target over the C interface. The input decodes into a
// configuration (every field, out-of-range values too) and a sequence of
// calls: frames of arbitrary samples (NaN, infinities, denormals, huge
// values), every setter and getter with arbitrary values, streams added,
// removed and processed by arbitrary ids, and a log sink that throws. After
// each call the promises of the interface are checked; a broken one aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sonmora.h"

namespace {

void fail(const char* what, int detail) {
    std::fprintf(stderr, "broken promise: %s (%d)\n", what, detail);
    std::abort();
}

// Discards every message, or throws on those at or above a chosen level.
struct fuzz_sink : smr_logger_handler {
    void handle(smr_log_level level, const char*) override {
        if (throwing && level >= throw_from) throw 1;
    }
    bool throwing = false;
    smr_log_level throw_from = SMR_LOG_INFO;
};

fuzz_sink& sink() {
    static fuzz_sink instance;
    return instance;
}

// The settings a stream should report, kept as the calls succeed.
struct expected_settings {
    int values[8] = {};  // indexed by smr_tw_mutable_config
};

int clamp_mix(int mix) { return mix < 0 ? 0 : mix > 100 ? 100 : mix; }

expected_settings from_config(const smr_tw_config& c) {
    expected_settings s;
    s.values[SMR_TW_CONFIG_ANC_MODE] = c.anc_mode;
    s.values[SMR_TW_CONFIG_AEQ_ENABLED] = c.aeq_enabled != 0;
    s.values[SMR_TW_CONFIG_AGC_ENABLED] = c.agc_enabled != 0;
    s.values[SMR_TW_CONFIG_ANC_MIX] = clamp_mix(c.anc_mix);
    s.values[SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD] = c.bsd_low_vad_threshold;
    s.values[SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN] = c.bsd_inactive_speech_cooldown;
    s.values[SMR_TW_CONFIG_VAD_MODE] = c.vad_mode;
    return s;
}

bool valid_mode(int mode) { return mode >= 1 && mode <= 3; }

// The frame of the largest rate that decode_rate gives from its table.
constexpr int k_largest_frame = 192000 / 100;

// A rate that is mostly valid; a raw value only where it would be rejected,
// since an accepted rate of millions would only measure the allocator.
int decode_rate(FuzzedDataProvider& in, bool output) {
    static const int rates[] = {48000, 16000, 44100, 8000, 96000, 32000, 22100, 95900, 88200, 100, 7900, 192000};
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
        const int rate = rates[in.ConsumeIntegralInRange<size_t>(0, sizeof(rates) / sizeof(rates[0]) - 1)];
        return output && rate > 96000 ? 96100 : rate;
    }
    const int raw = in.ConsumeIntegral<int>();
    return raw > 0 && raw % 100 == 0 ? raw + 1 : raw;
}

smr_tw_config decode_config(FuzzedDataProvider& in) {
    smr_tw_config c = smr_tw_get_default_config();
    c.input_sample_rate = decode_rate(in, false);
    c.output_sample_rate = decode_rate(in, true);
    c.anc_mode = static_cast<smr_tw_anc_mode>(in.ConsumeIntegral<int8_t>() % 5);
    c.aeq_enabled = in.ConsumeIntegral<int8_t>();
    c.agc_enabled = in.ConsumeIntegral<int8_t>();
    c.anc_mix = in.ConsumeIntegral<int16_t>() % 300;
    c.bsd_low_vad_threshold = in.ConsumeIntegral<int>();
    c.bsd_inactive_speech_cooldown = in.ConsumeIntegral<int>();
    c.vad_mode = static_cast<smr_tw_vad_mode>(in.ConsumeIntegral<int8_t>() % 5);
    c.multistream_mode_enabled = in.ConsumeBool() ? in.ConsumeIntegral<int8_t>() | 1 : 0;
    return c;
}

float raw_float(FuzzedDataProvider& in) {
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void fill_frame(FuzzedDataProvider& in, std::vector<float>& frame) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {  // one value throughout
            const float x = raw_float(in);
            for (float& s : frame) s = x;
            break;
        }
        case 1: {  // a short pattern repeated
            float pattern[8];
            const int n = in.ConsumeIntegralInRange<int>(1, 8);
            for (int i = 0; i < n; ++i) pattern[i] = raw_float(in);
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = pattern[i % static_cast<size_t>(n)];
            break;
        }
        case 2: {  // a sine of any amplitude
            const float amplitude = raw_float(in);
            const double step = 0.001 + in.ConsumeIntegral<uint8_t>() * 0.01;
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = amplitude * static_cast<float>(std::sin(step * i));
            break;
        }
        case 3: {  // noise of any amplitude
            std::minstd_rand rng(in.ConsumeIntegral<uint8_t>() + 1u);
            std::uniform_real_distribution<float> u(-1.0f, 1.0f);
            const float amplitude = raw_float(in);
            for (float& s : frame) s = amplitude * u(rng);
            break;
        }
        default:
            for (float& s : frame) s = 0.0f;
    }
    // A few samples replaced with raw values anywhere in the frame.
    const int spikes = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < spikes; ++i) frame[in.ConsumeIntegralInRange<size_t>(0, frame.size() - 1)] = raw_float(in);
}

class session {
public:
    session(FuzzedDataProvider& in, smr_tw_config config) : in(in), config(config) {
        int error = 0;
        handle = smr_tw_init_from_config(&error, config);
        multistream = config.multistream_mode_enabled != 0;
        if (handle == nullptr) {
            if (error == SMR_ERROR_NONE) fail("init failed without a code", error);
            return;
        }
        if (error != SMR_ERROR_NONE) fail("init succeeded with a code", error);
        if (!multistream) streams[0] = from_config(config);
        // A multistream handle accepts any configuration; its streams then
        // fail to build, and the frames are only handed to unknown ids. Every
        // rate a stream accepts comes from the table of decode_rate, so no
        // frame is read past its largest; a raw rate of billions would
        // otherwise fill frames of millions of samples on every call.
        frame_in.resize(static_cast<size_t>(std::clamp(config.input_sample_rate / 100, 1, k_largest_frame)));
        frame_out.resize(static_cast<size_t>(std::clamp(config.output_sample_rate / 100, 1, k_largest_frame)));
    }
    ~session() {
        if (handle != nullptr && smr_tw_destroy(handle) != SMR_ERROR_NONE) fail("destroy", 0);
    }

    bool alive() const { return handle != nullptr; }

    void step() {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
            case 1:
            case 2:
            case 3:
                process();
                break;
            case 4:
                set();
                break;
            case 5:
                get();
                break;
            case 6:
                add();
                break;
            case 7:
                remove();
                break;
            case 8:
                null_arguments();
                break;
            default:
                sink().throwing = in.ConsumeBool();
                sink().throw_from = static_cast<smr_log_level>(in.ConsumeIntegralInRange<int>(0, 4));
        }
    }

private:
    bool may_fail_in_sink() const { return sink().throwing; }

    int pick_stream() {
        if (!multistream) return 0;
        if (!streams.empty() && in.ConsumeIntegralInRange<int>(0, 3) != 0) {
            auto it = streams.begin();
            std::advance(it, in.ConsumeIntegralInRange<size_t>(0, streams.size() - 1));
            return it->first;
        }
        return in.ConsumeIntegral<int16_t>();
    }

    // The code of a call on a stream that the model does not know.
    void expect_unknown_stream(int code, const char* what) {
        if (code == SMR_ERROR_INVALID_STREAM_ID) return;
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        fail(what, code);
    }

    void process() {
        fill_frame(in, frame_in);
        const int id = pick_stream();
        smr_tw_output_metadata meta{};
        meta.vad_probability = -7.0f;
        const int code = multistream ? smr_tw_process_stream(handle, id, frame_in.data(), frame_out.data(), &meta)
                                     : smr_tw_process(handle, frame_in.data(), frame_out.data(), &meta);
        if (streams.count(id) == 0) return expect_unknown_stream(code, "process of an unknown stream");
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        if (code != SMR_ERROR_NONE) fail("process", code);
        for (float y : frame_out) {
            if (!(std::fabs(y) <= 1.0f)) fail("output sample beyond full scale", 0);
        }
        if (!(meta.vad_probability >= 0.0f && meta.vad_probability <= 1.0f)) fail("voice probability", 0);
        unsigned char flag;
        std::memcpy(&flag, &meta.speech_active, 1);
        if (flag > 1) fail("speech flag", flag);
    }

    void set() {
        const int setting = in.ConsumeIntegralInRange<int>(0, 8);
        const int value = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 120) : in.ConsumeIntegral<int>();
        const int id = pick_stream();
        const int code = multistream
                             ? smr_tw_set_stream_config(handle, id, static_cast<smr_tw_mutable_config>(setting), value)
                             : smr_tw_set_config(handle, static_cast<smr_tw_mutable_config>(setting), value);
        const bool known_setting = setting >= 1 && setting <= 7;
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        if (!known_setting) {
            if (code != SMR_ERROR_INVALID_VALUE) fail("set of an unknown setting", code);
            return;
        }
        if (streams.count(id) == 0) return expect_unknown_stream(code, "set on an unknown stream");
        const bool is_mode = setting == SMR_TW_CONFIG_ANC_MODE || setting == SMR_TW_CONFIG_VAD_MODE;
        if (is_mode && !valid_mode(value)) {
            if (code != SMR_ERROR_INVALID_VALUE) fail("set of an invalid mode", code);
            return;
        }
        if (code != SMR_ERROR_NONE) fail("set", code);
        int stored = value;
        if (setting == SMR_TW_CONFIG_AEQ_ENABLED || setting == SMR_TW_CONFIG_AGC_ENABLED) stored = value != 0;
        if (setting == SMR_TW_CONFIG_ANC_MIX) stored = clamp_mix(value);
        streams[id].values[setting] = stored;
    }

    void get() {
        const int setting = in.ConsumeIntegralInRange<int>(0, 8);
        const int id = pick_stream();
        int value = 12345;
        const int code = multistream
                             ? smr_tw_get_stream_config(handle, id, static_cast<smr_tw_mutable_config>(setting), &value)
                             : smr_tw_get_config(handle, static_cast<smr_tw_mutable_config>(setting), &value);
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        if (setting < 1 || setting > 7) {
            if (code != SMR_ERROR_INVALID_VALUE) fail("get of an unknown setting", code);
            return;
        }
        if (streams.count(id) == 0) return expect_unknown_stream(code, "get on an unknown stream");
        if (code != SMR_ERROR_NONE) fail("get", code);
        if (value != streams[id].values[setting]) fail("get reports another value than was set", setting);
    }

    void add() {
        int id = -1;
        const int code = smr_tw_add_stream(handle, &id);
        if (!multistream) {
            if (code != SMR_ERROR_MULTISTREAM_MODE &&
                !(code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink())) {
                fail("add in single-stream mode", code);
            }
            return;
        }
        if (code == SMR_ERROR_NONE) {
            if (id < 1000 || id > 1999 || streams.count(id) != 0) fail("add gave a bad id", id);
            streams[id] = from_config(config);
            return;
        }
        if (code == SMR_ERROR_MULTISTREAM_MODE && streams.size() == 1000) return;
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        // A configuration that no stream can be built from.
        if (code == SMR_ERROR_SAMPLE_RATE || code == SMR_ERROR_INVALID_VALUE) return;
        fail("add", code);
    }

    void remove() {
        const int id = pick_stream();
        const int code = smr_tw_destroy_stream(handle, id);
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        if (!multistream) {
            if (code != SMR_ERROR_MULTISTREAM_MODE) fail("remove in single-stream mode", code);
            return;
        }
        if (streams.count(id) == 0) {
            if (code != SMR_ERROR_INVALID_VALUE) fail("remove of an unknown stream", code);
            return;
        }
        if (code != SMR_ERROR_NONE) fail("remove", code);
        streams.erase(id);
    }

    void null_arguments() {
        smr_tw_output_metadata meta{};
        const int id = pick_stream();
        const int which = in.ConsumeIntegralInRange<int>(0, 2);
        float* input = which == 0 ? nullptr : frame_in.data();
        float* output = which == 1 ? nullptr : frame_out.data();
        smr_tw_output_metadata* metadata = which == 2 ? nullptr : &meta;
        const int code = multistream ? smr_tw_process_stream(handle, id, input, output, metadata)
                                     : smr_tw_process(handle, input, output, metadata);
        if (code == SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED && may_fail_in_sink()) return;
        if (code != SMR_ERROR_DATA_NULL) fail("null argument", code);
    }

    FuzzedDataProvider& in;
    smr_tw_config config;
    smr_tw_handle handle = nullptr;
    bool multistream = false;
    std::map<int, expected_settings> streams;
    std::vector<float> frame_in;
    std::vector<float> frame_out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        smr_logger* logger = smr_logger::get_logger();
        logger->initialize(&sink());
        logger->set_log_level(SMR_LOG_VERBOSE);
        return true;
    }();
    (void)installed;
    sink().throwing = false;

    FuzzedDataProvider in(data, size);
    session s(in, decode_config(in));
    // Bounded so that one input costs at most a second or so.
    for (int call = 0; s.alive() && call < 120 && in.remaining_bytes() > 0; ++call) s.step();
    sink().throwing = false;
    return 0;
}
