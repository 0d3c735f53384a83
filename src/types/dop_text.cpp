// Text forms and character counts of value cells (see dop_text.h).
#include "types/dop_text.h"

#include <algorithm>

#include "calc/mbs_len.h"
#include "calc/mbs_ops.h"

extern "C" {

uint32_t dop_data_get_clen(const char* bytes, uint32_t len, uint32_t* incomplete)
{
    int32_t cut = 0;
    // An empty value skips the call, so bytes is not read when len is 0.
    const uint32_t chars = len == 0 ? 0 : zv_mbstrlen_end(bytes, len, &cut);
    const uint32_t rest = cut > 0 ? static_cast<uint32_t>(cut) : 0;
    if (incomplete != nullptr)
        *incomplete = rest;
    return chars + rest;
}

} // extern "C"

namespace rvi::types {

uint32_t dop_clen_prefix(const char* bytes, uint32_t len, uint32_t chars, uint32_t incomplete, uint32_t n)
{
    // incomplete must not exceed len, or the subtraction wraps. With len 4, chars 2 and incomplete
    // 2, whole is 2 and n = 3 gives 2 + 1 = 3 bytes.
    const uint32_t whole = len - incomplete;
    if (n < chars)
        return static_cast<uint32_t>(zv_mbget_byte_offset(bytes, whole, n));
    return whole + std::min(n - chars, incomplete);
}

} // namespace rvi::types
