/* Batch hash folds of LOB columns (bfd_str.h): each LOB's first 32,767
 * bytes, read through the host, folded as a string value of that length. */
#include <string.h>

#include "batch/bdta3_str.h"
#include "tuple/bfd_frame.h"
#include "tuple/bfd_str.h"
#include "tuple/hc_fold.h"
#include "types/dta_err.h"

namespace {

using namespace rvi::tuple;

using str_rule = uint32_t (*)(const uint8_t* b, uint32_t n);

constexpr uint32_t kStrideStr = sizeof(bdta3_colstr);

// One call: a read buffer of 32,768 bytes and one reader (opened at the
// first row with a value) serve every row; at most one read per row.
template <str_rule Rule, bool Once>
int32_t lob_member(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out, const char* name)
{
    const fold_mem_ops& mem = fold_mem();
    auto* buf = static_cast<uint8_t*>(mem.scratch(kLobFoldBytes + 1));
    if (buf == nullptr) return rvi::types::dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
    int32_t status = 0;
    {
        lob_prefix_reader reader(env);
        status = reader.make_memory();
        if (status == 0) {
            auto rule = [&](const uint8_t* p, uint32_t* o) -> int32_t {
                bdta3_colstr s;
                memcpy(&s, p, sizeof s);
                if (s.data == nullptr) s.len = 0; // a cell without bytes hands the host an empty locator
                nstr v{};
                bdta3_colstr_to_nstr_fast(&s, &v);
                uint32_t count = 0;
                status = reader.read(&v, reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&v)), buf,
                                     kLobFoldBytes, &count);
                *o = status < 0 ? 0u : Rule(buf, count);
                return status < 0 ? status : 0;
            };
            auto walk = [&](uint32_t n) { return bfd_frame_rc(col, n, out, kStrideStr, 0u, rule); };
            if (Once && bfd_one_row(col, rows))
                bfd_fold_once(rows, out, walk);
            else
                walk(rows);
        }
    }
    mem.scratch_free(buf);
    if (status < 0) rvi::types::dta_push(env, status, name);
    return status;
}

} // namespace

extern "C" {

int32_t bfd_lob_cs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return lob_member<hc_str_rule_cs, true>(env, col, rows, out, "bfd_lob_cs");
}

int32_t bfd_lob_ncs(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return lob_member<hc_str_rule_ncs, false>(env, col, rows, out, "bfd_lob_ncs");
}

int32_t bfd_lob_cs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return lob_member<bfd_varlen_low_cs_for_zvhash2, true>(env, col, rows, out, "bfd_lob_cs_fnv1a");
}

int32_t bfd_lob_ncs_fnv1a(exec_env* env, const bdta3_col* col, uint32_t rows, uint32_t* out)
{
    return lob_member<bfd_varlen_low_ncs_for_zvhash2, false>(env, col, rows, out, "bfd_lob_ncs_fnv1a");
}

} // extern "C"
