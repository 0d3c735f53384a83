// HyperLogLog registers of a sort's key column: the collector attached to
// the session's plan node takes, per worker, the largest rank of the value
// hashes that fall into each of its 256 registers (see bdta3_sort.h).
#include <bit>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_sort.h"
#include "errlog/elog.h"
#include "params/ini_qpc.h"
#include "util/hashfold.h"

namespace {

constexpr uint32_t kSeed = 5381;

enum class HashOf { bytes, element, none };

HashOf hash_of(uint16_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19:
        return HashOf::bytes;
    case 4:
    case 13:
        return HashOf::none;
    default:
        return type > 28 ? HashOf::none : HashOf::element;
    }
}

bdta3_plan_item* collector_of(const bdta3_plan_node* node)
{
    for (bdta3_plan_item* it = node->items; it != nullptr; it = it->next)
        if (it->type != nullptr && *it->type == BDTA3_ITEM_STAT_COLL)
            return it;
    return nullptr;
}

bdta3_plan_node* node_of(const bdta3_host_sess* s)
{
    return s != nullptr && s->stmt != nullptr ? s->stmt->cur_node : nullptr;
}

} // namespace

extern "C" {

int32_t bdta3_calc_stat_hll_register_low(uint64_t, uint64_t, uint8_t* regs, const bdta3_col* col,
                                         uint16_t type, uint32_t row_count)
{
    const HashOf how = hash_of(type);
    const bdta3_coldata* data = col->data;
    // Types without a hash of their own are left out rather than counted
    // with the hash of another row.
    if (how == HashOf::none || data == nullptr)
        return 0;
    for (uint32_t p = 0; p < row_count; p++) {
        if (col->all_not_null == 0 && data->status != nullptr && data->status[p] == 0)
            continue;
        const uint8_t* slot = rvi::batch::elem_at(data, p);
        uint64_t h;
        if (how == HashOf::bytes) {
            const auto* cell = reinterpret_cast<const bdta3_colstr*>(slot);
            h = utl_murmurhash64a(cell->data, static_cast<int32_t>(cell->len), kSeed);
        } else {
            h = utl_murmurhash64a(slot, data->elem_size, kSeed);
        }
        const uint64_t rest = h >> 8;
        const auto rank = static_cast<uint8_t>(rest == 0 ? 57 : 1 + std::countr_zero(rest));
        uint8_t& r = regs[h & 0xFF];
        if (rank > r)
            r = rank;
    }
    return 0;
}

int32_t bdta3_calc_stat_hll_register(bdta3_host_sess* sess, const bdta3_col* col, const bdta3* b,
                                     uint16_t type)
{
    if (sess == nullptr || col == nullptr || b == nullptr)
        return 0;
    const uint16_t w = sess->worker_no;
    bdta3_plan_node* node = node_of(sess);
    if (w == 0) {
        if (node == nullptr || node->type == nullptr || *node->type != BDTA3_NODE_SORT)
            return 0;
    } else {
        const bool own = (is_qpc_sys() != 0 || is_new_lpq_by_env(sess->pll_env) != 0) && sess->pll_mode == 2;
        if (!own)
            node = node_of(sess->parent);
        if (node == nullptr)
            return 0;
        bdta3_plan_node* self = node_of(sess);
        if (self == nullptr || self->type == nullptr || *self->type != BDTA3_NODE_SORT)
            return 0;
    }
    bdta3_plan_item* coll = collector_of(node);
    if (coll == nullptr || coll->state != 2 || coll->regs == nullptr || coll->regs[w] == nullptr)
        return 0;
    const int32_t rc = bdta3_calc_stat_hll_register_low(coll->hll_ctx[0], coll->hll_ctx[1], coll->regs[w],
                                                        col, type, b->n_rows);
    if (rc < 0) {
        elog_try_report_zverr(rc, "bdta3_calc_stat_hll_register", __LINE__);
        return rc;
    }
    coll->row_total += b->n_rows;
    coll->counted = 1;
    return 0;
}

} // extern "C"
