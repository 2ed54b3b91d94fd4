#ifndef SONMORA_NN_DFN_WEIGHTS_H
#define SONMORA_NN_DFN_WEIGHTS_H

// The noise-suppression network's weight tables, addressed by name. A
// dfn_weight_set holds one read-only pointer per table; the layers read the
// values in place, so the set's memory must outlive every network built on it.

enum class dfn_table : int {
#define SMR_DFN_TABLE(name, shape, count) name,
#include "nn/dfn_tables.def"
#undef SMR_DFN_TABLE
    end_of_tables
};

constexpr int dfn_table_count = static_cast<int>(dfn_table::end_of_tables);

struct dfn_table_info {
    const char* name;
    const char* shape;
    int count;
};

// Name, shape and float count of each table, in table order.
extern const dfn_table_info dfn_table_infos[dfn_table_count];

struct dfn_weight_set {
    const float* tables[dfn_table_count];

    const float* operator[](dfn_table t) const { return tables[static_cast<int>(t)]; }
};

// Whether the library was built with its trained tables.
bool dfn_builtin_weights_available();

// The trained tables compiled into the library; throws sonmora_exception
// (SMR_ERROR_INVALID_VALUE) when the library was built without them.
dfn_weight_set dfn_builtin_weights();

#endif
