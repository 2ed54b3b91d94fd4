#include "nn/dfn_weights.h"

#include "core/sonmora_exception.h"

const dfn_table_info dfn_table_infos[dfn_table_count] = {
#define SMR_DFN_TABLE(name, shape, count) {#name, shape, count},
#include "nn/dfn_tables.def"
#undef SMR_DFN_TABLE
};

#ifdef SONMORA_NN_BUILTIN_WEIGHTS
// Defined by the generated assembly that embeds the weight blob; hidden, so
// they never leave the library.
extern "C" {
#define SMR_DFN_TABLE(name, shape, count) extern const float name[count];
#include "nn/dfn_tables.def"
#undef SMR_DFN_TABLE
}
#endif

bool dfn_builtin_weights_available() {
#ifdef SONMORA_NN_BUILTIN_WEIGHTS
    return true;
#else
    return false;
#endif
}

dfn_weight_set dfn_builtin_weights() {
#ifdef SONMORA_NN_BUILTIN_WEIGHTS
    return dfn_weight_set{{
#define SMR_DFN_TABLE(name, shape, count) name,
#include "nn/dfn_tables.def"
#undef SMR_DFN_TABLE
    }};
#else
    throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                            "noise suppression weights are not built into this library");
#endif
}
