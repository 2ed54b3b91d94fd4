/* Runs a few frames through every transform-using stage: the denoiser (ANC
 * LOW), the equaliser and the AGC. Exits 0 when every frame is processed. */
#include <stdio.h>

#include "sonmora.h"

int main(void) {
    smr_tw_config config = smr_tw_get_default_config();
    config.anc_mode = SMR_TW_ANC_MODE_LOW;
    config.aeq_enabled = 1;
    config.agc_enabled = 1;
    int error = SMR_ERROR_NONE;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    if (handle == NULL) {
        fprintf(stderr, "init failed: %s\n", smr_error_code_to_string((smr_error_code)error));
        return 1;
    }
    float in[480], out[480];
    smr_tw_output_metadata meta;
    for (int frame = 0; frame < 50; ++frame) {
        for (int i = 0; i < 480; ++i) in[i] = (float)((frame * 480 + i) % 97) / 970.0f - 0.05f;
        if (smr_tw_process(handle, in, out, &meta) != SMR_ERROR_NONE) {
            fprintf(stderr, "frame %d failed\n", frame);
            smr_tw_destroy(handle);
            return 1;
        }
    }
    smr_tw_destroy(handle);
    return 0;
}
