#ifndef SONMORA_CORE_ERROR_NAMES_H
#define SONMORA_CORE_ERROR_NAMES_H

#include "sonmora.h"

// The printable name of a result code; never null, never to be freed.
const char* error_code_2_string(smr_error_code code);

#endif
