#include "core/fftw_planner_lock.h"

std::mutex& fftw_planner_mutex() {
    // Function-local so that it exists before any static object can plan.
    static std::mutex mutex;
    return mutex;
}
