// A C++ host that routes the library's log messages into its own logging:
// derive from smr_logger_handler and install the sink.
#include <cstdio>
#include <string>
#include <vector>

#include "sonmora.h"

class host_sink : public smr_logger_handler {
public:
    // Runs with the library's log mutex held: no calls back into the logger.
    void handle(smr_log_level level, const char* message) override {
        received.push_back(smr_logger::to_string(level) + ": " + message);
    }
    std::vector<std::string> received;
};

int main() {
    host_sink sink;
    smr_logger::get_logger()->initialize(&sink);
    smr_set_log_level(SMR_LOG_INFO);

    smr_tw_config config = smr_tw_get_default_config();
    config.input_sample_rate = 44101;  // not a multiple of 100: refused
    int error = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);

    smr_logger::get_logger()->initialize(nullptr);  // back to standard output
    for (const std::string& line : sink.received) std::printf("host log: %s\n", line.c_str());
    const bool refused = handle == nullptr && error == SMR_ERROR_SAMPLE_RATE;
    std::printf("creation %s with %s\n", refused ? "refused" : "accepted",
                smr_error_code_to_string(static_cast<smr_error_code>(error)));
    return refused && !sink.received.empty() ? 0 : 1;
}
