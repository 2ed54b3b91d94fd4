#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log_capture_for_tests.h"
#include "sonmora.h"

namespace {

struct filter_case {
    smr_log_level minimum;
    int level;
    bool passes;
};

TEST(Logger, FiltersByMinimumLevel) {
    const filter_case cases[] = {
        {SMR_LOG_WARNING, SMR_LOG_VERBOSE, false},
        {SMR_LOG_WARNING, SMR_LOG_DEBUG, false},
        {SMR_LOG_WARNING, SMR_LOG_INFO, false},
        {SMR_LOG_WARNING, SMR_LOG_WARNING, true},
        {SMR_LOG_WARNING, SMR_LOG_ERROR, true},
        {SMR_LOG_WARNING, 7, true},
        {SMR_LOG_VERBOSE, SMR_LOG_VERBOSE, true},
        {SMR_LOG_ERROR, SMR_LOG_WARNING, false},
        {SMR_LOG_ERROR, SMR_LOG_ERROR, true},
        {SMR_LOG_ERROR, 5, true},
        {SMR_LOG_ERROR, -1, false},
    };
    for (const auto& c : cases) {
        log_capture capture(c.minimum);
        smr_logger::get_logger()->log(static_cast<smr_log_level>(c.level), "message %d", c.level);
        EXPECT_EQ(capture.lines.size(), c.passes ? 1u : 0u) << "minimum " << c.minimum << " level " << c.level;
    }
}

TEST(Logger, DisabledLoggerDropsEverythingButKeepsLevelChanges) {
    log_capture capture(SMR_LOG_VERBOSE);
    smr_logger* logger = smr_logger::get_logger();
    logger->set_enabled(false);
    logger->log(SMR_LOG_ERROR, "dropped");
    logger->set_log_level(SMR_LOG_ERROR);
    EXPECT_TRUE(capture.lines.empty());
    logger->set_enabled(true);
    logger->log(SMR_LOG_WARNING, "below the new minimum");
    logger->log(SMR_LOG_ERROR, "kept");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].second, "kept");
}

TEST(Logger, FormatsLongMessagesWholeAndPassesPercentThrough) {
    log_capture capture;
    const std::string long_text(100000, 'x');
    smr_logger::get_logger()->log(SMR_LOG_INFO, "%s!", long_text.c_str());
    smr_logger::get_logger()->log(SMR_LOG_INFO, "%s", "100%d %s");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].second, long_text + "!");
    EXPECT_EQ(capture.lines[1].second, "100%d %s");
    EXPECT_EQ(capture.lines[1].first, SMR_LOG_INFO);
}

TEST(Logger, LevelNames) {
    EXPECT_EQ(smr_logger::to_string(SMR_LOG_VERBOSE), "VERBOSE");
    EXPECT_EQ(smr_logger::to_string(SMR_LOG_DEBUG), "DEBUG");
    EXPECT_EQ(smr_logger::to_string(SMR_LOG_INFO), "INFO");
    EXPECT_EQ(smr_logger::to_string(SMR_LOG_WARNING), "WARNING");
    EXPECT_EQ(smr_logger::to_string(SMR_LOG_ERROR), "ERROR");
    EXPECT_EQ(smr_logger::to_string(static_cast<smr_log_level>(7)), "ERROR");
    EXPECT_EQ(smr_logger::to_string(static_cast<smr_log_level>(-1)), "ERROR");
}

TEST(Logger, DefaultSinkWritesOneFormattedLineToStandardOutput) {
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    smr_logger_handler sink;
    sink.handle(SMR_LOG_WARNING, "Valid log levels are between 0 and 4");
    sink.handle(static_cast<smr_log_level>(9), "odd level");
    std::cout.rdbuf(previous);
    const std::string text = captured.str();
    // "[Sonmora] [Fri, 18.12.2026 01:32:39] [WARNING]: ..." with today's time.
    const std::string first = text.substr(0, text.find('\n') + 1);
    ASSERT_EQ(first.rfind("[Sonmora] [", 0), 0u) << first;
    EXPECT_EQ(
        first.size(),
        std::string("[Sonmora] [Fri, 18.12.2026 01:32:39] [WARNING]: Valid log levels are between 0 and 4\n").size());
    EXPECT_NE(first.find("] [WARNING]: Valid log levels are between 0 and 4\n"), std::string::npos);
    EXPECT_EQ(first[14], ',');
    EXPECT_EQ(first[18], '.');
    EXPECT_NE(text.find("] [ERROR]: odd level\n"), std::string::npos);
}

TEST(Logger, HostSinkReplacesAndNullRestoresDefault) {
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    {
        log_capture capture(SMR_LOG_WARNING);
        smr_logger::get_logger()->log(SMR_LOG_WARNING, "to the host");
        EXPECT_EQ(capture.lines.size(), 1u);
    }  // restores the default sink
    smr_logger::get_logger()->log(SMR_LOG_WARNING, "to stdout");
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str().find("to the host"), std::string::npos);
    EXPECT_NE(captured.str().find("]: to stdout\n"), std::string::npos);
}

struct throwing_sink : smr_logger_handler {
    void handle(smr_log_level, const char*) override { throw std::runtime_error("sink failed"); }
};

TEST(Logger, ThrowingSinkLeavesLoggerUsable) {
    throwing_sink sink;
    smr_logger* logger = smr_logger::get_logger();
    logger->initialize(&sink);
    EXPECT_THROW(logger->log(SMR_LOG_ERROR, "boom"), std::runtime_error);
    log_capture capture;  // would deadlock if the mutex had stayed locked
    logger->log(SMR_LOG_ERROR, "after");
    EXPECT_EQ(capture.lines.size(), 1u);
}

TEST(Logger, ConcurrentUseGivesOneLoggerAndWholeMessages) {
    log_capture capture;
    constexpr int k_threads = 8;
    constexpr int k_messages = 200;
    std::vector<smr_logger*> seen(k_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([t, &seen] {
            seen[t] = smr_logger::get_logger();
            for (int i = 0; i < k_messages; ++i) seen[t]->log(SMR_LOG_INFO, "thread %d message %d end", t, i);
        });
    }
    for (auto& thread : threads) thread.join();
    for (smr_logger* logger : seen) EXPECT_EQ(logger, smr_logger::get_logger());
    ASSERT_EQ(capture.lines.size(), static_cast<size_t>(k_threads * k_messages));
    for (const auto& line : capture.lines) {
        EXPECT_EQ(line.second.rfind("thread ", 0), 0u);
        EXPECT_EQ(line.second.substr(line.second.size() - 4), " end");
    }
}

}  // namespace
