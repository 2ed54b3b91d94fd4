#ifndef SONMORA_API_BRIEF_SHARED_MUTEX_H
#define SONMORA_API_BRIEF_SHARED_MUTEX_H

#include <shared_mutex>

// A reader-writer mutex for sections of a microsecond or so: a thread that
// finds it taken tries again for a few tens of microseconds before it goes to
// sleep. On a machine whose cores are all busy, a thread put to sleep on a
// lock may wait milliseconds to run again after the lock was freed, far longer
// than the section it waited for. Meets the SharedMutex requirements, so
// std::unique_lock and std::shared_lock take it.
class brief_shared_mutex {
public:
    void lock();
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

    void lock_shared();
    bool try_lock_shared() { return mutex.try_lock_shared(); }
    void unlock_shared() { mutex.unlock_shared(); }

private:
    std::shared_mutex mutex;
};

#endif
