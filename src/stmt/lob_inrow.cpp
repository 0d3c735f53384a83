/* Positional reads and writes of a LOB locator's in-row data (stmt/lob_inrow.h). */
#include "stmt/lob_inrow.h"

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

#include <string.h>

namespace {

constexpr int32_t rc_no_data = 100;

void add_rec(rvi_lob_lctr* lob, int32_t code)
{
    const rvi_cnvt_info& cp = lob->con->cnvt;
    rvi_diag_add_rec(&lob->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang, cp.client_code);
}

int32_t fail(rvi_lob_lctr* lob, int32_t code)
{
    add_rec(lob, code);
    return RVSQL_ERROR;
}

int32_t svr_code(const rvi_lob_lctr* lob)
{
    return lob->con->cnvt.svr_code;
}

bool is_char_lob(const rvi_lob_lctr* lob)
{
    return lob->dtype.type == DT_CLOB;
}

/* The conversion work area of one call; null with -70017 recorded. */
uint8_t* work_area(rvi_lob_lctr* lob)
{
    auto* p = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, RVI_LOB_CNVT_AREA, __FILE__, __LINE__));
    if (p == nullptr)
        add_rec(lob, RVI_ERR_OUT_OF_MEMORY);
    return p;
}

void free_area(uint8_t* p)
{
    if (p != nullptr)
        ri_free(&rvi_mem_mgmt, p);
}

/* n server bytes at src as ctype into the work area, without a terminator (the copy into the
 * caller's buffer adds it): the bytes produced, or a negative conversion code. */
int64_t to_app(rvi_lob_lctr* lob, rvi_zone_info* ctx, const uint8_t* src, uint32_t n, int16_t ctype,
               uint8_t* area)
{
    ctx->cur_svr = lob->svr;
    const uint8_t term = ctx->term;
    ctx->term = 0;
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    int32_t rc = rvi_dtype2ctype(&lob->dtype, src, n, ctype, area, RVI_LOB_CNVT_AREA, ctx, &consumed, &stored,
                                 &needed);
    ctx->term = term;
    if (rc < 0)
        return rc;
    return stored < 0 ? 0 : stored > RVI_LOB_CNVT_AREA ? RVI_LOB_CNVT_AREA : stored;
}

/* Application data into the server form of the locator's type in the work area: the bytes
 * produced, or a negative conversion code. */
int64_t to_svr(rvi_lob_lctr* lob, rvi_zone_info* ctx, void* data, int64_t len, int16_t ctype, uint8_t* area)
{
    ctx->cur_svr = lob->svr;
    uint64_t out = 0, chars = 0, bytes = 0;
    int32_t rc = rvi_ctype2dtype(data, len, ctype, area, RVI_LOB_CNVT_AREA, &lob->dtype, ctx, &out, &chars, &bytes);
    if (rc < 0)
        return rc;
    return out > RVI_LOB_CNVT_AREA ? RVI_LOB_CNVT_AREA : static_cast<int64_t>(out);
}

// Every write into the data area ends here with the new length, or within the old one.
void set_len(rvi_lob_lctr* lob, uint32_t n)
{
    rvi_lob_note_data(lob, n);
    lob->info.data_len = n;
    lob->info.total_len = n;
}

/* The end of a read: both outputs the bytes copied; a cut copy records 70004 and answers 1. */
int32_t copied_out(rvi_lob_lctr* lob, int64_t copied, int32_t code, int64_t* ind, int64_t* len)
{
    if (len != nullptr)
        *len = copied;
    if (ind != nullptr)
        *ind = copied;
    if (code == RVI_WARN_STRING_TRUNCATE) {
        add_rec(lob, RVI_WARN_STRING_TRUNCATE);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    return 0;
}

/* The character at pos of the in-row text: 0 with *at, 100, or -1 with the search's code
 * recorded. */
int32_t locate(rvi_lob_lctr* lob, int64_t pos, const char** at)
{
    int32_t code = 0;
    const auto* text = reinterpret_cast<const char*>(lob->info.data);
    int32_t r = rvi_locate_pos(text, lob->info.data_len, pos, svr_code(lob), at, &code);
    if (r < 0)
        return fail(lob, code != 0 ? code : RVI_ERR_ILLEGAL_CHARACTER);
    return r;
}

/* Whether the first character of n server bytes of the locator's text, converted to ctype,
 * fits into cap bytes beside the terminator.  A character the measure cannot convert is left
 * to the conversion, which reports it. */
bool first_char_fits(const rvi_lob_lctr* lob, rvi_zone_info* ctx, const uint8_t* src, uint32_t n, int16_t ctype,
                     int64_t cap)
{
    if (n == 0)
        return true;
    const char* next = nullptr;
    int32_t code = 0;
    uint32_t first = n;
    if (rvi_locate_pos(reinterpret_cast<const char*>(src), n, 2, svr_code(lob), &next, &code) == 0)
        first = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(next) - src);
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    if (rvi_dtype2ctype(&lob->dtype, src, first, ctype, nullptr, 0, ctx, &consumed, &stored, &needed) < 0)
        return true;
    return needed + rvi_lob_text_term(ctx) <= cap;
}

} // namespace

