#include "rate_advice.h"

namespace {

// The library's own rules: every rate a positive multiple of 100 Hz, the
// output at most 96 kHz.
constexpr int k_rate_step = 100;
constexpr int k_max_output_rate = 96000;
// No resampling inside the library at its working rate.
constexpr int k_suggested_rate = 48000;

bool takes_input_rate(int rate) { return rate > 0 && rate % k_rate_step == 0; }

bool takes_output_rate(int rate) { return takes_input_rate(rate) && rate <= k_max_output_rate; }

std::string without_extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

std::string conversion_command(const rate_request& request) {
    const std::string target = std::to_string(k_suggested_rate);
    std::string command = "  sox ";
    if (request.raw_input) {
        command += "-t raw -e floating-point -b 32 -c 1 -r " + std::to_string(request.rate_in) + " ";
    }
    return command + request.input_path + " -r " + target + " " + without_extension(request.input_path) + "-" +
           std::to_string(k_suggested_rate / 1000) + "k.wav\n";
}

}  // namespace

std::string sample_rate_advice(const rate_request& request) {
    const std::string multiples = "multiples of " + std::to_string(k_rate_step) + " Hz";
    if (!takes_input_rate(request.rate_in)) {
        return "tidewell: " + request.input_path + " is at " + std::to_string(request.rate_in) +
               " Hz; the library takes only rates that are " + multiples +
               " (such as 8000, 16000, 44100 or 48000).\n"
               "tidewell: convert it first, for example to " +
               std::to_string(k_suggested_rate) + " Hz with sox:\n" + conversion_command(request);
    }
    if (!takes_output_rate(request.rate_out)) {
        const std::string where = request.rate_out_given ? "the output rate " + std::to_string(request.rate_out) +
                                                               " Hz given with --rate-out"
                                                         : "the output rate, " + std::to_string(request.rate_out) +
                                                               " Hz like the input,";
        return "tidewell: " + where + " is not one the library writes: output rates are " + multiples + ", at most " +
               std::to_string(k_max_output_rate) + " Hz.\ntidewell: pick one with --rate-out, for example --rate-out " +
               std::to_string(k_suggested_rate) + ".\n";
    }
    return "";
}
