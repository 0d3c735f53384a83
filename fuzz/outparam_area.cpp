// The walk of an output-parameter area on arbitrary bytes: every entry the walk hands out lies
// inside the area, entries come in order without overlapping, and the walk ends with a refusal
// at the first entry the area does not hold.  The area is a heap copy that ends exactly where
// the input ends, so a read past it shows under AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rvi.h"
#include "stmt/get_data.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    std::vector<uint8_t> area(data, data + size);
    const uint8_t* base = area.empty() ? nullptr : area.data();
    const auto len = static_cast<uint32_t>(size);
    const uint8_t* prev_end = base;
    // An entry takes at least two bytes: no more than len / 2 + 1 steps can succeed.
    for (uint32_t k = 0; k <= len / 2 + 1; ++k) {
        const uint8_t* val = nullptr;
        int64_t n = 0;
        const int32_t rc = rvi_out_data_nth(base, len, k, &val, &n);
        if (rc != RVI_WARN_SUCCESS) {
            check(rc == RVI_ERR_COMM_MESSAGE);
            // Once an entry is missing, every later one is too.
            check(rvi_out_data_nth(base, len, k + 1, &val, &n) == RVI_ERR_COMM_MESSAGE);
            return 0;
        }
        check(n >= -1);
        check(val >= prev_end + 2 && val <= base + len);
        const uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) : 0;
        check(bytes <= static_cast<uint64_t>(base + len - val));
        volatile uint8_t sink = 0;
        for (uint64_t i = 0; i < bytes; ++i)
            sink = sink ^ val[i];
        (void)sink;
        prev_end = val + bytes;
    }
    abort(); // more entries than the area can hold
}
