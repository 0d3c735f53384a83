// Value comparison rules (see dta_cmp.h).
#include "types/dta_cmp.h"

#include <algorithm>
#include <cstring>

#include "calc/mbs_len.h"
#include "types/dta_var.h"

namespace {

// The shorter text's blanks against the longer text's further bytes; the
// answer is for the shorter text (-1: it sorts first).
int32_t blanks_against(const char* longer, uint32_t from, uint32_t to, uint32_t blanks)
{
    for (uint32_t p = from; p < to; p++) {
        if (blanks == 0)
            return -1;
        const auto c = static_cast<unsigned char>(longer[p]);
        if (c < 0x20)
            return 1;
        if (c > 0x20)
            return -1;
        blanks--;
    }
    return -1;
}

} // namespace

extern "C" {

int32_t dta_str_cmp_phase2(const char* a, uint32_t len_a, uint32_t blanks_a, const char* b, uint32_t len_b,
                           uint32_t blanks_b)
{
    if (!rvi::types::dta_blank_pad_on())
        return len_a < len_b ? -1 : 1;
    if (len_a < len_b)
        return blanks_against(b, len_a, len_b, blanks_a);
    return -blanks_against(a, len_b, len_a, blanks_b);
}

} // extern "C"

namespace rvi::types {

int32_t dta_text_cmp(exec_env* ctx, const char* a, uint32_t len_a, uint32_t blanks_a, const char* b,
                     uint32_t len_b, uint32_t blanks_b, uint32_t flags, bool with_blank)
{
    const uint32_t n = std::min(len_a, len_b);
    if (n > 0) {
        const int r = zv_mbsncmp_with_flag_f(a, b, n, static_cast<uint16_t>(flags));
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    if (len_a != len_b)
        return dta_str_cmp_phase2(a, len_a, blanks_a, b, len_b, blanks_b);
    if (with_blank)
        return blanks_a < blanks_b ? -1 : (blanks_a > blanks_b ? 1 : 0);
    if (blanks_a != blanks_b && ctx != nullptr)
        ctx->flags |= DTA_CMP_FLAG_BLANK_DIFF;
    return 0;
}

int32_t dta_bin_cmp(const uint8_t* a, uint32_t len_a, const uint8_t* b, uint32_t len_b, bool cut16)
{
    // The empty test comes before the zero bytes are dropped: an empty value
    // sorts before one of zero bytes only.
    if (len_a == 0)
        return len_b == 0 ? 0 : -1;
    if (len_b == 0)
        return 1;
    if (cut16) {
        len_a = static_cast<uint16_t>(len_a);
        len_b = static_cast<uint16_t>(len_b);
    }
    if (global_dta_var.compat_mode == DTA_COMPAT_MSSQL) {
        while (len_a > 0 && a[len_a - 1] == 0)
            len_a--;
        while (len_b > 0 && b[len_b - 1] == 0)
            len_b--;
    }
    const uint32_t n = std::min(len_a, len_b);
    if (n > 0) {
        const int r = memcmp(a, b, n);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return len_a == len_b ? 0 : (len_a < len_b ? -1 : 1);
}

} // namespace rvi::types
