// Random object values through the reader of the value byte form.  The input is a u16 length,
// that many bytes of a server type descriptor (the value's type), then the value's bytes.
// Checks: a value read whole writes out again and the written form reads back; every value
// and nested handle is freed once (ASan: shared class values), nothing read past the bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "rvi/rvi_handle.h"
#include "rvi/rvi_zone.h"
#include "rvi_fuzz_con.h"
#include "stmt/obj_hndl.h"
#include "stmt/obj_type.h"
#include "stmt/obj_val.h"

namespace {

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
    if (rvi_type_unpack(data + 2, tlen, &pos, &t) != RVI_WARN_SUCCESS || rvi_type_obj_kind(&t) == 0) {
        rvi_free_type_desc(&t);
        return 0;
    }
    rvi_con* con = rvifuzz::connection();
    const std::vector<uint8_t> val(data + 2 + tlen, data + size); // exact size: overreads show
    rvi_obj* o = fresh(con, &t);
    if (rvi_comp_data_from_byte(val.data(), val.size(), o) == RVI_WARN_SUCCESS) {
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
    rvi_free_obj_val(o);
    rvi_deinit_obj(o);
    rvi_free_type_desc(&t);
    return 0;
}
