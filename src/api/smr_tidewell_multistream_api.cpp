#include "api/smr_tidewell_multistream_api.h"

#include <mutex>
#include <shared_mutex>

#include "core/sonmora_exception.h"

smr_tidewell_multistream_api::smr_tidewell_multistream_api(smr_tw_config requested)
    : config(requested), single_stream_id(0) {
    init(requested);
}

smr_tidewell_multistream_api::~smr_tidewell_multistream_api() { streams.clear(); }

void smr_tidewell_multistream_api::init(smr_tw_config requested) {
    config = requested;
    if (!multistream_mode()) {
        add_stream(&single_stream_id);
    }
    free_ids.reserve(k_max_streams);
    for (int id = k_first_stream_id; id < k_first_stream_id + k_max_streams; ++id) {
        free_ids.push_back(id);
    }
}

bool smr_tidewell_multistream_api::find_valid_id(int* stream_id) {
    if (!multistream_mode()) {
        *stream_id = 0;
        return true;
    }
    if (free_ids.empty()) {
        smr_logger::get_logger()->log(
            SMR_LOG_ERROR,
            "You have reached the maximum number of streams. You must remove existing streams to add any more.");
        return false;
    }
    *stream_id = free_ids.back();
    free_ids.pop_back();
    return true;
}

smr_error_code smr_tidewell_multistream_api::add_stream(int* stream_id) {
    {
        std::unique_lock<brief_shared_mutex> lock(streams_mutex);
        if (!find_valid_id(stream_id)) {
            return SMR_ERROR_MULTISTREAM_MODE;
        }
    }
    // The stream is built without the lock, so the frames of the other
    // streams do not wait for it; its id is taken and is no one else's.
    const int id = *stream_id;
    try {
        auto stream = std::make_unique<registered_stream>(std::make_unique<smr_tidewell_api>(config));
        std::unique_lock<brief_shared_mutex> lock(streams_mutex);
        smr_logger::get_logger()->log(SMR_LOG_INFO, "Adding new stream with id: %d.", id);
        streams.emplace(id, std::move(stream));
    } catch (...) {
        // The id goes back on top of the pool, so it is offered again next.
        if (multistream_mode()) {
            std::unique_lock<brief_shared_mutex> lock(streams_mutex);
            free_ids.push_back(id);
        }
        throw;
    }
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_multistream_api::remove_stream(int stream_id) {
    std::unique_ptr<registered_stream> removed;
    {
        std::unique_lock<brief_shared_mutex> lock(streams_mutex);
        const auto found = streams.find(stream_id);
        if (found == streams.end()) {
            smr_logger::get_logger()->log(SMR_LOG_ERROR, "Cannot remove stream with id %d because none exists.",
                                          stream_id);
            return SMR_ERROR_INVALID_VALUE;
        }
        smr_logger::get_logger()->log(SMR_LOG_INFO, "Removing stream with id: %d.", stream_id);
        free_ids.push_back(stream_id);
        removed = std::move(found->second);
        streams.erase(found);
    }
    // Destroyed after the lock is released, for the same reason, and once a
    // call that found the stream before it left the map has returned.
    removed->wait_until_unused();
    removed.reset();
    return SMR_ERROR_NONE;
}

bool smr_tidewell_multistream_api::check_stream_exists(int stream_id) const {
    if (streams.find(stream_id) != streams.end()) return true;
    smr_logger::get_logger()->log(SMR_LOG_ERROR, "The provided stream id (%d) does not exist.", stream_id);
    return false;
}

registered_stream::call smr_tidewell_multistream_api::enter_stream(int stream_id) {
    std::shared_lock<brief_shared_mutex> lock(streams_mutex);
    if (!check_stream_exists(stream_id)) {
        return {};
    }
    return registered_stream::call(*streams.find(stream_id)->second);
}

template <typename Operation>
smr_error_code smr_tidewell_multistream_api::with_stream(int stream_id, Operation operation) {
    const registered_stream::call call = enter_stream(stream_id);
    if (!call) {
        return SMR_ERROR_INVALID_STREAM_ID;
    }
    return operation(call.processor());
}

smr_error_code smr_tidewell_multistream_api::process(int stream_id, const float* in, float* out,
                                                     smr_tw_output_metadata* metadata) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.process(in, out, metadata); });
}

smr_error_code smr_tidewell_multistream_api::set_anc_mode(int stream_id, smr_tw_anc_mode mode) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_anc_mode(mode); });
}
smr_error_code smr_tidewell_multistream_api::set_anc_mix(int stream_id, int mix) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_anc_mix(mix); });
}
smr_error_code smr_tidewell_multistream_api::set_auto_eq(int stream_id, bool enabled) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_auto_eq(enabled); });
}
smr_error_code smr_tidewell_multistream_api::set_agc(int stream_id, bool enabled) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_agc(enabled); });
}
smr_error_code smr_tidewell_multistream_api::set_bsd_low_vad_threshold(int stream_id, int percent) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_bsd_low_vad_threshold(percent); });
}
smr_error_code smr_tidewell_multistream_api::set_bsd_inactive_speech_cooldown(int stream_id, int ms) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_bsd_inactive_speech_cooldown(ms); });
}
smr_error_code smr_tidewell_multistream_api::set_vad_mode(int stream_id, smr_tw_vad_mode mode) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.set_vad_mode(mode); });
}

smr_error_code smr_tidewell_multistream_api::get_anc_mode(int stream_id, smr_tw_anc_mode* mode) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_anc_mode(mode); });
}
smr_error_code smr_tidewell_multistream_api::get_anc_mix(int stream_id, int* mix) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_anc_mix(mix); });
}
smr_error_code smr_tidewell_multistream_api::get_auto_eq(int stream_id, bool* enabled) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_auto_eq(enabled); });
}
smr_error_code smr_tidewell_multistream_api::get_agc(int stream_id, bool* enabled) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_agc(enabled); });
}
smr_error_code smr_tidewell_multistream_api::get_bsd_low_vad_threshold(int stream_id, int* percent) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_bsd_low_vad_threshold(percent); });
}
smr_error_code smr_tidewell_multistream_api::get_bsd_inactive_speech_cooldown(int stream_id, int* ms) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_bsd_inactive_speech_cooldown(ms); });
}
smr_error_code smr_tidewell_multistream_api::get_vad_mode(int stream_id, smr_tw_vad_mode* mode) {
    return with_stream(stream_id, [&](smr_tidewell_api& p) { return p.get_vad_mode(mode); });
}
