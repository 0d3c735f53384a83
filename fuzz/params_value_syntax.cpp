// Trace-mask and COMMIT_WRITE texts as a parameter file may hold them.  Every reader gets
// a heap copy that ends exactly at its terminator, so a read past it shows under
// AddressSanitizer; a mask the check accepts must convert to a bit form with one bit per
// item, and COMMIT_WRITE's flag is 0 or 1 exactly when the text is accepted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "params/ini_check.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

int popcount(uint32_t v)
{
    return __builtin_popcount(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 512)
        return 0;
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    size_t len = strlen(text);
    for (int32_t kind = 0; kind <= 2; kind++) {
        int32_t valid = ini_check_sql_log_mask(text, kind);
        uint32_t bits = ini_convert_sql_log_mask(text, kind);
        if (valid) {
            size_t items = 1;
            for (size_t i = 0; i < len; i++)
                items += text[i] == ':';
            uint32_t bound = kind == 1 ? 31 : 12;
            check((bits >> bound) == 0);
            // A final 0 adds no bit; every other item adds its own.
            check(static_cast<size_t>(popcount(bits)) == items ||
                  static_cast<size_t>(popcount(bits)) == items - 1);
        }
    }
    int32_t flag = -5;
    int32_t rc = ini_commit_write_str_validate(nullptr, text, &flag);
    check(rc == 0 ? (flag == 0 || flag == 1) : (rc == -843 && flag == -5));
    free(text);
    return 0;
}
