// Table descriptors built by hand for the tuple tests, as a host builds
// them: columns with their types, the field map, the trailer flags, and the
// cell data size by the rule of tuple/tuple4.h.
#ifndef RVI_TESTS_TUPLE_TUPLE_FIXTURE_H
#define RVI_TESTS_TUPLE_TUPLE_FIXTURE_H

#include <numeric>
#include <utility>
#include <vector>

#include "tuple/tuple4.h"
#include "tuple/tuple4_key.h"
#include "types/dop_samples.h"

namespace tupletest {

using dtatest::nt;

// A table of the given column types; every column a record field in order
// unless n_flds says fewer (the rest then are appended columns).
struct Table {
    std::vector<tuple4_col_desc> cols;
    std::vector<uint16_t> map;
    tuple4_tab_desc d{};

    explicit Table(std::vector<ntype> types, int n_flds = -1)
    {
        for (const ntype& t : types) {
            tuple4_col_desc c{};
            c.fix_off = TUPLE4_NO_FIX_OFF;
            c.type = t;
            c.def_len = TUPLE4_DEF_NULL;
            cols.push_back(c);
        }
        const uint16_t f = n_flds < 0 ? static_cast<uint16_t>(types.size()) : static_cast<uint16_t>(n_flds);
        map.resize(f);
        std::iota(map.begin(), map.end(), uint16_t{0});
        refresh(f);
    }

    // Points the descriptor at the vectors again (after changing them).
    void refresh(uint16_t n_flds)
    {
        d.ncols = static_cast<uint16_t>(cols.size());
        d.n_flds = n_flds;
        d.cols = cols.data();
        d.fld_map = map.data();
        uint32_t size = 32 + 24;
        for (const tuple4_col_desc& c : cols)
            size += (ntype_get_dop_length_by_plsql_type(c.type.type) + 7u) / 8u * 8u;
        d.data_size = size;
    }
    void refresh() { refresh(d.n_flds); }
};

// An index over the columns of a Table: key column i is column i with
// order letter orders[i]; the key data size by the rule of tuple4_key.h.
struct Index : Table {
    std::vector<tuple4_key_col> keys;

    Index(std::vector<ntype> types, const char* orders, bool extra = false) : Table(std::move(types))
    {
        for (uint16_t i = 0; orders[i] != '\0'; i++)
            keys.push_back(tuple4_key_col{static_cast<uint8_t>(orders[i]), 0, i});
        d.extra_part = extra ? 1 : 0;
        refresh_keys();
    }
    void refresh_keys()
    {
        d.n_keys = static_cast<uint16_t>(keys.size());
        d.keys = keys.data();
        int32_t size = 24 + (d.extra_part == 1 ? 8 : 0);
        for (const tuple4_key_col& k : keys)
            size += static_cast<int32_t>((ntype_get_dop_length_by_plsql_type(cols[k.col].type.type) + 7u) / 8u * 8u);
        d.key_data_size = size;
    }
};

} // namespace tupletest

#endif
