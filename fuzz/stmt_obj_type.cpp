// Random bytes through the reader of the server's object type descriptor.  Checks: the
// position never passes the bytes given; a tree read whole is its own copy's equal, writes a
// request form whose reported length is what it wrote, and a compact descriptor of the length
// computed for it; everything built, whole or not, is freed (leaks are findings).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "rvi/msgbuf.h"
#include "stmt/obj_type.h"
#include "stmt/obj_val.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    type_desc t;
    uint32_t pos = 0;
    const int32_t rc = rvi_type_unpack_n(data, static_cast<uint32_t>(size), &pos, &t);
    if (pos > size)
        abort();
    if (rc == RVI_WARN_SUCCESS) {
        type_desc copy{};
        if (rvi_copy_dtype_with_new_desc(&copy, &t) != RVI_WARN_SUCCESS || rvi_type_is_same(&copy, &t) != 1)
            abort();
        static msgbuf* m = [] {
            auto* b = static_cast<msgbuf*>(malloc(sizeof(msgbuf)));
            msgbuf_init(b, MSGBUF_KIND_HEAP);
            return b;
        }();
        msgbuf_reset(m);
        const int32_t n = rvi_type_pack_lvl(static_cast<uint16_t>(size & 3), m, &copy);
        if (msgbuf_set_nlen(m) == 0 && static_cast<int64_t>(m->total) - MSG_HEAD_SIZE != n)
            abort();
        const uint32_t d = rvi_calc_type_desc_len(&t);
        std::vector<uint8_t> out(d + 1, 0xA5);
        if (rvi_get_type_desc(&t, out.data()) != d || out[d] != 0xA5)
            abort();
        for (uint32_t i = 0; i < 4; ++i)
            (void)rvi_get_obj_nth_fld_type(&t, i, nullptr);
        rvi_free_type_desc(&copy);
    } else if (pos != 0) {
        abort();
    }
    rvi_free_type_desc(&t);
    return 0;
}