extern "C" {

int64_t rvi_lob_text_term(const rvi_zone_info* ctx)
{
    if (ctx->client_code == PG_UTF16)
        return 2;
    return ctx->term != 0 ? 1 : 0;
}

int32_t rvi_lob_text_to_app(const rvi_lob_lctr* lob, rvi_zone_info* ctx, const uint8_t* src, uint32_t n,
                            int16_t ctype, int64_t char_limit, void* dst, int64_t cap, uint32_t* used,
                            int64_t* chars, int64_t* stored)
{
    *used = 0;
    *chars = 0;
    *stored = 0;
    const int32_t cp = svr_code(lob);
    if (char_limit > 0) {
        const char* at = nullptr;
        int32_t code = 0;
        if (rvi_locate_pos(reinterpret_cast<const char*>(src), n, char_limit + 1, cp, &at, &code) == 0)
            n = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(at) - src);
    }
    ctx->cur_svr = lob->svr;
    // Not one character fits: the buffer keeps what it held, neither a terminator nor the
    // front of a character goes in.
    if (!first_char_fits(lob, ctx, src, n, ctype, cap))
        return RVI_WARN_STRING_TRUNCATE;
    uint32_t consumed = 0;
    int64_t st = 0, needed = 0;
    int32_t rc = rvi_dtype2ctype(&lob->dtype, src, n, ctype, dst, cap, ctx, &consumed, &st, &needed);
    if (rc < 0)
        return rc;
    if (consumed > n)
        consumed = n;
    if (st < 0)
        st = 0;
    // The code-page converters stop before a character that does not fit; the plain copy of an
    // unconverted text stops at the capacity (70004) or at the end of the bytes given, inside a
    // character when it must (it stored what it consumed).  Such a cut goes back to the last
    // whole character, terminator and all.
    int64_t k = 0, whole = 0;
    rvi_cacl_chars(reinterpret_cast<const char*>(src), consumed, cp, &k, &whole);
    if (whole < static_cast<int64_t>(consumed) && st == static_cast<int64_t>(consumed)) {
        consumed = static_cast<uint32_t>(whole);
        st = whole;
        if (ctx->term != 0 && ctx->client_code != PG_UTF16)
            static_cast<char*>(dst)[st] = '\0';
    }
    *used = consumed;
    *chars = k;
    *stored = st;
    return rc;
}

int32_t rvi_copy_chars_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, int64_t char_limit,
                                rvi_zone_info* ctx, void* dst, int64_t cap, int64_t* chars, int64_t* len)
{
    const char* at = nullptr;
    int32_t r = locate(lob, pos, &at);
    if (r != 0)
        return r;
    const auto from = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(at) - lob->info.data);
    uint32_t used = 0;
    int64_t k = 0, stored = 0;
    const int32_t rc = rvi_lob_text_to_app(lob, ctx, lob->info.data + from, lob->info.data_len - from, ctype,
                                           char_limit, dst, cap, &used, &k, &stored);
    if (rc < 0)
        return fail(lob, rc);
    if (chars != nullptr)
        *chars = k;
    return copied_out(lob, stored, rc, nullptr, len);
}

int32_t rvi_copy_bytes_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, int64_t byte_limit,
                                rvi_zone_info* ctx, void* dst, int64_t cap, int64_t* ind, int64_t* len)
{
    if (pos < 1 || pos > static_cast<int64_t>(lob->info.data_len))
        return rc_no_data;
    uint8_t* area = work_area(lob);
    if (area == nullptr)
        return RVSQL_ERROR;
    const auto from = static_cast<uint32_t>(pos - 1);
    // The limit counts the value's bytes; only the buffer cuts (70004).
    uint32_t take = lob->info.data_len - from;
    if (byte_limit > 0 && byte_limit < static_cast<int64_t>(take))
        take = static_cast<uint32_t>(byte_limit);
    int64_t n = to_app(lob, ctx, lob->info.data + from, take, ctype, area);
    if (n < 0) {
        free_area(area);
        return fail(lob, static_cast<int32_t>(n));
    }
    int32_t code = 0;
    int64_t copied = rvi_strcpy_n(static_cast<char*>(dst), cap, reinterpret_cast<const char*>(area), n, 0, 0, &code);
    free_area(area);
    return copied_out(lob, copied, code, ind, len);
}

