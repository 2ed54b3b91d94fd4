#ifndef SONMORA_API_SETTING_DISPATCH_H
#define SONMORA_API_SETTING_DISPATCH_H

#include "api/smr_tidewell_multistream_api.h"
#include "sonmora.h"

// Routes a smr_tw_mutable_config selector to the registry's per-stream
// setter or getter. The selector is tested before the stream id.
int set_config(smr_tidewell_multistream_api* registry, int stream_id, smr_tw_mutable_config setting, int value);
int get_config(smr_tidewell_multistream_api* registry, int stream_id, smr_tw_mutable_config setting, int* value);

#endif
