// HyperLogLog registers of a sort's key column: the collector attached to
// the session's plan node takes, per worker, the largest rank of the value
// hashes that fall into each of its 256 registers (see bdta3_sort.h).
#include <bit>
#include <cstddef>
#include <cstring>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_real.h"
#include "batch/bdta3_sort.h"
#include "calc/calc_var.h"
#include "calc/date_calendar.h"
#include "calc/date_value.h"
#include "calc/dec_value.h"
#include "calc/rowid.h"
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

// The bytes hashed for an element.  Most types hash the element as it
// stands; where the sort's comparator calls two different byte images one
// value, the image is first made the one every equal value shares, so that
// equal values count once: REAL and DOUBLE -0 and the NaNs (bdta3_real.h),
// a decimal by its stored form only (the bytes after it are scratch), a
// ROWID without the padding after its node number, the date/time fields a
// type does not compare set as the record reader sets them, and a zoned
// timestamp moved to its UTC instant.  An element already in that image
// keeps the hash it always had.
constexpr uint32_t kKeyRoom = 32;

struct Key {
    const uint8_t* p;
    uint32_t n;
};

// A TIMESTAMP WITH TIME ZONE as the same instant at zone 0 (a missing zone
// counts as +08:00, as in the comparator).  false when the UTC day falls
// outside the calendar, where the element is hashed as it stands.
bool to_utc_instant(zvtime& v)
{
    const int32_t tz = rvi::calc::zvtime_tz_of(v);
    if (tz == 0)
        return true;
    int32_t m = v.hour * 60 + v.minute - (tz == ZVTIME_TZ_NONE ? CALC_TZ_DEFAULT : tz);
    int32_t n = zvtime_calc_n_days_from_zero(v.year, v.month, v.day);
    const int32_t q = (m >= 1440) - (m < 0);
    n += q;
    m -= q * 1440;
    if (n < ZVTIME_NDAYS_MIN || n > ZVTIME_NDAYS_MAX)
        return false;
    int32_t y = 0, mo = 0, d = 0;
    if (zvtime_get_date_by_ndays_from_zero(n, &y, &mo, &d) != 0)
        return false;
    v.year = static_cast<int16_t>(y);
    v.month = static_cast<uint8_t>(mo);
    v.day = static_cast<uint8_t>(d);
    v.hour = static_cast<uint8_t>(m / 60);
    v.minute = static_cast<uint8_t>(m % 60);
    v.tz = 0;
    return true;
}

// A TIME WITH TIME ZONE as the same UTC time of day at zone 0; the date is
// not compared and takes the reader's 1900-01-01.
void to_utc_time(zvtime& v)
{
    const int32_t tz = rvi::calc::zvtime_tz_of(v);
    int32_t m = v.hour * 60 + v.minute - (tz == ZVTIME_TZ_NONE ? CALC_TZ_DEFAULT : tz);
    m -= 1440 * ((m >= 1440) - (m < 0));
    v.year = 1900;
    v.month = 1;
    v.day = 1;
    v.hour = static_cast<uint8_t>(m / 60);
    v.minute = static_cast<uint8_t>(m % 60);
    v.tz = 0;
}

// The date/time image of v that every value equal to it under its type's
// comparator shares; false when v is hashed as it stands.
bool time_image(uint16_t type, zvtime& v)
{
    switch (type) {
    case 14: // year, month and day compared
        v.hour = v.minute = v.second = 0;
        memset(v.frac_lo, 0, sizeof v.frac_lo);
        v.frac_hi = 0;
        v.tz = ZVTIME_TZ_NONE;
        return true;
    case 15: // the time of day compared
        v.year = 1900;
        v.month = 1;
        v.day = 1;
        v.tz = ZVTIME_TZ_NONE;
        return true;
    case 16:
    case 26: // every field but the zone
        v.tz = ZVTIME_TZ_NONE;
        return true;
    case 22:
        to_utc_time(v);
        return true;
    default: // 23, 27
        return to_utc_instant(v);
    }
}

Key element_key(uint16_t type, const uint8_t* slot, uint32_t size, uint8_t* buf)
{
    if (type == 9 || type == 24 || type == 25) {
        const uint32_t len = slot[offsetof(xdec, len)];
        return {slot + offsetof(xdec, value), len < XDEC_REC_MAX ? len : XDEC_REC_MAX};
    }
    if (size > kKeyRoom)
        return {slot, size};
    memcpy(buf, slot, size);
    switch (type) {
    case 10:
        if (size >= 4) {
            const uint32_t w = rvi::batch::real_key_bits<float, uint32_t>(slot);
            memcpy(buf, &w, sizeof w);
        }
        break;
    case 11:
        if (size >= 8) {
            const uint64_t w = rvi::batch::real_key_bits<double, uint64_t>(slot);
            memcpy(buf, &w, sizeof w);
        }
        break;
    case 28:
        if (size >= sizeof(zvrd))
            memset(buf + sizeof(uint16_t), 0, offsetof(zvrd, part_no) - sizeof(uint16_t));
        break;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        zvtime v;
        if (size >= sizeof v) {
            memcpy(&v, slot, sizeof v);
            if (time_image(type, v))
                memcpy(buf, &v, sizeof v);
        }
        break;
    }
    default:
        break;
    }
    return {buf, size};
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
            uint8_t buf[kKeyRoom];
            const Key k = element_key(type, slot, data->elem_size > 0 ? static_cast<uint32_t>(data->elem_size) : 0u, buf);
            h = utl_murmurhash64a(k.p, static_cast<int32_t>(k.n), kSeed);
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
