/*
 * Converts between version texts and words, cuts the build stamp out of the product text and
 * computes ROWID bit widths. Parsing goes through read_field, which moves one cursor from field to
 * field, so its four calls must stay in order. utl_get_compile_ssn joins the word, date and build
 * number of the product text into one stamp. The ROWID functions stand apart and do plain bit
 * arithmetic.
 */
#include "util/version.h"

#include <stdio.h>
#include <string.h>

#include "util/aq_print.h"

/* Build settings: the product's version text (39 characters, as the
 * interface hands it out as the library's build text) and the compatibility
 * version the start-up negotiation falls back to. */
#ifndef RVI_PRODUCT_VERSION_TEXT
#define RVI_PRODUCT_VERSION_TEXT "V8.1.3.12-Build(2026.12.01-2550000)ENT "
#endif
#ifndef RVI_COMPAT_VERSION_TEXT
#define RVI_COMPAT_VERSION_TEXT "V7.6.0.0-Build(2020.01.01-100000)ENT "
#endif

namespace {

const char kProductVersion[] = RVI_PRODUCT_VERSION_TEXT;
const char kCompatVersion[] = RVI_COMPAT_VERSION_TEXT;
static_assert(sizeof kProductVersion <= 64, "the compile stamp buffers hold 64 bytes");

/* Reads the digits up to stop; false on a non-digit, a missing stop or a
 * value of limit or more. */
bool read_field(const char*& p, char stop, uint32_t limit, uint32_t* v)
{
    uint32_t n = 0;
    for (; *p != stop; ++p) {
        if (*p < '0' || *p > '9') {
            return false;  // also the end of the text
        }
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        // Testing after each digit keeps n below limit before the next multiplication, so a long
        // run of digits can't overflow it.
        if (n >= limit) {
            return false;
        }
    }
    ++p;
    *v = n;
    return true;
}

uint16_t node_bits(uint32_t max_nodes)
{
    uint16_t b = 0;
    // Finds the smallest b with 2^b >= max_nodes: 5 and 8 both give 3, while 0 and 1 give 0.
    while (b < 32 && (1ull << b) < max_nodes) {
        ++b;
    }
    return b;
}

uint32_t low_mask(int bits)
{
    if (bits <= 0) {
        return 0;
    }
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
    if (bits >= 32) {
        return 0xFFFFFFFFu;
    }
    return (1u << bits) - 1;
}

}  // namespace

extern "C" {

uint32_t utl_version_to_number(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    if (*p == 'V') {
        ++p;
    }
    uint32_t a, b, c, d;
    if (!read_field(p, '.', 100, &a) || !read_field(p, '.', 100, &b) || !read_field(p, '.', 100, &c) ||
        !read_field(p, '-', 10000, &d)) {
        return 0;
    }
    return a << 24 | b << 16 | c << 8 | (d & 0xFF);
}

char* utl_number_to_version(uint32_t word, char* buf)
{
    if (buf == nullptr) {
        return nullptr;
    }
    snprintf(buf, 17, "V%d.%d.%d.%d", static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xFF),
             static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF));
    return buf;
}

uint32_t utl_global_version_to_number(void)
{
    return utl_version_to_number(kCompatVersion);
}

const char* utl_get_product_version(void)
{
    return kProductVersion;
}

const char* utl_get_compat_version(void)
{
    return kCompatVersion;
}

int utl_get_build_date(const char* text, char* out)
{
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    const char* open = strchr(text, '(');
    if (open == nullptr || strchr(open, '-') == nullptr) {
        return 0;
    }
    // Ten characters must follow the '('; a shorter text is malformed.
    if (strnlen(open + 1, 10) < 10) {
        return 0;
    }
    memcpy(out, open + 1, 10);
    out[10] = '\0';
    return 1;
}

int utl_get_build_svn(const char* text, char* out)
{
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    const char* open = strchr(text, '(');
    if (open == nullptr) {
        return 0;
    }
    const char* dash = strchr(open, '-');
    if (dash == nullptr) {
        return 0;
    }
    const char* start = dash + 1;
    // The piece is copied whole, so out must have room for it and a NUL.
    const char* end = strchr(start, '-');
    if (end == nullptr) {
        end = strchr(start, ')');
    }
    if (end == nullptr) {
        return 0;
    }
    memcpy(out, start, static_cast<size_t>(end - start));
    out[end - start] = '\0';
    return 1;
}

int utl_get_compile_ssn(char* buf)
{
    if (buf == nullptr) {
        return 0;
    }
    // Empty initial values leave blank parts in the stamp when a lookup fails, and supply the NULs
    // after the copies below.
    char date[16] = "";
    char build[64] = "";
    utl_get_build_date(kProductVersion, date);
    utl_get_build_svn(kProductVersion, build);
    char year[5] = "", month[3] = "", day[3] = "";
    if (strlen(date) == 10) {
        memcpy(year, date, 4);
        memcpy(month, date + 5, 2);
        memcpy(day, date + 8, 2);
    }
    // buf must hold 96 bytes. The size limit on kProductVersion keeps build under 64 characters,
    // so the stamp is never cut short.
    return snprintf(buf, 96, "%02d%d-%s%s%s-%s-%s", 3, static_cast<int>(utl_version_to_number(kProductVersion)),
                    year, month, day, build, "20093");
}

void utl_tool_print_version(void)
{
    char ssn[96];
    utl_get_compile_ssn(ssn);
    aq_printf_inner("version: %s Pack%d\n", ssn, 45);
}

uint16_t utl_rowid_get_n_bits_for_epno_org(uint32_t max_nodes, int mpp, int qpc)
{
    if (mpp == 0 && qpc == 0) {
        return 0;
    }
    return node_bits(max_nodes);
}

uint32_t utl_rowid_get_max_hpno_org(uint32_t max_nodes, int mpp, int qpc)
{
    if (mpp == 0 && qpc == 0) {
        return 0xFFFE;
    }
    int b = node_bits(max_nodes);
    // Node bits are taken out of the 16 or 20 available: 8 nodes use 3, leaving 13 bits (8191), or
    // 17 bits (131071) with qpc.
    return low_mask((qpc ? 20 : 16) - b);
}

uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int mpp, int qpc)
{
    if (mpp == 0 && qpc == 0) {
        return 0;
    }
    // Clamped before the cast, as a huge count could turn negative and give an empty mask.
    return low_mask(bits > 32 ? 32 : static_cast<int>(bits));
}

uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t max_nodes, int mpp, int qpc)
{
    // Together with the 20 or 16 bits that utl_rowid_get_max_hpno_org starts from, this makes 64.
    return qpc ? 44 : 48;
}

}  // extern "C"
