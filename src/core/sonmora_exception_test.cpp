#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/error_names.h"
#include "core/log_capture_for_tests.h"
#include "core/scalar_functions.h"
#include "core/sonmora_exception.h"

namespace {

TEST(SonmoraException, FormatsCarriesAndLogsOnce) {
    log_capture capture(SMR_LOG_WARNING);
    try {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE, "rate %d with %s", 44101, "100%d");
    } catch (const sonmora_exception& e) {
        EXPECT_EQ(e.code, SMR_ERROR_SAMPLE_RATE);
        EXPECT_STREQ(e.what(), "rate 44101 with 100%d");
    }
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].first, SMR_LOG_ERROR);
    EXPECT_EQ(capture.lines[0].second, "rate 44101 with 100%d");
}

TEST(SonmoraException, KeepsMessageWhileLoggingIsOff) {
    log_capture capture;
    smr_logger::get_logger()->set_enabled(false);
    const std::string long_text(5000, 'y');
    sonmora_exception e(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "%s", long_text.c_str());
    EXPECT_TRUE(capture.lines.empty());
    EXPECT_EQ(e.what(), long_text);
    EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE);
    const std::exception& base = e;
    EXPECT_EQ(base.what(), long_text);
}

TEST(ErrorNames, EveryEnumeratorReadsAsItsOwnName) {
    const std::pair<smr_error_code, const char*> cases[] = {
        {SMR_ERROR_NONE, "SMR_ERROR_NONE"},
        {SMR_ERROR_HANDLE_NULL, "SMR_ERROR_HANDLE_NULL"},
        {SMR_ERROR_DATA_NULL, "SMR_ERROR_DATA_NULL"},
        {SMR_ERROR_DATA_LENGTH, "SMR_ERROR_DATA_LENGTH"},
        {SMR_ERROR_NUM_CHANNELS, "SMR_ERROR_NUM_CHANNELS"},
        {SMR_ERROR_SAMPLE_RATE, "SMR_ERROR_SAMPLE_RATE"},
        {SMR_ERROR_SPATIAL_QUALITY, "SMR_ERROR_SPATIAL_QUALITY"},
        {SMR_ERROR_INVALID_ROOM_ID, "SMR_ERROR_INVALID_ROOM_ID"},
        {SMR_ERROR_INVALID_PARTICIPANT_ID, "SMR_ERROR_INVALID_PARTICIPANT_ID"},
        {SMR_ERROR_INVALID_CONTROL, "SMR_ERROR_INVALID_CONTROL"},
        {SMR_ERROR_INVALID_VALUE, "SMR_ERROR_INVALID_VALUE"},
        {SMR_ERROR_INVALID_HEADING, "SMR_ERROR_INVALID_HEADING"},
        {SMR_ERROR_NO_INPUT_AUDIO, "SMR_ERROR_NO_INPUT_AUDIO"},
        {SMR_ERROR_PARTICIPANT_TYPE, "SMR_ERROR_PARTICIPANT_TYPE"},
        {SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED, "SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED"},
        {SMR_ERROR_MULTISTREAM_MODE, "SMR_ERROR_MULTISTREAM_MODE"},
        {SMR_ERROR_INVALID_STREAM_ID, "SMR_ERROR_INVALID_STREAM_ID"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(error_code_2_string(c.first), c.second) << c.first;
    }
}

TEST(ErrorNames, CodesWithoutNameReadAsNone) {
    for (int code : {-9988, -9984, -9979, -9976, -10001, 0, 1, INT_MAX, INT_MAX - 9990, INT_MIN}) {
        EXPECT_STREQ(error_code_2_string(static_cast<smr_error_code>(code)), "SMR_ERROR_NONE") << code;
    }
}

TEST(ScalarFunctions, LevelConversionsUseTheirFixedConstants) {
    EXPECT_EQ(lin2dB(1.0f), 0.0f);
    EXPECT_EQ(dB2lin(0.0f), 1.0f);
    EXPECT_EQ(dB2lin(-0.2f), std::exp(-0.2f * 0.115129255f));
    EXPECT_NEAR(lin2dB(0.5f), -6.0206f, 1e-4f);
    EXPECT_NEAR(dB2lin(-20.0f), 0.1f, 1e-6f);
    EXPECT_TRUE(std::isinf(lin2dB(0.0f)));
    EXPECT_TRUE(std::isnan(lin2dB(-1.0f)));
}

TEST(ScalarFunctions, IntegerHelpers) {
    for (int a : {1, 2, 256, 1024}) EXPECT_TRUE(check_power_of_2(a)) << a;
    for (int a : {0, 240, 480, -4}) EXPECT_FALSE(check_power_of_2(a)) << a;
    EXPECT_TRUE(check_valid_sampling_rate(441, 480, 480));
    EXPECT_FALSE(check_valid_sampling_rate(441, 480, 1));
    EXPECT_EQ(next_power_of_2(1), 1);
    EXPECT_EQ(next_power_of_2(480), 512);
    EXPECT_EQ(next_power_of_2(1024), 1024);
}

}  // namespace
