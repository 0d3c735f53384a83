/* The generic component-file reader over arbitrary bytes: the first byte picks the file
 * type code, the rest is the file's content.  Recording operations check what the reader
 * hands them and fail on a key named FAIL, so the failure road is walked too. */
#include "params/ini_line.h"
#include "params/ini_other.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check_text(const char* s, size_t max)
{
    if (s == nullptr || strlen(s) > max)
        abort();
}

int32_t on_section(ini_other_ctx* ctx, const char* name)
{
    check_text(name, INI_OTHER_SECTION_MAX);
    if (name[0] == '\0')
        abort();
    ctx->current = ctx;
    return 0;
}

int32_t on_key(ini_other_ctx*, const char* key, const char* value)
{
    check_text(key, INI_LINE_MAX);
    check_text(value, INI_LINE_MAX);
    if (key[0] == '\0')
        abort();
    return strcmp(key, "FAIL") == 0 ? -803 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static bool ops_set = false;
    if (!ops_set) {
        const ini_other_ops ops{on_section, on_key, on_section, on_key};
        for (uint32_t t = 1; t <= INI_OTHER_TYPE_MAX; t++)
            rvi::params::set_other_ops(t, ops, nullptr);
        ops_set = true;
    }
    uint32_t type = data[0] % 32;
    fuzzmem::put(data + 1, size - 1);
    int32_t code = ini_read_other_info_for_posix(nullptr, fuzzmem::path(), type);
    if (code != 0 && code != 1 && code != -803)
        abort();
    return 0;
}
