#ifndef TIDEWELL_SOUND_FILE_H
#define TIDEWELL_SOUND_FILE_H

#include <sndfile.h>

#include <string>
#include <vector>

// An open libsndfile file, closed when it goes away.
class sound_file {
public:
    // Reading: raw_rate > 0 opens a headerless file of 32-bit floats (mono).
    static sound_file open_for_reading(const std::string& path, int raw_rate, std::string* error);
    // Writing: format from the extension (.flac: 24-bit FLAC, otherwise 32-bit float WAV).
    static sound_file open_for_writing(const std::string& path, int rate, std::string* error);

    sound_file(sound_file&& other) noexcept;
    sound_file& operator=(sound_file&& other) noexcept;
    ~sound_file();

    bool is_open() const { return file != nullptr; }
    int rate() const { return info.samplerate; }
    int channels() const { return info.channels; }
    long long frames() const { return static_cast<long long>(info.frames); }
    bool is_raw() const { return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW; }

    // Reads up to `count` frames mixed down to mono; returns how many were read.
    int read_mono(float* out, int count);
    bool write(const float* samples, int count);

private:
    sound_file() = default;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::vector<float> interleaved;
};

#endif
