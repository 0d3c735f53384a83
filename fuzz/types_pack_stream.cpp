// The single-value readers over arbitrary streams: the first byte chooses
// the form (general, general with LOB fields, redo log, simple, message) and
// for the simple and message forms the type id; the rest is read value after
// value until the stream ends or a value is refused.  The stream is an
// exactly sized block, so a read past it shows under ASan.  Each value taken
// must have consumed bytes within the stream, and packing it again must give
// as many bytes as the form's size function says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "errlog/errstk.h"
#include "mem/memobj.h"
#include "types/dop_pack.h"

namespace {

void repack(const dop_data* c, uint16_t type, uint32_t (*pack)(uint8_t*, const dop_data*, uint16_t),
            uint32_t (*size)(const dop_data*, uint16_t))
{
    std::vector<uint8_t> out(size(c, type) + 1, 0xEE);
    if (pack(out.data(), c, type) != out.size() - 1 || out.back() != 0xEE)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0x10000)
        return 0;
    rt_memobj mo = mallocmo::make();
    exec_env env{};
    const uint8_t form = data[0] % 5;
    const uint16_t type = data[1] % 44;
    const uint32_t n = static_cast<uint32_t>(size - 2);
    uint8_t* stream = static_cast<uint8_t*>(malloc(n ? n : 1));
    memcpy(stream, data + 2, n);

    uint32_t pos = 0;
    for (int guard = 0; pos < n && guard < 4096; guard++) {
        const uint8_t* p = stream + pos;
        const uint32_t left = n - pos;
        int32_t code = 0;
        uint32_t used = 0;
        dop_data* c = nullptr;
        uint16_t ctype = type;
        if (form <= 2) {
            uint32_t (*read)(exec_env*, rt_memobj*, const uint8_t*, uint32_t, dop_data**, int32_t*) =
                form == 0   ? dop_data_unpack_n
                : form == 1 ? dop_data_unpack_with_lob_phy_rec_n
                            : dop_data_unpack_for_rlog2;
            used = read(&env, &mo, p, left, &c, &code);
            if (c != nullptr) {
                ctype = form == 2 ? (p[0] & 0x7F) : static_cast<uint16_t>(p[0] | p[1] << 8);
                if (form == 0)
                    repack(c, ctype, dop_data_pack, dop_data_size_calc);
                else if (form == 1)
                    repack(c, ctype, dop_data_pack_with_lob_phy_rec, dop_data_size_calc_with_lob_phy_rec);
                else
                    repack(c, ctype, dop_data_pack_for_rlog2, dop_data_size_calc_for_rlog2);
            }
        } else {
            c = dop_null_data_create(&env, &mo, type);
            if (c == nullptr)
                break;
            if (form == 3) {
                used = dop_data_unpack_simple_n(&env, &mo, p, left, type, c, &code);
                if (code == 0)
                    repack(c, type, dop_data_pack_simple, dop_data_size_calc_simple);
            } else {
                ntype t{};
                t.type = type;
                t.len = 0x7FFF;
                const uint16_t len = left >= 2 ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
                if (left >= 2 && len <= left - 2 && len < 0x8000) {
                    code = dop_from_msg(&env, &mo, p + 2, static_cast<int16_t>(len), c, &t, 1);
                    used = 2 + len;
                } else {
                    code = -1;
                }
            }
        }
        if (used > left)
            abort();
        if (c != nullptr) {
            if (code != 0 && form <= 2)
                abort(); // a refused value gives no cell
            dop_data_free(&env, &mo, c, ctype);
        }
        if (code != 0 || used == 0)
            break;
        pos += used;
    }
    free(stream);
    return 0;
}
