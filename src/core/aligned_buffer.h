#ifndef SONMORA_CORE_ALIGNED_BUFFER_H
#define SONMORA_CORE_ALIGNED_BUFFER_H

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/vector_math.h"

namespace aligned_buffer_detail {

inline float* allocate(float*, int count) { return smr_malloc_32f(count); }
inline short* allocate(short*, int count) { return smr_malloc_16s(count); }
inline Ipp32fc* allocate(Ipp32fc*, int count) { return smr_malloc_32fc(count); }

}  // namespace aligned_buffer_detail

// Owning, zero-filled, 64-byte aligned array of float, int16_t or Ipp32fc.
// A count of zero or less gives an empty buffer whose data() is null; an
// allocation failure for a positive count throws std::bad_alloc so that no
// stage ever runs on a missing buffer.
template <typename T>
class aligned_buffer {
    static_assert(std::is_same<T, float>::value || std::is_same<T, std::int16_t>::value ||
                      std::is_same<T, Ipp32fc>::value,
                  "aligned_buffer holds float, int16_t or Ipp32fc");

public:
    aligned_buffer() = default;

    explicit aligned_buffer(int count) {
        if (count <= 0) {
            return;
        }
        ptr_ = aligned_buffer_detail::allocate(static_cast<T*>(nullptr), count);
        if (ptr_ == nullptr) {
            throw std::bad_alloc();
        }
        count_ = count;
        for (int i = 0; i < count_; ++i) {
            ptr_[i] = T{};
        }
    }

    ~aligned_buffer() { smr_free(ptr_); }

    aligned_buffer(const aligned_buffer&) = delete;
    aligned_buffer& operator=(const aligned_buffer&) = delete;

    aligned_buffer(aligned_buffer&& other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr)), count_(std::exchange(other.count_, 0)) {}

    aligned_buffer& operator=(aligned_buffer&& other) noexcept {
        if (this != &other) {
            smr_free(ptr_);
            ptr_ = std::exchange(other.ptr_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }

    T* data() noexcept { return ptr_; }
    const T* data() const noexcept { return ptr_; }
    int size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    T& operator[](int i) noexcept { return ptr_[i]; }
    const T& operator[](int i) const noexcept { return ptr_[i]; }

    T* begin() noexcept { return ptr_; }
    T* end() noexcept { return ptr_ + count_; }
    const T* begin() const noexcept { return ptr_; }
    const T* end() const noexcept { return ptr_ + count_; }

private:
    T* ptr_ = nullptr;
    int count_ = 0;
};

#endif
