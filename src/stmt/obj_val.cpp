// Object values in their byte form: the writer, the reader with its id table of shared class
// values, and the compact type descriptor with the header check.

#include "stmt/obj_val.h"

#include "conv/ctype2dtype.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_handle.h"

#include <string.h>

namespace {

constexpr int32_t kArray = 117;
constexpr int32_t kClass = 119;
constexpr int32_t kRecord = 121;
constexpr int32_t kSArray = 122;
constexpr int32_t kBad = RVI_ERR_COMM_MESSAGE;
constexpr int32_t kEmptyCast = 70001; // an empty value cast: written as NULL

// Meaningful only after rvi_type_obj_kind gave 119 for t. For other object kinds the same pointer
// leads to an arr_info or rec_info, whose layout differs after the name.
const cls_info* cls_of(const type_desc* t)
{
    return static_cast<const cls_info*>(static_cast<const void*>(t->dt.cls));
}

// Decides the width of a scalar's length word, for writer and reader alike: four bytes for these
// two types, two for the rest. A BLOB that carries a class kind record is caught earlier by its
// object kind and does not get here.
bool is_lob_field(const type_desc* t)
{
    return t->dt.type == DT_BLOB || t->dt.type == 19;
}

// ---- writing ----

bool room(const rvi_obj_enc* e, uint64_t n)
{
    // pos is compared first because it starts from the caller's *pos: with pos past room, the
    // unsigned subtraction would wrap and report plenty of space.
    return e->pos <= e->room && e->room - e->pos >= n;
}

// The put functions do not check the space left. Callers ask room() for the whole fixed part
// first, then put it piece by piece.
void put8(rvi_obj_enc* e, uint8_t v)
{
    e->buf[e->pos++] = v;
}

// Low byte first, whatever the host's byte order: 0x0102 is stored as 02 01. In::u16 and In::u32
// read the same order back.
void put16_at(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32_at(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(rvi_obj_enc* e, uint16_t v)
{
    put16_at(e->buf + e->pos, v);
    e->pos += 2;
}

void put32(rvi_obj_enc* e, uint32_t v)
{
    put32_at(e->buf + e->pos, v);
    e->pos += 4;
}

// The total length word of a form that started at start, written in place.
int32_t close_form(rvi_obj_enc* e, uint64_t start, uint64_t len_at)
{
    // The length counts the form's own head as well as its members. A record of two NULL fields is
    // a 4-byte head plus 2 * 2 bytes, so its word holds 8. start and len_at differ only for
    // classes, whose length word follows a marker byte.
    const uint64_t n = e->pos - start;
    if (n > INT32_MAX)
        return RVI_ERR_ROW_TOO_LONG;
    put32_at(e->buf + len_at, static_cast<uint32_t>(n));
    return RVI_WARN_SUCCESS;
}

int32_t write_form(rvi_obj_enc* e, rvi_obj* obj, int32_t depth);

// Fields of slots 0.. of obj, slot i paired with member type i.
int32_t write_slots(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    for (uint32_t i = 0; i < obj->nslots; ++i) {
        // A handle with more slots than its type has members ends here with an error, since a slot
        // without a type cannot be converted.
        const type_desc* t = rvi_get_obj_nth_fld_type(obj->type, i, nullptr);
        if (t == nullptr)
            return RVI_ERR_DESCRIBE_INDEX;
        int32_t rc = rvi_obj_fld_data_to_byte(e, obj->slots[i], obj->state, t, depth);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    return RVI_WARN_SUCCESS;
}

// The recursion runs from here to the writer of the kind, through write_slots to
// rvi_obj_fld_data_to_byte, and back here with depth + 1 for a member that is itself an object.
// The outermost value has depth 0, so depths 0 to 63 are written.
int32_t write_form(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    if (depth >= RVI_TYPE_DEPTH_MAX)
        return RVI_ERR_GENERAL; // a handle reached again through its own members
    switch (rvi_type_obj_kind(obj->type)) {
    case kArray:
        return rvi_array_to_byte(e, obj, depth);
    case kClass:
        return rvi_cls_to_byte(e, obj, depth);
    case kRecord:
        return rvi_record_to_byte(e, obj, depth);
    case kSArray:
        return rvi_sarray_to_byte(e, obj, depth);
    default:
        // A handle whose type is no object type adds no bytes and still succeeds, so
        // rvi_comp_data_to_byte then leaves *pos where it was.
        return RVI_WARN_SUCCESS;
    }
}

// ---- reading ----

struct In {
    // A bounded view of the input. u16 and u32 read without a check, so each use must follow a
    // need() that covers its bytes.
    const uint8_t* p;
    uint64_t len;
    bool need(uint64_t off, uint64_t n) const
    {
        // Written as a subtraction after off <= len so that a huge n cannot wrap off + n round to
        // a small number and pass.
        return off <= len && len - off >= n;
    }
    uint16_t u16(uint64_t off) const
    {
        return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
    }
    uint32_t u32(uint64_t off) const
    {
        // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
        // more shifted by 24 would run into the sign bit.
        return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
               (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
    }
};

In in_of(const rvi_obj_dec* d)
{
    return In{d->data, d->len};
}

// The counterpart of write_form, except that a type with no object form is an error here. The
// readers it calls move *off only when they succeed, so after a failure it still points at the
// start of the form.
int32_t read_form(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth)
{
    if (depth >= RVI_TYPE_DEPTH_MAX)
        return kBad;
    switch (rvi_type_obj_kind(obj->type)) {
    case kArray:
        return rvi_array_from_byte(dec, off, obj, depth);
    case kClass:
        return rvi_cls_from_byte(dec, off, obj, depth);
    case kRecord:
        return rvi_record_from_byte(dec, off, obj, depth);
    case kSArray:
        return rvi_sarray_from_byte(dec, off, obj, depth);
    default:
        return kBad;
    }
}

// A count of fields that the bytes left can hold (each takes at least 2).
bool count_fits(const rvi_obj_dec* dec, uint64_t off, uint64_t count)
{
    // With 11 bytes left, a count of 5 passes and 6 does not. Dividing the bytes avoids
    // multiplying an untested count. The check comes before slots are allocated, so a short value
    // cannot ask for a huge slot table.
    return off <= dec->len && count <= (dec->len - off) / 2;
}

// count element forms at *off into slots first.. of obj (an array, static array or
// collection), the bytes for them already known to be plausible.
int32_t read_elements(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, uint32_t first, uint32_t count, int32_t depth)
{
    // The elements share one type, so it is looked up once. Should it be null, the first element
    // read reports the malformed value.
    const type_desc* t = rvi_get_obj_nth_fld_type(obj->type, 0, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t rc = rvi_cls_fld_data_from_byte(dec, off, obj, first + i, t, depth);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    return RVI_WARN_SUCCESS;
}

// Different ids can share a cell, hence the comparison along the chain. The cell must be computed
// just as in rvi_unpack_add_obj. A hit may still have a null obj, when its value was read and
// dropped, so callers test both.
rvi_obj_id* find_id(const rvi_obj_dec* dec, int32_t id)
{
    const uint32_t cell = hash_fold_cell(static_cast<uint32_t>(id), dec->ids->n_cells);
    for (auto* n = static_cast<rvi_obj_id*>(dec->ids->cells[cell].head); n != nullptr; n = n->bucket_next)
        if (n->id == id)
            return n;
    return nullptr;
}

// Frees the id nodes and the table but not the objects the nodes point at: those belong to the
// value that was read and outlive the decoder.
void free_ids(rvi_obj_dec* dec)
{
    while (rvi_obj_id* n = dec->first) {
        dec->first = n->next;
        ri_free(&rvi_mem_mgmt, n);
    }
    dec->last = nullptr;
    if (dec->ids != nullptr)
        hash_table_free_from_os(dec->ids);
    dec->ids = nullptr;
}

// ---- compact descriptor ----

uint64_t desc_len(const type_desc* t, int depth)
{
    // Must agree with desc_put branch by branch, this depth stop included: rvi_is_valid_cls_data
    // allocates exactly this many bytes and desc_put writes without a limit. A record of two
    // scalar fields takes 4 + 6 + 6 = 16 bytes, an array of such records 18.
    if (depth >= RVI_TYPE_DEPTH_MAX)
        return 0;
    const void* info = t->dt.cls;
    switch (rvi_type_obj_kind(t)) {
    case kArray:
        return 2 + desc_len(&static_cast<const arr_info*>(info)->elem, depth + 1);
    case kSArray:
        return 6 + desc_len(&static_cast<const arr_info*>(info)->elem, depth + 1);
    case kRecord: {
        uint64_t n = 4;
        for (const fld_node* f = static_cast<const rec_info*>(info)->flds.first; f != nullptr; f = f->next)
            n += desc_len(&f->td, depth + 1);
        return n;
    }
    case kClass: {
        const cls_info* c = cls_of(t);
        // The fixed part is type (2), collection mark (1), kind (2) and word (4). Without a coll
        // record, 6 stands for the zeroed element that desc_put writes, 15 bytes in all.
        if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION)
            return 9 + (c->coll != nullptr ? desc_len(&c->coll->elem, depth + 1) : 6);
        uint64_t n = 5;
        for (const fld_node* f = c->attrs.first; f != nullptr; f = f->next)
            n += desc_len(&f->td, depth + 1);
        return n;
    }
    default:
        return 6;
    }
}

// Returns the position just past what it wrote. The callers rely on this to place the next field
// and to work out the total length.
uint8_t* desc_put(const type_desc* t, uint8_t* p, int depth)
{
    if (depth >= RVI_TYPE_DEPTH_MAX)
        return p;
    const void* info = t->dt.cls;
    switch (rvi_type_obj_kind(t)) {
    case kArray:
        put16_at(p, kArray);
        return desc_put(&static_cast<const arr_info*>(info)->elem, p + 2, depth + 1);
    case kSArray: {
        const auto* a = static_cast<const arr_info*>(info);
        put16_at(p, kSArray);
        put32_at(p + 2, static_cast<uint32_t>(a->count));
        return desc_put(&a->elem, p + 6, depth + 1);
    }
    case kRecord: {
        const auto* r = static_cast<const rec_info*>(info);
        put16_at(p, kRecord);
        put16_at(p + 2, static_cast<uint16_t>(r->flds.count));
        p += 4;
        for (const fld_node* f = r->flds.first; f != nullptr; f = f->next)
            p = desc_put(&f->td, p, depth + 1);
        return p;
    }
    case kClass: {
        const cls_info* c = cls_of(t);
        put16_at(p, kClass);
        if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION) {
            // This byte tells the two class layouts apart: 1 is followed by the collection's kind,
            // word and element, 0 by an attribute count and the attributes.
            p[2] = 1;
            put16_at(p + 3, c->coll != nullptr ? c->coll->kind : 0);
            put32_at(p + 5, c->coll != nullptr ? static_cast<uint32_t>(c->coll->word) : 0);
            if (c->coll != nullptr)
                return desc_put(&c->coll->elem, p + 9, depth + 1);
            // Fills the place of a scalar leaf, so the size stays at the 15 bytes desc_len
            // counted.
            memset(p + 9, 0, 6);
            return p + 15;
        }
        p[2] = 0;
        put16_at(p + 3, static_cast<uint16_t>(c->attrs.count));
        p += 5;
        for (const fld_node* f = c->attrs.first; f != nullptr; f = f->next)
            p = desc_put(&f->td, p, depth + 1);
        return p;
    }
    default:
        // A BLOB's length and scale are left out, so BLOB members that differ only in those give
        // the same descriptor and still match in rvi_is_valid_cls_data.
        if (t->dt.type == DT_BLOB) {
            put16_at(p, DT_BLOB);
            put16_at(p + 2, 0);
            put16_at(p + 4, 0);
        } else {
            put16_at(p, static_cast<uint16_t>(t->dt.type));
            put16_at(p + 2, static_cast<uint16_t>(t->dt.len));
            put16_at(p + 4, static_cast<uint16_t>(t->dt.scale));
        }
        return p + 6;
    }
}

} // namespace

extern "C" {

// ---- writing ----

int32_t rvi_obj_fld_data_to_byte(rvi_obj_enc* e, const void* slot, uint16_t state, const type_desc* t, int32_t depth)
{
    // Each member starts with two bytes, a 0 and a present flag. A null slot is those two bytes
    // alone, which is why count_fits may assume at least 2 per field. The start is kept so that a
    // member can still be turned into NULL after its conversion.
    if (!room(e, 2))
        return RVI_ERR_ROW_TOO_LONG;
    const uint64_t start = e->pos;
    put8(e, 0);
    if (slot == nullptr) {
        put8(e, 0);
        return RVI_WARN_SUCCESS;
    }
    put8(e, 1);
    const int32_t kind = rvi_type_obj_kind(t);
    if (state == RVI_OBJ_DECODED) {
        // A value read from the server goes back as it came: the nested handle's form, or the
        // stored bytes.
        if (kind != 0)
            return write_form(e, static_cast<rvi_obj*>(const_cast<void*>(slot)), depth + 1);
        const auto* c = static_cast<const rvi_obj_copy*>(slot);
        // The length must fit its word as well as the buffer: 70000 bytes are refused for a member
        // with a 2-byte length but may go into a LOB. The negative test comes first because the
        // later casts to unsigned would turn such a length into a huge one.
        const uint64_t width = is_lob_field(t) ? 4 : 2;
        if (c->len < 0 || (width == 2 && c->len > UINT16_MAX) || c->len > INT32_MAX ||
            !room(e, width + static_cast<uint64_t>(c->len)))
            return RVI_ERR_ROW_TOO_LONG;
        if (width == 4)
            put32(e, static_cast<uint32_t>(c->len));
        else
            put16(e, static_cast<uint16_t>(c->len));
        if (c->len > 0)
            memcpy(e->buf + e->pos, c->data, static_cast<size_t>(c->len));
        e->pos += static_cast<uint64_t>(c->len);
        return RVI_WARN_SUCCESS;
    }
    // In any state but decoded, a slot holds the caller's binding, a C type with a data pointer
    // and length, and not a stored value.
    const auto* v = static_cast<const rvi_obj_val*>(slot);
    if (kind != 0) {
        // Each object kind accepts one C type code: 33 for arrays, 31 for classes, 32 for records,
        // 34 for static arrays. The handle magic is tested before data is used as an rvi_obj,
        // because the pointer comes from the binding.
        const uint16_t want = kind == kArray ? 33 : kind == kClass ? 31 : kind == kRecord ? 32 : 34;
        if (v->ctype != want || !hhead_magic_valid(v->data, RVSQL_HANDLE_OBJ))
            return RVI_ERR_C_TYPE;
        auto* child = static_cast<rvi_obj*>(v->data);
        if (rvi_type_obj_kind(child->type) == 0)
            return RVI_ERR_OBJECT_TYPE; // an unbound handle has no form to write
        if (rvi_obj_gone(child))
            return RVI_ERR_OBJECT_DESCRIPTOR;
        // A member's value has the member's type, as the whole value has its column's: a form of
        // another type would be stored and could not be read back.
        if (rvi_type_is_same(child->type, t) == 0)
            return RVI_ERR_DATA_BUFFER;
        return write_form(e, child, depth + 1);
    }
    const uint64_t width = is_lob_field(t) ? 4 : 2;
    if (!room(e, width))
        return RVI_ERR_ROW_TOO_LONG;
    // The value is converted straight into its final place, behind a gap left for the length word,
    // which can only be filled in afterwards. With 100 bytes left and a 2-byte word, the
    // conversion may use 98. The cap is also held to what the length word can express.
    uint64_t cap = e->room - e->pos - width;
    if (width == 2 && cap > UINT16_MAX)
        cap = UINT16_MAX;
    if (width == 4 && cap > INT32_MAX)
        cap = INT32_MAX;
    uint64_t out_len = 0, chars = 0, bytes = 0;
    const int32_t rc = rvi_ctype2dtype(v->data, v->len, static_cast<int16_t>(v->ctype), e->buf + e->pos + width, cap,
                                       &t->dt, e->ctx, &out_len, &chars, &bytes);
    if (rc < 0)
        return rc;
    if (rc == kEmptyCast) {
        // Takes the member back to NULL: the present flag is cleared and pos returns to just after
        // the two lead bytes, so anything the conversion left behind them will be overwritten.
        e->buf[start + 1] = 0;
        e->pos = start + 2;
        return RVI_WARN_SUCCESS;
    }
    // A member whose conversion did not fit (70002 writes nothing) must not go out empty.
    if (rc == RVI_WARN_BUFFER_NOT_ENOUGH || out_len > cap)
        return RVI_ERR_ROW_TOO_LONG;
    if (width == 4)
        put32_at(e->buf + e->pos, static_cast<uint32_t>(out_len));
    else
        put16_at(e->buf + e->pos, static_cast<uint16_t>(out_len));
    // pos has stayed at the length word until now, because the conversion was given its own
    // address behind it. Gap and value are passed in one step.
    e->pos += width + out_len;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_record_to_byte(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    if (!room(e, 4))
        return RVI_ERR_ROW_TOO_LONG;
    const uint64_t start = e->pos;
    // Holds the place of the length word, which close_form fills in once the fields are written
    // and their size is known.
    put32(e, 0);
    int32_t rc = write_slots(e, obj, depth);
    return rc != RVI_WARN_SUCCESS ? rc : close_form(e, start, start);
}

int32_t rvi_sarray_to_byte(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    if (!room(e, 8))
        return RVI_ERR_ROW_TOO_LONG;
    const uint64_t start = e->pos;
    put32(e, 0);
    // The count written is that of the handle's slots, not the type's. rvi_sarray_from_byte reads
    // it at offset 4 and sizes a nested array by it.
    put32(e, obj->nslots);
    int32_t rc = write_slots(e, obj, depth);
    return rc != RVI_WARN_SUCCESS ? rc : close_form(e, start, start);
}

int32_t rvi_array_to_byte(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    if (!room(e, 20))
        return RVI_ERR_ROW_TOO_LONG;
    const uint64_t start = e->pos;
    put32(e, 0);
    put32(e, obj->nslots);
    // Three zero words complete the 20-byte head. The reader takes those at offsets 12 and 16 as
    // numbers of 4-byte words to skip before the elements, so zeros mean the elements follow at
    // once.
    put32(e, 0);
    put32(e, 0);
    put32(e, 0);
    int32_t rc = write_slots(e, obj, depth);
    return rc != RVI_WARN_SUCCESS ? rc : close_form(e, start, start);
}

int32_t rvi_nsttab_varr_to_byte(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    const cls_info* c = cls_of(obj->type);
    if (!room(e, 6))
        return RVI_ERR_ROW_TOO_LONG;
    // This part has no length word of its own; the length of the enclosing class form covers it.
    // The reader steps over the element type and uses only the count behind it.
    put16(e, c->coll != nullptr ? static_cast<uint16_t>(c->coll->elem.dt.type) : 0);
    put32(e, obj->nslots);
    return write_slots(e, obj, depth);
}

int32_t rvi_cls_to_byte(rvi_obj_enc* e, rvi_obj* obj, int32_t depth)
{
    const cls_info* c = cls_of(obj->type);
    if (!room(e, 5))
        return RVI_ERR_ROW_TOO_LONG;
    const uint64_t start = e->pos;
    // The marker 0 says that the value itself follows. The writer puts nothing else here, so an
    // object reached through two members is written out twice, whereas the reader also accepts a
    // reference to an earlier value.
    put8(e, 0);
    put32(e, 0);
    int32_t rc = RVI_WARN_SUCCESS;
    if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION) {
        // A collection without a coll record gets kind 0: the kind word is written and no elements
        // follow.
        const uint16_t kind = c->coll != nullptr ? c->coll->kind : 0;
        if (kind == 3)
            return RVI_ERR_GENERAL;
        if (!room(e, 2))
            return RVI_ERR_ROW_TOO_LONG;
        put16(e, kind);
        if (kind == 1 || kind == 2)
            rc = rvi_nsttab_varr_to_byte(e, obj, depth);
    } else {
        rc = write_slots(e, obj, depth);
    }
    // The length word sits behind the marker but counts it too: a class with one NULL attribute
    // takes 5 + 2 bytes, so the word holds 7.
    return rc != RVI_WARN_SUCCESS ? rc : close_form(e, start, start + 1);
}

int32_t rvi_comp_data_to_byte(uint8_t* buf, uint64_t room_bytes, rvi_zone_info* ctx, rvi_obj* obj, uint64_t* pos)
{
    if (buf == nullptr || obj == nullptr || pos == nullptr)
        return RVI_ERR_NULL_POINTER;
    // The work is done on a local position and *pos moves only on success. After a failure the
    // bytes behind *pos may have been overwritten, but the caller's position still marks the end
    // of its good data.
    rvi_obj_enc e{buf, room_bytes, *pos, ctx};
    const int32_t rc = write_form(&e, obj, 0);
    if (rc == RVI_WARN_SUCCESS)
        *pos = e.pos;
    return rc;
}

// ---- reading ----

int32_t rvi_unpack_add_obj(rvi_obj_dec* dec, rvi_obj* obj)
{
    // Every node is on two chains: its cell's, for find_id, and a list in id order, which free_ids
    // walks from the front and the member reader from the back. The node does not own obj.
    auto* n = static_cast<rvi_obj_id*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_obj_id), __FILE__, __LINE__));
    if (n == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    n->id = dec->next_id++;
    n->obj = obj;
    const uint32_t cell = hash_fold_cell(static_cast<uint32_t>(n->id), dec->ids->n_cells);
    n->bucket_next = static_cast<rvi_obj_id*>(dec->ids->cells[cell].head);
    dec->ids->cells[cell].head = n;
    n->next = nullptr;
    n->prev = dec->last;
    if (dec->last != nullptr)
        dec->last->next = n;
    else
        dec->first = n;
    dec->last = n;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_assign_obj_val(rvi_obj* dst, const rvi_obj* src)
{
    // The slot pointers are copied, not what they point at, so both handles then name the same
    // members and dst is marked shared. Slots are added only when dst has none, as with a
    // collection; otherwise the shorter of the two handles sets the number copied.
    if (dst->nslots == 0 && src->nslots > 0 && rvi_inc_obj_val_fld(dst, src->nslots) != RVI_WARN_SUCCESS)
        return RVI_ERR_OUT_OF_MEMORY;
    const uint32_t n = dst->nslots < src->nslots ? dst->nslots : src->nslots;
    for (uint32_t i = 0; i < n; ++i)
        dst->slots[i] = src->slots[i];
    dst->shared = 1;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_cls_fld_data_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, uint32_t index, const type_desc* t,
                                   int32_t depth)
{
    const In in = in_of(dec);
    uint64_t o = *off;
    if (t == nullptr || !in.need(o, 2))
        return kBad;
    // Only the second lead byte decides whether a value follows; the first is stepped over.
    const uint8_t present = in.p[o + 1];
    o += 2;
    // A member beyond the handle's slots is still parsed in full, because its end is the only way
    // to find where the next member starts.
    const bool keep = index < obj->nslots;
    if (present == 0) {
        *off = o;
        return RVI_WARN_SUCCESS;
    }
    if (rvi_type_obj_kind(t) != 0) {
        auto* child = static_cast<rvi_obj*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJ, sizeof(rvi_obj)));
        if (child == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        rvi_init_obj(obj, 1, t, child, obj->state);
        child->cvt_word = obj->cvt_word;
        // Ids from here on belong to the child and the class values inside it. If next_id is 3 and
        // the child registers 3 and 4, dropping it clears nodes 4 and 3 and stops at 2, leaving
        // earlier values open to references.
        const int32_t first_id = dec->next_id;
        // A nested static array gets its slots from the count its value carries (at most
        // the type's), not from the type: a few bytes of value must not cost the type's
        // whole element count in slots, element after element.
        int32_t rc = rvi_type_obj_kind(t) == kSArray ? RVI_WARN_SUCCESS : rvi_gen_obj_val_fld(child);
        if (rc == RVI_WARN_SUCCESS)
            rc = read_form(dec, &o, child, depth + 1);
        if (rc != RVI_WARN_SUCCESS || !keep) {
            // A member past the handle's slots is read past and dropped.  The class values
            // registered while it was read are inside it: a later reference to one of them
            // must find nothing rather than freed memory.
            for (rvi_obj_id* n = dec->last; n != nullptr && n->id >= first_id; n = n->prev)
                n->obj = nullptr;
            rvi_free_obj_val(child);
            rvi_deinit_obj(child);
            if (rc != RVI_WARN_SUCCESS)
                return rc;
        } else {
            // The child is attached only once it has been read completely, so a half-read child
            // never hangs on its parent.
            obj->slots[index] = child;
        }
        *off = o;
        return RVI_WARN_SUCCESS;
    }
    uint64_t n = 0;
    if (is_lob_field(t)) {
        if (!in.need(o, 4))
            return kBad;
        n = in.u32(o);
        o += 4;
    } else {
        if (!in.need(o, 2))
            return kBad;
        n = in.u16(o);
        o += 2;
    }
    if (n > INT32_MAX || !in.need(o, n))
        return kBad;
    if (keep) {
        auto* c = static_cast<rvi_obj_copy*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_obj_copy), __FILE__, __LINE__));
        if (c == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        c->len = static_cast<int64_t>(n);
        // At least one byte is asked for, so a null pointer here can only mean a failed
        // allocation. An empty value thus becomes a copy of length 0 with a real pointer, distinct
        // from NULL, which leaves the slot untouched.
        c->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, n > 0 ? n : 1, __FILE__, __LINE__));
        if (c->data == nullptr) {
            ri_free(&rvi_mem_mgmt, c);
            return RVI_ERR_OUT_OF_MEMORY;
        }
        if (n > 0)
            memcpy(c->data, in.p + o, n);
        obj->slots[index] = c;
    }
    *off = o + n;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_record_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth)
{
    const In in = in_of(dec);
    uint64_t o = *off;
    if (!in.need(o, 4))
        return kBad;
    o += 4;
    const auto* r = static_cast<const rec_info*>(static_cast<const void*>(obj->type->dt.cls));
    // The type's field count drives the loop, not the slots of the handle: fields past the last
    // slot are read and dropped. A count larger than the type's own list yields a null type, which
    // the member reader rejects.
    for (uint32_t i = 0; i < r->decl_count; ++i) {
        int32_t rc = rvi_cls_fld_data_from_byte(dec, &o, obj, i,
                                                rvi_get_obj_nth_fld_type(obj->type, i, nullptr), depth);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    *off = o;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_sarray_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth)
{
    const In in = in_of(dec);
    uint64_t o = *off;
    if (!in.need(o, 8))
        return kBad;
    const uint32_t count = in.u32(o + 4);
    o += 8;
    if (!count_fits(dec, o, count))
        return kBad;
    // The smaller of the two counts wins. A type of 1000 elements with 3 in the value gets 3
    // slots; a type of 4 with 5 in the value gets 4, and the fifth element is read past. A
    // negative type count gives no slots.
    if (obj->nested != 0 && obj->nslots == 0) {
        const int32_t cap = static_cast<const arr_info*>(static_cast<const void*>(obj->type->dt.cls))->count;
        const uint32_t n = cap < 0 ? 0 : count < static_cast<uint32_t>(cap) ? count : static_cast<uint32_t>(cap);
        if (rvi_inc_obj_val_fld(obj, n) != RVI_WARN_SUCCESS)
            return RVI_ERR_OUT_OF_MEMORY;
    }
    int32_t rc = read_elements(dec, &o, obj, 0, count, depth);
    if (rc == RVI_WARN_SUCCESS)
        *off = o;
    return rc;
}

int32_t rvi_array_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth)
{
    const In in = in_of(dec);
    uint64_t o = *off;
    if (!in.need(o, 20))
        return kBad;
    const uint32_t count = in.u32(o + 4);
    // Added in 64 bits so that two large words cannot wrap. With 2 and 1 the head is followed by
    // 12 bytes to skip, and the elements start 32 bytes into the form.
    const uint64_t words = static_cast<uint64_t>(in.u32(o + 12)) + in.u32(o + 16);
    if (!in.need(o, 20 + 4 * words))
        return kBad;
    o += 20 + 4 * words;
    if (!count_fits(dec, o, count))
        return kBad;
    // New elements go behind the slots the handle already has, so reading into a handle that is
    // not empty appends to it.
    const uint32_t first = obj->nslots;
    if (rvi_inc_obj_val_fld(obj, count) != RVI_WARN_SUCCESS)
        return RVI_ERR_OUT_OF_MEMORY;
    int32_t rc = read_elements(dec, &o, obj, first, count, depth);
    if (rc == RVI_WARN_SUCCESS)
        *off = o;
    return rc;
}

