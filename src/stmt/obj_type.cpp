// Object type trees: the server's descriptor form, the client's request form, sameness,
// deep copies, freeing and the n-th member type.

#include "stmt/obj_type.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/rvi_resp_prepare.h"

#include <string.h>

namespace {

// Builds, writes, compares, copies and frees the trees that describe object types. The class
// pointer of an object node leads to a kind record, which holds the element or field list below
// it; dt_kind decides which record it is, and the walks recurse on its answer. Unpacking attaches
// records before filling them, so a failed parse leaves a tree the ordinary free can take. Copies
// are deep, so they can be freed apart from their source. A root record also carries a lending
// word, which lets borrowers keep the tree after its holder drops it until the last one returns
// it.
constexpr int32_t kArray = 117;
constexpr int32_t kClass = 119;
constexpr int32_t kRecord = 121;
constexpr int32_t kSArray = 122;
constexpr int32_t kDec = 9;

// The zeroing is relied on: null pointers, empty lists and a lending word of 0 are what make a
// half-filled record fit to be freed.
template <typename T> T* alloc_rec()
{
    void* p = ri_malloc(&rvi_mem_mgmt, sizeof(T), __FILE__, __LINE__);
    if (p != nullptr)
        memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// Takes the const off so one accessor serves readers and the code that frees. The result has no
// type of its own; dt_kind says which record to cast it to.
void* info_of(const dtype_info* dt)
{
    return const_cast<dtype_class*>(dt->cls);
}

void set_info(dtype_info* dt, void* info)
{
    dt->cls = static_cast<const dtype_class*>(info);
}

// The lending word of a root kind record of kind (0: none).
uint32_t* lent_word(int32_t kind, void* info)
{
    if (info == nullptr)
        return nullptr;
    switch (kind) {
    case kArray:
    case kSArray:
        return &static_cast<arr_info*>(info)->lent;
    case kClass:
        return &static_cast<cls_info*>(info)->lent;
    case kRecord:
        return &static_cast<rec_info*>(info)->lent;
    default:
        return nullptr;
    }
}

// Takes a node that is on no list. The count kept here is the number of nodes really present,
// which after a failed parse can be lower than the record's decl_count.
void list_append(fld_list* l, fld_node* n)
{
    n->next = nullptr;
    n->prev = l->last;
    if (l->last != nullptr)
        l->last->next = n;
    else
        l->first = n;
    l->last = n;
    ++l->count;
}

// A little-endian reader over the bytes given; every read checks the room first.
struct Reader {
    const uint8_t* p;
    uint32_t len;
    uint32_t pos;
    bool need(uint32_t n) const
    {
        // The first test keeps the subtraction from wrapping when pos lies beyond len. With len 10
        // and pos 8, need(2) holds and need(3) does not.
        return pos <= len && len - pos >= n;
    }
    bool u16(uint16_t* v)
    {
        if (!need(2))
            return false;
        *v = static_cast<uint16_t>(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return true;
    }
    bool i32(int32_t* v)
    {
        // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does
        // not shift into the sign bit of an int.
        if (!need(4))
            return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(p[pos]) | (static_cast<uint32_t>(p[pos + 1]) << 8) |
                                  (static_cast<uint32_t>(p[pos + 2]) << 16) |
                                  (static_cast<uint32_t>(p[pos + 3]) << 24));
        pos += 4;
        return true;
    }
    bool skip(uint32_t n)
    {
        if (!need(n))
            return false;
        pos += n;
        return true;
    }
    // A u16-counted name into a field of RVI_OBJ_NAME_MAX + 1 bytes; nothing is written when
    // the name is too long or runs past the bytes.
    bool name(char* out)
    {
        uint16_t n = 0;
        if (!u16(&n) || n > RVI_OBJ_NAME_MAX || !need(n))
            return false;
        memcpy(out, p + pos, n);
        out[n] = '\0';
        pos += n;
        return true;
    }
};

constexpr int32_t kBad = RVI_ERR_COMM_MESSAGE;

int32_t unpack(Reader& r, type_desc* node, int depth);

// Reads count nodes one after another onto list. A wrong count stops early when the bytes are
// counted: a node needs at least its 4-byte type code, so running out fails the parse on the next
// node.
int32_t unpack_fields(Reader& r, fld_list* list, uint32_t count, int depth)
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* f = alloc_rec<fld_node>();
        if (f == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        list_append(list, f); // attached first: a failure below leaves it to the free
        int32_t rc = unpack(r, &f->td, depth + 1);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    return RVI_WARN_SUCCESS;
}

// Reads one node and what lies below it, depth first. On failure the records made so far stay
// attached to node, and the caller has to free them with rvi_free_type_desc.
int32_t unpack(Reader& r, type_desc* node, int depth)
{
    // Cleared first, so a failure before any record is attached leaves a null class pointer, which
    // the free takes as nothing to do. A tree already on node is not freed here.
    memset(node, 0, sizeof *node);
    int32_t type = 0;
    if (!r.i32(&type))
        return kBad;
    node->dt.type = type;
    switch (type) {
    case kArray:
    case kSArray: {
        // Bounds the recursion. Only object kinds are tested, so a scalar may still sit one level
        // below the deepest object node.
        if (depth >= RVI_TYPE_DEPTH_MAX)
            return kBad;
        auto* a = alloc_rec<arr_info>();
        if (a == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        set_info(&node->dt, a);
        if (!r.name(a->name) || !r.skip(16))
            return kBad;
        // The count is in the bytes for both array kinds and has to be read to stay in step. For a
        // plain array it is thrown away and a->count stays 0, which the comparison counts on.
        int32_t count = 0;
        if (!r.i32(&count))
            return kBad;
        if (type == kSArray) {
            // A bound handle gets one slot per element before any value arrives: a count no
            // server type has would have the client allocate gigabytes on the server's word.
            if (count < 0 || count > RVI_SARRAY_MAX)
                return kBad;
            a->count = count;
        }
        return unpack(r, &a->elem, depth + 1);
    }
    case kClass: {
        if (depth >= RVI_TYPE_DEPTH_MAX)
            return kBad;
        auto* c = alloc_rec<cls_info>();
        if (c == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        set_info(&node->dt, c);
        if (!r.name(c->name) || !r.i32(&c->schema_id) || !r.skip(4) || !r.i32(&c->hdr.kind) || !r.i32(&c->echo))
            return kBad;
        // The class kind decides how the rest is laid out: a collection has its own words and one
        // element type, any other class a 16-bit count and that many attributes. A collection's
        // decl_count therefore stays 0.
        if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION) {
            auto* k = alloc_rec<coll_info>();
            if (k == nullptr)
                return RVI_ERR_OUT_OF_MEMORY;
            c->coll = k;
            if (!r.i32(&k->echo1) || !r.i32(&k->echo2) || !r.u16(&k->echo3) || !r.u16(&k->kind) ||
                !r.i32(&k->word))
                return kBad;
            return unpack(r, &k->elem, depth + 1);
        }
        uint16_t n = 0;
        if (!r.u16(&n))
            return kBad;
        // Stored before the attributes are read, so after a failure it can exceed the nodes on the
        // list; walks over the list also stop at its end.
        c->decl_count = n;
        return unpack_fields(r, &c->attrs, n, depth);
    }
    case kRecord: {
        if (depth >= RVI_TYPE_DEPTH_MAX)
            return kBad;
        auto* rec = alloc_rec<rec_info>();
        if (rec == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        set_info(&node->dt, rec);
        if (!r.name(rec->name) || !r.skip(16) || !r.u16(&rec->decl_count))
            return kBad;
        return unpack_fields(r, &rec->flds, rec->decl_count, depth);
    }
    default:
        break;
    }
    // A scalar leaf.  120 is among the server's codes but never a leaf the client can hold.
    if (type == DT_BOOLEAN)
        return RVI_ERR_BOOLEAN_TYPE;
    if (type == 120 || rvi_is_support_dtype(type, 0) == 0)
        return RVI_ERR_DATA_TYPE;
    if (!r.i32(&node->dt.len) || !r.i32(&node->dt.scale))
        return kBad;
    // For types 0 to 2 the length doubles as the character length. Type 2 with length 512 and
    // scale 6 is left out and keeps the 0 from the clearing above.
    if (type >= 0 && type <= 2 && !(type == 2 && node->dt.len == 512 && node->dt.scale == 6))
        node->char_len = static_cast<uint32_t>(node->dt.len);
    return RVI_WARN_SUCCESS;
}

// Stops at RVI_OBJ_NAME_MAX even if no terminator is found. Both the length word and the bytes
// written use this value, so they agree.
uint16_t name_len(const char* name)
{
    return static_cast<uint16_t>(strnlen(name, RVI_OBJ_NAME_MAX));
}

// The request form's writers; a null message only counts.
void put4(msgbuf* m, uint32_t v)
{
    if (m != nullptr)
        msgbuf_write_4bytes(m, v);
}

void put2(msgbuf* m, uint16_t v)
{
    if (m != nullptr)
        msgbuf_write_2bytes(m, v);
}

void putn(msgbuf* m, const void* p, uint32_t n)
{
    if (m != nullptr)
        msgbuf_write(m, p, n);
}

// Writes node in the request form and returns its size in bytes. The size is added up beside the
// writes, so a change to what is written must change the returned number too; with a null message
// the same walk only measures.
int32_t pack(uint16_t level, msgbuf* m, const type_desc* node)
{
    const int32_t kind = rvi_type_obj_kind(node);
    const dtype_info& dt = node->dt;
    // A class kept in a BLOB counts as a class elsewhere, but goes out here as the plain 12-byte
    // scalar with its own type code.
    if (kind == 0 || (kind == kClass && dt.type != kClass)) {
        int32_t len = dt.len;
        int32_t scale = dt.scale;
        // Below level 2 a decimal with the floating scale is sent as length 20, scale 0. Only the
        // values sent change: the node keeps its own, and the size is 12 either way.
        if (level < 2 && dt.type == kDec && dt.scale == RVI_DEC_FLOAT_SCALE) {
            len = 20;
            scale = 0;
        }
        put4(m, static_cast<uint32_t>(dt.type));
        put4(m, static_cast<uint32_t>(len));
        put4(m, static_cast<uint32_t>(scale));
        return 12;
    }
    put4(m, static_cast<uint32_t>(kind));
    switch (kind) {
    case kArray:
    case kSArray: {
        const auto* a = static_cast<const arr_info*>(info_of(&dt));
        const uint16_t n = name_len(a->name);
        put2(m, n);
        putn(m, a->name, n);
        put4(m, 0);
        put4(m, 0);
        put4(m, kind == kSArray ? static_cast<uint32_t>(a->count) : 0);
        // The 18 is kind 4, name length 2 and three words of 4. An array named AB of a scalar
        // comes to 18 + 2 + 12 = 32 bytes.
        return 18 + n + pack(level, m, &a->elem);
    }
    case kClass: {
        const auto* c = static_cast<const cls_info*>(info_of(&dt));
        const uint16_t n = name_len(c->name);
        put2(m, n);
        putn(m, c->name, n);
        put4(m, static_cast<uint32_t>(c->hdr.kind));
        put4(m, static_cast<uint32_t>(c->echo));
        // A class is sent by name, kind and echo word, without its attributes, which gives 4 + 2 +
        // 4 + 4 = 14 bytes plus the name. A collection adds 4 + 4 + 2 for 24, and its element type
        // is not sent.
        if (c->hdr.kind != RVI_CLASS_KIND_COLLECTION)
            return 14 + n;
        const coll_info* k = c->coll;
        put4(m, k != nullptr ? static_cast<uint32_t>(k->echo1) : 0);
        put4(m, k != nullptr ? static_cast<uint32_t>(k->echo2) : 0);
        put2(m, k != nullptr ? k->echo3 : 0);
        return 24 + n;
    }
    default: { // record
        const auto* rec = static_cast<const rec_info*>(info_of(&dt));
        const uint16_t n = name_len(rec->name);
        put2(m, n);
        putn(m, rec->name, n);
        put4(m, 0);
        put4(m, 0);
        // Written from decl_count while the loop below walks the list, so the two must agree, as
        // they do in a fully unpacked or copied tree. A record named R with two scalar fields
        // takes 16 + 1 + 24 = 41 bytes.
        put2(m, rec->decl_count);
        int32_t total = 16 + n;
        for (const fld_node* f = rec->flds.first; f != nullptr; f = f->next)
            total += pack(level, m, &f->td);
        return total;
    }
    }
}

void free_fields(fld_list* l)
{
    // The head moves on before its node is freed, so the list does not point at freed memory while
    // the subtree below is taken down.
    while (fld_node* f = l->first) {
        l->first = f->next;
        f->prev = f->next = nullptr;
        rvi_free_type_desc(&f->td);
        ri_free(&rvi_mem_mgmt, f);
    }
    l->last = nullptr;
    l->count = 0;
}

// Frees one kind record of an object node of kind.
void free_info(int32_t kind, void* info)
{
    if (info == nullptr)
        return;
    switch (kind) {
    case kClass: {
        auto* c = static_cast<cls_info*>(info);
        if (c->coll != nullptr) {
            rvi_free_type_desc(&c->coll->elem);
            ri_free(&rvi_mem_mgmt, c->coll);
        }
        free_fields(&c->attrs);
        break;
    }
    case kArray:
    case kSArray:
        rvi_free_type_desc(&static_cast<arr_info*>(info)->elem);
        break;
    case kRecord:
        free_fields(&static_cast<rec_info*>(info)->flds);
        break;
    default:
        break;
    }
    ri_free(&rvi_mem_mgmt, info);
}

// Copies up to count nodes of src into dst; on failure what was made stays on dst.
int32_t copy_fields(fld_list* dst, const fld_list* src, int32_t count)
{
    const fld_node* s = src->first;
    for (int32_t i = 0; i < count && s != nullptr; ++i, s = s->next) {
        auto* f = alloc_rec<fld_node>();
        if (f == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        // Attached before it is filled, so that freeing dst also reaches a node whose own copy
        // failed halfway.
        list_append(dst, f);
        int32_t rc = rvi_copy_dtype_with_new_desc(&f->td, &s->td);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    return RVI_WARN_SUCCESS;
}

// Builds a fresh record of kind from src and sets out only when the whole subtree has been copied;
// on failure the partial copy is freed. The lending word is not copied, so the new tree starts
// with no borrowers and not dropped, whatever the state of its source.
int32_t clone_info(int32_t kind, const void* src, void** out)
{
    switch (kind) {
    case kClass: {
        const auto* s = static_cast<const cls_info*>(src);
        auto* c = alloc_rec<cls_info>();
        if (c == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        memcpy(c->name, s->name, sizeof c->name);
        c->hdr = s->hdr;
        c->schema_id = s->schema_id;
        c->echo = s->echo;
        c->decl_count = s->decl_count;
        int32_t rc = RVI_WARN_SUCCESS;
        if (s->hdr.kind == RVI_CLASS_KIND_COLLECTION && s->coll != nullptr) {
            c->coll = alloc_rec<coll_info>();
            if (c->coll == nullptr) {
                rc = RVI_ERR_OUT_OF_MEMORY;
            } else {
                const coll_info* k = s->coll;
                c->coll->echo1 = k->echo1;
                c->coll->echo2 = k->echo2;
                c->coll->echo3 = k->echo3;
                c->coll->kind = k->kind;
                c->coll->word = k->word;
                rc = rvi_copy_dtype_with_new_desc(&c->coll->elem, &k->elem);
            }
        }
        if (rc == RVI_WARN_SUCCESS)
            rc = copy_fields(&c->attrs, &s->attrs, s->decl_count);
        if (rc != RVI_WARN_SUCCESS) {
            free_info(kClass, c);
            return rc;
        }
        *out = c;
        return RVI_WARN_SUCCESS;
    }
    case kArray:
    case kSArray: {
        const auto* s = static_cast<const arr_info*>(src);
        auto* a = alloc_rec<arr_info>();
        if (a == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        memcpy(a->name, s->name, sizeof a->name);
        a->count = s->count;
        int32_t rc = rvi_copy_dtype_with_new_desc(&a->elem, &s->elem);
        if (rc != RVI_WARN_SUCCESS) {
            // Static arrays use the same record and the same branch of free_info, so kArray serves
            // for both.
            free_info(kArray, a);
            return rc;
        }
        *out = a;
        return RVI_WARN_SUCCESS;
    }
    case kRecord: {
        const auto* s = static_cast<const rec_info*>(src);
        auto* rec = alloc_rec<rec_info>();
        if (rec == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        memcpy(rec->name, s->name, sizeof rec->name);
        rec->decl_count = s->decl_count;
        int32_t rc = copy_fields(&rec->flds, &s->flds, s->decl_count);
        if (rc != RVI_WARN_SUCCESS) {
            free_info(kRecord, rec);
            return rc;
        }
        *out = rec;
        return RVI_WARN_SUCCESS;
    }
    default:
        return RVI_ERR_NOT_OBJ_TYPE;
    }
}

int32_t dt_kind(const dtype_info* dt)
{
    // An object type code without its record counts as a scalar. This is what lets the walks cast
    // the class pointer without a null test once the kind is not 0.
    if (dt->cls == nullptr)
        return 0;
    switch (dt->type) {
    case kArray:
    case kClass:
    case kRecord:
    case kSArray:
        return dt->type;
    case DT_BLOB:
        // A BLOB with the object scale carries a class record, so it is treated as a class.
        return dt->scale == RVI_BLOB_OBJ_SCALE ? kClass : 0;
    default:
        return 0;
    }
}

// The type of the index-th attribute, field or element of node (rvi_get_obj_nth_fld_type).
const type_desc* nth_fld_type(const type_desc* node, uint32_t index)
{
    const int32_t kind = rvi_type_obj_kind(node);
    // A scalar acts as its own single member: index 0 gives the node back, anything else null.
    if (kind == 0)
        return node != nullptr && index == 0 ? node : nullptr;
    const void* info = info_of(&node->dt);
    const fld_list* list = nullptr;
    uint32_t declared = 0;
    switch (kind) {
    case kArray:
    case kSArray:
        // The elements share one type, so index is not checked here; a caller has to bound it
        // itself, as the slot calls do.
        return &static_cast<const arr_info*>(info)->elem;
    case kClass: {
        const auto* c = static_cast<const cls_info*>(info);
        if (c->hdr.kind == RVI_CLASS_KIND_COLLECTION)
            return c->coll != nullptr ? &c->coll->elem : nullptr;
        list = &c->attrs;
        declared = c->decl_count > 0 ? static_cast<uint32_t>(c->decl_count) : 0;
        break;
    }
    default: {
        const auto* r = static_cast<const rec_info*>(info);
        list = &r->flds;
        declared = r->decl_count;
        break;
    }
    }
    // Counts from 0, so with 3 declared fields index 2 is the last one. The walk below starts from
    // the head each time and also gives null if the list is shorter than declared.
    if (index >= declared)
        return nullptr;
    const fld_node* f = list->first;
    for (uint32_t i = 0; i < index && f != nullptr; ++i)
        f = f->next;
    return f != nullptr ? &f->td : nullptr;
}

// dt lets its tree go: the lending word moves by step (1 the holder's drop, -2 a borrower's
// return).  The holder's bit and the borrowers' count share the word, so whoever leaves it at
// exactly "dropped, nobody borrowing" frees the tree, and only one can.
void let_go(dtype_info* dt, uint32_t step)
{
    const int32_t kind = dt_kind(dt);
    void* info = info_of(dt);
    uint32_t* w = lent_word(kind, info);
    if (w == nullptr)
        return;
    // The caller's pointer is cleared before the word moves, because once it has moved another
    // thread may free the tree. A second call on the same dt then finds kind 0 and does nothing.
    dt->cls = nullptr;
    // Lent twice, the word is 4. Drop first: 5, then returns give 3 and 1, and the last return
    // frees. Returns first: 2, 0, and then the drop makes 1 and frees. The acquire-release order
    // makes the others' earlier use of the tree visible before it is freed.
    if (__atomic_add_fetch(w, step, __ATOMIC_ACQ_REL) == 1)
        free_info(kind, info);
}

// Two trees walked together.  By shape (whole false: rvi_type_is_same) only the kinds, the
// class kinds, counts and leaf types are compared: names, lengths and scales are not, and a
// class kept in a BLOB matches the class.  Whole, every word the server sent is compared too
// (type, length and scale of every node, character lengths, names, schema ids, counts as
// received and echo words).
bool same_dt(const dtype_info* a, const dtype_info* b, bool whole);

bool same_node(const type_desc* a, const type_desc* b, bool whole)
{
    return (!whole || a->char_len == b->char_len) && same_dt(&a->dt, &b->dt, whole);
}

bool same_fields(const fld_list* a, const fld_list* b, bool whole)
{
    const bool ea = a == nullptr || a->count == 0;
    const bool eb = b == nullptr || b->count == 0;
    // A null list and an empty one are the same here; either matches only another list without
    // nodes.
    if (ea || eb)
        return ea && eb;
    if (a->count != b->count)
        return false;
    const fld_node* x = a->first;
    const fld_node* y = b->first;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (!same_node(&x->td, &y->td, whole))
            return false;
    return x == nullptr && y == nullptr;
}

// Only a collection (kind 4) has its collection record, and it has no attributes.
bool same_cls(const cls_info* a, const cls_info* b, bool whole)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->hdr.kind != b->hdr.kind)
        return false;
    // The class kind is compared in both modes, but names, ids, echo words and the declared count
    // only when whole.
    if (whole && (strcmp(a->name, b->name) != 0 || a->schema_id != b->schema_id || a->echo != b->echo ||
                  a->decl_count != b->decl_count))
        return false;
    if (a->hdr.kind == RVI_CLASS_KIND_COLLECTION) {
        const coll_info* p = a->coll;
        const coll_info* q = b->coll;
        // Two collections that both lack their record are the same; if just one lacks it they
        // differ, and neither null is followed.
        if (p == nullptr || q == nullptr)
            return p == q;
        if (whole && (p->echo1 != q->echo1 || p->echo2 != q->echo2 || p->echo3 != q->echo3 || p->word != q->word))
            return false;
        return p->kind == q->kind && same_node(&p->elem, &q->elem, whole);
    }
    return same_fields(&a->attrs, &b->attrs, whole);
}

bool same_dt(const dtype_info* a, const dtype_info* b, bool whole)
{
    // Comes before the kinds are compared, so in a whole comparison a class kept in a BLOB does
    // not match a plain class although both have kind 119.
    if (whole && (a->type != b->type || a->len != b->len || a->scale != b->scale))
        return false;
    const int32_t kind = dt_kind(a);
    if (kind != dt_kind(b))
        return false;
    // By shape, two scalars match on type alone, so lengths of 10 and 20 make no difference.
    if (kind == 0)
        return a->type == b->type;
    const void* ia = info_of(a);
    const void* ib = info_of(b);
    switch (kind) {
    case kArray:
    case kSArray: { // an array's count is 0
        const auto* x = static_cast<const arr_info*>(ia);
        const auto* y = static_cast<const arr_info*>(ib);
        // The count is compared in both modes: static arrays of 5 and 6 elements differ even by
        // shape.
        return (!whole || strcmp(x->name, y->name) == 0) && x->count == y->count &&
               same_node(&x->elem, &y->elem, whole);
    }
    case kClass:
        return same_cls(static_cast<const cls_info*>(ia), static_cast<const cls_info*>(ib), whole);
    default: {
        const auto* x = static_cast<const rec_info*>(ia);
        const auto* y = static_cast<const rec_info*>(ib);
        return (!whole || (strcmp(x->name, y->name) == 0 && x->decl_count == y->decl_count)) &&
               same_fields(&x->flds, &y->flds, whole);
    }
    }
}

} // namespace

extern "C" {

int32_t rvi_dtype_obj_kind(const dtype_info* dt)
{
    return dt != nullptr ? dt_kind(dt) : 0;
}

int32_t rvi_type_obj_kind(const type_desc* node)
{
    return node != nullptr ? dt_kind(&node->dt) : 0;
}

int32_t rvi_type_unpack_n(const uint8_t* buf, uint32_t len, uint32_t* pos, type_desc* node)
{
    if (node == nullptr || pos == nullptr)
        return RVI_ERR_NULL_POINTER;
    // A null buffer is given length 0, so the first read fails with the message error before
    // anything is dereferenced.
    Reader r{buf, buf != nullptr ? len : 0, *pos};
    int32_t rc = unpack(r, node, 0);
    // The caller's position moves only on success. After a failure it still marks the start of the
    // descriptor, while node may hold a partial tree to be freed.
    if (rc == RVI_WARN_SUCCESS)
        *pos = r.pos;
    return rc;
}

int32_t rvi_type_unpack(const uint8_t* buf, uint32_t* pos, type_desc* node)
{
    // No count of the bytes: the descriptor is read as far as it says it goes.
    return rvi_type_unpack_n(buf, UINT32_MAX, pos, node);
}

int32_t rvi_type_pack_lvl(uint16_t level, msgbuf* msg, const type_desc* node)
{
    return pack(level, msg, node);
}

int32_t rvi_type_pack_len(uint16_t level, const type_desc* node)
{
    // The level changes values but not sizes, so the length measured here holds for a message
    // written at any level.
    return pack(level, nullptr, node);
}

int32_t rvi_type_pack(const rvi_con* con, msgbuf* msg, const type_desc* node)
{
    // Without a connection the level is 0, which selects the form used below level 2.
    return pack(con != nullptr ? con->proto_level : 0, msg, node);
}

int32_t rvi_field_is_same(const fld_list* a, const fld_list* b)
{
    return same_fields(a, b, false) ? 1 : 0;
}

int32_t rvi_cls_is_same(const cls_info* a, const cls_info* b)
{
    return same_cls(a, b, false) ? 1 : 0;
}

int32_t rvi_type_is_same(const type_desc* a, const type_desc* b)
{
    // A null node matches nothing, not even another null, unlike the class and field list
    // comparisons above, where two nulls are the same.
    return a != nullptr && b != nullptr && same_node(a, b, false) ? 1 : 0;
}

int32_t rvi_dtype_tree_is_identical(const dtype_info* a, const dtype_info* b)
{
    // Works on the dtype_info alone, so the root's character length is not compared; those of the
    // nodes below are.
    return a != nullptr && b != nullptr && same_dt(a, b, true) ? 1 : 0;
}

int32_t rvi_clone_obj_desc(const type_desc* src, const void* src_info, void** out)
{
    if (src == nullptr || out == nullptr)
        return RVI_ERR_NOT_OBJ_TYPE;
    *out = nullptr;
    const int32_t kind = rvi_type_obj_kind(src);
    if (kind == 0 || src_info == nullptr)
        return RVI_ERR_NOT_OBJ_TYPE;
    // The kind comes from src and the record from src_info, so src_info must be a record of the
    // kind src names.
    return clone_info(kind, src_info, out);
}

int32_t rvi_copy_dtype_with_new_desc(type_desc* dst, const type_desc* src)
{
    *dst = *src;
    if (rvi_type_obj_kind(src) == 0)
        return RVI_WARN_SUCCESS;
    // The struct copy above left dst pointing at the source's tree. Clearing it first means that
    // if the clone fails, freeing dst does not free the source.
    dst->dt.cls = nullptr;
    void* info = nullptr;
    int32_t rc = rvi_clone_obj_desc(src, info_of(&src->dt), &info);
    if (rc == RVI_WARN_SUCCESS)
        set_info(&dst->dt, info);
    return rc;
}

int32_t rvi_copy_dtype_tree(dtype_info* dst, const dtype_info* src)
{
    *dst = *src;
    const int32_t kind = dt_kind(src);
    if (kind == 0)
        return RVI_WARN_SUCCESS;
    // Cleared for the same reason as in the node copy: after a failed clone dst must not refer to
    // the source's tree.
    dst->cls = nullptr;
    void* info = nullptr;
    int32_t rc = clone_info(kind, info_of(src), &info);
    if (rc == RVI_WARN_SUCCESS)
        set_info(dst, info);
    return rc;
}

void rvi_free_dtype_tree(dtype_info* dt)
{
    if (dt == nullptr)
        return;
    const int32_t kind = dt_kind(dt);
    if (kind == 0)
        return;
    // Frees at once, without asking the lending word, so it suits trees that were not lent. With
    // the pointer then cleared, a repeated call finds kind 0 and returns.
    free_info(kind, info_of(dt));
    dt->cls = nullptr;
}

void rvi_lend_dtype_tree(const dtype_info* dt)
{
    // Borrowers are counted in steps of 2, which leaves the lowest bit to the holder's drop. The
    // tree must still be held while this runs. A scalar has no word, so lending one does nothing.
    if (uint32_t* w = lent_word(dt_kind(dt), info_of(dt)))
        __atomic_add_fetch(w, 2, __ATOMIC_ACQ_REL);
}

void rvi_drop_dtype_tree(dtype_info* dt)
{
    // For the holder, once per tree: the step sets the lowest bit. If nobody is borrowing, the
    // word goes from 0 to 1 and the tree is freed here.
    let_go(dt, 1);
}

void rvi_give_back_dtype_tree(dtype_info* dt)
{
    // Adding -2 as an unsigned number wraps round to a subtraction, so 5 becomes 3. It has to pair
    // with one earlier lend, or the count would run below 0.
    let_go(dt, static_cast<uint32_t>(-2));
}

int32_t rvi_dtype_tree_dropped(const dtype_info* dt)
{
    const uint32_t* w = lent_word(dt_kind(dt), info_of(dt));
    // A word of 5 is dropped with two borrowers left, 4 is two borrowers with the holder still
    // there. Reading the word needs the tree alive, so after a drop only a borrower that has not
    // yet returned it may ask.
    return w != nullptr && (__atomic_load_n(w, __ATOMIC_ACQUIRE) & 1u) != 0 ? 1 : 0;
}

void rvi_free_type_desc(type_desc* node)
{
    if (node != nullptr)
        rvi_free_dtype_tree(&node->dt);
}

const type_desc* rvi_get_obj_nth_fld_type(const type_desc* node, uint32_t index, const type_desc** out)
{
    const type_desc* t = nth_fld_type(node, index);
    // When out is given it is set even if no such member exists, so the caller finds null there
    // and not an old value.
    if (out != nullptr)
        *out = t;
    return t;
}

} // extern "C"
