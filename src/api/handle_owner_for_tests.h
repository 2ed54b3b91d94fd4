#ifndef SONMORA_API_HANDLE_OWNER_FOR_TESTS_H
#define SONMORA_API_HANDLE_OWNER_FOR_TESTS_H

#include "sonmora.h"

// A handle made from a configuration and destroyed with the test.
struct handle_owner {
    explicit handle_owner(smr_tw_config config) { handle = smr_tw_init_from_config(&error, config); }
    ~handle_owner() {
        if (handle != nullptr) smr_tw_destroy(handle);
    }
    handle_owner(const handle_owner&) = delete;
    handle_owner& operator=(const handle_owner&) = delete;

    int error = 0;
    smr_tw_handle handle = nullptr;
};

#endif
