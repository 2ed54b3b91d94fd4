#ifndef SONMORA_CORE_LOG_CAPTURE_FOR_TESTS_H
#define SONMORA_CORE_LOG_CAPTURE_FOR_TESTS_H

// A sink that records every message, for tests that check log lines. It
// installs itself with the given minimum level and restores the logger's
// defaults when it goes away.
#include <string>
#include <utility>
#include <vector>

#include "sonmora.h"

class log_capture : public smr_logger_handler {
public:
    explicit log_capture(smr_log_level minimum = SMR_LOG_VERBOSE) {
        smr_logger* logger = smr_logger::get_logger();
        logger->set_enabled(true);
        logger->set_log_level(minimum);
        logger->initialize(this);
    }
    ~log_capture() override {
        smr_logger* logger = smr_logger::get_logger();
        logger->initialize(nullptr);
        logger->set_enabled(true);
        logger->set_log_level(SMR_LOG_WARNING);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    void handle(smr_log_level level, const char* message) override { lines.emplace_back(level, message); }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.second);
        return out;
    }
    void clear() { lines.clear(); }

    std::vector<std::pair<smr_log_level, std::string>> lines;
};

#endif
