#ifndef SONMORA_API_FLOATING_POINT_MODE_H
#define SONMORA_API_FLOATING_POINT_MODE_H

#include <cstdint>

// Flushes denormals to zero for as long as it lives and then restores the
// caller's floating-point mode. Recursive filters and the network's recurrent
// state decay into denormals on silence, which costs a hundredfold per
// operation on x86 without this.
class denormals_flushed {
public:
    denormals_flushed();
    ~denormals_flushed();
    denormals_flushed(const denormals_flushed&) = delete;
    denormals_flushed& operator=(const denormals_flushed&) = delete;

private:
    uint64_t saved_mode;
};

#endif
