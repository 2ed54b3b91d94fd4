#ifndef TIDEWELL_OPTIONS_H
#define TIDEWELL_OPTIONS_H

#include <string>

#include "sonmora.h"

struct process_options {
    std::string input_path;
    std::string output_path;
    std::string vad_csv_path;
    smr_tw_anc_mode anc_mode = SMR_TW_ANC_MODE_HIGH;
    int anc_mix = 100;
    bool aeq = false;
    bool agc = false;
    smr_tw_vad_mode vad_mode = SMR_TW_VAD_MODE_FREQUENCY;
    int rate_in = 0;   // 0: the input file's rate
    int rate_out = 0;  // 0: the input rate
    bool quiet = false;
};

// Parses the arguments after "process"; on failure returns false and sets `error`.
bool parse_process_options(int argc, char** argv, process_options* options, std::string* error);

const char* usage_text();

#endif
