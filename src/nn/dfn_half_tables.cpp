#include "nn/dfn_half_tables.h"

#include <cstring>

#include "nn/smr_nn_half_kernels.h"

bool dfn_half_tables::is_copied(int i) {
    const char* name = dfn_table_infos[i].name;
    if (std::strncmp(name, "GRU_", 4) != 0) return false;
    if (std::strstr(name, "_weight_hh_") != nullptr) return true;
    return std::strstr(name, "_weight_ih_") != nullptr && std::strncmp(name, "GRU_enc_", 8) != 0;
}

dfn_half_tables::dfn_half_tables(const dfn_weight_set& weights) {
    long total = 0;
    for (int i = 0; i < dfn_table_count; ++i) {
        offsets[i] = is_copied(i) ? total : -1;
        if (is_copied(i)) total += dfn_table_infos[i].count;
    }
    values.resize(static_cast<size_t>(total));
    for (int i = 0; i < dfn_table_count; ++i) {
        if (offsets[i] < 0) continue;
        const float* src = weights.tables[i];
        std::uint16_t* dst = values.data() + offsets[i];
        for (int k = 0; k < dfn_table_infos[i].count; ++k) dst[k] = smr_nn_half_kernels::to_half(src[k]);
    }
}

const std::uint16_t* dfn_half_tables::operator[](dfn_table t) const {
    const long at = offsets[static_cast<int>(t)];
    return at < 0 ? nullptr : values.data() + at;
}

std::shared_ptr<const dfn_half_tables> dfn_half_tables::builtin() {
    static const std::shared_ptr<const dfn_half_tables> shared =
        std::make_shared<const dfn_half_tables>(dfn_builtin_weights());
    return shared;
}
