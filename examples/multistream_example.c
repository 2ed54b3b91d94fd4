/*
 * Multistream use of the tidewell voice processor: one handle, several
 * independent streams (for example one per call participant), each with its
 * own settings, processed frame by frame.
 */
#include <math.h>
#include <stdio.h>

#include "sonmora.h"

#define STREAMS 3
#define FRAME_IN 160  /* 10 ms at 16 kHz */
#define FRAME_OUT 480 /* 10 ms at 48 kHz */

int main(void) {
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    config.input_sample_rate = 16000;
    config.output_sample_rate = 48000;
    config.anc_mode = SMR_TW_ANC_MODE_LOW;

    int error = SMR_ERROR_NONE;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    if (handle == NULL) {
        fprintf(stderr, "cannot create the handle: %s\n", smr_error_code_to_string((smr_error_code)error));
        return 1;
    }

    int ids[STREAMS];
    for (int s = 0; s < STREAMS; ++s) {
        error = smr_tw_add_stream(handle, &ids[s]);
        if (error != SMR_ERROR_NONE) {
            fprintf(stderr, "cannot add a stream: %s\n", smr_error_code_to_string((smr_error_code)error));
            smr_tw_destroy(handle);
            return 1;
        }
    }
    /* Each stream has its own settings. */
    smr_tw_set_stream_config(handle, ids[1], SMR_TW_CONFIG_AGC_ENABLED, 1);
    smr_tw_set_stream_config(handle, ids[2], SMR_TW_CONFIG_ANC_MIX, 60);

    float in[FRAME_IN];
    float out[FRAME_OUT];
    smr_tw_output_metadata meta;
    int active[STREAMS] = {0};
    for (int frame = 0; frame < 100; ++frame) {
        for (int s = 0; s < STREAMS; ++s) {
            for (int i = 0; i < FRAME_IN; ++i) {
                const double t = (frame * FRAME_IN + i) / 16000.0;
                in[i] = (float)(0.1 * sin(2.0 * 3.14159265 * 220.0 * (s + 1) * t));
            }
            if (smr_tw_process_stream(handle, ids[s], in, out, &meta) != SMR_ERROR_NONE) {
                fprintf(stderr, "processing failed\n");
                smr_tw_destroy(handle);
                return 1;
            }
            active[s] += meta.speech_active ? 1 : 0;
        }
    }
    for (int s = 0; s < STREAMS; ++s) {
        int mix = 0;
        smr_tw_get_stream_config(handle, ids[s], SMR_TW_CONFIG_ANC_MIX, &mix);
        printf("stream %d: mix %d%%, speech active in %d of 100 frames\n", ids[s], mix, active[s]);
    }
    smr_tw_destroy_stream(handle, ids[0]);
    smr_tw_destroy(handle);
    return 0;
}
