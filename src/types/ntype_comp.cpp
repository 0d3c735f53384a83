// Composite types: arrays, classes, value-cell descriptors and the layout of
// composite value areas (see ntype_comp.h).
#include "types/ntype_comp.h"

#include <cstring>

#include "calc/dec_value.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"
#include "types/ntype_same.h"

using rvi::types::dta_push;
using rvi::types::ini_value;
using rvi::types::ntype_cls_of;
using rvi::types::Para;

namespace {

// 294 is 0x126, so the kind sits in the high byte (1), the leading precision in the next four bits
// (2) and the fraction digits in the low four (6). kDtNullWord reads the same way: 1574 is 0x626,
// kind 6.
constexpr uint16_t kYmNullWord = 294;  // YEAR TO MONTH, leading 2, fraction field 6
constexpr uint16_t kDtNullWord = 1574; // DAY(2) TO SECOND(6)
// Highest id looked up in ntype_default_len_arr; a larger id gets length 0 instead of an index
// past the guarded range.
constexpr uint32_t kMaxDefaultId = 28;
constexpr const char* kObjOff = "ntype_get_obj_off";

// The limits of one layout, read once per call.
struct Limits {
    int64_t space; // last usable slot offset; negative until VM_STACK_SIZE is set
    int64_t nodes; // nodes a list may hold
};

// Asked before a node is made, so a list never grows past the limit. With a limit of 0 the first
// pointer or string member already fails.
bool room_for(const ntype_obj_lst* l, const Limits& lim)
{
    return static_cast<int64_t>(l->count) < lim.nodes;
}

// A node for offset off, from the heap; null when the heap cannot give one.
ntype_obj_node* new_node(exec_env* env, mem_heap* heap, uint32_t off)
{
    // The node belongs to the heap and is not freed on its own. It stays valid until the heap is
    // freed, so the lists must not outlive that heap.
    auto* n = static_cast<ntype_obj_node*>(
        mem_heap_alloc_low(env, heap, static_cast<int32_t>(sizeof(ntype_obj_node)), 0, __FILE__, __LINE__));
    if (n == nullptr)
        return nullptr;
    n->off = off;
    n->word = 0;
    n->prev = nullptr;
    n->next = nullptr;
    return n;
}

// Adds at the tail, so the list keeps layout order and the offsets from one walk ascend. The list
// must start zeroed: a null last is what marks it as empty and makes n the first node too. n->next
// must already be null, as new_node leaves it.
void append(ntype_obj_lst* l, ntype_obj_node* n)
{
    n->prev = l->last;
    if (l->last != nullptr)
        l->last->next = n;
    else
        l->first = n;
    l->last = n;
    l->count++;
}

// One member at a time.  Failures are pushed here, where they arise, and
// passed up unchanged.
int32_t lay_out(exec_env* env, const ntype* t, uint32_t* off, ntype_obj_lst* objs, ntype_obj_lst* strs,
                mem_heap* heap, const Limits& lim)
{
    // Recursive walk with *off as the running position, shared by all levels. A RECORD of an ARR,
    // a string and a CLASS laid out from 0 puts object nodes at 0 and 11 and a string node at 1,
    // and leaves *off at 12. Composite members are expanded in place and get no node of their own.
    switch (t->type) {
    case NTYPE_SARR: {
        const ntype_comp* comp = rvi::types::ntype_comp_of(t);
        // An array without a descriptor or element type takes no slots and counts as success.
        if (comp == nullptr || comp->elem == nullptr)
            return 0;
        // The tighter of the two limits applies. *off counts from the start of the whole layout,
        // so members placed before the array use up part of this cap as well.
        const int64_t cap = lim.space < NTYPE_SARR_OFF_MAX ? lim.space : NTYPE_SARR_OFF_MAX;
        for (uint32_t i = 0; i < comp->count; i++) {
            const int32_t rc = lay_out(env, comp->elem, off, objs, strs, heap, lim);
            if (rc < 0)
                return rc;
            // Tested after each element, so a large count stops at the first element that ends
            // past the cap instead of being walked to the end. The test also catches elements that
            // advance *off without a tighter check of their own.
            if (static_cast<int64_t>(*off) > cap)
                return dta_push(env, NTYPE_EC_VAR_SPACE, kObjOff);
        }
        return 0;
    }
    case NTYPE_RECORD: {
        const ntype_comp* comp = rvi::types::ntype_comp_of(t);
        if (comp == nullptr || comp->fields == nullptr)
            return 0;
        for (uint32_t i = 0; i < comp->count; i++) {
            // The field's descriptor is embedded in the field, so nested records and arrays
            // continue from the same *off with no padding between fields.
            const int32_t rc = lay_out(env, &comp->fields[i].type, off, objs, strs, heap, lim);
            if (rc < 0)
                return rc;
        }
        return 0;
    }
    case NTYPE_ARR:
    case NTYPE_CLASS: {
        // Count, allocation and space are all checked before append, so a pointer member that
        // fails leaves both the list and *off as they were. A node already allocated simply stays
        // in the heap.
        if (!room_for(objs, lim))
            return dta_push(env, NTYPE_EC_TOO_MANY_OBJ, kObjOff);
        ntype_obj_node* n = new_node(env, heap, *off);
        if (n == nullptr)
            return DTA_EC_OUT_OF_MEMORY;
        if (static_cast<int64_t>(*off) + 1 > lim.space)
            return dta_push(env, NTYPE_EC_VAR_SPACE, kObjOff);
        append(objs, n);
        *off += 1;
        return 0;
    }
    default:
        break;
    }
    // String types are recognised by a predicate rather than a case label, which is why the switch
    // lets them fall out through default.
    if (rvi::types::ntype_is_str(t->type)) {
        if (!room_for(strs, lim))
            return dta_push(env, NTYPE_EC_TOO_MANY_OBJ, kObjOff);
        ntype_obj_node* n = new_node(env, heap, *off);
        if (n == nullptr)
            return DTA_EC_OUT_OF_MEMORY;
        append(strs, n);
        if (static_cast<int64_t>(*off) + NTYPE_STR_SLOTS > lim.space)
            return dta_push(env, NTYPE_EC_VAR_SPACE, kObjOff);
        *off += NTYPE_STR_SLOTS;
        return 0;
    }
    // Remaining types have a fixed cell and go into neither list; they just move the offset. The
    // sum is formed in 64 bits so it cannot wrap before the comparison, and *off is written back
    // only once it is known to fit.
    const int64_t next = static_cast<int64_t>(*off) + ntype_get_length(t);
    if (next > lim.space)
        return dta_push(env, NTYPE_EC_VAR_SPACE, kObjOff);
    *off = static_cast<uint32_t>(next);
    return 0;
}

// Turns a slot offset into a cell address. The mask drops the three host bits, so offsets 11 and
// 0x2000000B both lead to byte 88 of the area.
nstr* cell_at(void* area, uint32_t off)
{
    return reinterpret_cast<nstr*>(static_cast<uint8_t*>(area) +
                                   8 * static_cast<uint64_t>(off & NTYPE_OBJ_OFF_MASK));
}

} // namespace

