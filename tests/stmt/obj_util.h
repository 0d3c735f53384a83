// Object type trees built by hand (the records allocated as the library allocates them, so
// rvi_free_type_desc frees them), and an object descriptor record around such a tree, standing
// in for a described type.
#ifndef RVI_TESTS_STMT_OBJ_UTIL_H
#define RVI_TESTS_STMT_OBJ_UTIL_H

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_type.h"

#include <string.h>

#include <initializer_list>

namespace objtest {

// Builds type descriptors bottom-up: scalars are plain values, while arrays, records, classes and
// collections put a zeroed heap record behind the descriptor. Descriptors are copied shallowly
// into their parent, so ownership of the records below moves up with them. Give each built tree to
// one parent or one FakeDesc, and free it once, from the root.
template <typename T> T* rec_alloc()
{
    auto* p = static_cast<T*>(ri_malloc(&rvi_mem_mgmt, sizeof(T), __FILE__, __LINE__));
    // append depends on this zeroing: a new list must start with null ends and a count of 0.
    memset(p, 0, sizeof(T));
    return p;
}

inline type_desc scalar(int32_t type, int32_t len = 0, int32_t scale = 0)
{
    type_desc t{};
    t.dt.type = type;
    t.dt.len = len;
    t.dt.scale = scale;
    // Types 0 to 2 also carry len as char_len, except type 2 with len 512 and scale 6: scalar(2,
    // 10) gets 10, scalar(7, 4) keeps 0.
    if (type >= 0 && type <= 2 && !(type == 2 && len == 512 && scale == 6))
        t.char_len = static_cast<uint32_t>(len);
    return t;
}

inline type_desc with_info(int32_t type, void* info, int32_t scale = 0)
{
    type_desc t{};
    t.dt.type = type;
    t.dt.scale = scale;
    // One pointer field serves every kind of info record; dt.type tells which kind it really is.
    t.dt.cls = static_cast<const dtype_class*>(info);
    return t;
}

inline type_desc arr(const char* name, type_desc elem, int32_t count = -1)
{
    auto* a = rec_alloc<arr_info>();
    strcpy(a->name, name);
    a->elem = elem;
    // A negative count selects type 117 and stores 0; a count of 3 gives type 122 holding 3.
    a->count = count < 0 ? 0 : count;
    return with_info(count < 0 ? 117 : 122, a);
}

inline void append(fld_list* l, type_desc t)
{
    auto* f = rec_alloc<fld_node>();
    f->td = t;
    f->prev = l->last;
    if (l->last != nullptr)
        l->last->next = f;
    else
        l->first = f;
    l->last = f;
    ++l->count;
}

inline type_desc rec(const char* name, std::initializer_list<type_desc> fields)
{
    auto* r = rec_alloc<rec_info>();
    strcpy(r->name, name);
    for (const type_desc& t : fields)
        append(&r->flds, t);
    r->decl_count = static_cast<uint16_t>(r->flds.count);
    return with_info(121, r);
}

// An ordinary class; as_blob gives the BLOB-with-scale-5 form of it.
inline type_desc cls(const char* name, std::initializer_list<type_desc> attrs, bool as_blob = false)
{
    auto* c = rec_alloc<cls_info>();
    strcpy(c->name, name);
    for (const type_desc& t : attrs)
        append(&c->attrs, t);
    c->decl_count = c->attrs.count;
    return as_blob ? with_info(DT_BLOB, c, RVI_BLOB_OBJ_SCALE) : with_info(119, c);
}

inline type_desc coll(const char* name, uint16_t kind, type_desc elem)
{
    auto* c = rec_alloc<cls_info>();
    strcpy(c->name, name);
    // The header kind marks the class as a collection; the kind argument goes in coll_info.
    c->hdr.kind = RVI_CLASS_KIND_COLLECTION;
    c->coll = rec_alloc<coll_info>();
    c->coll->kind = kind;
    c->coll->elem = elem;
    return with_info(119, c);
}

// An object descriptor record over a tree it owns.
struct FakeDesc {
    obj_desc d{};
    explicit FakeDesc(type_desc t)
    {
        ri_create_mutex(&rvi_mem_mgmt, &d.mutex, __FILE__, __LINE__);
        d.inline_type = t;
        // Points into this same object, so a copied FakeDesc would refer to the original's tree.
        d.type = &d.inline_type;
        hhead_set_magic(&d, RVSQL_HANDLE_OBJDESC);
    }
    ~FakeDesc()
    {
        // Teardown reverses the constructor: header, then tree, then mutex.
        hhead_bzero(&d);
        rvi_free_type_desc(&d.inline_type);
        ri_free_mutex(&rvi_mem_mgmt, &d.mutex);
    }
    FakeDesc(const FakeDesc&) = delete;
    FakeDesc& operator=(const FakeDesc&) = delete;
};

} // namespace objtest

#endif
