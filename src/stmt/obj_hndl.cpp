// Object handles: allocation, binding to descriptors, slots and their values.

#include "stmt/obj_hndl.h"

#include "conv/dtype2ctype.h"
#include "conv/rvi_zone.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_zone.h"
#include "stmt/child_call.h"
#include "stmt/obj_desc_ops.h"
#include "text/charset.h"

#include <stddef.h>
#include <string.h>

namespace {

// Runs an object handle from allocation on a connection, through binding to a descriptor, to
// setting or reading its slots and release. Binding borrows the descriptor's type and sizes the
// slot array from it; the value state then tells what a slot pointer refers to and so how it is
// freed. Values therefore have to go while type and state still stand, which fixes the order of
// steps in unbinding and release. The entry points check the handle's tag first and report errors
// through its diagnostics, or through the connection's during allocation.
constexpr uint16_t kCtypeClass = 31;
constexpr uint16_t kCtypeRecord = 32;
constexpr uint16_t kCtypeArray = 33;
constexpr uint16_t kCtypeSArray = 34;
constexpr uint16_t kCtypeWchar = 1001;
constexpr uint16_t kCtypeCharNoTerm = 1003;

bool is_collection(const type_desc* t)
{
    // A kind of 119 also proves that t and its class pointer are not null, so the class record may
    // be read; a null or scalar type answers false.
    return rvi_type_obj_kind(t) == 119 &&
           static_cast<const cls_info*>(static_cast<const void*>(t->dt.cls))->hdr.kind ==
               RVI_CLASS_KIND_COLLECTION;
}

// Arrays and collections have no fixed slot count: they grow as values come.
bool grows(const type_desc* t)
{
    return rvi_type_obj_kind(t) == 117 || is_collection(t);
}

// Slots a freshly bound handle of type t gets.
uint32_t initial_slots(const type_desc* t)
{
    // A static array of 5 gets 5 slots, a class one per declared attribute, a scalar or null type
    // one. The signed counts are tested before the cast, since -1 would become 4294967295 slots.
    switch (rvi_type_obj_kind(t)) {
    case 117:
        return 0;
    case 119: {
        const auto* c = static_cast<const cls_info*>(static_cast<const void*>(t->dt.cls));
        if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION)
            return 0;
        return c->decl_count > 0 ? static_cast<uint32_t>(c->decl_count) : 0;
    }
    case 121:
        return static_cast<const rec_info*>(static_cast<const void*>(t->dt.cls))->decl_count;
    case 122: {
        const int32_t n = static_cast<const arr_info*>(static_cast<const void*>(t->dt.cls))->count;
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    default:
        return 1;
    }
}

// The application type an object-typed member of type t is given or read as; 0 for scalars.
uint16_t ctype_of(const type_desc* t)
{
    // Looks at the kind only, so a collection gives the class code here; the read call swaps in
    // the array code for it.
    switch (rvi_type_obj_kind(t)) {
    case 117:
        return kCtypeArray;
    case 119:
        return kCtypeClass;
    case 121:
        return kCtypeRecord;
    case 122:
        return kCtypeSArray;
    default:
        return 0;
    }
}

// The type of slot i (from 0) of the handle.
const type_desc* slot_type(const rvi_obj* obj, uint32_t i)
{
    return rvi_get_obj_nth_fld_type(obj->type, i, nullptr);
}

// Detaches slot i, then frees what it pointed at according to state. A shared handle only forgets
// the pointer, because another handle owns the target.
void empty_slot(rvi_obj* obj, uint32_t i, uint16_t state)
{
    void* s = obj->slots[i];
    obj->slots[i] = nullptr;
    if (s == nullptr || obj->shared != 0)
        return;
    if (state == RVI_OBJ_DECODED) {
        // An object-typed slot of a decoded value holds a nested handle. It goes through the
        // handle's own release, which empties its slots in turn, and its record returns to the
        // handle store rather than to ri_free.
        if (ctype_of(slot_type(obj, i)) != 0) {
            auto* child = static_cast<rvi_obj*>(s);
            rvi_free_obj_val(child);
            rvi_deinit_obj(child);
            return;
        }
        // A decoded scalar owns two blocks, the byte copy and its record. For a set value only the
        // record is freed, as its data pointer is the application's.
        ri_free(&rvi_mem_mgmt, static_cast<rvi_obj_copy*>(s)->data);
    }
    ri_free(&rvi_mem_mgmt, s);
}

// Reads the handle's current state, so callers change state only after this has run.
void empty_slots(rvi_obj* obj)
{
    for (uint32_t i = 0; i < obj->nslots; ++i)
        empty_slot(obj, i, obj->state);
}

// Frees the pointer array alone. The slots must have been emptied before, or what they point at is
// lost.
void drop_slot_array(rvi_obj* obj)
{
    ri_free(&rvi_mem_mgmt, obj->slots);
    obj->slots = nullptr;
    obj->nslots = 0;
}

rvi_obj* good_obj(void* handle, bool nested_ok)
{
    // The tag is tested before the pointer is used as a handle. A nested handle passes only for
    // the two calls that read; the others leave it to its parent.
    if (!hhead_magic_valid(handle, RVSQL_HANDLE_OBJ))
        return nullptr;
    auto* obj = static_cast<rvi_obj*>(handle);
    if (obj->nested != 0 && !nested_ok)
        return nullptr;
    return obj;
}

// Records code on the handle and turns it into the return value: positive codes are warnings and
// give success with info, the rest give an error. Language and client code come from the
// connection at the top of the owner chain, or are 0 if none is reached.
int32_t fail(rvi_obj* obj, int32_t code)
{
    const rvi_con* con = rvi_obj_con(obj);
    rvi_diag_add_rec(&obj->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con != nullptr ? con->cnvt.lang : 0,
                     con != nullptr ? con->cnvt.client_code : 0);
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

// Unlinks a bound handle from its descriptor and drops its values and binding.
void unbind(rvi_obj* obj)
{
    obj_desc* d = obj->desc;
    if (d == nullptr)
        return;
    // The handle leaves the descriptor's list first, so a walk of that list no longer meets it
    // while its values are being freed. The mutex covers the list only and is released before the
    // freeing starts.
    os_mutex2_enter(&d->mutex);
    rvi_lst_remove(&d->objs, obj, offsetof(rvi_obj, desc_lnk));
    os_mutex2_exit(&d->mutex);
    // Must come before type and state are reset: the type tells which decoded slots are nested
    // handles. With a null type a child handle would be freed as if it were a scalar copy.
    rvi_free_obj_val(obj);
    obj->desc = nullptr;
    obj->type = nullptr;
    obj->state = RVI_OBJ_EMPTY;
    obj->cvt_word = -1;
}

} // namespace

extern "C" {

// Climbs from parent to parent until a handle with nested 0, whose owner is the connection. The
// flag has to be tested before owner is cast, since the same field holds either kind of pointer.
// The guard ends the climb after 1024 steps, giving null, should the chain be a loop.
rvi_con* rvi_obj_con(const rvi_obj* obj)
{
    for (int guard = 0; obj != nullptr && guard < 1024; ++guard) {
        if (obj->nested == 0)
            return static_cast<rvi_con*>(obj->owner);
        obj = static_cast<const rvi_obj*>(obj->owner);
    }
    return nullptr;
}

// Nested handles have no descriptor of their own, so the answer is taken from the top-level
// handle. An unbound handle is not gone: it gives 0.
int32_t rvi_obj_gone(const rvi_obj* obj)
{
    for (int guard = 0; obj != nullptr && obj->nested != 0 && guard < 1024; ++guard)
        obj = static_cast<const rvi_obj*>(obj->owner);
    return obj != nullptr && obj->desc != nullptr && rvi_obj_desc_gone(obj->desc) != 0 ? 1 : 0;
}

void rvi_init_obj(void* owner, uint8_t nested, const type_desc* type, rvi_obj* obj, uint16_t state)
{
    // Zeroing leaves no slots, no descriptor and mutex_live 0, which is why release does not touch
    // a mutex for a handle that was given none. Any earlier contents are overwritten, not freed.
    memset(obj, 0, sizeof *obj);
    rvi_init_diag(&obj->diag, RVSQL_HANDLE_OBJ, obj);
    obj->owner = owner;
    obj->nested = nested;
    obj->type = type;
    obj->state = state;
    obj->cvt_word = -1;
    // The tag goes on last, when the fields a tag check vouches for are in place.
    hhead_set_magic(obj, RVSQL_HANDLE_OBJ);
}

int32_t rvi_inc_obj_val_fld(rvi_obj* obj, uint32_t n)
{
    if (n == 0)
        return RVI_WARN_SUCCESS;
    // Keeps the slot count and its byte size within 32 bits. With 8-byte pointers the ceiling is
    // 536870911 slots, so a handle holding 536870910 can grow by 1 but not by 2.
    if (n > UINT32_MAX / sizeof(void*) - obj->nslots)
        return RVI_ERR_OUT_OF_MEMORY;
    const uint32_t total = obj->nslots + n;
    // A new array is made and the old one freed only after the copy, so on failure the handle
    // keeps its slots and count unchanged.
    auto** s = static_cast<void**>(ri_malloc(&rvi_mem_mgmt, sizeof(void*) * total, __FILE__, __LINE__));
    if (s == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    if (obj->nslots > 0)
        memcpy(s, obj->slots, sizeof(void*) * obj->nslots);
    memset(s + obj->nslots, 0, sizeof(void*) * n);
    ri_free(&rvi_mem_mgmt, obj->slots);
    obj->slots = s;
    obj->nslots = total;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_gen_obj_val_fld(rvi_obj* obj)
{
    // Drops the array without looking into it, so the handle must hold no values at this point.
    // For a type that starts with 0 slots the growth below does nothing and slots stays null,
    // which still counts as success.
    drop_slot_array(obj);
    return rvi_inc_obj_val_fld(obj, initial_slots(obj->type));
}

void rvi_clear_obj_val(rvi_obj* obj)
{
    empty_slots(obj);
    // Fixed types keep their array with null slots, ready to be filled again. For an array or
    // collection the count is part of the value, so it has to fall back to 0.
    if (grows(obj->type))
        drop_slot_array(obj);
    // Reset only after the emptying above, which relies on the flag to leave another handle's
    // values alone.
    obj->shared = 0;
    obj->state = RVI_OBJ_EMPTY;
}

void rvi_free_obj_val(rvi_obj* obj)
{
    empty_slots(obj);
    drop_slot_array(obj);
    obj->shared = 0;
}

void rvi_deinit_obj(rvi_obj* obj)
{
    // The tag goes first, so a later call with this pointer fails the tag check instead of working
    // on a handle being taken apart.
    hhead_bzero(obj);
    unbind(obj);
    // Unbinding has already emptied a bound handle, and this second pass then finds no slots. It
    // does the work for nested handles, which have no descriptor and for which unbind returns at
    // once.
    rvi_free_obj_val(obj);
    rvi_deinit_diag(&obj->diag);
    if (obj->mutex_live != 0)
        ri_free_mutex(&rvi_mem_mgmt, &obj->mutex);
    rvi_hndl_rec_release(RVSQL_HANDLE_OBJ, obj, sizeof(rvi_obj));
}

void rvi_free_con_objs(rvi_con* con)
{
    for (;;) {
        // Each handle is taken off the list and untagged in one hold of the mutex, so a free
        // running at the same time finds the tag gone and backs off. The release itself runs
        // outside the lock, because it may take a descriptor's mutex.
        os_mutex2_enter(&con->list_mutex);
        auto* o = static_cast<rvi_obj*>(rvi_lst_take_first(&con->obj_lst, offsetof(rvi_obj, con_lnk)));
        if (o != nullptr)
            hhead_bzero(o);
        os_mutex2_exit(&con->list_mutex);
        if (o == nullptr)
            break;
        rvi_deinit_obj(o);
    }
}

int32_t rvi_alloc_obj_inner(rhcon handle, rhobj* out)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    // Checked before the connection's diagnostics or list are touched: an inherited connection
    // gets its own refusal.
    if (rvi_con_inherited(con))
        return rvi_con_refuse_inherited(con);
    rvi_diag_clear_inl(&con->diag);
    if (out == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_NULL_POINTER, nullptr);
        return RVSQL_ERROR;
    }
    *out = nullptr;
    auto* obj = static_cast<rvi_obj*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJ, sizeof(rvi_obj)));
    if (obj == nullptr) {
        rvi_con_add_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    rvi_init_obj(con, 0, nullptr, obj, RVI_OBJ_EMPTY);
    ri_create_mutex(&rvi_mem_mgmt, &obj->mutex, __FILE__, __LINE__);
    obj->mutex_live = 1;
    // Linked only once the record and its mutex are complete, since from here on a logout can take
    // the handle off the list and release it.
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->obj_lst, obj, offsetof(rvi_obj, con_lnk));
    os_mutex2_exit(&con->list_mutex);
    *out = obj;
    return RVSQL_SUCCESS;
}