namespace rvi::types {

// The result points either into t's own descriptor or at *scratch, so it is good only as long as
// both live and scratch is not reused. scratch must not be t itself, because it is cleared before
// the remaining fields of t are read.
const ntype* ntype_arr_elem(const ntype* t, ntype* scratch)
{
    if (t->type == NTYPE_ARR && t->clen == NTYPE_ARR_INLINE) {
        memset(scratch, 0, sizeof *scratch);
        scratch->type = t->prec;
        // A class element keeps its descriptor pointer in ext; for other elements ext is a number,
        // and following it as a pointer would be invalid.
        if (t->prec == NTYPE_CLASS) {
            scratch->ext = t->ext;
        } else {
            // Undoes the packing of ntype_set_array_ntype. An element with len 38 and prec 2 was
            // stored as 38 * 65536 + 2 = 2490370, and splits back into 38 and 2 here.
            const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->ext));
            scratch->len = static_cast<uint16_t>(word >> 16);
            scratch->prec = static_cast<uint16_t>(word);
        }
        return scratch;
    }
    if (t->type != NTYPE_ARR && t->type != NTYPE_SARR)
        return nullptr;
    const ntype_comp* comp = ntype_comp_of(t);
    return comp != nullptr ? comp->elem : nullptr;
}

} // namespace rvi::types

