#ifndef SONMORA_CORE_CIRCULAR_BUFFER_H
#define SONMORA_CORE_CIRCULAR_BUFFER_H

#include <memory>
#include <vector>

// Multi-channel float ring buffer, used as a delay line (pre-fill with zeros,
// then write and read equal counts) or as a FIFO between block sizes.
// Every write or read moves all requested samples of every channel or none:
// it returns n on success and 0, with nothing changed, when the block does
// not fit, fewer than n samples are held, a pointer is null or n <= 0.
// Not thread-safe: each buffer belongs to one stream's stage.
class circular_buffer {
public:
    // size must be a non-zero power of two, otherwise sonmora_exception with
    // SMR_ERROR_INVALID_VALUE is thrown.
    circular_buffer(int num_channels, int size);
    ~circular_buffer();

    circular_buffer(const circular_buffer&) = delete;
    circular_buffer& operator=(const circular_buffer&) = delete;

    // Planar block: channel c in src[c*n .. c*n + n).
    int write_BLOCK(const float* src, int n);
    int read_BLOCK(float* dst, int n);
    // One array per channel.
    int write_POINTER(const float* const* src, int n);
    int read_POINTER(float* const* dst, int n);

    // Samples held per channel.
    int calc_amount_data_circ_buf() const;
    // Free room per channel.
    int calc_space_circ_buf() const;

private:
    // n samples of channel c into the ring from write_index on / out of it
    // from read_index on, wrapping; the indices themselves do not move.
    void store(int c, const float* from, int n);
    void load(int c, float* to, int n) const;

    std::vector<std::unique_ptr<float[]>> buffers;
    int read_index = 0;
    int write_index = 0;
    int size = 0;
    int mask = 0;
    int fill = 0;
    int num_channels = 0;
};

#endif
