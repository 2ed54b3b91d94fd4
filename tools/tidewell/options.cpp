#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool parse_int(const char* text, int* value) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
    *value = static_cast<int>(parsed);
    return true;
}

}  // namespace

const char* usage_text() {
    return "usage:\n"
           "  tidewell process IN OUT [--anc off|low|high] [--mix N] [--aeq] [--agc]\n"
           "                          [--vad-mode 1|2|3] [--rate-in R] [--rate-out R]\n"
           "                          [--vad-csv FILE] [--quiet]\n"
           "      Enhances IN (WAV, FLAC, ... or raw 32-bit float with --rate-in) into OUT\n"
           "      (WAV or FLAC by extension). The library converts between the file's rate\n"
           "      and 48 kHz; --rate-out picks the output rate (default: the input rate).\n"
           "  tidewell bench\n"
           "      Prints the real-time factor of each noise-suppression mode and of the\n"
           "      full chain on one core.\n";
}

bool parse_process_options(int argc, char** argv, process_options* options, std::string* error) {
    int positional = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        auto next_value = [&](const char** value) {
            if (i + 1 >= argc) {
                *error = std::string("missing value after ") + arg;
                return false;
            }
            *value = argv[++i];
            return true;
        };
        auto next_int = [&](int* value) {
            const char* text = nullptr;
            if (!next_value(&text)) return false;
            if (!parse_int(text, value)) {
                *error = std::string("not a whole number for ") + arg + ": " + text;
                return false;
            }
            return true;
        };
        if (std::strcmp(arg, "--anc") == 0) {
            const char* mode = nullptr;
            if (!next_value(&mode)) return false;
            if (std::strcmp(mode, "off") == 0)
                options->anc_mode = SMR_TW_ANC_MODE_OFF;
            else if (std::strcmp(mode, "low") == 0)
                options->anc_mode = SMR_TW_ANC_MODE_LOW;
            else if (std::strcmp(mode, "high") == 0)
                options->anc_mode = SMR_TW_ANC_MODE_HIGH;
            else {
                *error = std::string("--anc takes off, low or high, not ") + mode;
                return false;
            }
        } else if (std::strcmp(arg, "--mix") == 0) {
            if (!next_int(&options->anc_mix)) return false;
        } else if (std::strcmp(arg, "--aeq") == 0) {
            options->aeq = true;
        } else if (std::strcmp(arg, "--agc") == 0) {
            options->agc = true;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            options->quiet = true;
        } else if (std::strcmp(arg, "--vad-mode") == 0) {
            int mode = 0;
            if (!next_int(&mode)) return false;
            options->vad_mode = static_cast<smr_tw_vad_mode>(mode);
        } else if (std::strcmp(arg, "--rate-in") == 0) {
            if (!next_int(&options->rate_in)) return false;
        } else if (std::strcmp(arg, "--rate-out") == 0) {
            if (!next_int(&options->rate_out)) return false;
        } else if (std::strcmp(arg, "--vad-csv") == 0) {
            const char* path = nullptr;
            if (!next_value(&path)) return false;
            options->vad_csv_path = path;
        } else if (arg[0] == '-' && arg[1] == '-') {
            *error = std::string("unknown option ") + arg;
            return false;
        } else if (positional == 0) {
            options->input_path = arg;
            ++positional;
        } else if (positional == 1) {
            options->output_path = arg;
            ++positional;
        } else {
            *error = std::string("unexpected argument ") + arg;
            return false;
        }
    }
    if (positional != 2) {
        *error = "process needs an input and an output file";
        return false;
    }
    return true;
}
