#ifndef SONMORA_API_SMR_TIDEWELL_MULTISTREAM_API_H
#define SONMORA_API_SMR_TIDEWELL_MULTISTREAM_API_H

#include <memory>
#include <unordered_map>
#include <vector>

#include "api/brief_shared_mutex.h"
#include "api/registered_stream.h"
#include "api/smr_tidewell_api.h"
#include "sonmora.h"

// The object behind a handle: the handle's configuration, the streams by id
// and the pool of free ids, under one reader-writer lock. Adding and removing
// a stream take the lock exclusively; frames, setters and getters share it,
// but only to find their stream. Holding it for a whole frame would keep a
// waiting writer out for as long as any thread is in a frame, since readers
// may overtake a waiting writer. Every holder keeps it for a microsecond or
// so, which is why it is a lock that retries for a moment before it sleeps.
class smr_tidewell_multistream_api {
public:
    static constexpr int k_first_stream_id = 1000;
    static constexpr int k_max_streams = 1000;

    // In single-stream mode this builds stream 0 and may throw sonmora_exception.
    explicit smr_tidewell_multistream_api(smr_tw_config config);
    ~smr_tidewell_multistream_api();
    smr_tidewell_multistream_api(const smr_tidewell_multistream_api&) = delete;
    smr_tidewell_multistream_api& operator=(const smr_tidewell_multistream_api&) = delete;

    bool multistream_mode() const { return config.multistream_mode_enabled != 0; }

    // A sonmora_exception from the processor's constructor passes to the caller.
    smr_error_code add_stream(int* stream_id);
    smr_error_code remove_stream(int stream_id);
    smr_error_code process(int stream_id, const float* in, float* out, smr_tw_output_metadata* metadata);

    smr_error_code set_anc_mode(int stream_id, smr_tw_anc_mode mode);
    smr_error_code set_anc_mix(int stream_id, int mix);
    smr_error_code set_auto_eq(int stream_id, bool enabled);
    smr_error_code set_agc(int stream_id, bool enabled);
    smr_error_code set_bsd_low_vad_threshold(int stream_id, int percent);
    smr_error_code set_bsd_inactive_speech_cooldown(int stream_id, int ms);
    smr_error_code set_vad_mode(int stream_id, smr_tw_vad_mode mode);

    smr_error_code get_anc_mode(int stream_id, smr_tw_anc_mode* mode);
    smr_error_code get_anc_mix(int stream_id, int* mix);
    smr_error_code get_auto_eq(int stream_id, bool* enabled);
    smr_error_code get_agc(int stream_id, bool* enabled);
    smr_error_code get_bsd_low_vad_threshold(int stream_id, int* percent);
    smr_error_code get_bsd_inactive_speech_cooldown(int stream_id, int* ms);
    smr_error_code get_vad_mode(int stream_id, smr_tw_vad_mode* mode);

private:
    void init(smr_tw_config config);
    bool find_valid_id(int* stream_id);
    bool check_stream_exists(int stream_id) const;

    // Finds the stream and enters it under the shared lock; empty for an id
    // that is not registered.
    registered_stream::call enter_stream(int stream_id);

    // Runs `operation` on the stream's processor, after the lock is released.
    template <typename Operation>
    smr_error_code with_stream(int stream_id, Operation operation);

    smr_tw_config config;
    brief_shared_mutex streams_mutex;
    std::unordered_map<int, std::unique_ptr<registered_stream>> streams;
    std::vector<int> free_ids;
    int single_stream_id;
};

#endif
