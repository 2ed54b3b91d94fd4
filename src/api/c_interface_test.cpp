#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/handle_owner_for_tests.h"
#include "core/log_capture_for_tests.h"
#include "sonmora.h"

namespace {

using lines_t = std::vector<std::pair<smr_log_level, std::string>>;

smr_tw_config multistream_config() {
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    return config;
}

TEST(CInterface, DefaultConfigAndLibraryFunctions) {
    log_capture capture(SMR_LOG_INFO);
    const smr_tw_config c = smr_tw_get_default_config();
    const int expected[10] = {48000, 48000, 2, 0, 0, 100, 50, 160, 1, 0};
    const int* fields = reinterpret_cast<const int*>(&c);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_INFO, "Called smr_tw_get_default_config()."}}));

    EXPECT_STREQ(smr_get_version(), "v2.0.2");
    EXPECT_STREQ(smr_error_code_to_string(SMR_ERROR_INVALID_STREAM_ID), "SMR_ERROR_INVALID_STREAM_ID");
    EXPECT_STREQ(smr_error_code_to_string(SMR_ERROR_SAMPLE_RATE), "SMR_ERROR_SAMPLE_RATE");
}

TEST(CInterface, LogLevelRangeIsChecked) {
    log_capture capture(SMR_LOG_WARNING);
    for (int bad : {5, -1}) {
        capture.clear();
        EXPECT_EQ(smr_set_log_level(static_cast<smr_log_level>(bad)), SMR_ERROR_INVALID_VALUE);
        EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_WARNING, "Valid log levels are between 0 and 4"}}));
    }
    // The level stayed at WARNING: INFO is still filtered.
    smr_logger::get_logger()->log(SMR_LOG_INFO, "filtered");
    EXPECT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(smr_set_log_level(SMR_LOG_ERROR), SMR_ERROR_NONE);
    capture.clear();
    EXPECT_EQ(smr_set_log_level(static_cast<smr_log_level>(9)), SMR_ERROR_INVALID_VALUE);
    EXPECT_TRUE(capture.lines.empty()) << "the warning itself is filtered at level ERROR";
    EXPECT_EQ(smr_enable_logging(false), SMR_ERROR_NONE);
    smr_logger::get_logger()->log(SMR_LOG_ERROR, "off");
    EXPECT_TRUE(capture.lines.empty());
}

TEST(CInterface, CreationLogsValidationThenStream) {
    const smr_tw_config defaults = smr_tw_get_default_config();
    log_capture capture(SMR_LOG_VERBOSE);
    handle_owner owner(defaults);
    ASSERT_NE(owner.handle, nullptr);
    EXPECT_EQ(owner.error, SMR_ERROR_NONE);
    const lines_t expected = {
        {SMR_LOG_DEBUG, "Called smr_tw_init_from_config()."},
        {SMR_LOG_INFO, "Setting ANC mode to HIGH."},
        {SMR_LOG_INFO, "Setting aeq_enabled to 0."},
        {SMR_LOG_INFO, "Setting agc_enabled to 0."},
        {SMR_LOG_INFO, "Setting ANC Mix to 100."},
        {SMR_LOG_INFO, "Setting bsd_low_vad_threshold to 50."},
        {SMR_LOG_INFO, "Setting bsd_inactive_speech_cooldown to 160."},
        {SMR_LOG_INFO, "Setting VAD Mode to Frequency Analysis Mode."},
        {SMR_LOG_INFO, "Adding new stream with id: 0."},
    };
    EXPECT_EQ(capture.lines, expected);

    capture.clear();
    std::vector<float> in(480, 0.0f), out(480, 0.0f);
    smr_tw_output_metadata meta{};
    EXPECT_EQ(smr_tw_process(owner.handle, in.data(), out.data(), &meta), SMR_ERROR_NONE);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_process()."}}));
}

struct bad_config_case {
    const char* name;
    int field;
    int value;
    int code;
    lines_t tail;  // the last log lines of the failed creation
};

