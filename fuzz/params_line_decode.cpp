/* The line functions and the parsing functions of the component files on arbitrary bytes:
 * the bytes are cut into lines as a reader does, and every line goes through both
 * NAME = value decoders, the header test, the integer test and reader and the row
 * splitters, whose outputs are checked against their bounds. */
#include "params/ini_line.h"
#include "params/ini_other.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

void check_decoded(int32_t r, const char* line, const char* name, const char* value)
{
    size_t n = strlen(line);
    if (r == 1) {
        if (name[0] == '\0' || strlen(name) > n || strlen(value) > n)
            abort();
    } else if (r != 0 || name[0] != '\0' || value[0] != '\0') {
        abort();
    }
}

void one_line(const char* line)
{
    static char name[INI_LINE_BUF];
    static char value[INI_LINE_BUF];
    check_decoded(ini_decode_line(line, name, value), line, name, value);
    check_decoded(ini_decode_line_ex(line, name, value), line, name, value);
    (void)ini_is_empty_line(line);

    char section[INI_OTHER_SECTION_BUF];
    int32_t h = ini_decode_subname(line, section);
    if ((h != 0 && h != 1) || strlen(section) > INI_OTHER_SECTION_MAX || (h == 0 && section[0] != '\0'))
        abort();

    static char copy[INI_LINE_BUF];
    strcpy(copy, line);
    if (ini_is_integer(copy) == 1) {
        // An integer text always reads: decimal digits, or 0x and decimal digits.
        uint64_t v = 0;
        int32_t r = ini_str_to_uint(copy, INI_NUM_DEC, &v);
        if (r != INI_NUM_OK && r != INI_NUM_STOPPED && r != INI_NUM_OVERFLOW)
            abort();
    }
    for (int32_t mode = INI_NUM_AUTO; mode <= INI_NUM_SKIP_ZEROS; mode++) {
        uint64_t u = 0;
        int64_t s = 0;
        if (ini_str_to_uint(line, mode, &u) == INI_NUM_BAD || ini_str_to_int(line, mode, &s) == INI_NUM_BAD)
            abort();
    }

    char buf[7][INI_OTHER_FIELD_BUF];
    char* fields[7];
    for (int i = 0; i < 7; i++)
        fields[i] = buf[i];
    int32_t r = ini_decode_line_to_str_array(nullptr, line, 7, fields);
    for (int i = 0; i < 7; i++) {
        if (strlen(fields[i]) > INI_OTHER_FIELD_MAX)
            abort();
    }
    if (r != 0 && r != INI_OTHER_ERR_VALUE)
        abort();
    r = ini_decode_line_to_str(nullptr, line, buf[0]);
    if ((r != 0 && r != INI_OTHER_ERR_VALUE) || strlen(buf[0]) > INI_OTHER_FIELD_MAX)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    const char* image = reinterpret_cast<const char*>(data);
    uint32_t n = static_cast<uint32_t>(size);
    uint32_t off = 0;
    static char line[INI_LINE_BUF];
    while (off < n) {
        uint32_t left = n - off;
        uint32_t next = 0;
        int32_t r = ini_read_line(image, off, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, n);
        if ((r != 0 && r != 1) || next <= off || next > n || strlen(line) > INI_LINE_MAX)
            abort();
        one_line(line);
        off = next;
    }
    return 0;
}
