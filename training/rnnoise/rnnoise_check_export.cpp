// Checks that the exporter's weight layout is the one the C++ network reads:
//   rnnoise_check_export <folder written by export_rnnoise.py --check-dir>
// Runs the C++ network on the stored features and compares with the outputs
// the training framework computed from the same quantised weights.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/rnnoise/rnn_model.h"

using namespace rnnoise;

namespace {

template <typename T>
std::vector<T> read_all(const std::string& path) {
    std::vector<T> v;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    T x;
    while (std::fread(&x, sizeof(T), 1, f) == 1) v.push_back(x);
    std::fclose(f);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    const auto weights = read_all<int8_t>(dir + "/weights.bin");
    const auto features = read_all<float>(dir + "/features.f32");
    const auto expected = read_all<float>(dir + "/expected.f32");
    if (weights.size() != model_weight_count || features.empty() ||
        expected.size() / (nb_bands + 1) != features.size() / nb_features) {
        std::fprintf(stderr, "check files missing or of the wrong size\n");
        return 1;
    }
    const RNNModel model = model_from_weights(weights.data());
    rnn_state state = {};
    double worst = 0;
    const size_t frames = features.size() / nb_features;
    for (size_t t = 0; t < frames; ++t) {
        float gains[nb_bands], vad;
        compute_rnn(model, state, gains, &vad, features.data() + t * nb_features);
        const float* e = expected.data() + t * (nb_bands + 1);
        for (int b = 0; b < nb_bands; ++b) worst = std::fmax(worst, std::fabs(gains[b] - e[b]));
        worst = std::fmax(worst, std::fabs(vad - e[nb_bands]));
    }
    std::printf("largest difference over %zu frames: %.3g\n", frames, worst);
    return worst < 1e-4 ? 0 : 1;
}
