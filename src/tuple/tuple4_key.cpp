// Index keys: layout, comparator choice and creation (see tuple4_key.h).
#include "tuple/tuple4_key.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "containers/mo_block.h"
#include "types/dta_var.h"
#include "types/nblob.h"

using rvi::containers::mo_block_alloc;
using rvi::tuple::tuple_cell_size;
using rvi::types::ntype_is_str;

namespace {

constexpr uint32_t kHeader = 48;
static_assert(sizeof(tuple4_key) == kHeader && sizeof(tuple4_key_part) == 16);

constexpr uint16_t kExtraType = NTYPE_INT;
constexpr uint8_t kAsc = 'A';

uint32_t round8(uint64_t n)
{
    return static_cast<uint32_t>((n + 7) / 8 * 8);
}

bool ascending(uint8_t order)
{
    return order == 'A' || order == 'a' || order == 'L';
}

// The not-null comparators of strings and binaries are nstr_cmp,
// nstr_cmp_with_blank and nbin_cmp themselves, of another C type (string
// values, and nbin_cmp takes no flags): the part holds them as they are,
// so that a host comparing the part's comparator with them sees them.
enum class Own : uint8_t { no, nstr, nstr_blank, nbin };

dta_cmp_fn own_cmp(Own o)
{
    switch (o) {
    case Own::nstr: return rvi::tuple::key_part_cmp(nstr_cmp);
    case Own::nstr_blank: return rvi::tuple::key_part_cmp(nstr_cmp_with_blank);
    case Own::nbin: return rvi::tuple::key_part_cmp(nbin_cmp);
    default: return nullptr;
    }
}

// The comparators of a type: ascending, ascending over a column the index
// guarantees non-NULL (own: one of the three above), descending.
struct CmpRow {
    dta_cmp_fn asc, asc_nn, desc;
    Own own = Own::no;
};

constexpr CmpRow kNone{nullptr, nullptr, nullptr};
constexpr CmpRow kStr{dta_cmp_str, nullptr, dta_cmp_str_desc, Own::nstr};
constexpr CmpRow kStrBlank{dta_cmp_str_with_blank, nullptr, dta_cmp_str_desc_with_blank, Own::nstr_blank};
constexpr CmpRow kInt{dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc};
constexpr CmpRow kInt64{dta_cmp_int64, dta_cmp_int64_not_null, dta_cmp_int64_desc};
constexpr CmpRow kDec{dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc};
constexpr CmpRow kFloat{dta_cmp_float, dta_cmp_float, dta_cmp_float_desc};
constexpr CmpRow kDouble{dta_cmp_double, dta_cmp_double, dta_cmp_double_desc};
constexpr CmpRow kDate{dta_cmp_date, dta_cmp_date, dta_cmp_date_desc};
constexpr CmpRow kTime{dta_cmp_time, dta_cmp_time, dta_cmp_time_desc};
constexpr CmpRow kTimestamp{dta_cmp_timestamp, dta_cmp_timestamp, dta_cmp_timestamp_desc};
constexpr CmpRow kBin{dta_cmp_bin, nullptr, dta_cmp_bin_desc, Own::nbin};
constexpr CmpRow kIvym{dta_cmp_ivym, dta_cmp_ivym, dta_cmp_ivym_desc};
constexpr CmpRow kIvdt{dta_cmp_ivdt, dta_cmp_ivdt, dta_cmp_ivdt_desc};
constexpr CmpRow kTimeTz{dta_cmp_time_tz, dta_cmp_time_tz, dta_cmp_time_tz_desc};
constexpr CmpRow kDatetimeTz{dta_cmp_datetime_tz, dta_cmp_datetime_tz, dta_cmp_datetime_tz_desc};
constexpr CmpRow kRowid{dta_cmp_rowid, dta_cmp_rowid, dta_cmp_rowid_desc};
constexpr CmpRow kRealRowid{dta_cmp_real_rowid, dta_cmp_real_rowid, dta_cmp_real_rowid_desc};
// A 6-byte cell holds no string value: its own comparator, never the
// string one, which would read a string value (its data pointer at byte
// 64) past the cell and follow it.
constexpr CmpRow kBtrPointer{dta_cmp_btr_pointer, dta_cmp_btr_pointer, dta_cmp_btr_pointer_desc};

// By type id 0 to 28 (VARCHAR and ROWID are settled apart).
constexpr CmpRow kByType[NTYPE_ROWID + 1] = {
    kStr,    kStr,  kStr,      kInt,  kNone,  kInt,       kInt,  kInt,  kInt64,      kDec, //  0-9
    kFloat,  kDouble, kNone,   kNone, kDate,  kTime,      kTimestamp, kBin, kBin,    kNone, // 10-19
    kIvym,   kIvdt, kTimeTz,   kDatetimeTz,   kDec,       kDec,  kTimestamp, kDatetimeTz, kRowid, // 20-28
};

const CmpRow& cmp_row(uint16_t type, bool real_rowid)
{
    if (type == NTYPE_VARCHAR && global_dta_var.varchar_blank_cmp == 1)
        return kStrBlank;
    if (type == NTYPE_ROWID && real_rowid)
        return kRealRowid;
    if (type == NTYPE_BTR_POINTER)
        return kBtrPointer;
    return type <= NTYPE_ROWID ? kByType[type] : kNone;
}

dta_cmp_fn choose(uint16_t type, uint8_t order, int32_t not_null, int32_t real_rowid)
{
    const CmpRow& r = cmp_row(type, real_rowid != 0);
    if (!ascending(order))
        return r.desc;
    if (not_null == 0)
        return r.asc;
    return r.own != Own::no ? own_cmp(r.own) : r.asc_nn;
}

// A key may be built over a type with a comparator, and over the version
// cell (compared as equal); keys over the rest are refused.
bool keyable(uint16_t type)
{
    return type == NTYPE_MVCC || cmp_row(type, false).asc != nullptr;
}

// What one part is made of.
struct PartPlan {
    uint16_t cell_type = 0; // the cell's size and initial form
    uint16_t cmp_type = 0;  // the type the comparator is chosen by
    uint8_t order = kAsc;
    int32_t not_null = 0;
    int32_t real_rowid = 0;
    uint8_t flag = 0;       // string flag byte
    bool main_cell = true;  // the main part gets a cell of its own
};

uint16_t part_count(const tuple4_idx_desc* d)
{
    return static_cast<uint16_t>(d->n_keys + 1u + (d->extra_part == 1 ? 1u : 0u));
}

// The plan of the extra and ROWID parts (index k and k + 1 or k).
PartPlan system_plan(bool rowid, bool main_cell, int32_t not_null)
{
    PartPlan p;
    p.cell_type = p.cmp_type = rowid ? NTYPE_ROWID : kExtraType;
    p.real_rowid = rowid ? 1 : 0;
    p.not_null = not_null;
    p.main_cell = main_cell;
    return p;
}

// The cell bytes of a plan set: for every part its bound cell, and its main
// cell where it has one.
template <typename Plan> bool cell_need(const tuple4_idx_desc* d, Plan plan, uint64_t* need)
{
    *need = 0;
    for (uint16_t i = 0; i < part_count(d); i++) {
        PartPlan p;
        if (!plan(i, &p))
            return false;
        *need += uint64_t{tuple_cell_size(p.cell_type)} * (p.main_cell ? 2 : 1);
    }
    return true;
}

void init_cell(dop_data* c, uint16_t type)
{
    memset(c, 0, tuple_cell_size(type));
    if (ntype_is_str(type))
        rvi::types::nstr_init(&c->str);
}

void set_part(tuple4_key_part* part, const PartPlan& p, dop_data* cell)
{
    part->value = cell;
    part->cmp = choose(p.cmp_type, p.order, p.not_null, p.real_rowid);
}

// Lays a key out in one block: header, main parts, bound parts, flag bytes,
// cells.  floor: the cell bytes the host's descriptor asks for (the block
// takes the larger of it and the layout).
template <typename Plan>
tuple4_key* build(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, Plan plan, uint64_t floor, bool own,
                  const char* file, int32_t line)
{
    const uint16_t n = part_count(d);
    uint64_t need = 0;
    if (d->n_keys > 0 && d->keys == nullptr)
        return nullptr;
    if (!cell_need(d, plan, &need))
        return nullptr;
    const uint64_t parts = uint64_t{n} * sizeof(tuple4_key_part);
    const uint64_t len = kHeader + 2 * parts + round8(n) + std::max(need, floor);
    auto* base = static_cast<uint8_t*>(mo_block_alloc(env, mo, len, file, line));
    if (base == nullptr)
        return nullptr;
    auto* key = reinterpret_cast<tuple4_key*>(base);
    key->own_data = own ? 1 : 0;
    key->blank_flag = 0;
    key->n = n;
    key->main = reinterpret_cast<tuple4_key_part*>(base + kHeader);
    key->bound = key->main + n;
    key->str_flags = base + kHeader + 2 * parts;
    key->extra_part = d->extra_part == 1 ? 1 : 0;
    memset(key->str_flags, 0, round8(n));
    uint8_t* cur = key->str_flags + round8(n);
    for (uint16_t i = 0; i < n; i++) {
        PartPlan p;
        plan(i, &p);
        key->str_flags[i] = p.flag;
        auto* bound = reinterpret_cast<dop_data*>(cur);
        init_cell(bound, p.cell_type);
        cur += tuple_cell_size(p.cell_type);
        set_part(&key->bound[i], p, bound);
        dop_data* main = nullptr;
        if (p.main_cell) {
            main = reinterpret_cast<dop_data*>(cur);
            init_cell(main, p.cell_type);
            cur += tuple_cell_size(p.cell_type);
        }
        set_part(&key->main[i], p, main);
    }
    return key;
}

// A key column's plan by its own type; false for a column the key cannot
// be built over.
bool column_plan(const tuple4_idx_desc* d, uint16_t i, bool flags, int32_t not_null, PartPlan* p)
{
    const tuple4_col_desc* c = rvi::tuple::key_col(d, i);
    if (c == nullptr || !keyable(c->type.type))
        return false;
    p->cell_type = p->cmp_type = c->type.type;
    p->order = d->keys[i].order;
    p->not_null = not_null;
    p->flag = flags ? rvi::tuple::str_flag(&c->type) : 0;
    return true;
}

// The plan of part i of a key with data: key columns as col_plan says, then
// the extra part and the ROWID part with two cells each.
template <typename ColPlan> auto with_data_plan(const tuple4_idx_desc* d, ColPlan col_plan)
{
    return [d, col_plan](uint16_t i, PartPlan* p) {
        if (i < d->n_keys)
            return col_plan(i, p);
        *p = system_plan(i + 1 == part_count(d), true, 0);
        return true;
    };
}

// The cell bytes a key with data takes by the descriptor's key data size.
uint64_t with_data_floor(const tuple4_idx_desc* d)
{
    return d->key_data_size > 0 ? 2 * uint64_t(d->key_data_size) : 0;
}

tuple4_key* create_with_data(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, const char* file,
                             int32_t line)
{
    auto plan = with_data_plan(d, [d](uint16_t i, PartPlan* p) { return column_plan(d, i, true, 0, p); });
    return build(env, mo, d, plan, with_data_floor(d), true, file, line);
}

tuple4_key* csek2(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, uint16_t n_lead, uint8_t flags,
                  int32_t line)
{
    const bool nn = d->not_null != 0;
    auto plan = with_data_plan(d, [d, n_lead, flags, nn](uint16_t i, PartPlan* p) {
        return column_plan(d, i, flags != 0, nn && i < n_lead ? 1 : 0, p);
    });
    return build(env, mo, d, plan, with_data_floor(d), true, __FILE__, line);
}

// Copies one value into a main cell of a key with data by the column's
// type; false when a string copy fails.
bool copy_value(exec_env* env, rt_memobj* mo, dop_data* dst, uint16_t type, const dop_data* src)
{
    if (src == nullptr)
        return true;
    if (src->status == DOP_MIN_BOUND || src->status == DOP_MAX_BOUND) {
        dst->status = src->status;
        return true;
    }
    if (rvi::tuple::str_not_lob(type))
        return nstr_assign(env, mo, &dst->str, &src->str) >= 0;
    if (type > NTYPE_ROWID || type == NTYPE_UNKNOWN || type == NTYPE_BLOB || type == NTYPE_BOOLEAN ||
        type == NTYPE_TEXT)
        return true; // left as created
    if (src->status == DOP_NULL) {
        dst->status = DOP_NULL;
        return true;
    }
    dst->status = DOP_VALUE;
    switch (type) {
    case NTYPE_BIGINT: case NTYPE_DOUBLE: dst->l.v = src->l.v; break;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: dst->dec.v = src->dec.v; break;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ: dst->dt.v = src->dt.v; break;
    case NTYPE_IVYM: dst->ym.v = src->ym.v; break;
    case NTYPE_IVDT: dst->ds.v = src->ds.v; break;
    case NTYPE_ROWID: dst->rowid.v = src->rowid.v; break;
    default: dst->i.v = src->i.v; break; // 3, 5, 6, 7 and REAL: the 4 bytes
    }
    return true;
}

// Fills the main parts of a fresh key from values: next() gives the value
// of the next column read.  consume: a bound marker also takes the next
// position (create2).
template <typename Next>
tuple4_key* fill(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, tuple4_key* key, zvrd rowid, uint16_t count,
                 bool consume, Next next)
{
    if (key == nullptr)
        return nullptr;
    dop_data* rd = key->main[key->n - 1].value;
    rd->status = DOP_VALUE;
    rd->rowid.v = rowid;
    for (uint16_t i = 0; i < count; i++) {
        const dop_data* v = next(i);
        const uint16_t type = rvi::tuple::key_col(d, i)->type.type;
        if (!copy_value(env, mo, key->main[i].value, type, v))
            return nullptr;
        if (consume && v != nullptr && (v->status == DOP_MIN_BOUND || v->status == DOP_MAX_BOUND))
            i++; // the next position is not read; its part stays as created
    }
    return key;
}

zvrd row_rowid(int64_t row_no)
{
    zvrd r{};
    r.row_no = row_no;
    return r;
}

} // namespace