int32_t rvi_free_obj_inner(rhobj handle)
{
    rvi_obj* obj = good_obj(handle, false);
    if (obj == nullptr)
        return RVSQL_INVALID_HANDLE;
    auto* con = static_cast<rvi_con*>(obj->owner);
    if (rvi_con_inherited(con)) {
        // Of a connection inherited through a fork: let go of, as the connection is.
        hhead_bzero(obj);
        return RVSQL_SUCCESS;
    }
    // Unlinked and untagged under the list mutex: a second free, or a logout that took the
    // handle first, finds it gone.
    os_mutex2_enter(&con->list_mutex);
    const bool mine = hhead_magic_valid(obj, RVSQL_HANDLE_OBJ) != 0;
    if (mine) {
        rvi_lst_remove(&con->obj_lst, obj, offsetof(rvi_obj, con_lnk));
        hhead_bzero(obj);
    }
    os_mutex2_exit(&con->list_mutex);
    if (!mine)
        return RVSQL_INVALID_HANDLE;
    rvi_deinit_obj(obj);
    return RVSQL_SUCCESS;
}

int32_t rvi_bind_obj_desc_inner(rhobj handle, rhobjdesc dhandle)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJ), call_desc(dhandle, RVSQL_HANDLE_OBJDESC);
    rvi_obj* obj = good_obj(handle, false);
    if (obj == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&obj->diag);
    // The tag test stands first because the gone test reads the descriptor.
    if (!hhead_magic_valid(dhandle, RVSQL_HANDLE_OBJDESC) || rvi_obj_desc_gone(static_cast<obj_desc*>(dhandle)))
        return fail(obj, RVI_ERR_OBJECT_DESCRIPTOR);
    if (obj->desc != nullptr)
        return fail(obj, RVI_ERR_OBJECT_BOUND);
    auto* d = static_cast<obj_desc*>(dhandle);
    obj->desc = d;
    obj->type = d->type;
    // Sizing reads obj->type, so the binding is set before it and taken back if memory runs out.
    // The handle joins the descriptor's list only afterwards, so a failure has nothing to unlink.
    if (rvi_gen_obj_val_fld(obj) != RVI_WARN_SUCCESS) {
        obj->desc = nullptr;
        obj->type = nullptr;
        return fail(obj, RVI_ERR_OUT_OF_MEMORY);
    }
    os_mutex2_enter(&d->mutex);
    rvi_lst_add_last(&d->objs, obj, offsetof(rvi_obj, desc_lnk));
    os_mutex2_exit(&d->mutex);
    return RVSQL_SUCCESS;
}

