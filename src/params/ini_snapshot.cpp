/* Filling the execution and optimizer snapshots, and statement hints. */
#include "params/ini_snapshot.h"

#include "params/cfg_hook.h"
#include "params/ini_check.h"
#include "params/ini_qpc.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/dlink.h"

#include <string.h>

namespace {

using namespace rvi::params;

// Fills the two flat snapshots from a value record and lets statement hints change one of them.
// For both, copy_fields expands a field list into plain copies, and the fill then overwrites the
// fields whose value depends on other parameters, on the global record or on the host hook. The
// execution snapshot ends with ini_adjust_vm_para_value, which pulls buffer sizes under their
// global sizes; applying a hint list runs the same adjustment again. The planner snapshot ends
// with ini_reset_pha_ini_for_qpc, whose values win over the copied ones. Hints reach a field
// through kHintFields, so they work on a snapshot that is already filled.
constexpr uint32_t kOneMiB = 1048576;

// The offset comes from the parameter's descriptor and is the same in every value record, so one
// number works for a session record and for the global one. The number is not checked and must be
// a valid table index.
const void* slot_in(const ini_info* rec, int32_t no)
{
    return rec->slots + zvini_alter_array_1[no].value_offset;
}

int32_t rec_i32(const ini_info* rec, int32_t no)
{
    return slot_load_i32(slot_in(rec, no));
}

// Keeps the 32 stored bits and reads them unsigned, so a stored -1 becomes 4294967295.
uint32_t rec_u32(const ini_info* rec, int32_t no)
{
    return static_cast<uint32_t>(rec_i32(rec, no));
}

double rec_f64(const ini_info* rec, int32_t no)
{
    return slot_load_f64(slot_in(rec, no));
}

// The hook is optional; without it the value is 0. Both fills keep just the low eight bits of the
// result.
int32_t opt_byte()
{
    cfg_opt_value_fn fn = global_cfg_hook.opt_value;
    return fn != nullptr ? fn(global_cfg_hook.host_data) : 0;
}

// Sets bit when the switch is exactly 1, clears it otherwise.
int32_t bit_by(int32_t flags, int32_t bit, int32_t sw)
{
    // Switch values other than 1, such as 2, clear the bit too. With flags 1 and bit 4, a switch
    // of 1 gives 5 and a switch of 0 gives 1.
    return sw == 1 ? (flags | bit) : (flags & ~bit);
}

// The planner's and the executor's fields copied as the lists give them; the derived
// fields are left 0 for the fill to set.
template <typename Snap> void copy_fields(const ini_info* rec, Snap* s);

// The include turns each list entry into one assignment. The header declares the struct members
// from the same list, so a field added there is both declared and filled.
template <> void copy_fields<vm_ini>(const ini_info* rec, vm_ini* s)
{
    const ini_info* g = &global_ini_info;
#define SNAP_INT(n) s->n = rec_i32(rec, INI_P_##n);
// The _G entries read the global record whatever record the caller passed, so a session's own
// value has no effect on them.
#define SNAP_INT_G(n) s->n = rec_i32(g, INI_P_##n);
#define SNAP_DBL(n) s->n = rec_f64(rec, INI_P_##n);
#define SNAP_DBL_G(n) s->n = rec_f64(g, INI_P_##n);
// Read unsigned before the conversion, so a stored value above 2147483647 becomes a large positive
// double and not a negative one.
#define SNAP_COST(n) s->n = static_cast<double>(rec_u32(rec, INI_P_##n));
#define SNAP_I32(n) s->n = 0;
#define SNAP_I64(n) s->n = 0;
#include "params/ini_vm_fields.inc"
}

// Uses the SNAP macros still defined from the specialisation above and removes them afterwards, so
// the two must stay in this order.
template <> void copy_fields<pha_ini>(const ini_info* rec, pha_ini* s)
{
    const ini_info* g = &global_ini_info;
#include "params/ini_pha_fields.inc"
#undef SNAP_INT
#undef SNAP_INT_G
#undef SNAP_DBL
#undef SNAP_DBL_G
#undef SNAP_COST
#undef SNAP_I32
#undef SNAP_I64
}

// Ties a parameter number to the byte offset of its field in vm_ini. hint_field writes through
// that offset as an int32_t, so a field listed here must have that type.
struct HintField {
    uint32_t no;
    size_t offset;
};

#define HINT(n)                                                                                              \
    {                                                                                                        \
        INI_P_##n, offsetof(vm_ini, n)                                                                       \
    }
// The whole set of parameters a hint can change: a number missing here is ignored when hints are
// applied. A new entry also needs INI_VM_HINT_PARA_COUNT raised, or the assertion below stops the
// build.
constexpr HintField kHintFields[] = {
    HINT(SORT_BUF_SIZE),
    HINT(SORT_BLK_SIZE),
    HINT(SORT_FLAG),
    HINT(HAGR_HASH_SIZE),
    HINT(HJ_BUF_SIZE),
    HINT(HAGR_BUF_SIZE),
    HINT(MTAB_MEM_SIZE),
    HINT(FTAB_MEM_SIZE),
    HINT(MMT_SIZE),
    HINT(MMT_FLAG),
    HINT(HAGR_DISTINCT_HASH_TABLE_SIZE),
    HINT(CNNTB_HASH_TABLE_SIZE),
    HINT(CTE_MAXRECURSION),
    HINT(HASH_PLL_OPT_FLAG),
    HINT(SLCT_ERR_PROCESS_FLAG),
    HINT(ORDER_BY_NULLS_FLAG),
    HINT(TOP_ORDER_OPT_FLAG),
    HINT(ENHANCE_BIND_PEEKING),
    HINT(INVOCATION_OPT_FLAG),
    HINT(HASH_JOIN_LOOP_TIMES),
    HINT(ENABLE_NEST_LOOP_JOIN_CACHE),
    HINT(BDTA_SIZE),
    HINT(JOIN_HASH_SIZE),
    HINT(ONE_GROUP_SIZE),
    HINT(PARALLEL_POLICY),
    HINT(SQL_SAFE_UPDATE_ROWS),
    HINT(ENABLE_TMP_TAB_ROLLBACK),
    HINT(AP_PARALLEL_DEGREE),
    HINT(ENABLE_ECS_MSG_CHECK),
    HINT(ENABLE_MONITOR),
    HINT(TIMEOUT),
    HINT(QSC_TABLESPACE_BALANCE),
    HINT(ENABLE_BLOB_CMP_FLAG),
    HINT(SORT_ADAPTIVE_FLAG),
    HINT(STAT_OPT_FLAG),
    HINT(PLAN_OP_FLAG),
    HINT(LIKE_PATTERN_NUM),
    HINT(SMALL_TABLE_THRESHOLD),
    HINT(HASH_OPT_FLAG),
    HINT(PTX_ROLLBACK),
    HINT(INDEX_FINS_FLAG),
    HINT(NO_USE_0),
};
#undef HINT
static_assert(sizeof kHintFields / sizeof kHintFields[0] == INI_VM_HINT_PARA_COUNT);
// The hint numbers are the host's wire of numbers: they must never move.
static_assert(INI_P_SORT_BUF_SIZE == 38 && INI_P_SORT_BLK_SIZE == 39 && INI_P_SORT_FLAG == 41 &&
              INI_P_HAGR_HASH_SIZE == 42 && INI_P_HJ_BUF_SIZE == 47 && INI_P_HAGR_BUF_SIZE == 50 &&
              INI_P_MTAB_MEM_SIZE == 52 && INI_P_FTAB_MEM_SIZE == 53 && INI_P_MMT_SIZE == 55 &&
              INI_P_MMT_FLAG == 56 && INI_P_HAGR_DISTINCT_HASH_TABLE_SIZE == 68 &&
              INI_P_CNNTB_HASH_TABLE_SIZE == 69 && INI_P_CTE_MAXRECURSION == 102 &&
              INI_P_HASH_PLL_OPT_FLAG == 137 && INI_P_SLCT_ERR_PROCESS_FLAG == 144 &&
              INI_P_ORDER_BY_NULLS_FLAG == 158 && INI_P_TOP_ORDER_OPT_FLAG == 171 &&
              INI_P_ENHANCE_BIND_PEEKING == 206 && INI_P_INVOCATION_OPT_FLAG == 213 &&
              INI_P_HASH_JOIN_LOOP_TIMES == 222 && INI_P_ENABLE_NEST_LOOP_JOIN_CACHE == 223 &&
              INI_P_BDTA_SIZE == 304 && INI_P_JOIN_HASH_SIZE == 306 && INI_P_ONE_GROUP_SIZE == 308 &&
              INI_P_PARALLEL_POLICY == 328 && INI_P_SQL_SAFE_UPDATE_ROWS == 384 &&
              INI_P_ENABLE_TMP_TAB_ROLLBACK == 455 && INI_P_AP_PARALLEL_DEGREE == 572 &&
              INI_P_ENABLE_ECS_MSG_CHECK == 573 && INI_P_ENABLE_MONITOR == 574 && INI_P_TIMEOUT == 583 &&
              INI_P_QSC_TABLESPACE_BALANCE == 682 && INI_P_ENABLE_BLOB_CMP_FLAG == 699 &&
              INI_P_SORT_ADAPTIVE_FLAG == 711 && INI_P_STAT_OPT_FLAG == 783 && INI_P_PLAN_OP_FLAG == 785 &&
              INI_P_LIKE_PATTERN_NUM == 838 && INI_P_SMALL_TABLE_THRESHOLD == 841 &&
              INI_P_HASH_OPT_FLAG == 849 && INI_P_PTX_ROLLBACK == 866 && INI_P_INDEX_FINS_FLAG == 907 &&
              INI_P_NO_USE_0 == 949);

// Searches the list from the start and returns a pointer into the caller's snapshot. Null means
// the number cannot be set by a hint, which the callers treat as a reason to skip it.
int32_t* hint_field(vm_ini* vm, uint32_t no)
{
    for (const HintField& f : kHintFields)
        if (f.no == no)
            return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(vm) + f.offset);
    return nullptr;
}

