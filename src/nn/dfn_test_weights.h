#ifndef SONMORA_NN_DFN_TEST_WEIGHTS_H
#define SONMORA_NN_DFN_TEST_WEIGHTS_H

// Weight sets that tests build themselves: storage for all tables plus a
// dfn_weight_set pointing into it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nn/dfn_dimensions.h"
#include "nn/dfn_weights.h"

struct dfn_test_weights {
    std::vector<std::vector<float>> storage;
    dfn_weight_set set{};

    dfn_test_weights() : storage(dfn_table_count) {
        for (int i = 0; i < dfn_table_count; ++i) {
            storage[i].assign(dfn_table_infos[i].count, 0.f);
            set.tables[i] = storage[i].data();
        }
    }

    std::vector<float>& table(dfn_table t) { return storage[static_cast<int>(t)]; }

    static bool is_running_var(int i) { return std::strstr(dfn_table_infos[i].name, "running_var") != nullptr; }
    static bool is_batch_norm_gamma(int i) {
        const std::string name = dfn_table_infos[i].name;
        return name.rfind("BatchNorm2d_", 0) == 0 && name.find("_weight_48k") != std::string::npos;
    }

    static std::vector<int> dims_of(int i) {
        const std::string shape = dfn_table_infos[i].shape;
        std::vector<int> dims;
        size_t start = 0;
        for (;;) {
            const size_t x = shape.find('x', start);
            dims.push_back(std::stoi(shape.substr(start, x == std::string::npos ? std::string::npos : x - start)));
            if (x == std::string::npos) return dims;
            start = x + 1;
        }
    }

    // Inputs feeding one output value: weights are scaled by it.
    static int fan_in_of(int i) {
        const std::string name = dfn_table_infos[i].name;
        const std::vector<int> dims = dims_of(i);
        if (name.rfind("GroupedLinearEinsum_", 0) == 0) return dims[1];
        if (name.rfind("GRU_", 0) == 0) return dfn_dimensions::emb_hidden_dim;
        if (dims.size() == 4) return dims[1] * dims[2] * dims[3];
        return 1;
    }

    // Values of the order a trained network holds: weights scaled by their
    // fan-in, positive variances, gammas near 1.
    static dfn_test_weights random(unsigned seed) {
        dfn_test_weights w;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> uniform(-1.f, 1.f);
        for (int i = 0; i < dfn_table_count; ++i) {
            const float scale = 1.f / std::sqrt(static_cast<float>(fan_in_of(i)));
            for (float& v : w.storage[i]) {
                if (is_running_var(i))
                    v = 0.5f + 0.5f * (uniform(rng) + 1.f);
                else if (is_batch_norm_gamma(i))
                    v = 1.f + 0.2f * uniform(rng);
                else
                    v = scale * uniform(rng);
            }
        }
        return w;
    }

    // Tables from an integer recurrence with power-of-two scales, so that the
    // training twin rebuilds them bit for bit (testdata/make_formula_fixture.py
    // must stay in step with this).
    static dfn_test_weights formula() {
        dfn_test_weights w;
        for (int i = 0; i < dfn_table_count; ++i) {
            const int fan_in = fan_in_of(i);
            int exponent = 0;
            while ((1L << (2 * exponent)) < fan_in) ++exponent;
            uint32_t state = static_cast<uint32_t>(i) * 7919u + 1u;
            for (float& v : w.storage[i]) {
                state = state * 1664525u + 1013904223u;
                const double u = (static_cast<int>(state >> 16) - 32768) / 32768.0;
                if (is_running_var(i))
                    v = static_cast<float>(0.75 + 0.25 * u);
                else if (is_batch_norm_gamma(i))
                    v = static_cast<float>(1.0 + 0.125 * u);
                else
                    v = static_cast<float>(std::ldexp(u, -exponent));
            }
        }
        return w;
    }

    // Every ERB gain exactly 1 and the deep filter passing its newest frame:
    // the network then returns its delayed input frame, windowed twice.
    static dfn_test_weights pass_through() {
        dfn_test_weights w;
        for (int i = 0; i < dfn_table_count; ++i)
            if (is_running_var(i)) w.storage[i].assign(w.storage[i].size(), 1.f);
        // gamma 0 turns each normalisation into its bias alone.
        w.table(dfn_table::BatchNorm2d_erb_dec_conv0_out_1_bias_48k)[0] = 100.f;  // sigmoid(100) == 1.0f
        constexpr int newest_tap_real = 2 * (dfn_dimensions::df_order - 1);
        w.table(dfn_table::BatchNorm2d_df_dec_df_convp_3_bias_48k)[newest_tap_real] = 1.f;
        return w;
    }
};

#endif
