// Operator nodes built by hand as a host builds them for the hash layer:
// a context, two children with their current batches, key lists, fold
// tables and NULL-equal flags; batches of INTEGER and BIGINT columns whose
// cells are set row by row.
#ifndef RVI_TESTS_TUPLE_HC_NODE_FIXTURE_H
#define RVI_TESTS_TUPLE_HC_NODE_FIXTURE_H

#include <cstring>
#include <vector>

#include "batch/batch_fixture.h"
#include "tuple/hc_batch_fold.h"

namespace hctest {

constexpr int64_t kNull = INT64_MIN; // a NULL cell (status 0)

struct Node {
    hc_node_ctx ctx{};
    hc_child l{}, r{};
    hc_node n{};
    std::vector<hc_key_col> k1, k2;
    std::vector<bfd_fold_fn> folds, fnv;
    std::vector<uint16_t> types, equ;

    Node(exec_env* env, rt_memobj* mo, uint16_t kind)
    {
        ctx.env = env;
        ctx.mo = mo;
        n.kind = kind;
        n.ctx = &ctx;
        n.left = &l;
        n.right = &r;
    }
    // Key k: column c1 of the first list, c2 of the second, both of the
    // side's batch unless own says the node's own batch.
    Node& key(uint16_t c1, uint16_t c2, bfd_fold_fn f, uint16_t type = 7, bool own = false, uint16_t eq = 0)
    {
        k1.push_back(hc_key_col{static_cast<uint16_t>(own), c1, 0, 0});
        k2.push_back(hc_key_col{static_cast<uint16_t>(own), c2, 0, 0});
        folds.push_back(f);
        types.push_back(type);
        equ.push_back(eq);
        return refresh();
    }
    Node& refresh()
    {
        n.n_keys = static_cast<uint16_t>(k1.size());
        n.keys1 = k1.data();
        n.keys2 = k2.data();
        n.folds = folds.data();
        n.fnv_folds = fnv.empty() ? nullptr : fnv.data();
        n.key_types = types.data();
        n.null_equ = equ.data();
        return *this;
    }
};

class HcTest : public batchtest::BatchTest {
  protected:
    // A batch of the column types with rows rows; cell(c, r) gives the value
    // of each cell (kNull for NULL).
    template <class Cell>
    bdta3* batch(std::vector<uint16_t> types, uint32_t rows, Cell cell, uint32_t capacity = 0)
    {
        bdta3* b = make(types, capacity == 0 ? (rows == 0 ? 1 : rows) : capacity);
        if (b == nullptr) return nullptr;
        for (uint16_t c = 0; c < b->n_cols; c++)
            for (uint32_t i = 0; i < rows; i++) set(b, c, i, cell(c, i));
        b->n_rows = rows;
        return b;
    }
    static void set(bdta3* b, uint16_t c, uint32_t row, int64_t v, uint8_t status = 1)
    {
        bdta3_coldata* d = b->cols[c].data;
        if (v == kNull) {
            d->status[row] = 0;
            return;
        }
        d->status[row] = status;
        if (d->elem_size == 8) {
            std::memcpy(d->values + 8 * row, &v, 8);
        } else {
            const auto w = static_cast<int32_t>(v);
            std::memcpy(d->values + 4 * row, &w, 4);
        }
    }
    static int32_t int_at(const bdta3* b, uint16_t c, uint32_t row)
    {
        int32_t v;
        std::memcpy(&v, b->cols[c].data->values + 4 * row, 4);
        return v;
    }
};

} // namespace hctest

#endif
