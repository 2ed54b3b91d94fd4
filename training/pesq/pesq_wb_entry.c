/* In-memory entry point to the ITU-T P.862 reference model in its wideband
 * mode (P.862.2), for the evaluators' ctypes wrapper (pesq_wb.py).
 *
 * The reference keeps its measurement in headers that define functions, so
 * this file is compiled as one unit with them; build_pesq.sh does that from a
 * copy of the reference sources the user supplies. Nothing of the reference
 * is part of this repository.
 *
 * The reference keeps its state in globals: one measurement at a time per
 * process. */

/* The C library's headers must come before the reference's, whose macros
 * (gamma among them) would otherwise clash with <math.h>. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pesqio.h"
#include "pesqmain.h"

#define SONMORA_PESQ_RATE 16000L

static void prepare_signal(SIGNAL_INFO *info, const char *name, const float *samples, long count)
{
    memset(info, 0, sizeof *info);
    strncpy(info->path_name, name, sizeof info->path_name - 1);
    strncpy(info->file_name, name, sizeof info->file_name - 1);
    info->Nsamples = count;
    info->apply_swap = 0;
    info->input_filter = 2; /* wideband input filter */
    /* The model copies the samples into buffers of its own before touching
     * them, so the caller's arrays stay unchanged. */
    info->data = (float *)samples;
}

/* Scores `degraded` against `reference`, both at 16 kHz. Returns the
 * wideband MOS-LQO, or 0 with the model's (non-zero) error code in *error. */
double sonmora_pesq_wb(const float *reference, long reference_count, const float *degraded, long degraded_count,
                       long *error)
{
    SIGNAL_INFO ref_info;
    SIGNAL_INFO deg_info;
    ERROR_INFO err_info;
    long flag = 0;
    char *message = "";

    *error = 0;
    if (reference == NULL || degraded == NULL || reference_count <= 0 || degraded_count <= 0) {
        *error = PESQ_ERROR_BUFFER_TOO_SHORT;
        return 0.0;
    }
    select_rate(SONMORA_PESQ_RATE, &flag, &message);
    if (flag != 0) {
        *error = flag;
        return 0.0;
    }
    prepare_signal(&ref_info, "reference", reference, reference_count);
    prepare_signal(&deg_info, "degraded", degraded, degraded_count);
    memset(&err_info, 0, sizeof err_info);
    err_info.mode = WB_MODE;
    pesq_measure(&ref_info, &deg_info, &err_info, &flag, &message);
    if (flag != 0) {
        *error = flag;
        return 0.0;
    }
    return (double)err_info.mapped_mos;
}
