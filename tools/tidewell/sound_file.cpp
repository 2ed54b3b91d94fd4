#include "sound_file.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

sound_file sound_file::open_for_reading(const std::string& path, int raw_rate, std::string* error) {
    sound_file f;
    if (raw_rate > 0 && (ends_with(path, ".raw") || ends_with(path, ".f32"))) {
        f.info.samplerate = raw_rate;
        f.info.channels = 1;
        f.info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT;
    }
    f.file = sf_open(path.c_str(), SFM_READ, &f.info);
    if (f.file == nullptr) *error = std::string("cannot read ") + path + ": " + sf_strerror(nullptr);
    return f;
}

sound_file sound_file::open_for_writing(const std::string& path, int rate, std::string* error) {
    sound_file f;
    f.info.samplerate = rate;
    f.info.channels = 1;
    f.info.format = ends_with(path, ".flac") ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    f.file = sf_open(path.c_str(), SFM_WRITE, &f.info);
    if (f.file == nullptr) *error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return f;
}

sound_file::sound_file(sound_file&& other) noexcept
    : file(std::exchange(other.file, nullptr)), info(other.info), interleaved(std::move(other.interleaved)) {}

sound_file& sound_file::operator=(sound_file&& other) noexcept {
    if (this != &other) {
        if (file != nullptr) sf_close(file);
        file = std::exchange(other.file, nullptr);
        info = other.info;
        interleaved = std::move(other.interleaved);
    }
    return *this;
}

sound_file::~sound_file() {
    if (file != nullptr) sf_close(file);
}

int sound_file::read_mono(float* out, int count) {
    const int channels = std::max(1, info.channels);
    if (channels == 1) return static_cast<int>(sf_readf_float(file, out, count));
    interleaved.resize(static_cast<size_t>(count) * channels);
    const int got = static_cast<int>(sf_readf_float(file, interleaved.data(), count));
    for (int i = 0; i < got; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += interleaved[static_cast<size_t>(i) * channels + c];
        out[i] = sum / static_cast<float>(channels);
    }
    return got;
}

bool sound_file::write(const float* samples, int count) { return sf_writef_float(file, samples, count) == count; }