int32_t rvi_unbind_obj_desc_inner(rhobj handle)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJ);
    rvi_obj* obj = good_obj(handle, false);
    if (obj == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&obj->diag);
    unbind(obj);
    return RVSQL_SUCCESS;
}

int32_t rvi_set_obj_val_inner(rhobj handle, urint4 index, urint2 ctype, rpointer data, slength len)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJ);
    rvi_obj* obj = good_obj(handle, false);
    if (obj == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&obj->diag);
    if (obj->desc == nullptr)
        return fail(obj, RVI_ERR_OBJECT_TYPE);
    if (rvi_obj_gone(obj))
        return fail(obj, RVI_ERR_OBJECT_DESCRIPTOR);
    // Decoded slots hold copies or nested handles, not value records, so they must go before one
    // is written over. A decoded array of 3 falls back to 0 slots, and the first index accepted
    // after that is 1. This happens even if the index is then refused.
    if (obj->state == RVI_OBJ_DECODED)
        rvi_clear_obj_val(obj);
    if (index == 0)
        return fail(obj, RVI_ERR_DESCRIBE_INDEX);
    // A growing type takes existing slots or the very next one: with 2 slots, index 3 grows it to
    // 3, while index 4 is refused. The sum is done in 64 bits so that it cannot wrap to 0.
    if (grows(obj->type) && index == static_cast<uint64_t>(obj->nslots) + 1) {
        if (rvi_inc_obj_val_fld(obj, 1) != RVI_WARN_SUCCESS)
            return fail(obj, RVI_ERR_OUT_OF_MEMORY);
    } else if (index > obj->nslots) {
        return fail(obj, RVI_ERR_DESCRIBE_INDEX);
    }
    void*& slot = obj->slots[index - 1];
    // A length of -1 means NULL, kept as a null slot. In a growing type the slot has still been
    // added, so the NULL counts as an element.
    if (len == -1) {
        ri_free(&rvi_mem_mgmt, slot);
        slot = nullptr;
    } else {
        if (slot == nullptr) {
            slot = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_obj_val), __FILE__, __LINE__);
            if (slot == nullptr)
                return fail(obj, RVI_ERR_OUT_OF_MEMORY);
        }
        // A record already in the slot is reused, so setting an index twice replaces the value
        // without a second allocation.
        auto* v = static_cast<rvi_obj_val*>(slot);
        v->ctype = ctype;
        v->data = data;
        v->len = len;
    }
    obj->state = RVI_OBJ_SET;
    return RVSQL_SUCCESS;
}

