/* Lines of the configuration files: the cutter, the empty-line test and the two
 * NAME = value decoders. */
#include "params/ini_line.h"

#include "util/str.h"

#include <string.h>

namespace {

inline bool is_eol(char c)
{
    return c == '\n' || c == '\r';
}

/* Bytes of the line end at p: a carriage return and line feed pair is one line end, a lone
 * carriage return one by itself.  Taking every carriage return as half of a pair would eat
 * the first character of the line after a lone one. */
inline uint32_t eol_len(const char* image, uint32_t p, uint32_t size)
{
    return image[p] == '\r' && p + 1 < size && image[p + 1] == '\n' ? 2u : 1u;
}

/* Copies at most INI_LINE_MAX bytes of [from, to) and terminates. */
void copy_part(char* out, const char* from, const char* to)
{
    size_t n = static_cast<size_t>(to - from);
    if (n > INI_LINE_MAX)
        n = INI_LINE_MAX;
    memcpy(out, from, n);
    out[n] = '\0';
}

int32_t refuse(char* name, char* value)
{
    name[0] = '\0';
    value[0] = '\0';
    return 0;
}

/* Shared body of the two decoders; quoted selects quoting and ";" comments. */
int32_t decode(const char* line, char* name, char* value, bool quoted)
{
    if (name == nullptr || value == nullptr)
        return 0;
    name[0] = '\0';
    value[0] = '\0';
    if (line == nullptr || line[0] == '\0' || line[0] == '=')
        return 0;
    const char* eq = strchr(line, '=');
    if (eq == nullptr)
        return 0;
    // The name's first character stays even when it is a blank.
    const char* end = eq;
    while (end > line + 1 && utl_is_space(end[-1]))
        end--;
    const char* p = eq + 1;
    while (utl_is_space(*p))
        p++;
    if (*p == '\0')
        return 0;
    copy_part(name, line, end);
    if (quoted && *p == '\'') {
        p++;
        uint32_t n = 0;
        for (;;) {
            if (*p == '\0') {
                // An unclosed quote: nothing taken is an empty value, anything taken is
                // no value at all.
                if (n > 0)
                    return refuse(name, value);
                break;
            }
            if (*p == '\'') {
                if (p[1] != '\'')
                    break;
                p++;
            }
            if (n < INI_LINE_MAX)
                value[n++] = *p;
            p++;
        }
        value[n] = '\0';
        return 1;
    }
    const char* v_end = p;
    while (*v_end != '\0' && *v_end != '#' && !(quoted && *v_end == ';'))
        v_end++;
    while (v_end > p + 1 && utl_is_space(v_end[-1]))
        v_end--;
    copy_part(value, p, v_end);
    return 1;
}

bool is_prime(uint32_t n)
{
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (uint64_t d = 3; d * d <= n; d += 2) {
        if (n % d == 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t ini_read_line(const char* image, uint32_t start, char* line, uint32_t limit, uint32_t* next,
                      uint32_t size)
{
    if (line != nullptr)
        line[0] = '\0';
    if (image == nullptr || line == nullptr || next == nullptr || start >= size) {
        if (next != nullptr)
            *next = size > start ? size : start;
        return 0;
    }
    uint32_t left = size - start;
    if (limit > left)
        limit = left;
    if (limit > INI_LINE_MAX)
        limit = INI_LINE_MAX;
    uint32_t p = start;
    uint32_t taken = 0;
    while (taken < limit && utl_is_space(image[p])) {
        p++;
        taken++;
    }
    uint32_t n = 0;
    while (taken < limit && !is_eol(image[p])) {
        line[n++] = image[p++];
        taken++;
    }
    line[n] = '\0';
    if (p < size && is_eol(image[p])) {
        *next = p + eol_len(image, p, size);
        return 1;
    }
    // The limit or the image's end came first: the rest of the physical line goes.  A
    // line of blanks longer than the limit is cut the same way, so what follows its line
    // end is the next line whatever the blanks.
    while (p < size && !is_eol(image[p]))
        p++;
    if (p < size)
        p += eol_len(image, p, size);
    *next = p;
    return 0;
}

int32_t ini_is_empty_line(const char* line)
{
    if (line == nullptr)
        return 1;
    while (utl_is_space(*line))
        line++;
    return *line == '\0' || *line == '#' || *line == ';' ? 1 : 0;
}

int32_t ini_decode_line(const char* line, char* name, char* value)
{
    return decode(line, name, value, true);
}

int32_t ini_decode_line_ex(const char* line, char* name, char* value)
{
    return decode(line, name, value, false);
}

int32_t ini_is_newline(const char* pos)
{
    if (pos == nullptr)
        return 0;
    return *pos == '\n' ? 1 : *pos == '\r' ? 2 : 0;
}

int32_t ini_path_get_name(const char* path, char* buf)
{
    if (buf == nullptr)
        return 0;
    if (path == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    const char* slash = strrchr(path, '/');
    const char* from = slash != nullptr ? slash : path;
    memmove(buf, from, strlen(from) + 1);
    return 0;
}

uint32_t ini_find_prime(uint32_t n)
{
    if (n < 4)
        return n;
    for (uint64_t c = n; c <= UINT32_MAX; c++) {
        if (is_prime(static_cast<uint32_t>(c)))
            return static_cast<uint32_t>(c);
    }
    return 0;
}

} // extern "C"

namespace rvi::params {

bool value_reads_back_bare(const char* value, bool quoting)
{
    size_t len = strlen(value);
    if (len == 0)
        return true;
    if (strpbrk(value, quoting ? "#;\r\n" : "#\r\n") != nullptr || (quoting && value[0] == '\''))
        return false;
    return !utl_is_space(value[0]) && !utl_is_space(value[len - 1]);
}

bool section_name_reads_back(const char* name, size_t max)
{
    size_t len = strlen(name);
    // The header reader drops spaces around the name but keeps tabs.
    return len > 0 && len <= max && strpbrk(name, "[]\r\n") == nullptr && name[0] != ' ' &&
           name[len - 1] != ' ';
}

} // namespace rvi::params
