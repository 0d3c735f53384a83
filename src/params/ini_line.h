/* The line-level functions that every configuration file reader shares: cutting the next
 * line out of a file image in memory, recognising empty and comment lines, and splitting a
 * NAME = value line into its name and value with the files' quoting and comment rules.
 *
 * A blank is a space or a tab, nothing else.  The readers hold lines, names and values in
 * buffers of INI_LINE_BUF bytes and cut a line to INI_LINE_MAX characters, so a name or a
 * value always fits its buffer. */
#ifndef RVI_PARAMS_INI_LINE_H
#define RVI_PARAMS_INI_LINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INI_LINE_BUF 4096
#define INI_LINE_MAX (INI_LINE_BUF - 1)

/* Takes the line that starts at offset start of an image of size bytes into line (at
 * least limit + 1 bytes; limit is cut to the bytes left and to INI_LINE_MAX).  Leading
 * blanks are skipped and count against the limit.  A line feed, a carriage return, or a
 * carriage return and line feed pair ends the line.  1 when a whole line was taken; 0 when
 * the limit or the image's end came first (the text taken is still in line, and the rest
 * of a longer physical line is skipped).  *next is where the next line starts. */
int32_t ini_read_line(const char* image, uint32_t start, char* line, uint32_t limit, uint32_t* next,
                      uint32_t size);
/* 1 for an empty line, blanks only, or a first non-blank "#" or ";"; else 0. */
int32_t ini_is_empty_line(const char* line);
/* Splits NAME = value (quoted values, "#" and ";" comments); 1 with both parts, 0 when the
 * line is not such a line (both buffers then empty). */
int32_t ini_decode_line(const char* line, char* name, char* value);
/* The same without quoting, "#" being the only comment mark. */
int32_t ini_decode_line_ex(const char* line, char* name, char* value);
/* 1 for a line feed, 2 for a carriage return, else 0 (also for a null position). */
int32_t ini_is_newline(const char* pos);
/* Copies the path from its last "/" (included), or the whole path without one; 0. */
int32_t ini_path_get_name(const char* path, char* buf);
/* The smallest prime not below n for n of 4 and more, n itself below 4; 0 when no 32-bit
 * prime is that large. */
uint32_t ini_find_prime(uint32_t n);

#ifdef __cplusplus
}

#include <stddef.h>
#include <string.h>

namespace rvi::params {

/* The writers' side of the rules above: what a component file writer may put after
 * "NAME = " or between brackets so that its reader gives back the same text. */

/* Whether value written bare reads back unchanged through ini_decode_line (quoting true)
 * or ini_decode_line_ex (false): no comment mark ("#", and ";" with quoting), no quote at
 * its start with quoting, no blank at either end, no line end. */
bool value_reads_back_bare(const char* value, bool quoting);

/* Whether a value can be written so that ini_decode_line gives it back: anything without a
 * line end. */
inline bool value_can_be_written(const char* value)
{
    return strpbrk(value, "\r\n") == nullptr;
}

/* Appends value to out (any string type) in the form ini_decode_line gives back unchanged:
 * bare when it reads back bare, else in quotes with its quotes doubled.  False, and nothing
 * appended, for a value with a line end, which no form carries. */
template <class Text> bool append_line_value(Text& out, const char* value)
{
    if (!value_can_be_written(value))
        return false;
    if (value_reads_back_bare(value, true)) {
        out += value;
        return true;
    }
    out += '\'';
    for (const char* p = value; *p != '\0'; p++) {
        if (*p == '\'')
            out += '\'';
        out += *p;
    }
    out += '\'';
    return true;
}

/* A text over a caller's buffer of size bytes, kept terminated, for append_line_value:
 * what does not fit is dropped and ok turns false. */
struct BoundedText {
    char* buf;
    size_t size;
    size_t len;
    bool ok = true;
    BoundedText& operator+=(char c)
    {
        if (len + 1 >= size) {
            ok = false;
            return *this;
        }
        buf[len++] = c;
        buf[len] = '\0';
        return *this;
    }
    BoundedText& operator+=(const char* s)
    {
        for (; *s != '\0' && ok; s++)
            *this += *s;
        return *this;
    }
};

/* Whether "[name]" reads back as the section name name: 1 to max characters, no bracket,
 * no line end, no blank at either end. */
bool section_name_reads_back(const char* name, size_t max);

} // namespace rvi::params
#endif

#endif
