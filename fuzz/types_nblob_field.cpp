// The reader of stored LOB fields on arbitrary bytes: the kind byte first,
// lengths bounded by the field (an exactly sized copy, so an overread shows
// under ASan).  An accepted field must write back to the same bytes, the id
// without its node sequence (this process has none), and a refused one must
// leave the value NULL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"
#include "types/nblob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
        return 0;
    rt_memobj mo = mallocmo::make();
    exec_env env{};

    uint8_t* field = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(field, data, size);
    nstr v;
    rvi::types::nstr_init(&v);
    const int32_t rc = nstr_lob_assign_const_ex(&env, &mo, &v, static_cast<uint32_t>(size), field);
    if (rc != 0) {
        if (v.status != 0)
            abort();
    } else {
        const auto* h = reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&v));
        if (v.len != dop_lob_size_calc_from_rec(field, static_cast<uint32_t>(size)) ||
            dop_lob_size_calc_to_rec(h) != size)
            abort();
        std::vector<uint8_t> out(size + 1, 0xEE);
        int32_t code = 1;
        const uint16_t n = nstr_lob_to_rec_fld(&env, h, v.len, out.data(), &code);
        if (code != 0 || n != size || out[size] != 0xEE)
            abort();
        // The stored id never carries a node sequence (the unassigned id
        // -1 has none to lose).
        uint64_t id;
        memcpy(&id, field + 1, sizeof id);
        if (id != UINT64_MAX) {
            field[7] = 0;
            field[8] = 0;
        }
        if (memcmp(out.data(), field, size) != 0)
            abort();
    }
    nstr_clear(&env, &mo, &v);
    free(field);
    return 0;
}
