#ifndef SONMORA_NN_DFN_HALF_TABLES_H
#define SONMORA_NN_DFN_HALF_TABLES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "nn/dfn_weights.h"

// Half-precision copies of the GRU recurrent matrices, the tables read once
// per hop, and of the two decoder GRUs' input matrices. All other tables
// stay in float: in half precision the encoder's GRU input matrices and the
// grouped linear layers each move the network's outputs further than all of
// these copies together. Read-only once built.
class dfn_half_tables {
public:
    explicit dfn_half_tables(const dfn_weight_set& weights);
    dfn_half_tables(const dfn_half_tables&) = delete;
    dfn_half_tables& operator=(const dfn_half_tables&) = delete;

    // The copy of table t, or null for a table kept only in float.
    const std::uint16_t* operator[](dfn_table t) const;

    // Whether table i (in table order) is one of the copied ones.
    static bool is_copied(int i);

    // The copies of the library's trained tables, made on first use and
    // shared by every network built on them; throws like
    // dfn_builtin_weights when there are none.
    static std::shared_ptr<const dfn_half_tables> builtin();

private:
    std::vector<std::uint16_t> values;
    long offsets[dfn_table_count];
};

#endif
