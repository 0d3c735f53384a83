// The text-to-number readers on arbitrary bytes: counted text, no NUL at the
// end (an overread shows under ASan).  Checks the result conventions: a
// failure leaves 0, a success of a plain integer text agrees with
// std::from_chars, a double read is finite.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "types/str2int.h"

namespace {

bool known_code(int32_t c)
{
    switch (c) {
    case 0: case 109: case 114: case -6101: case -6102: case -6108: case -6111: case -6128: case -6164:
    case -6165:
        return true;
    default:
        return false;
    }
}

// Optional '-' and digits only.
bool plain_integer(const char* p, size_t n)
{
    size_t i = n > 0 && p[0] == '-' ? 1 : 0;
    if (i == n)
        return false;
    for (; i < n; i++)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* text = static_cast<char*>(malloc(size ? size : 1));
    memcpy(text, data, size);
    const uint32_t len = static_cast<uint32_t>(size);

    int64_t v = 77;
    int32_t rc = str2int64_with_blank(text, len, &v);
    if (!known_code(rc) || (rc < 0 && v != 0) || (rc == 109 && v != 0))
        abort();

    v = 77;
    rc = str2int64(text, len, &v);
    if (!known_code(rc) || (rc < 0 && v != 0))
        abort();
    if (plain_integer(text, size)) {
        int64_t want = 0;
        const auto fc = std::from_chars(text, text + size, want);
        if (fc.ec == std::errc() ? (rc != 0 || v != want) : rc != -6102)
            abort();
    }

    char sign = 0;
    v = 77;
    rc = str2int64_directly(text, len, &v, &sign);
    if (!known_code(rc) || (rc < 0 && v != 0) || (sign != '+' && sign != '-'))
        abort();

    double d = 77;
    rc = nstr_to_digit(text, len, &d);
    if (!known_code(rc) || (rc != 0 && d != 0.0) || !std::isfinite(d))
        abort();

    free(text);
    return 0;
}