namespace rvi::tuple {

const tuple4_col_desc* key_col(const tuple4_idx_desc* d, uint16_t i)
{
    if (i >= d->n_keys || d->keys == nullptr || d->keys[i].col >= d->ncols)
        return nullptr;
    return &d->cols[d->keys[i].col];
}

} // namespace rvi::tuple

extern "C" {

void tuple4_key_func_asgn_low(const ntype* t, uint8_t order, tuple4_key_part* part, int32_t not_null,
                              int32_t real_rowid)
{
    part->value = nullptr;
    part->cmp = choose(t->type, order, not_null, real_rowid);
}

void tuple4_key_data_and_func_asgn_low(uint16_t type, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                       int32_t not_null, int32_t real_rowid)
{
    if (cell != nullptr && rvi::tuple::str_not_lob(type))
        rvi::types::nstr_init(&cell->str);
    part->value = cell;
    part->cmp = choose(type, order, not_null, real_rowid);
}

void tuple4_key_data_and_func_asgn(const ntype* t, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                   int32_t real_rowid)
{
    tuple4_key_data_and_func_asgn_low(t->type, order, part, cell, 0, real_rowid);
}

void tuple4_key_data_and_func_asgn_not_null(const ntype* t, uint8_t order, tuple4_key_part* part, dop_data* cell,
                                            int32_t real_rowid)
{
    tuple4_key_data_and_func_asgn_low(t->type, order, part, cell, 1, real_rowid);
}

tuple4_key* tuple4_key_space_create_with_flinfo(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                                const char* file, int32_t line)
{
    return create_with_data(env, mo, d, file, line);
}

tuple4_key* tuple4_key_space_create_for_csek2(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                              uint16_t n_lead, uint8_t str_flags)
{
    return csek2(env, mo, d, n_lead, str_flags, __LINE__);
}

tuple4_key* tuple4_key_space_create_for_csek2_ex(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d,
                                                 const tuple4_key_type_list* list, uint8_t all_listed,
                                                 uint8_t str_flags)
{
    if (global_dta_var.varchar_blank_cmp != 1)
        return csek2(env, mo, d, list->n_lead, str_flags, __LINE__);
    const bool nn = d->not_null != 0;
    const int32_t total = list->total, n_lead = list->n_lead;
    auto plan = with_data_plan(d, [=](uint16_t i, PartPlan* p) {
        if (!column_plan(d, i, true, nn && i < n_lead ? 1 : 0, p))
            return false;
        // The lookup past the leading columns ((T - n) / 2 + i) reaches
        // beyond the list when T is short or below n: such a list makes
        // no key, rather than a comparator chosen from foreign memory.
        const int32_t at = all_listed != 0 || i < n_lead ? i : (total - n_lead) / 2 + i;
        if (at < 0 || at >= total || list->types == nullptr)
            return false;
        const uint16_t listed = list->types[at];
        p->cmp_type = listed == NTYPE_ANY ? p->cell_type : listed;
        // The cell follows the column's type: a listed type whose
        // comparator reads more than that cell holds is refused.
        return keyable(p->cmp_type) && tuple_cell_size(p->cmp_type) <= tuple_cell_size(p->cell_type);
    });
    return build(env, mo, d, plan, with_data_floor(d), true, __FILE__, __LINE__);
}

uint32_t tuple4_key_space_calc(const tuple4_idx_desc* d, uint8_t* flag)
{
    const uint16_t n = part_count(d);
    for (uint16_t i = 0; i < d->n_keys; i++) {
        const tuple4_col_desc* c = rvi::tuple::key_col(d, i);
        if (c != nullptr && rvi::tuple::str_flag(&c->type) == 2)
            *flag = 1;
    }
    // Twice the key data size with the header and two part arrays' worth:
    // the hosts' sizing rule (a key with data takes round8(parts) bytes more).
    const int64_t len = (int64_t{d->key_data_size} + 24 + 16 * int64_t{n}) * 2;
    return static_cast<uint32_t>(std::clamp<int64_t>(len, 0, UINT32_MAX));
}

tuple4_key* tuple4_key_space_without_data_create(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d)
{
    const int32_t nn = d->not_null != 0 ? 1 : 0;
    auto plan = [d, nn](uint16_t i, PartPlan* p) {
        if (i < d->n_keys) {
            if (!column_plan(d, i, true, nn, p))
                return false;
            p->main_cell = false;
            return true;
        }
        *p = system_plan(i + 1 == part_count(d), true, 1);
        return true;
    };
    // One copy of the key's cells plus the main extra and ROWID cells.
    uint64_t floor = d->key_data_size > 0 ? uint64_t(d->key_data_size) : 0;
    floor += round8(TUPLE4_ROWID_CELL) + (d->extra_part == 1 ? tuple_cell_size(kExtraType) : 0);
    return build(env, mo, d, plan, floor, false, __FILE__, __LINE__);
}

tuple4_key* tuple4_key_create(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, int64_t row_no,
                              const char* file, int32_t line, ...)
{
    va_list ap;
    va_start(ap, line);
    tuple4_key* key = fill(env, mo, d, create_with_data(env, mo, d, file, line), row_rowid(row_no), d->n_keys,
                           false, [&ap](uint16_t) { return va_arg(ap, const dop_data*); });
    va_end(ap);
    return key;
}

tuple4_key* tuple4_key_create_with_zvrd(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, zvrd rowid, ...)
{
    va_list ap;
    va_start(ap, rowid);
    tuple4_key* key = fill(env, mo, d, create_with_data(env, mo, d, __FILE__, __LINE__), rowid, d->n_keys, false,
                           [&ap](uint16_t) { return va_arg(ap, const dop_data*); });
    va_end(ap);
    return key;
}

tuple4_key* tuple4_key_create2(exec_env* env, rt_memobj* mo, const tuple4_idx_desc* d, int64_t row_no,
                               dop_data* const* vals, uint16_t c)
{
    const uint16_t count = std::min(c, d->n_keys);
    return fill(env, mo, d, create_with_data(env, mo, d, __FILE__, __LINE__), row_rowid(row_no), count, true,
                [vals](uint16_t i) { return static_cast<const dop_data*>(vals[i]); });
}

} // extern "C"
