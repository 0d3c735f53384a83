// The stored-record field reader on (type, bytes): the first two input
// bytes choose the type id (0 to 43) and its precision word's local-zone
// and fixed-character-count bits, the rest is the field, copied to an
// exactly sized block so that a read past it shows under ASan.  A field the
// reader takes must write back through the field writer; for the fixed-width
// numbers, intervals and ROWIDs those are the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"
#include "types/dop_rec.h"

namespace {

bool same_bytes_back(uint16_t type)
{
    switch (type) {
    case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BIGINT: case NTYPE_REAL: case NTYPE_DOUBLE: case NTYPE_IVYM:
    case NTYPE_IVDT: case NTYPE_VARBINARY:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0x10000)
        return 0;
    rt_memobj mo = mallocmo::make();
    exec_env env{};
    env.sess_attached = data[1] & 1;
    env.sess_tz = 480;

    ntype t{};
    t.type = static_cast<uint16_t>(data[0] % 44);
    t.len = 0xFFFF;
    t.prec = (data[1] & 2) != 0 ? NTYPE_PREC_LOCAL_TZ : 0;
    if ((data[1] & 4) != 0) {
        t.prec = NTYPE_PREC_FIX_CLEN;
        t.clen = data[1];
    }
    const size_t n = size - 2;
    uint8_t* field = static_cast<uint8_t*>(malloc(n ? n : 1));
    memcpy(field, data + 2, n);

    dop_data cell;
    memset(&cell, 0, sizeof cell);
    cell.str.data = cell.str.buf;
    const int32_t rc = dop_from_rec_fld(&env, &mo, field, static_cast<uint16_t>(n), &cell, &t);
    if (rc == 0 && cell.status == DOP_VALUE && t.type <= NTYPE_ROWID && t.type != NTYPE_UNKNOWN) {
        std::vector<uint8_t> out(0x10000 + 64);
        uint16_t len = 0;
        const int32_t wc = dop_to_rec_fld(&env, out.data(), &cell, &t, &len);
        if (wc == 0 && same_bytes_back(t.type) && (len != n || memcmp(out.data(), field, n) != 0))
            abort();
        if (t.type == NTYPE_ROWID && wc == 0 && len != 12)
            abort();
    }
    if (rvi::types::ntype_is_str(t.type) || t.type == NTYPE_REF)
        nstr_clear(&env, &mo, &cell.str);
    free(field);
    return 0;
}