int32_t rvi_cls_from_byte(rvi_obj_dec* dec, uint64_t* off, rvi_obj* obj, int32_t depth)
{
    const In in = in_of(dec);
    const cls_info* c = cls_of(obj->type);
    if (c->hdr.kind >= 6 && c->hdr.kind <= 8)
        return RVI_ERR_DATABASE_TYPE;
    uint64_t o = *off;
    if (!in.need(o, 1))
        return kBad;
    if (in.p[o] != 0) {
        // A reference: the object must have been read before in this form, and be of this
        // type, or its slots would be read as members of another layout.
        if (!in.need(o, 5))
            return kBad;
        // Ids count class values in the order their forms begin, from 0 within one top-level
        // value. A reference takes marker and id, 5 bytes, and gets no id of its own.
        const auto id = static_cast<int32_t>(in.u32(o + 1));
        const rvi_obj_id* n = find_id(dec, id);
        if (n == nullptr || n->obj == nullptr || n->obj == obj || rvi_type_is_same(n->obj->type, obj->type) == 0)
            return kBad;
        int32_t rc = rvi_assign_obj_val(obj, n->obj);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
        *off = o + 5;
        return RVI_WARN_SUCCESS;
    }
    // Must come before the members are read, because an enclosing object has a lower id than the
    // class values inside it: a class with two class members takes 0 and the members 1 and 2.
    // Registering afterwards would shift every later reference.
    int32_t rc = rvi_unpack_add_obj(dec, obj);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if (!in.need(o, 5))
        return kBad;
    o += 5;
    if (c->hdr.kind != RVI_CLASS_KIND_COLLECTION) {
        for (uint32_t i = 0; i < obj->nslots; ++i) {
            rc = rvi_cls_fld_data_from_byte(dec, &o, obj, i, rvi_get_obj_nth_fld_type(obj->type, i, nullptr),
                                            depth);
            if (rc != RVI_WARN_SUCCESS)
                return rc;
        }
        *off = o;
        return RVI_WARN_SUCCESS;
    }
    if (!in.need(o, 2))
        return kBad;
    // The kind is taken from the bytes, not from the type. Kinds 1 and 2 bring an element type
    // word, a count and elements; for other accepted kinds the form ends with this word.
    const uint16_t kind = in.u16(o);
    o += 2;
    if (kind == 3)
        return RVI_ERR_GENERAL;
    if (kind == 1 || kind == 2) {
        if (!in.need(o, 6))
            return kBad;
        const uint32_t count = in.u32(o + 2);
        o += 6;
        if (!count_fits(dec, o, count))
            return kBad;
        const uint32_t first = obj->nslots;
        if (rvi_inc_obj_val_fld(obj, count) != RVI_WARN_SUCCESS)
            return RVI_ERR_OUT_OF_MEMORY;
        rc = read_elements(dec, &o, obj, first, count, depth);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    *off = o;
    return RVI_WARN_SUCCESS;
}

int32_t rvi_comp_data_from_byte(const uint8_t* data, uint64_t len, rvi_obj* obj)
{
    // A handle without an object type is left as it is and 0 is returned, before data is even
    // looked at.
    if (obj == nullptr || rvi_type_obj_kind(obj->type) == 0)
        return 0;
    if (data == nullptr && len > 0)
        return RVI_ERR_NULL_POINTER;
    // The id table lives for this one call, so a reference can only reach class values read
    // earlier in the same top-level value.
    rvi_obj_dec dec{data, len, hash_create_from_os(RVI_OBJ_ID_CELLS), nullptr, nullptr, 0};
    if (dec.ids == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    uint64_t off = 0;
    const int32_t rc = read_form(&dec, &off, obj, 0);
    // Runs after a failure as well. Members stored before the failure stay in obj's slots for the
    // owner of the handle to release.
    free_ids(&dec);
    return rc;
}

// ---- compact descriptor and header ----

uint32_t rvi_calc_type_desc_len(const type_desc* node)
{
    // A null node gives 0, and a length that does not fit the result is held at UINT32_MAX instead
    // of being cut to a small number.
    const uint64_t n = node != nullptr ? desc_len(node, 0) : 0;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

uint32_t rvi_get_type_desc(const type_desc* node, uint8_t* out)
{
    if (node == nullptr || out == nullptr)
        return 0;
    // The size of out is not passed in, so the caller must provide at least the bytes
    // rvi_calc_type_desc_len gives for the same node.
    return static_cast<uint32_t>(desc_put(node, out, 0) - out);
}

int32_t rvi_is_valid_cls_data(const uint8_t* data, uint64_t len, const type_desc* type, uint32_t* hdr_len)
{
    if (data == nullptr || type == nullptr)
        return 0;
    const uint64_t d = desc_len(type, 0);
    // Asks for at least one byte of value behind the header: with a 16-byte descriptor the header
    // takes 24, so len must be 25 or more. It also ensures that the two header words read next lie
    // inside the data.
    if (d + 8 >= len)
        return 0;
    const In in{data, len};
    if (in.u32(0) != RVI_OBJ_MAGIC || in.u32(4) != d)
        return 0;
    // The expected descriptor is built from type and compared as bytes, so whatever desc_put
    // leaves out, such as names, plays no part in the match. A failed allocation also answers 0,
    // the same as a mismatch.
    auto* want = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, d, __FILE__, __LINE__));
    if (want == nullptr)
        return 0;
    desc_put(type, want, 0);
    const bool same = memcmp(want, data + 8, d) == 0;
    ri_free(&rvi_mem_mgmt, want);
    if (!same)
        return 0;
    // Set only on a match; after a 0 result the caller's variable keeps its old value.
    if (hdr_len != nullptr)
        *hdr_len = static_cast<uint32_t>(d + 8);
    return 1;
}

} // extern "C"
