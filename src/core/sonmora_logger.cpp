// The process-wide logger and its default standard-output sink.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

#include "core/printf_format.h"

#include "sonmora.h"

namespace {

smr_logger_handler g_handler;

// The singleton is created on first use and released with the other statics
// at exit. Log calls that arrive after that (from later static destructors)
// reach an inert, disabled logger that is never destroyed.
std::mutex g_creation_mutex;
std::atomic<smr_logger*> g_instance{nullptr};
std::atomic<bool> g_released{false};

struct logger_owner {
    std::shared_ptr<smr_logger> logger;
    ~logger_owner() {
        g_released.store(true, std::memory_order_release);
        g_instance.store(nullptr, std::memory_order_release);
        logger.reset();
    }
};
logger_owner pLogger;

smr_logger* inert_logger() {
    alignas(smr_logger) static unsigned char storage[sizeof(smr_logger)];
    static smr_logger* const logger = [] {
        smr_logger* created = new (storage) smr_logger();
        created->set_enabled(false);
        return created;
    }();
    return logger;
}

const char* level_name(smr_log_level level) {
    switch (level) {
        case SMR_LOG_VERBOSE:
            return "VERBOSE";
        case SMR_LOG_DEBUG:
            return "DEBUG";
        case SMR_LOG_INFO:
            return "INFO";
        case SMR_LOG_WARNING:
            return "WARNING";
        default:
            return "ERROR";
    }
}

const char k_unformattable[] = "(log message could not be formatted)";

}  // namespace

smr_logger_handler::~smr_logger_handler() = default;

void smr_logger_handler::handle(smr_log_level level, const char* message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time_text[32];
    if (std::strftime(time_text, sizeof(time_text), "%a, %d.%m.%Y %H:%M:%S", &local) == 0) {
        // Only a locale with very long weekday names gets here.
        std::strftime(time_text, sizeof(time_text), "%d.%m.%Y %H:%M:%S", &local);
    }
    std::ostringstream line;
    line << "[Sonmora] [" << time_text << "] [" << level_name(level) << "]: " << message << "\n";
    std::cout << line.str();
}

smr_logger::smr_logger() : handler(&g_handler), enabled(true), log_level(SMR_LOG_WARNING) {}

smr_logger::~smr_logger() = default;

smr_logger* smr_logger::get_logger() {
    smr_logger* logger = g_instance.load(std::memory_order_acquire);
    if (logger != nullptr) {
        return logger;
    }
    if (g_released.load(std::memory_order_acquire)) {
        return inert_logger();
    }
    std::lock_guard<std::mutex> lock(g_creation_mutex);
    logger = g_instance.load(std::memory_order_acquire);
    if (logger == nullptr) {
        pLogger.logger = std::make_shared<smr_logger>();
        logger = pLogger.logger.get();
        g_instance.store(logger, std::memory_order_release);
    }
    return logger;
}

std::string smr_logger::to_string(smr_log_level level) { return level_name(level); }

void smr_logger::initialize(smr_logger_handler* new_handler) {
    std::lock_guard<std::mutex> lock(mutex);
    handler = new_handler != nullptr ? new_handler : &g_handler;
}

void smr_logger::log(smr_log_level level, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!enabled || static_cast<int>(level) < static_cast<int>(log_level)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vector<char> message;
    try {
        message = printf_format(k_unformattable, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    handler->handle(level, message.data());
}

void smr_logger::set_enabled(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    enabled = on;
}

void smr_logger::set_log_level(smr_log_level level) {
    std::lock_guard<std::mutex> lock(mutex);
    log_level = level;
}
