#ifndef SONMORA_CORE_FFTW_PLANNER_LOCK_H
#define SONMORA_CORE_FFTW_PLANNER_LOCK_H

#include <mutex>

// The FFTW planner keeps process-wide tables and is not thread-safe: every
// fftwf_plan_* and fftwf_destroy_plan call anywhere in the library must hold
// this one lock. Executing a plan needs no lock.
std::mutex& fftw_planner_mutex();

#endif
