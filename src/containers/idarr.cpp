/*
 * Searches short id arrays and renders arrays as text for messages. The typed entry points are
 * thin wrappers: the searches share one linear scan, and the formatters share one joiner that gets
 * a callback printing a single element. No buffer size is passed in, so the caller must provide
 * room for the whole text and its terminator.
 */
#include "containers/idarr.h"

#include <stdio.h>
#include <string.h>

namespace {

// A null array counts as empty, whatever n says.
template <typename T>
int contains(uint16_t n, const T* ids, T id)
{
    if (ids == nullptr) {
        return 0;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (ids[i] == id) {
            return 1;
        }
    }
    return 0;
}

/* Writes "[" + elements + "]" with put(element index, position) returning
 * the characters written. */
template <typename Put>
char* join(char* buf, uint32_t n, bool have, Put put)
{
    if (buf == nullptr) {
        return nullptr;
    }
    // Even an empty array needs a buffer of 7 bytes for this text.
    if (n == 0 || !have) {
        strcpy(buf, "(NULL)");
        return buf;
    }
    char* p = buf;
    *p++ = '[';
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        // The callback's count leaves out the terminator sprintf wrote, so the next character
        // overwrites it. Elements 3 and 7 give "[3, 7]".
        p += put(i, p);
    }
    *p++ = ']';
    *p = '\0';
    return buf;
}

}  // namespace

extern "C" {

int utl_is_id_in(uint16_t n, const int16_t* ids, int16_t id)
{
    return contains(n, ids, id);
}

int utl_is_id_in_ex(uint16_t n, const int32_t* ids, int32_t id)
{
    return contains(n, ids, id);
}

int utl_is_id_in_ulint(uint16_t n, const uint32_t* ids, uint32_t id)
{
    return contains(n, ids, id);
}

char* utl_get_int64_arr_str(char* buf, uint32_t n, const int64_t* a)
{
    return join(buf, n, a != nullptr,
                [a](uint32_t i, char* p) { return sprintf(p, "%lld", static_cast<long long>(a[i])); });
}

char* utl_get_int_arr_str(char* buf, uint32_t n, const int32_t* a)
{
    return join(buf, n, a != nullptr, [a](uint32_t i, char* p) { return sprintf(p, "%d", a[i]); });
}

char* utl_get_byte_arr_str(char* buf, uint32_t n, const uint8_t* a)
{
    return join(buf, n, a != nullptr, [a](uint32_t i, char* p) { return sprintf(p, "%d", a[i]); });
}

char* utl_get_num_arr_str(char* buf, uint32_t n, const void* a, uint16_t width)
{
    return join(buf, n, a != nullptr, [a, width](uint32_t i, char* p) {
        int v;
        if (width == 2) {
            uint16_t u;
            // Copying the bytes lets the array have any alignment. Two-byte values are widened
            // unsigned, so 0xFFFF prints as 65535, not -1.
            memcpy(&u, static_cast<const char*>(a) + 2 * i, 2);
            v = u;
        } else {
            memcpy(&v, static_cast<const char*>(a) + 4 * i, 4);
        }
        return sprintf(p, "%d", v);
    });
}

char* utl_get_name_arr_str(char* buf, uint32_t ignored, uint32_t n, const char (*names)[129])
{
    // The precision stops the read after 128 characters, even in a name without a terminator.
    return join(buf, n, names != nullptr, [names](uint32_t i, char* p) { return sprintf(p, "%.128s", names[i]); });
}

}  // extern "C"