extern "C" {

// ---------------------------------------------------------------- arrays

void ntype_set_array_ntype(ntype* out, const ntype* element, uint16_t length)
{
    // A scalar element's len and prec are held as a number in the pointer
    // word, where a host reads them; the clen mark tells the readers here
    // that this word is no descriptor.
    memset(out, 0, sizeof *out);
    // out has just been cleared and element is still to be read, so the two must be different
    // objects.
    out->type = NTYPE_ARR;
    out->len = length;
    // In the inline form prec carries the element's type id, not a precision; ntype_arr_elem reads
    // it back from there.
    out->prec = element->type;
    out->clen = NTYPE_ARR_INLINE;
    if (element->type == NTYPE_CLASS)
        out->ext = element->ext;
    else
        out->ext = reinterpret_cast<void*>(static_cast<uintptr_t>(uint32_t{element->len} << 16 | element->prec));
}

int32_t ntype_get_array_element_ntype(const ntype* array, ntype* out, uint32_t n)
{
    // Two scratch descriptors are used in turn, because the current level may live in one of them
    // while the next is being built. A single one would be cleared while still being read.
    ntype scratch[2];
    const ntype* cur = array;
    for (uint32_t i = 0; i < n && cur != nullptr; i++)
        cur = rvi::types::ntype_arr_elem(cur, &scratch[i & 1]);
    // Covers a null array, a chain shorter than n and n = 0 alike. On success the descriptor is
    // copied out by value, since cur may point at the local scratch.
    if (cur == nullptr || n == 0) {
        memset(out, 0, sizeof *out);
        return 0;
    }
    *out = *cur;
    return 1;
}

int32_t ntype_get_array_dimension(const ntype* t)
{
    if (t == nullptr)
        return 0;
    if (t->type == NTYPE_CLASS)
        return 1;
    if (t->type != NTYPE_ARR && t->type != NTYPE_SARR)
        return 0;
    // Alternated by the parity of dims, for the same reason as in ntype_get_array_element_ntype.
    ntype scratch[2];
    int32_t dims = 0;
    const ntype* cur = t;
    for (;;) {
        // The level is counted before its element is looked at, so an array with no element
        // descriptor still counts as one dimension. An ARR of ARR of CLASS gives 1, then 2, then
        // returns 2 + 1 = 3.
        dims++;
        const ntype* e = rvi::types::ntype_arr_elem(cur, &scratch[dims & 1]);
        if (e == nullptr)
            return dims;
        if (e->type == NTYPE_CLASS)
            return dims + 1;
        if (e->type != NTYPE_ARR && e->type != NTYPE_SARR)
            return dims;
        cur = e;
    }
}

// ---------------------------------------------------------------- classes

int32_t ntype_cls_is_super_cls(const ntype_cls* x, const ntype_cls* y)
{
    if (x == nullptr || y == nullptr)
        return 0;
    // Id 5 is decided by rule instead of by the ancestor list: ids above 0x0DFFFFFF are accepted
    // at once, and among the rest only NTYPE_CLSID_CLTN can still qualify, through the host's
    // hook.
    if (x->cls_id == 5) {
        if (y->cls_id > 0x0DFFFFFFu)
            return 1;
        if (y->cls_id != NTYPE_CLSID_CLTN)
            return 0;
        auto num = rvi::types::dta_hook_get<rvi::types::dta_class_num_fn>(DTA_HOOK_CLASS_NUM);
        // Without a registered hook the question cannot be answered, and the result is 0.
        if (num == nullptr)
            return 0;
        return num(y, NTYPE_CLSID_CLTN) != -1 && static_cast<int16_t>(num(y, NTYPE_CLSID_ANYTYPE)) == -1 ? 1
                                                                                                         : 0;
    }
    // Compares ids, not descriptor addresses, so two descriptors of the same class are equal here.
    // y is not tested itself; it counts only if its own list names it. A null list gives 0
    // whatever n_ancestors says.
    for (uint32_t i = 0; i < y->n_ancestors && y->ancestors != nullptr; i++)
        if (y->ancestors[i] == x->cls_id)
            return 1;
    return 0;
}

int32_t ntype_get_super_class_level(const ntype* a, const ntype* b)
{
    // The search starts at a's super type, not at a's own class. For C under B under A, the level
    // from C to A is 2: B is visited first, then A.
    const ntype_cls* from = ntype_cls_of(a);
    const ntype_cls* to = ntype_cls_of(b);
    if (from == nullptr || to == nullptr)
        return 0;
    // The descriptors are the host's: a chain that loops without passing
    // a root ends after as many steps as any real hierarchy could take.
    constexpr int32_t kMaxLevels = 65536;
    int32_t level = 0;
    for (const ntype_cls* cur = from; level < kMaxLevels;) {
        // A missing super type, or one that is not a class with a descriptor, ends the chain
        // without a match.
        const ntype* sup = cur->super;
        if (sup == nullptr || sup->type != NTYPE_CLASS || sup->ext == nullptr)
            return 0;
        const auto* sc = static_cast<const ntype_cls*>(sup->ext);
        level++;
        // Compared before the root test below, so that the root class can itself be the one found.
        if (sc->cls_id == to->cls_id)
            return level;
        // A class that names itself as its super type is the root.
        const ntype* next = sc->super;
        if (next != nullptr && next->type == NTYPE_CLASS && next->ext != nullptr &&
            static_cast<const ntype_cls*>(next->ext)->cls_id == sc->cls_id)
            return 0;
        cur = sc;
    }
    return 0;
}

// ---------------------------------------------------------------- value cells

void ntype_get_data_ntype(uint16_t type, const dop_data* cell, ntype* out)
{
    memset(out, 0, sizeof *out);
    out->type = type;
    // The default length stands for types the switch does not treat; decimals replace it below.
    out->len = type <= kMaxDefaultId ? ntype_default_len_arr[type] : 0;
    // A missing cell is handled like a NULL one, so callers may pass null when they know only the
    // type.
    const bool null = cell == nullptr || cell->status == DOP_NULL;
    switch (type) {
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // A NULL has no digits to describe, so all three decimal ids fall back to plain DEC with
        // 0, 0. A value with 5 digits and scale 2 keeps its id and gets len 5, prec 2.
        if (null) {
            out->type = NTYPE_DEC;
            out->len = 0;
            out->prec = 0;
        } else {
            out->len = cell->dec.v.ndigits;
            out->prec = cell->dec.v.rscale;
        }
        break;
    case NTYPE_TIME:
        out->prec = 0;
        break;
    case NTYPE_TIMESTAMP:
    case NTYPE_TIMESTAMP2:
        // The full fraction precision is reported whatever the cell holds.
        out->prec = 6;
        break;
    case NTYPE_IVYM:
        out->prec = null ? kYmNullWord : static_cast<uint16_t>(cell->ym.v.type);
        break;
    case NTYPE_IVDT:
        out->prec = null ? kDtNullWord : static_cast<uint16_t>(cell->ds.v.type);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- layout

int32_t ntype_get_obj_off(exec_env* env, const ntype* t, uint32_t* off, ntype_obj_lst* objs,
                          ntype_obj_lst* strs, mem_heap* heap)
{
    // Asked first, so an exhausted heap is reported with a pushed error before any list is
    // touched.
    if (mem_heap_mem_overflow(heap))
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, kObjOff);
    // Signed: with VM_STACK_SIZE 0 (no parameters loaded) the limit is
    // negative and no member fits, instead of wrapping to a huge space.
    const Limits lim{static_cast<int64_t>(ini_value(Para::VM_STACK_SIZE)) * 1024 - NTYPE_VM_FRAME,
                     static_cast<int64_t>(ini_value(Para::NTYPE_MAX_OBJ_NUM))};
    // Results are added to whatever the lists and *off already hold, so successive calls can
    // continue one layout. After a failure they keep the part laid out so far and are not rolled
    // back.
    return lay_out(env, t, off, objs, strs, heap, lim);
}

void ntype_static_comp_init_data(void*, rt_memobj* mo, uint32_t n, const uint32_t* offs, void* area,
                                 int32_t keep_owner)
{
    if (area == nullptr || n == 0)
        return;
    // Old contents are overwritten, not released, so cells in use must be cleared first. The
    // offsets are expected to name string cells; other slots of the area are left untouched.
    for (uint32_t i = 0; i < n; i++) {
        nstr* v = cell_at(area, offs[i]);
        rvi::types::nstr_init(v);
        // Set after nstr_init, which leaves the cell without an owner.
        // ntype_static_comp_clear_data_2 later prefers this owner to the one it is passed.
        if (keep_owner)
            v->owner = mo;
    }
}

void ntype_static_comp_clear_data(exec_env* env, rt_memobj* mo, const ntype* t, void* area)
{
    if (area == nullptr)
        return;
    // Serves as the heap's first block, so the heap must be freed before this function returns, as
    // it is below.
    alignas(8) char first_block[1024];
    mem_heap* heap = mem_heap_create_low2(env, nullptr, nullptr, sizeof first_block, first_block, __FILE__,
                                          __LINE__, 0, 0);
    // Without a heap there is no list of offsets, and the area is left as it was.
    if (heap == nullptr)
        return;
    // Zeroed because append relies on a null last for an empty list.
    ntype_obj_lst objs{}, strs{};
    uint32_t off = 0;
    // A layout that fails part-way still lists the string cells before the
    // failure; those are cleared.
    (void)ntype_get_obj_off(env, t, &off, &objs, &strs, heap);
    for (const ntype_obj_node* n = strs.first; n != nullptr; n = n->next) {
        nstr* v = cell_at(area, n->off);
        // NULL cells are skipped. Pointer members were collected in objs but are not touched here.
        if (v->status != DOP_NULL)
            nstr_clear(env, mo, v);
    }
    // Releases all nodes at once; it must come after the loop, which reads n->next from them.
    mem_heap_free(env, heap);
}

void ntype_static_comp_clear_data_2(exec_env* env, rt_memobj* mo, uint32_t n, const uint32_t* offs,
                                    void* area)
{
    if (area == nullptr)
        return;
    // Works from offsets the caller already has, so no layout or heap is needed. Unlike
    // ntype_static_comp_clear_data it does not test the status, and it reads the owner of each
    // cell, so the cells must have been initialised.
    for (uint32_t i = 0; i < n; i++) {
        nstr* v = cell_at(area, offs[i]);
        nstr_clear(env, v->owner != nullptr ? v->owner : mo, v);
    }
}

} // extern "C"
