// Runs the C++ noise-suppression stage (or its feature extractor) on raw
// float32 files, with weight tables read from a manifest/blob pair at run
// time, so that training checkpoints can be measured without rebuilding the
// library.
//
//   sonmora_dfn_driver stage    WEIGHTS_DIR IN.f32 OUT.f32
//   sonmora_dfn_driver features IN.f32 OUT.f32
//
// stage: OUT is the suppressed signal, block by block of 480 samples from a
// freshly built stage (WEIGHTS_DIR holds manifest.tsv and weights.bin; "-"
// uses the tables built into the library). features: OUT holds, per network
// call of 480 samples at hop 240, the 96 erb_features values, then the 576
// df_features values, then the 241 delayed-spectrum bins as re/im pairs.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/sonmora_exception.h"
#include "nn/dfn_weights.h"
#include "nn/smr_nn_dfn_feature_extractor.h"
#include "nn/sonmora_anc_dfn.h"

namespace {

std::vector<float> read_f32(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    f.seekg(0, std::ios::end);
    const auto bytes = static_cast<size_t>(f.tellg());
    f.seekg(0);
    std::vector<float> v(bytes / sizeof(float));
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    return v;
}

void write_f32(const std::string& path, const std::vector<float>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// Reads the blob and points every table of the set into it, checking each
// manifest line against the names and counts the library expects.
dfn_weight_set load_weights(const std::string& dir, std::vector<float>& blob) {
    blob = read_f32(dir + "/weights.bin");
    std::ifstream manifest(dir + "/manifest.tsv");
    if (!manifest) throw std::runtime_error("cannot read " + dir + "/manifest.tsv");
    dfn_weight_set set{};
    std::string line;
    int i = 0;
    while (std::getline(manifest, line)) {
        if (line.empty()) continue;
        if (i >= dfn_table_count) throw std::runtime_error("manifest has too many lines");
        std::istringstream fields(line);
        std::string name, shape;
        size_t offset = 0, count = 0;
        std::getline(fields, name, '\t');
        std::getline(fields, shape, '\t');
        fields >> offset >> count;
        const dfn_table_info& want = dfn_table_infos[i];
        if (name != want.name || shape != want.shape || count != static_cast<size_t>(want.count))
            throw std::runtime_error("manifest line " + std::to_string(i + 1) + ": got " + name + " " + shape +
                                     ", expected " + want.name + " " + want.shape);
        if (offset + count > blob.size()) throw std::runtime_error("table " + name + " lies beyond the blob");
        set.tables[i] = blob.data() + offset;
        ++i;
    }
    if (i != dfn_table_count) throw std::runtime_error("manifest has too few lines");
    return set;
}

int run_stage(const std::string& weights_dir, const std::string& in_path, const std::string& out_path) {
    std::vector<float> blob;
    std::vector<float> in = read_f32(in_path);
    const size_t blocks = in.size() / 480;
    std::vector<float> out(blocks * 480);
    std::vector<float> dry(480);
    std::unique_ptr<sonmora_anc_dfn> stage;
    if (weights_dir == "-") {
        stage = std::make_unique<sonmora_anc_dfn>(48000, 1, 480);
    } else {
        const dfn_weight_set set = load_weights(weights_dir, blob);
        stage = std::make_unique<sonmora_anc_dfn>(48000, 1, 480, set);
    }
    for (size_t b = 0; b < blocks; ++b) stage->process(in.data() + 480 * b, out.data() + 480 * b, dry.data(), true);
    write_f32(out_path, out);
    return 0;
}

int run_features(const std::string& in_path, const std::string& out_path) {
    std::vector<float> in = read_f32(in_path);
    smr_nn_dfn_feature_extractor fx(480, 240, 32, 96, 3);
    const size_t calls = in.size() / 240;
    std::vector<float> padded(240, 0.f);
    padded.insert(padded.end(), in.begin(), in.end());
    padded.resize(240 * (calls + 1), 0.f);
    const size_t per_call = 96 + 576 + 2 * 241;
    std::vector<float> out(calls * per_call);
    std::vector<Ipp32fc> spec(241);
    std::vector<float> frame(480);
    for (size_t j = 0; j < calls; ++j) {
        std::memcpy(frame.data(), padded.data() + 240 * j, 480 * sizeof(float));
        float* o = out.data() + j * per_call;
        fx.process(frame.data(), o, o + 96, spec.data());
        for (int k = 0; k < 241; ++k) {
            o[672 + 2 * k] = spec[k].re;
            o[673 + 2 * k] = spec[k].im;
        }
    }
    write_f32(out_path, out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "stage" && argc == 5) return run_stage(argv[2], argv[3], argv[4]);
        if (mode == "features" && argc == 4) return run_features(argv[2], argv[3]);
        std::cerr << "usage: sonmora_dfn_driver stage WEIGHTS_DIR|- IN.f32 OUT.f32\n"
                     "       sonmora_dfn_driver features IN.f32 OUT.f32\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "sonmora_dfn_driver: " << e.what() << "\n";
        return 1;
    }
}