TEST(CInterface, BadConfigurationFailsCreationWithItsMessages) {
    const bad_config_case cases[] = {
        {"input 44101",
         0,
         44101,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Input sample rate must be divisible by 100. Received 44101."}}},
        {"input 0",
         0,
         0,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Input sample rate must be a positive integer. Received 0."}}},
        {"input -50",
         0,
         -50,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Input sample rate must be divisible by 100. Received -50."}}},
        {"input -4800",
         0,
         -4800,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Input sample rate must be a positive integer. Received -4800."}}},
        {"output 44150",
         1,
         44150,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Output sample rate must be divisible by 100. Received 44150."}}},
        {"output 0",
         1,
         0,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Output sample rate must be a positive integer. Received 0."}}},
        {"output 96100",
         1,
         96100,
         SMR_ERROR_SAMPLE_RATE,
         {{SMR_LOG_ERROR, "Output sample rate cannot be greater than 96000. Received 96100."}}},
        {"anc mode 4",
         2,
         4,
         SMR_ERROR_INVALID_VALUE,
         {{SMR_LOG_ERROR, "The provided ANC Mode (4) is not a valid option. See the smr_tw_anc_mode enum."},
          {SMR_LOG_ERROR, "Bad value in configuration for anc_mode. Received 4."}}},
        {"vad mode 0",
         8,
         0,
         SMR_ERROR_INVALID_VALUE,
         {{SMR_LOG_INFO, "Setting bsd_inactive_speech_cooldown to 160."},
          {SMR_LOG_INFO, "The provided VAD Mode (0) is not a valid option. See the smr_tw_vad_mode enum."},
          {SMR_LOG_ERROR, "Bad value in configuration for vad_mode. Received 0."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int multistream : {0, 1}) {
            smr_tw_config config = smr_tw_get_default_config();
            config.multistream_mode_enabled = multistream;
            reinterpret_cast<int*>(&config)[c.field] = c.value;
            log_capture capture(SMR_LOG_VERBOSE);
            handle_owner owner(config);
            if (multistream == 0) {
                EXPECT_EQ(owner.handle, nullptr);
                EXPECT_EQ(owner.error, c.code);
            } else {
                // Nothing is validated until a stream is added; the id stays in the pool.
                ASSERT_NE(owner.handle, nullptr);
                EXPECT_EQ(owner.error, SMR_ERROR_NONE);
                for (int attempt = 0; attempt < 2; ++attempt) {
                    capture.clear();
                    int id = -1;
                    EXPECT_EQ(smr_tw_add_stream(owner.handle, &id), c.code);
                    EXPECT_EQ(id, 1999);
                }
            }
            ASSERT_GE(capture.lines.size(), c.tail.size());
            const lines_t tail(capture.lines.end() - static_cast<long>(c.tail.size()), capture.lines.end());
            EXPECT_EQ(tail, c.tail);
        }
    }
}

TEST(CInterface, AcceptedEdgeRatesAndClampedMix) {
    smr_tw_config config = smr_tw_get_default_config();
    config.input_sample_rate = 192000;
    config.output_sample_rate = 96000;
    config.anc_mix = -20;
    config.aeq_enabled = 7;
    log_capture capture(SMR_LOG_VERBOSE);
    handle_owner owner(config);
    ASSERT_NE(owner.handle, nullptr);
    const lines_t expected_part = {
        {SMR_LOG_INFO, "Setting aeq_enabled to 1."},
        {SMR_LOG_INFO, "Setting agc_enabled to 0."},
        {SMR_LOG_WARNING, "Provided value (-20) lower than minimum value (0). Setting to 0 instead."},
        {SMR_LOG_INFO, "Setting ANC Mix to 0."},
    };
    EXPECT_EQ(lines_t(capture.lines.begin() + 2, capture.lines.begin() + 6), expected_part);
    int value = -1;
    EXPECT_EQ(smr_tw_get_config(owner.handle, SMR_TW_CONFIG_ANC_MIX, &value), SMR_ERROR_NONE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(smr_tw_get_config(owner.handle, SMR_TW_CONFIG_AEQ_ENABLED, &value), SMR_ERROR_NONE);
    EXPECT_EQ(value, 1);
}

TEST(CInterface, NullHandleAndWrongModeAreRefusedWithTheirLines) {
    const std::string n1 = "Your smr_tw_handle is null. Please use smr_tw_init_from_*() to get a valid handle.";
    const std::string n2 = "Your smr_tw_handle is null. Please use smr_tw_init_from_* to get a valid handle.";
    log_capture capture(SMR_LOG_VERBOSE);
    float buffer[480] = {};
    smr_tw_output_metadata meta{};
    int value = 0;

    EXPECT_EQ(smr_tw_destroy(nullptr), SMR_ERROR_HANDLE_NULL);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_destroy()."}, {SMR_LOG_ERROR, n1}}));
    capture.clear();
    EXPECT_EQ(smr_tw_set_config(nullptr, SMR_TW_CONFIG_ANC_MIX, 1), SMR_ERROR_HANDLE_NULL);
    EXPECT_EQ(capture.lines.back().second, n1);
    capture.clear();
    EXPECT_EQ(smr_tw_process(nullptr, buffer, buffer, &meta), SMR_ERROR_HANDLE_NULL);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_process()."}, {SMR_LOG_ERROR, n2}}));
    for (int result :
         {smr_tw_get_config(nullptr, SMR_TW_CONFIG_ANC_MIX, &value), smr_tw_add_stream(nullptr, &value),
          smr_tw_destroy_stream(nullptr, 1999), smr_tw_process_stream(nullptr, 1999, buffer, buffer, &meta),
          smr_tw_set_stream_config(nullptr, 1999, SMR_TW_CONFIG_ANC_MIX, 1),
          smr_tw_get_stream_config(nullptr, 1999, SMR_TW_CONFIG_ANC_MIX, &value)}) {
        EXPECT_EQ(result, SMR_ERROR_HANDLE_NULL);
    }

    handle_owner single(smr_tw_get_default_config());
    handle_owner multi(multistream_config());
    capture.clear();
    EXPECT_EQ(smr_tw_process(multi.handle, buffer, buffer, &meta), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(capture.lines,
              (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_process()."},
                       {SMR_LOG_ERROR,
                        "To call smr_tw_process, multistream_mode_enabled must be set to False at intialization."}}));
    capture.clear();
    EXPECT_EQ(smr_tw_add_stream(single.handle, &value), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(capture.lines,
              (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_add_stream()."},
                       {SMR_LOG_ERROR,
                        "To call smr_tw_add_stream, multistream_mode_enabled must be set to True at intialization."}}));
    capture.clear();
    EXPECT_EQ(smr_tw_get_config(multi.handle, SMR_TW_CONFIG_ANC_MIX, &value), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(capture.lines.back().second,
              "To call smr_tw_get_config, multistream_mode_enabled must be set to False at intialization. Use "
              "smr_tw_get_stream_config() in multistream mode.");
    capture.clear();
    EXPECT_EQ(smr_tw_set_stream_config(single.handle, 0, SMR_TW_CONFIG_ANC_MIX, 1), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(
        capture.lines,
        (lines_t{
            {SMR_LOG_ERROR,
             "To call smr_tw_set_stream_config, multistream_mode_enabled must be set to True at intialization."}}));
    EXPECT_EQ(smr_tw_set_config(multi.handle, SMR_TW_CONFIG_ANC_MIX, 1), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(smr_tw_destroy_stream(single.handle, 0), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(smr_tw_process_stream(single.handle, 0, buffer, buffer, &meta), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(smr_tw_get_stream_config(single.handle, 0, SMR_TW_CONFIG_ANC_MIX, &value), SMR_ERROR_MULTISTREAM_MODE);
}

TEST(CInterface, NullArgumentsAreRefusedAfterTheHandleChecks) {
    handle_owner single(smr_tw_get_default_config());
    handle_owner multi(multistream_config());
    int id = 0;
    ASSERT_EQ(smr_tw_add_stream(multi.handle, &id), SMR_ERROR_NONE);
    float in[480] = {};
    float out[480];
    for (float& s : out) s = 7.0f;
    smr_tw_output_metadata meta{0.25f, true};
    log_capture capture(SMR_LOG_VERBOSE);

    EXPECT_EQ(smr_tw_process(single.handle, nullptr, out, &meta), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_process()."},
                                      {SMR_LOG_ERROR, "The argument input of smr_tw_process() is null."}}));
    EXPECT_EQ(smr_tw_process(single.handle, in, nullptr, &meta), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(smr_tw_process(single.handle, in, out, nullptr), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(capture.lines.back().second, "The argument metadata of smr_tw_process() is null.");
    EXPECT_EQ(smr_tw_process_stream(multi.handle, id, in, nullptr, &meta), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(capture.lines.back().second, "The argument output of smr_tw_process_stream() is null.");
    EXPECT_EQ(smr_tw_get_config(single.handle, SMR_TW_CONFIG_ANC_MIX, nullptr), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(smr_tw_get_stream_config(multi.handle, id, SMR_TW_CONFIG_ANC_MIX, nullptr), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(smr_tw_add_stream(multi.handle, nullptr), SMR_ERROR_DATA_NULL);
    EXPECT_EQ(capture.lines.back().second, "The argument stream_id of smr_tw_add_stream() is null.");
    EXPECT_EQ(smr_tw_init_from_config(nullptr, smr_tw_get_default_config()), nullptr);
    EXPECT_EQ(capture.lines.back().second, "The argument error_code of smr_tw_init_from_config() is null.");
    // Wrong mode is still reported first.
    EXPECT_EQ(smr_tw_process(multi.handle, nullptr, nullptr, nullptr), SMR_ERROR_MULTISTREAM_MODE);
    // Nothing was written by the failed calls.
    for (float s : out) EXPECT_EQ(s, 7.0f);
    EXPECT_EQ(meta.vad_probability, 0.25f);
    EXPECT_TRUE(meta.speech_active);
}

TEST(CInterface, SettingDispatch) {
    handle_owner owner(smr_tw_get_default_config());
    log_capture capture(SMR_LOG_VERBOSE);

    EXPECT_EQ(smr_tw_set_config(owner.handle, static_cast<smr_tw_mutable_config>(8), 1), SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_set_config()."},
                                      {SMR_LOG_ERROR, "Invalid value for smr_tw_mutable_config. No effect."}}));
    capture.clear();
    int value = 5;
    EXPECT_EQ(smr_tw_get_config(owner.handle, static_cast<smr_tw_mutable_config>(0), &value), SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines.back().second, "Invalid value for smr_tw_mutable_config. No value returned.");
    EXPECT_EQ(value, 5);

    capture.clear();
    EXPECT_EQ(smr_tw_set_config(owner.handle, SMR_TW_CONFIG_ANC_MIX, 150), SMR_ERROR_NONE);
    EXPECT_EQ(
        capture.lines,
        (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_set_config()."},
                 {SMR_LOG_DEBUG, "Setting ANC Mix."},
                 {SMR_LOG_WARNING, "Provided value (150) grater than maximum value (100). Setting to 100 instead."},
                 {SMR_LOG_INFO, "Setting ANC Mix to 100."}}));
    capture.clear();
    EXPECT_EQ(smr_tw_set_config(owner.handle, SMR_TW_CONFIG_AGC_ENABLED, 5), SMR_ERROR_NONE);
    EXPECT_EQ(capture.lines.back(), (std::pair<smr_log_level, std::string>{SMR_LOG_INFO, "Setting agc_enabled to 1."}));
    capture.clear();
    EXPECT_EQ(smr_tw_set_config(owner.handle, SMR_TW_CONFIG_ANC_MODE, 4), SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines.back(),
              (std::pair<smr_log_level, std::string>{
                  SMR_LOG_ERROR, "The provided ANC Mode (4) is not a valid option. See the smr_tw_anc_mode enum."}));
    capture.clear();
    EXPECT_EQ(smr_tw_set_config(owner.handle, SMR_TW_CONFIG_VAD_MODE, 4), SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines.back(),
              (std::pair<smr_log_level, std::string>{
                  SMR_LOG_INFO, "The provided VAD Mode (4) is not a valid option. See the smr_tw_vad_mode enum."}));

    struct round_trip {
        smr_tw_mutable_config setting;
        int value;
        int stored;
        const char* debug_set;
        const char* debug_get;
    };
    const round_trip cases[] = {
        {SMR_TW_CONFIG_ANC_MODE, 3, 3, "Setting ANC Mode.", "Getting ANC Mode."},
        {SMR_TW_CONFIG_AEQ_ENABLED, 9, 1, "Setting AEQ.", "Getting AEQ."},
        {SMR_TW_CONFIG_AEQ_ENABLED, 0, 0, "Setting AEQ.", "Getting AEQ."},
        {SMR_TW_CONFIG_AGC_ENABLED, 0, 0, "Setting AGC.", "Getting AGC."},
        {SMR_TW_CONFIG_ANC_MIX, 42, 42, "Setting ANC Mix.", "Getting ANC Mix."},
        {SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD, 250, 250, "Setting BSD Low VAD Threshold.",
         "Getting BSD Low VAD Threshold."},
        {SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN, -3, -3, "Setting BSD Inactive Speech Cooldown.",
         "Getting BSD Inactive Speech Cooldown."},
        {SMR_TW_CONFIG_VAD_MODE, 3, 3, "Setting VAD Mode.", "Getting VAD Mode."},
    };
    for (const auto& c : cases) {
        capture.clear();
        EXPECT_EQ(smr_tw_set_config(owner.handle, c.setting, c.value), SMR_ERROR_NONE);
        EXPECT_EQ(capture.lines.at(1).second, c.debug_set);
        capture.clear();
        int read = -1;
        EXPECT_EQ(smr_tw_get_config(owner.handle, c.setting, &read), SMR_ERROR_NONE);
        EXPECT_EQ(read, c.stored) << c.debug_get;
        EXPECT_EQ(capture.lines,
                  (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_get_config()."}, {SMR_LOG_DEBUG, c.debug_get}}));
    }
    capture.clear();
    EXPECT_EQ(smr_tw_set_config(owner.handle, SMR_TW_CONFIG_VAD_MODE, 3), SMR_ERROR_NONE);
    EXPECT_EQ(capture.lines.back().second, "Setting VAD Mode to Primary Speaker Mode.");
}

TEST(CInterface, StreamIdsArePooledLastInFirstOut) {
    handle_owner owner(multistream_config());
    std::vector<int> ids(3, 0);
    for (int& id : ids) ASSERT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_NONE);
    EXPECT_EQ(ids, (std::vector<int>{1999, 1998, 1997}));

    log_capture capture(SMR_LOG_VERBOSE);
    EXPECT_EQ(smr_tw_destroy_stream(owner.handle, 1998), SMR_ERROR_NONE);
    EXPECT_EQ(capture.lines.back(),
              (std::pair<smr_log_level, std::string>{SMR_LOG_INFO, "Removing stream with id: 1998."}));
    EXPECT_EQ(smr_tw_destroy_stream(owner.handle, 1998), SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines.back().second, "Cannot remove stream with id 1998 because none exists.");
    EXPECT_EQ(smr_tw_destroy_stream(owner.handle, 0), SMR_ERROR_INVALID_VALUE);
    int id = 0;
    ASSERT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_NONE);
    EXPECT_EQ(id, 1998);

    // An id never handed out: the stream functions report it and write nothing.
    capture.clear();
    float in[480] = {};
    float out[480];
    for (float& s : out) s = 3.0f;
    smr_tw_output_metadata meta{0.5f, true};
    EXPECT_EQ(smr_tw_process_stream(owner.handle, 5, in, out, &meta), SMR_ERROR_INVALID_STREAM_ID);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Called smr_tw_process_stream()."},
                                      {SMR_LOG_ERROR, "The provided stream id (5) does not exist."}}));
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(meta.vad_probability, 0.5f);
    capture.clear();
    EXPECT_EQ(smr_tw_set_stream_config(owner.handle, 5, SMR_TW_CONFIG_ANC_MIX, 10), SMR_ERROR_INVALID_STREAM_ID);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_DEBUG, "Setting ANC Mix."},
                                      {SMR_LOG_ERROR, "The provided stream id (5) does not exist."}}));
    capture.clear();
    // The selector is tested before the id.
    EXPECT_EQ(smr_tw_set_stream_config(owner.handle, 5, static_cast<smr_tw_mutable_config>(99), 10),
              SMR_ERROR_INVALID_VALUE);
    EXPECT_EQ(capture.lines, (lines_t{{SMR_LOG_ERROR, "Invalid value for smr_tw_mutable_config. No effect."}}));
    int value = 77;
    EXPECT_EQ(smr_tw_get_stream_config(owner.handle, 5, SMR_TW_CONFIG_AEQ_ENABLED, &value),
              SMR_ERROR_INVALID_STREAM_ID);
    EXPECT_EQ(value, 77);

    // Settings are per stream.
    EXPECT_EQ(smr_tw_set_stream_config(owner.handle, 1999, SMR_TW_CONFIG_ANC_MIX, 10), SMR_ERROR_NONE);
    EXPECT_EQ(smr_tw_get_stream_config(owner.handle, 1997, SMR_TW_CONFIG_ANC_MIX, &value), SMR_ERROR_NONE);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(smr_tw_get_stream_config(owner.handle, 1999, SMR_TW_CONFIG_ANC_MIX, &value), SMR_ERROR_NONE);
    EXPECT_EQ(value, 10);
}

TEST(CInterface, PoolIsExhaustedAfterAThousandStreams) {
    handle_owner owner(multistream_config());
    std::vector<int> ids;
    int id = 0;
    while (ids.size() < 1001 && smr_tw_add_stream(owner.handle, &id) == SMR_ERROR_NONE) ids.push_back(id);
    ASSERT_EQ(ids.size(), 1000u);
    EXPECT_EQ(ids.front(), 1999);
    EXPECT_EQ(ids.back(), 1000);
    log_capture capture(SMR_LOG_VERBOSE);
    id = -5;
    EXPECT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_MULTISTREAM_MODE);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(
        capture.lines.back(),
        (std::pair<smr_log_level, std::string>{
            SMR_LOG_ERROR,
            "You have reached the maximum number of streams. You must remove existing streams to add any more."}));
    ASSERT_EQ(smr_tw_destroy_stream(owner.handle, 1500), SMR_ERROR_NONE);
    EXPECT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_NONE);
    EXPECT_EQ(id, 1500);
}

TEST(CInterface, ThrowingHostSinkDoesNotCrossTheBoundary) {
    struct throwing_sink : smr_logger_handler {
        void handle(smr_log_level, const char*) override { throw 42; }
    } sink;
    handle_owner owner(smr_tw_get_default_config());
    smr_logger* logger = smr_logger::get_logger();
    logger->set_log_level(SMR_LOG_VERBOSE);
    logger->initialize(&sink);
    float in[480] = {};
    float out[480] = {};
    smr_tw_output_metadata meta{};
    const int result = smr_tw_process(owner.handle, in, out, &meta);
    int error = 0;
    smr_tw_handle failed = smr_tw_init_from_config(&error, smr_tw_get_default_config());
    logger->initialize(nullptr);
    logger->set_log_level(SMR_LOG_WARNING);
    EXPECT_EQ(result, SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(error, SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED);
}

// A sink that throws on the one message that starts with `trigger`.
struct sink_throwing_on : smr_logger_handler {
    explicit sink_throwing_on(std::string trigger) : trigger(std::move(trigger)) {
        smr_logger* logger = smr_logger::get_logger();
        logger->set_log_level(SMR_LOG_VERBOSE);
        logger->initialize(this);
    }
    ~sink_throwing_on() override {
        smr_logger* logger = smr_logger::get_logger();
        logger->initialize(nullptr);
        logger->set_log_level(SMR_LOG_WARNING);
    }
    void handle(smr_log_level, const char* message) override {
        if (std::string(message).rfind(trigger, 0) == 0) throw 42;
    }
    std::string trigger;
};

TEST(CInterface, SinkThrowingOnTheAddLineGivesTheIdBack) {
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    handle_owner owner(config);
    int id = 0;
    {
        sink_throwing_on sink("Adding new stream");
        EXPECT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED);
    }
    float in[480] = {};
    float out[480] = {};
    smr_tw_output_metadata meta{};
    EXPECT_EQ(smr_tw_process_stream(owner.handle, 1999, in, out, &meta), SMR_ERROR_INVALID_STREAM_ID);
    ASSERT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_NONE);
    EXPECT_EQ(id, 1999);
}

TEST(CInterface, SetterFailingInTheSinkLeavesTheSettingUnchanged) {
    const struct {
        smr_tw_mutable_config setting;
        int value;
        const char* line;
    } cases[] = {
        {SMR_TW_CONFIG_AEQ_ENABLED, 1, "Setting aeq_enabled to"},
        {SMR_TW_CONFIG_AGC_ENABLED, 1, "Setting agc_enabled to"},
        {SMR_TW_CONFIG_ANC_MIX, 30, "Setting ANC Mix to"},
        {SMR_TW_CONFIG_ANC_MIX, 130, "Provided value"},
        {SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD, 70, "Setting bsd_low_vad_threshold"},
        {SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN, 20, "Setting bsd_inactive_speech_cooldown"},
        {SMR_TW_CONFIG_ANC_MODE, SMR_TW_ANC_MODE_LOW, "Setting ANC mode"},
        {SMR_TW_CONFIG_VAD_MODE, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, "Setting VAD Mode"},
    };
    for (const auto& c : cases) {
        handle_owner owner(smr_tw_get_default_config());
        int before = 0;
        ASSERT_EQ(smr_tw_get_config(owner.handle, c.setting, &before), SMR_ERROR_NONE);
        {
            sink_throwing_on sink(c.line);
            EXPECT_EQ(smr_tw_set_config(owner.handle, c.setting, c.value), SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED)
                << c.line;
        }
        int after = 0;
        ASSERT_EQ(smr_tw_get_config(owner.handle, c.setting, &after), SMR_ERROR_NONE);
        EXPECT_EQ(after, before) << c.line;
    }
}

}  // namespace