// A stored 0 asks for a value derived from the record's buffer and page size; any other value is
// taken as it is.
uint32_t small_table_threshold(const ini_info* rec)
{
    uint32_t v = rec_u32(rec, INI_P_SMALL_TABLE_THRESHOLD);
    return v != 0 ? v : derived_small_table_threshold(rec);
}

// Detaches the node but does not free it. It clears the node's links, so a caller walking the list
// must read next beforehand.
void unlink_hint(ini_hint_lst* l, ini_hint_node* n)
{
    rvi::util::dlink_unlink(l->first, l->last, n);
    n->prev = n->next = nullptr;
    l->count--;
}

} // namespace

extern "C" {

// Brings block, buffer and global sizes into proportion, working in place. It needs the global
// sizes already in the snapshot, so it runs after the copy and again after hints.
void ini_adjust_vm_para_value(vm_ini* vm)
{
    if (vm == nullptr)
        return;
    // Sizes are compared unsigned, so a negative field counts as a very large one and is cut down.
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    if (u(vm->HJ_BLK_SIZE) > u(vm->HJ_BUF_SIZE))
        vm->HJ_BLK_SIZE = vm->HJ_BUF_SIZE;
    // The buffer must stay strictly below the global size; an equal value is reduced too. With a
    // global size of 300000 it becomes 100000, with 1000 it becomes 500.
    if (u(vm->HJ_BUF_SIZE) >= u(vm->HJ_BUF_GLOBAL_SIZE))
        vm->HJ_BUF_SIZE =
            u(vm->HJ_BUF_GLOBAL_SIZE) > 199999 ? 100000 : static_cast<int32_t>(u(vm->HJ_BUF_GLOBAL_SIZE) / 2);
    // Same rule with a larger step: from a global size of 1000000 upwards the buffer becomes
    // 500000, below that half the global size.
    if (u(vm->HAGR_BUF_SIZE) >= u(vm->HAGR_BUF_GLOBAL_SIZE))
        vm->HAGR_BUF_SIZE = u(vm->HAGR_BUF_GLOBAL_SIZE) > 999999
                                ? 500000
                                : static_cast<int32_t>(u(vm->HAGR_BUF_GLOBAL_SIZE) / 2);
    // Follows the buffer reduction, so the block is measured against the final buffer size.
    if (u(vm->HAGR_BLK_SIZE) > u(vm->HAGR_BUF_SIZE))
        vm->HAGR_BLK_SIZE = vm->HAGR_BUF_SIZE;
    // The sort sizes are corrected only when the lowest bit of SORT_FLAG is set; otherwise they
    // stay as copied or hinted.
    if ((vm->SORT_FLAG & 1) != 0) {
        // At a global size of 4095 the buffer becomes 2047, and from 4096 on it is fixed at 2048.
        if (u(vm->SORT_BUF_SIZE) >= u(vm->SORT_BUF_GLOBAL_SIZE))
            vm->SORT_BUF_SIZE = u(vm->SORT_BUF_GLOBAL_SIZE) <= 4095
                                    ? static_cast<int32_t>(u(vm->SORT_BUF_GLOBAL_SIZE) / 2)
                                    : 2048;
        if (u(vm->SORT_BLK_SIZE) > u(vm->SORT_BUF_SIZE))
            vm->SORT_BLK_SIZE = vm->SORT_BUF_SIZE;
    }
    if (is_qpc_sys() && u(vm->MAX_SQL_LEVEL) > 128)
        vm->MAX_SQL_LEVEL = 128;
}

// A null record means the one ini_info_get returns. Mode 2 switches ENABLE_TMP_TAB_ROLLBACK off;
// other modes change nothing.
void ini_init_vm_para_value(const ini_info* rec, vm_ini* vm, int32_t mode)
{
    if (vm == nullptr)
        return;
    const ini_info* src = rec != nullptr ? rec : ini_info_get();
    copy_fields(src, vm);
    if (vm->USE_DHASH_FLAG == 1)
        vm->USE_DHASH_FLAG = 2;
    vm->OPT_BYTE = opt_byte() & 0xFF;
    vm->ALWAYS_ONE = 1;
    // Taken from the global record and turned into bytes: 100 becomes 104857600.
    vm->DETERMIN_CACHE_BYTES =
        static_cast<int32_t>(rec_u32(&global_ini_info, INI_P_DETERMIN_CACHE_SIZE) * kOneMiB);
    // Drops the value just copied, so a filled snapshot starts at 0 and TIMEOUT gets another value
    // through a hint.
    vm->TIMEOUT = 0;
    if (mode == 2)
        vm->ENABLE_TMP_TAB_ROLLBACK = 0;
    vm->SMALL_TABLE_THRESHOLD = static_cast<int32_t>(small_table_threshold(src));
    ini_adjust_vm_para_value(vm);
}

// Sets one hintable field without adjusting sizes. For an unlisted number nothing is written, not
// even *old_value, so the caller must initialise that itself.
void ini_set_vm_ini_value(vm_ini* vm, uint32_t no, int32_t value, int32_t* old_value)
{
    if (vm == nullptr)
        return;
    int32_t* field = hint_field(vm, no);
    if (field == nullptr)
        return;
    if (old_value != nullptr)
        *old_value = *field;
    *field = value;
}

int32_t ini_set_vm_ini_value_from_hint_lst_with_set_org(void* ctx, const ini_hint_allocator* allocator,
                                                        vm_ini* vm, ini_hint_lst* hints, ini_org_lst* saved,
                                                        int32_t remove)
{
    if (vm == nullptr || hints == nullptr)
        return 0;
    // Every saving node is allocated before any hint is applied: a hint whose old value
    // could not be kept could never be undone, so a shortage applies nothing.
    ini_org_node* spare = nullptr;
    // Without a saving list no nodes are needed and the replaced values are lost.
    if (saved != nullptr) {
        for (ini_hint_node* h = hints->first; h != nullptr; h = h->next) {
            // The same test decides below whether a node is used, so the spare chain holds exactly
            // one node for each hint that will be saved.
            if (hint_field(vm, h->no) == nullptr)
                continue;
            void* block = nullptr;
            if (allocator != nullptr && allocator->alloc != nullptr)
                block = allocator->alloc(ctx, allocator->user, sizeof(ini_org_node), __FILE__, __LINE__);
            if (block == nullptr) {
                // Gives back the nodes gathered so far; the snapshot and both lists are still
                // untouched here.
                while (spare != nullptr) {
                    ini_org_node* next = spare->next;
                    if (allocator != nullptr && allocator->free != nullptr)
                        allocator->free(ctx, allocator->user, spare);
                    spare = next;
                }
                return INI_EC_OUT_OF_MEMORY;
            }
            ini_org_node* n = static_cast<ini_org_node*>(block);
            memset(n, 0, sizeof *n);
            n->next = spare;
            spare = n;
        }
    }
    ini_hint_node* h = hints->first;
    while (h != nullptr) {
        // Read now, because the node may be unlinked and freed before the loop moves on.
        ini_hint_node* next = h->next;
        int32_t old = 0;
        bool listed = hint_field(vm, h->no) != nullptr;
        ini_set_vm_ini_value(vm, h->no, h->value, &old);
        // A number outside the table changed nothing, so there is nothing to restore.
        if (saved != nullptr && listed) {
            // Pushed at the front. If a field holding 3 is hinted to 5 and then 7, the list reads
            // 5, 3, so restoring from first to last ends at 3.
            ini_org_node* n = spare;
            spare = spare->next;
            n->no = h->no;
            n->value = old;
            n->prev = nullptr;
            n->next = saved->first;
            if (saved->first != nullptr)
                saved->first->prev = n;
            else
                saved->last = n;
            saved->first = n;
            saved->count++;
        }
        if (remove != 0) {
            unlink_hint(hints, h);
            if (allocator != nullptr && allocator->user != nullptr && allocator->free != nullptr)
                allocator->free(ctx, allocator->user, h);
        }
        h = next;
    }
    // Waits until the whole list is applied, because the sizes are checked against each other.
    ini_adjust_vm_para_value(vm);
    return 0;
}

// Needs PARALLEL_POLICY already filled in, as is_new_lpq decides on it.
void ini_reset_pha_ini_for_qpc(pha_ini* pha)
{
    if (pha == nullptr)
        return;
    if (is_qpc_sys() || is_new_lpq(pha->PARALLEL_POLICY)) {
        pha->NEW_MOTION = 0;
        pha->OPTIMIZER_MODE = 1;
        // Clears bits 1 and 64 and keeps the rest: 0x43 becomes 0x02.
        pha->HASH_PLL_OPT_FLAG &= ~0x41;
        pha->USE_MD_STAT = 0;
        pha->ADAPTIVE_NPLN_FLAG = 0;
        pha->HASH_CMP_OPT_FLAG = 0;
    } else {
        pha->QPC_OPT_FLAG = 0;
    }
}

// A null record leaves the snapshot unchanged; there is no fallback record as in the execution
// fill.
void ini_init_pha_para_value(const ini_info* rec, pha_ini* pha)
{
    if (rec == nullptr || pha == nullptr)
        return;
    copy_fields(rec, pha);
    int32_t phc = rec_i32(rec, INI_P_PHC_MODE_ENFORCE);
    // PHC_MODE_ENFORCE gives the starting bits, with 0 taken as 1; the three switches then decide
    // bits 4, 2 and 8. From 0, with hash and index joins on and merge off, the result is 7.
    int32_t join = phc == 0 ? 1 : phc;
    join = bit_by(join, 4, rec_i32(rec, INI_P_ENABLE_HASH_JOIN));
    join = bit_by(join, 2, rec_i32(rec, INI_P_ENABLE_INDEX_JOIN));
    join = bit_by(join, 8, rec_i32(rec, INI_P_ENABLE_MERGE_JOIN));
    pha->JOIN_METHOD_FLAGS = join;

    // Built on the stored flag, with bit 8 set in every case. A flag of 0 with ENABLE_RQ_TO_SPL
    // and MULTI_IN_CVT_EXISTS at 1 and the other switches at 0 gives 13.
    int32_t subq = rec_i32(rec, INI_P_SUBQ_CVT_SPL_FLAG);
    subq = bit_by(subq, 1, rec_i32(rec, INI_P_ENABLE_RQ_TO_SPL));
    subq = bit_by(subq, 4, rec_i32(rec, INI_P_MULTI_IN_CVT_EXISTS));
    subq |= 8;
    subq = bit_by(subq, 16, rec_i32(rec, INI_P_ENABLE_RQ_TO_INV));
    subq = bit_by(subq, 2, rec_i32(rec, INI_P_ENABLE_DBLINK_TO_INV));
    pha->SUBQ_CVT_FLAGS = subq;

    // Only the low two bits count, so 5 acts as 1. Policy 1 takes the configured degree, policy 2
    // does so when is_qpc_sp_or_bs holds, and 0 or 3 gives degree 1.
    int32_t policy = rec_i32(rec, INI_P_PARALLEL_POLICY) & 3;
    pha->PARALLEL_DEGREE =
        policy == 1 || (policy == 2 && is_qpc_sp_or_bs()) ? rec_i32(rec, INI_P_MAX_PARALLEL_DEGREE) : 1;

    pha->OPTIMIZER_MODE = rec_i32(rec, INI_P_NEW_MOTION) != 0 || rec_i32(&global_ini_info, INI_P_MPP_INI) != 0
                              ? 1
                              : rec_i32(rec, INI_P_OPTIMIZER_MODE);
    pha->OPT_BYTE = opt_byte() & 0xFF;
    pha->SQL_LOG_MASK = static_cast<int32_t>(ini_get_sql_log_mask());
    pha->DEFERRED_SEGMENT_CREATION = ini_get_value(nullptr, INI_P_DEFERRED_SEGMENT_CREATION);
    // Must follow the OPTIMIZER_MODE assignment above, which it may replace with 1.
    ini_reset_pha_ini_for_qpc(pha);
    pha->AFTER_DSC_0 = 0;
    pha->AFTER_DSC_1 = 0;
    pha->AFTER_DSC_2 = 0;
}

} // extern "C"
