// Random object values through the reader of the value byte form.  The input is a u16 length,
// that many bytes of a server type descriptor (the value's type), then the value's bytes.
// Checks: a value read whole writes out again and the written form reads back; every value
// and nested handle is freed once (ASan: shared class values), nothing read past the bytes.
// The same bytes then go through the conversion into the handle the reader filled: a refused
// value leaves that handle's value in place, an accepted one replaces it (the value read
// first has its members freed), a value the reader took the conversion takes too, and a class
// or array comes out as binary with the header.
//
// A top-level static array has the type's element count in slots in every handle that holds
// it (up to 2^20: megabytes per handle, mapped afresh under ASan, and every slot walked when
// it is freed).  Its value carries at most one element per two bytes, so a count beyond the
// input's length adds nothing but that cost: such types are passed over.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "conv/dtype2ctype.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_zone.h"
#include "rvi_fuzz_con.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_type.h"
#include "stmt/obj_val.h"

namespace {

constexpr int32_t kStaticArray = 122;

rvi_obj* fresh(rvi_con* con, const type_desc* t)
{
    auto* o = static_cast<rvi_obj*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJ, sizeof(rvi_obj)));
    if (o == nullptr)
        abort();
    rvi_init_obj(con, 0, t, o, RVI_OBJ_DECODED);
    if (rvi_gen_obj_val_fld(o) != RVI_WARN_SUCCESS)
        abort();
    return o;
}

int16_t ctype_of(const type_desc* t)
{
    switch (rvi_type_obj_kind(t)) {
    case 117:
        return 33;
    case 119:
        return 31;
    case 121:
        return 32;
    default:
        return 34;
    }
}

// The value through the conversion into h, which holds what the reader made of the same bytes
// (read_ok: the reader took them).
void through_conversion(rvi_con* con, const type_desc* t, const std::vector<uint8_t>& val, rvi_obj* h,
                        bool read_ok)
{
    rvi_zone_info z;
    rvi_init_zone_info(&z, con);
    void* const slots = h->slots;
    const uint32_t nslots = h->nslots;
    void* place = h;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc = rvi_dtype2ctype(&t->dt, val.data(), static_cast<uint32_t>(val.size()), ctype_of(t), &place,
                                       sizeof place, &z, &consumed, &stored, &needed);
    if (rc < 0 && (read_ok || h->slots != slots || h->nslots != nslots || h->state != RVI_OBJ_DECODED))
        abort(); // a value the reader took was refused, or a refused value changed the handle
    if (rc >= 0 && (h->state != RVI_OBJ_DECODED || stored != static_cast<int64_t>(sizeof(void*))))
        abort();
    const int32_t kind = rvi_type_obj_kind(t);
    if (kind == 117 || kind == 119) {
        std::vector<uint8_t> bin(val.size() + 8 + rvi_calc_type_desc_len(t));
        if (rvi_dtype2ctype(&t->dt, val.data(), static_cast<uint32_t>(val.size()), 12, bin.data(),
                            static_cast<int64_t>(bin.size()), &z, &consumed, &stored, &needed) != RVI_WARN_SUCCESS ||
            stored != static_cast<int64_t>(bin.size()))
            abort();
        uint32_t hdr = 0;
        if (!val.empty() && (rvi_is_valid_cls_data(bin.data(), bin.size(), t, &hdr) != 1 || hdr + val.size() != bin.size()))
            abort();
    }
    rvi_deinit_zone_info(&z);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    const uint32_t tlen = static_cast<uint32_t>(data[0] | (data[1] << 8));
    if (tlen > size - 2)
        return 0;
    type_desc t;
    uint32_t pos = 0;
    if (rvi_type_unpack_n(data + 2, tlen, &pos, &t) != RVI_WARN_SUCCESS || rvi_type_obj_kind(&t) == 0 ||
        (rvi_type_obj_kind(&t) == kStaticArray &&
         static_cast<const arr_info*>(static_cast<const void*>(t.dt.cls))->count > static_cast<int64_t>(size))) {
        rvi_free_type_desc(&t);
        return 0;
    }
    rvi_con* con = rvifuzz::connection();
    const std::vector<uint8_t> val(data + 2 + tlen, data + size); // exact size: overreads show
    rvi_obj* o = fresh(con, &t);
    const bool read_ok = rvi_comp_data_from_byte(val.data(), val.size(), o) == RVI_WARN_SUCCESS;
    if (read_ok) {
        rvi_zone_info z;
        rvi_init_zone_info(&z, con);
        std::vector<uint8_t> out(4 * val.size() + 64);
        uint64_t n = 0;
        const int32_t rc = rvi_comp_data_to_byte(out.data(), out.size(), &z, o, &n);
        rvi_deinit_zone_info(&z);
        if (rc == RVI_WARN_SUCCESS) {
            out.resize(n);
            rvi_obj* again = fresh(con, &t);
            if (rvi_comp_data_from_byte(out.data(), out.size(), again) != RVI_WARN_SUCCESS)
                abort();
            rvi_free_obj_val(again);
            rvi_deinit_obj(again);
        } else if (rc != RVI_ERR_ROW_TOO_LONG && rc != RVI_ERR_GENERAL) {
            abort();
        }
    }
    through_conversion(con, &t, val, o, read_ok);
    rvi_free_obj_val(o);
    rvi_deinit_obj(o);
    rvi_free_type_desc(&t);
    return 0;
}