int32_t rvi_set_chars_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, rvi_zone_info* ctx, void* data,
                               int64_t data_len, int64_t* out_len)
{
    const char* at = nullptr;
    int32_t r = locate(lob, pos, &at);
    if (r != 0)
        return r;
    uint8_t* area = work_area(lob);
    if (area == nullptr)
        return RVSQL_ERROR;
    int64_t n = to_svr(lob, ctx, data, data_len, ctype, area);
    if (n < 0) {
        free_area(area);
        return fail(lob, static_cast<int32_t>(n));
    }
    const int32_t cp = svr_code(lob);
    uint8_t* base = lob->info.data;
    const auto head = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(at) - base);
    const uint32_t rest = lob->info.data_len - head;
    int64_t new_chars = 0, new_bytes = 0, old_chars = 0, old_bytes = 0;
    rvi_cacl_chars(reinterpret_cast<const char*>(area), n, cp, &new_chars, &new_bytes);
    rvi_cacl_chars(at, rest, cp, &old_chars, &old_bytes);
    // Fewer new characters than there are from the position on: the ones after the
    // overwritten characters are kept behind the new data.
    uint32_t tail_from = rest;
    if (new_chars < old_chars) {
        const char* tail = nullptr;
        int32_t code = 0;
        if (rvi_locate_pos(at, rest, new_chars + 1, cp, &tail, &code) == 0)
            tail_from = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(tail) - base) - head;
    }
    const uint32_t tail_len = rest - tail_from;
    const uint64_t total = static_cast<uint64_t>(head) + static_cast<uint64_t>(n) + tail_len;
    if (total > RVI_LOB_DATA_MAX) {
        free_area(area);
        return fail(lob, RVI_ERR_BUFFER_NOT_ENOUGH);
    }
    // The tail moves to its new place first (memmove: the ranges may overlap), then the new
    // data goes in front of it.
    memmove(base + head + n, base + head + tail_from, tail_len);
    memcpy(base + head, area, static_cast<size_t>(n));
    set_len(lob, static_cast<uint32_t>(total));
    free_area(area);
    if (out_len != nullptr)
        *out_len = new_chars;
    return r;
}

int32_t rvi_set_bytes_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, rvi_zone_info* ctx, void* data,
                               int64_t data_len, int64_t* out_len)
{
    const uint32_t old = lob->info.data_len;
    if (pos < 1 || pos > static_cast<int64_t>(old) + 1)
        return fail(lob, RVI_ERR_DESCRIBE_INDEX);
    uint8_t* area = work_area(lob);
    if (area == nullptr)
        return RVSQL_ERROR;
    int64_t n = to_svr(lob, ctx, data, data_len, ctype, area);
    if (n < 0) {
        free_area(area);
        return fail(lob, static_cast<int32_t>(n));
    }
    const uint64_t end = static_cast<uint64_t>(pos - 1) + static_cast<uint64_t>(n);
    if (end > RVI_LOB_DATA_MAX) {
        free_area(area);
        return fail(lob, RVI_ERR_BUFFER_NOT_ENOUGH);
    }
    memcpy(lob->info.data + pos - 1, area, static_cast<size_t>(n));
    if (end >= old)
        set_len(lob, static_cast<uint32_t>(end));
    free_area(area);
    if (out_len != nullptr)
        *out_len = n;
    return 0;
}

int32_t rvi_trunc_lob_to_pos(rvi_lob_lctr* lob, int64_t len)
{
    if (len < 0)
        return fail(lob, RVI_ERR_DESCRIBE_INDEX);
    if (!is_char_lob(lob)) {
        // Only a cut: a length beyond the data would expose bytes the value never had.
        if (len < static_cast<int64_t>(lob->info.data_len))
            set_len(lob, static_cast<uint32_t>(len));
        return 0;
    }
    const char* at = nullptr;
    int32_t r = locate(lob, len + 1, &at);
    if (r == rc_no_data) // no character after the length: nothing to cut
        return 0;
    if (r != 0)
        return r;
    set_len(lob, static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(at) - lob->info.data));
    return 0;
}

} // extern "C"
