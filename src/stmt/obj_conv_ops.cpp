// The object handle side of the object conversions (conv/obj_conv.h): checks of the handle
// met in the application's buffer, the byte form written from it and read into it, and the
// self-describing header of class values kept as BLOBs or binary.

#include "stmt/obj_conv_ops.h"

#include "conv/obj_conv.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_hhead.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_type.h"
#include "stmt/obj_val.h"

#include <stdint.h>
#include <string.h>

namespace {

static_assert(RVI_OBJ_HDR_MAGIC == RVI_OBJ_MAGIC, "one header magic");

rvi_obj* obj_of(const void* h)
{
    return h != nullptr && hhead_magic_valid(h, RVSQL_HANDLE_OBJ) != 0 ? static_cast<rvi_obj*>(const_cast<void*>(h))
                                                                      : nullptr;
}

type_desc node_of(const dtype_info* col)
{
    type_desc t{};
    t.dt = *col;
    return t;
}

// The writer never passes its room, and a member that no longer fits fails as a member
// that is too long would.  Written again with more room: a form that then fits only needed
// more (70002, the caller may offer it); one that still fails has its own fault.  Forms over
// 64 MiB are not measured: they keep the writer's code.
int32_t short_of_room(rvi_obj* obj, rvi_zone_info* ctx, uint64_t room, int32_t rc)
{
    constexpr uint64_t kMax = uint64_t{64} << 20;
    uint64_t more = room < 4096 ? 8192 : room * 2;
    while (room < kMax) {
        if (more > kMax)
            more = kMax;
        auto* b = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, more, __FILE__, __LINE__));
        if (b == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        uint64_t pos = 0;
        const int32_t again = rvi_comp_data_to_byte(b, more, ctx, obj, &pos);
        ri_free(&rvi_mem_mgmt, b);
        if (again == RVI_WARN_SUCCESS)
            return RVI_WARN_BUFFER_NOT_ENOUGH;
        if (again != RVI_ERR_ROW_TOO_LONG && again != RVI_ERR_STRING_TRUNCATED)
            return again;
        rc = again;
        room = more;
        more *= 2;
    }
    return rc;
}

int32_t to_byte(const void* h, const dtype_info* col, int32_t blob, uint8_t* dst, uint64_t room, rvi_zone_info* ctx,
                uint64_t* len)
{
    *len = 0;
    rvi_obj* obj = obj_of(h);
    if (obj == nullptr)
        return RVI_ERR_DATA_BUFFER;
    if (rvi_obj_gone(obj))
        return RVI_ERR_OBJECT_DESCRIPTOR;
    const type_desc ct = node_of(col);
    uint64_t pos = 0;
    if (blob != 0) {
        if (col->scale != RVI_BLOB_OBJ_SCALE || rvi_type_is_same(obj->type, &ct) == 0)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        if (obj->nested != 0 || obj->state != RVI_OBJ_SET)
            return RVI_ERR_DATA_BUFFER;
        // The header goes first; a destination that cannot hold it is never written.
        const uint64_t d = rvi_calc_type_desc_len(obj->type);
        if (d > UINT32_MAX - 8 || room < 8 + d)
            return RVI_WARN_BUFFER_NOT_ENOUGH;
        const int32_t magic = RVI_OBJ_MAGIC;
        const uint32_t d32 = static_cast<uint32_t>(d);
        memcpy(dst, &magic, 4);
        memcpy(dst + 4, &d32, 4);
        if (rvi_get_type_desc(obj->type, dst + 8) != d32)
            return RVI_ERR_CONVERT_FAILURE;
        pos = 8 + d;
    } else {
        if (obj->nested != 0 || obj->state == RVI_OBJ_DECODED || rvi_type_is_same(obj->type, &ct) == 0)
            return RVI_ERR_DATA_BUFFER;
    }
    const uint64_t start = pos;
    const int32_t rc = rvi_comp_data_to_byte(dst, room, ctx, obj, &pos);
    if (rc == RVI_ERR_ROW_TOO_LONG || rc == RVI_ERR_STRING_TRUNCATED)
        return short_of_room(obj, ctx, room - start, rc);
    if (rc < 0)
        return rc;
    *len = pos;
    return RVI_WARN_SUCCESS;
}

// The decoded members that are handles of their own belong to the handle that holds them.
void adopt_members(rvi_obj* obj)
{
    for (uint32_t i = 0; i < obj->nslots; ++i) {
        if (obj->slots[i] == nullptr ||
            rvi_type_obj_kind(rvi_get_obj_nth_fld_type(obj->type, i, nullptr)) == 0)
            continue;
        auto* child = static_cast<rvi_obj*>(obj->slots[i]);
        if (child->owner != obj && child->nested != 0)
            child->owner = obj;
    }
}

// Decodes into a handle of its own first: a value that does not decode leaves the
// application's handle with the value and state it had.
int32_t from_byte(void* h, const dtype_info* col, int32_t blob, const uint8_t* src, uint32_t len, int32_t svr)
{
    rvi_obj* obj = obj_of(h);
    if (obj == nullptr || obj->type == nullptr)
        return RVI_ERR_DATA_BUFFER;
    if (rvi_obj_gone(obj))
        return RVI_ERR_OBJECT_DESCRIPTOR;
    uint32_t hdr = 0;
    if (blob != 0) {
        if (rvi_is_valid_cls_data(src, len, obj->type, &hdr) != 1)
            return RVI_ERR_DATA_BUFFER;
    } else {
        const type_desc ct = node_of(col);
        if (rvi_type_is_same(&ct, obj->type) == 0)
            return RVI_ERR_DATA_BUFFER;
    }
    auto* work = static_cast<rvi_obj*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJ, sizeof(rvi_obj)));
    if (work == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    rvi_init_obj(obj->owner, obj->nested, obj->type, work, RVI_OBJ_DECODED);
    // Members decoded below read their values as from the server that delivered them.
    const int32_t from = svr != RVI_OBJ_SVR_KEEP ? svr : obj->cvt_word;
    work->cvt_word = from;
    int32_t rc = rvi_gen_obj_val_fld(work);
    if (rc == RVI_WARN_SUCCESS)
        rc = rvi_comp_data_from_byte(src + hdr, len - hdr, work);
    if (rc != RVI_WARN_SUCCESS) {
        rvi_deinit_obj(work);
        return rc;
    }
    rvi_free_obj_val(obj);
    obj->slots = work->slots;
    obj->nslots = work->nslots;
    obj->shared = work->shared;
    work->slots = nullptr;
    work->nslots = 0;
    work->shared = 0;
    rvi_deinit_obj(work);
    adopt_members(obj);
    obj->state = RVI_OBJ_DECODED;
    obj->cvt_word = from;
    return RVI_WARN_SUCCESS;
}

uint32_t desc(const dtype_info* col, uint8_t* out)
{
    const type_desc ct = node_of(col);
    if (rvi_type_obj_kind(&ct) == 0)
        return 0;
    return out == nullptr ? rvi_calc_type_desc_len(&ct) : rvi_get_type_desc(&ct, out);
}

int32_t header(const uint8_t* data, uint64_t len, const dtype_info* col, uint32_t* hdr_len)
{
    const type_desc ct = node_of(col);
    if (rvi_type_obj_kind(&ct) == 0)
        return 0;
    return rvi_is_valid_cls_data(data, len, &ct, hdr_len);
}

constexpr rvi_obj_ops kOps = {to_byte, from_byte, desc, header};

} // namespace

extern "C" void rvi_obj_conv_install_ops(void)
{
    rvi_conv_set_obj_ops(&kOps);
}
