// Value comparison rules (see dta_cmp.h).
#include "types/dta_cmp.h"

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