int32_t rvi_get_obj_val_inner(rhobj handle, urint4 index, urint2 ctype, rpointer buf, urint4 buf_len, slength* len)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJ);
    rvi_obj* obj = good_obj(handle, true);
    if (obj != nullptr && rvi_obj_gone(obj)) {
        rvi_diag_clear_inl(&obj->diag);
        return fail(obj, RVI_ERR_OBJECT_DESCRIPTOR);
    }
    // Values the application set cannot be read back: a handle in any other state than
    // decoded answers as a bad handle, as it always has.
    if (obj == nullptr || obj->state != RVI_OBJ_DECODED)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&obj->diag);
    if (obj->nested == 0 && obj->desc == nullptr)
        return fail(obj, RVI_ERR_OBJECT_TYPE);
    const type_desc* t = index > 0 ? slot_type(obj, index - 1) : nullptr;
    // A decoded nested static array holds slots only for the elements its value carried; the
    // rest of its elements up to the type's count read as NULL.
    uint32_t limit = obj->nslots;
    // For a static array of 5 whose value carried 3 elements, limit becomes 5: index 4 gets a null
    // slot and reads as NULL, index 6 is refused.
    if (rvi_type_obj_kind(obj->type) == 122 && initial_slots(obj->type) > limit)
        limit = initial_slots(obj->type);
    if (index == 0 || index > limit || t == nullptr)
        return fail(obj, RVI_ERR_DESCRIBE_INDEX);
    void* slot = index <= obj->nslots ? obj->slots[index - 1] : nullptr;
    if (const uint16_t want = ctype_of(t); want != 0) {
        // Object members must be asked for by their exact type code, and a collection by the array
        // code. This is checked even when the member is NULL.
        const uint16_t expect = is_collection(t) ? kCtypeArray : want;
        if (ctype != expect)
            return fail(obj, RVI_ERR_C_TYPE);
        if (slot != nullptr) {
            // The handle pointer goes into the buffer: it needs room for one.
            if (buf == nullptr || buf_len < sizeof(void*))
                return fail(obj, RVI_ERR_DATA_BUFFER);
            // The caller gets the nested handle itself, not a copy. It stays the parent's and goes
            // when the parent's slots are emptied.
            memcpy(buf, &slot, sizeof slot);
            if (len != nullptr)
                *len = sizeof(void*);
            return RVSQL_SUCCESS;
        }
    }
    if (slot == nullptr) {
        if (len == nullptr)
            return fail(obj, RVI_ERR_INDICATOR_POINTER);
        *len = -1;
        return RVSQL_SUCCESS;
    }
    const auto* copy = static_cast<const rvi_obj_copy*>(slot);
    // With no room to convert into, the length reported is that of the stored bytes, which can
    // differ from the converted length given further down.
    if (buf == nullptr || buf_len == 0) {
        if (len != nullptr)
            *len = copy->len;
        return fail(obj, RVI_WARN_STRING_TRUNCATE);
    }
    rvi_con* con = rvi_obj_con(obj);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_zone_info z;
    rvi_init_zone_info(&z, con);
    // The word of the server that delivered the value replaces the one set up from the connection;
    // a negative word means none was recorded.
    if (obj->cvt_word >= 0)
        z.cur_svr = obj->cvt_word;
    auto c = static_cast<int16_t>(ctype);
    // Both special codes are converted as character data, with the difference carried by the zone:
    // one switches the client encoding to UTF-16, the other clears term.
    if (ctype == kCtypeWchar) {
        z.client_code = PG_UTF16;
        c = RVSQL_C_CHAR;
    } else if (ctype == kCtypeCharNoTerm) {
        z.term = 0;
        c = RVSQL_C_CHAR;
    }
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc = rvi_dtype2ctype(&t->dt, copy->data, static_cast<uint32_t>(copy->len), c, buf, buf_len, &z,
                                       &consumed, &stored, &needed);
    // Released before rc is looked at, so the error path does not leave the zone behind.
    rvi_deinit_zone_info(&z);
    if (rc < 0)
        return fail(obj, rc);
    // A truncation the conversion reports is not passed on (the call has always answered 0);
    // the length is the whole converted value's, so a caller can still see it was cut.
    (void)stored;
    if (len != nullptr)
        *len = needed;
    return RVSQL_SUCCESS;
}

int32_t rvi_get_obj_attr_inner(rhobj handle, urint4, urint2 attr, rpointer buf, urint4, slength* len)
{
    rvi::stmt::ChildCall call(handle, RVSQL_HANDLE_OBJ);
    rvi_obj* obj = good_obj(handle, true);
    if (obj == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&obj->diag);
    if (rvi_obj_gone(obj))
        return fail(obj, RVI_ERR_OBJECT_DESCRIPTOR);
    if (buf == nullptr)
        return fail(obj, RVI_ERR_DATA_BUFFER);
    if (attr != 1)
        return fail(obj, RVI_ERR_ATTRIBUTE);
    int32_t n = 1;
    const type_desc* t = obj->type;
    // A growing type reports the slots it has now, other types the count of their type. The static
    // array of 5 with 3 decoded elements thus reports 5, matching the indexes the read call
    // accepts. An unbound handle reports 1.
    if (grows(t)) {
        n = static_cast<int32_t>(obj->nslots);
    } else if (t != nullptr) {
        n = static_cast<int32_t>(initial_slots(t));
    }
    memcpy(buf, &n, sizeof n);
    if (len != nullptr)
        *len = sizeof n;
    return RVSQL_SUCCESS;
}

} // extern "C"
