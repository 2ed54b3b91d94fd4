#include "core/circular_buffer.h"

#include "core/scalar_functions.h"
#include "core/sonmora_exception.h"

circular_buffer::circular_buffer(int num_channels_, int size_) {
    if (!check_power_of_2(size_)) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "circular buffer size %d is not a non-zero power of two", size_);
    }
    if (num_channels_ < 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "circular buffer channel count %d is negative",
                                num_channels_);
    }
    size = size_;
    mask = size_ - 1;
    num_channels = num_channels_;
    buffers.reserve(static_cast<size_t>(num_channels));
    for (int c = 0; c < num_channels; ++c) {
        // Never read before written, so the storage is left uninitialised.
        buffers.emplace_back(new float[static_cast<size_t>(size)]);
    }
}

circular_buffer::~circular_buffer() = default;

void circular_buffer::store(int c, const float* from, int n) {
    float* channel = buffers[static_cast<size_t>(c)].get();
    int pos = write_index;
    for (int i = 0; i < n; ++i) {
        channel[pos] = from[i];
        pos = (pos + 1) & mask;
    }
}

void circular_buffer::load(int c, float* to, int n) const {
    const float* channel = buffers[static_cast<size_t>(c)].get();
    int pos = read_index;
    for (int i = 0; i < n; ++i) {
        to[i] = channel[pos];
        pos = (pos + 1) & mask;
    }
}

int circular_buffer::write_BLOCK(const float* src, int n) {
    if (src == nullptr || n <= 0 || size - fill < n) {
        return 0;
    }
    for (int c = 0; c < num_channels; ++c) {
        store(c, src + static_cast<long>(c) * n, n);
    }
    write_index = (write_index + n) & mask;
    fill += n;
    return n;
}

int circular_buffer::read_BLOCK(float* dst, int n) {
    if (dst == nullptr || n <= 0 || fill < n) {
        return 0;
    }
    for (int c = 0; c < num_channels; ++c) {
        load(c, dst + static_cast<long>(c) * n, n);
    }
    read_index = (read_index + n) & mask;
    fill -= n;
    return n;
}

int circular_buffer::write_POINTER(const float* const* src, int n) {
    if (src == nullptr || n <= 0 || size - fill < n) {
        return 0;
    }
    for (int c = 0; c < num_channels; ++c) {
        if (src[c] == nullptr) {
            return 0;
        }
    }
    for (int c = 0; c < num_channels; ++c) {
        store(c, src[c], n);
    }
    write_index = (write_index + n) & mask;
    fill += n;
    return n;
}

int circular_buffer::read_POINTER(float* const* dst, int n) {
    if (dst == nullptr || n <= 0 || fill < n) {
        return 0;
    }
    for (int c = 0; c < num_channels; ++c) {
        if (dst[c] == nullptr) {
            return 0;
        }
    }
    for (int c = 0; c < num_channels; ++c) {
        load(c, dst[c], n);
    }
    read_index = (read_index + n) & mask;
    fill -= n;
    return n;
}

int circular_buffer::calc_amount_data_circ_buf() const { return fill; }

int circular_buffer::calc_space_circ_buf() const { return size - fill; }
