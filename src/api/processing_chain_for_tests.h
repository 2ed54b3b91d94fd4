#ifndef SONMORA_API_PROCESSING_CHAIN_FOR_TESTS_H
#define SONMORA_API_PROCESSING_CHAIN_FOR_TESTS_H

#include <string>

#include "sonmora.h"

// Which stages a test runs: the noise-suppression mode, the equaliser and
// the AGC.
struct chain {
    smr_tw_anc_mode mode;
    bool aeq;
    bool agc;
};

// "Off", "Low" or "High", then "Aeq" and "Agc" for the stages that are on:
// the chain's part of a test's name.
inline std::string chain_name(const chain& ch) {
    std::string name = ch.mode == SMR_TW_ANC_MODE_OFF ? "Off" : ch.mode == SMR_TW_ANC_MODE_LOW ? "Low" : "High";
    if (ch.aeq) name += "Aeq";
    if (ch.agc) name += "Agc";
    return name;
}

#endif
