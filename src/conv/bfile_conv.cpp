// BFILE values in both directions (conv/bfile_conv.h).

#include "conv/bfile_conv.h"

#include "conv/c2d_char.h"
#include "conv/d2c_char.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "util/validate.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

// Moves BFILE values between application buffers and columns, one value at a time or row by row.
// Text toward a column is converted to characters, checked and copied. A handle toward a column is
// read through the installed table's get and written out as text with its id; the way back parses
// the cell and passes the parts to fill. The table pointer is the one piece of shared state, and
// the handle conversions refuse to run until it has been set. The row functions wrap the
// single-value ones, so both follow the same rules.
constinit std::atomic<const rvi_bfile_ops*> g_ops{nullptr};

constexpr uint32_t kWorkArea = 512; // the column's length

} // namespace

extern "C" {

void rvi_conv_set_bfile_ops(const rvi_bfile_ops* ops)
{
    // Only the pointer is kept, so the table must outlive every conversion that may use it. The
    // release store pairs with the acquire loads: a thread that sees the pointer also sees the
    // entries written before it was installed. Storing null turns the handle conversions off
    // again.
    g_ops.store(ops, std::memory_order_release);
}

const rvi_bfile_ops* rvi_conv_get_bfile_ops(void)
{
    return g_ops.load(std::memory_order_acquire);
}

int32_t rvi_bfile_text(const char* dir, const char* name, int32_t id, char* out, uint32_t room)
{
    // Reading stops one byte past the limit, enough to tell a name that is too long from one that
    // just fits.
    const size_t d = strnlen(dir, UTL_BFILE_DIR_MAX + 1);
    const size_t n = strnlen(name, UTL_BFILE_FILE_MAX + 1);
    if (d > UTL_BFILE_DIR_MAX || n > UTL_BFILE_FILE_MAX)
        return -1;
    char id_text[16];
    // A field of 10 characters, which a negative id of 10 digits outgrows by its sign: the
    // length is what was written.
    const int w = snprintf(id_text, sizeof id_text, "%*d", RVI_BFILE_ID_WIDTH, static_cast<int>(id));
    if (w < RVI_BFILE_ID_WIDTH || w > RVI_BFILE_ID_WIDTH + 1)
        return -1;
    // For "D", "f" and 7 this is 1 + 1 + 1 + 1 + 10 = 14 bytes, with nine blanks before the 7. No
    // terminator is counted or written, so callers must use the returned length.
    const size_t total = d + 1 + n + 1 + static_cast<size_t>(w);
    if (total > room)
        return -1;
    memcpy(out, dir, d);
    out[d] = ':';
    memcpy(out + d + 1, name, n);
    out[d + 1 + n] = ':';
    memcpy(out + d + n + 2, id_text, static_cast<size_t>(w));
    return static_cast<int32_t>(total);
}

C2D_CONV_DECL(rvi_cchr2dbfile)
{
    char work[kWorkArea];
    uint64_t len = 0, chars = 0, bytes = 0;
    int32_t rc = rvi_cchr2dvchr(src, src_len, work, sizeof work, dt, ctx, &len, &chars, &bytes);
    // Any result but plain success is refused, warnings included, so a text cut at the work area
    // does not reach the column.
    if (rc != RVI_WARN_SUCCESS || len > sizeof work)
        return RVI_ERR_CONVERT_STRING;
    uint32_t n = static_cast<uint32_t>(len);
    // The validator reads a terminated text.
    char text[kWorkArea + 1];
    memcpy(text, work, n);
    text[n] = '\0';
    int empty = 0;
    // n goes in by address, and the capacity check and the copy below use the length the validator
    // leaves there.
    if (utl_is_valid_bfile_str(text, &n, &empty) != 1)
        return RVI_ERR_CONVERT_STRING;
    if (empty != 0)
        return RVI_WARN_EMPTY_STRING_CAST;
    if (n > dst_cap)
        return RVI_WARN_BUFFER_NOT_ENOUGH;
    memcpy(dst, text, n);
    *out_len = n;
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

C2D_CONV_DECL(rvi_cbfile2dbfile)
{
    (void)dt;
    (void)ctx;
    const rvi_bfile_ops* ops = g_ops.load(std::memory_order_acquire);
    if (ops == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (src == nullptr || src_len < static_cast<int64_t>(sizeof(void*)))
        return RVI_ERR_DATA_BUFFER;
    // The buffer holds the handle's address, not the handle; copying it out makes no demand on the
    // buffer's alignment.
    void* h = nullptr;
    memcpy(&h, src, sizeof h);
    const char* dir = nullptr;
    const char* name = nullptr;
    int32_t id = 0;
    if (h == nullptr)
        return RVI_ERR_DATA_BUFFER;
    const int32_t got = ops->get(h, ctx, &dir, &name, &id);
    // Only -1 is translated; other codes from get reach the caller unchanged.
    if (got != 0)
        return got == -1 ? RVI_ERR_DATA_BUFFER : got;
    if (dir[0] == '\0' || name[0] == '\0')
        return RVI_WARN_EMPTY_STRING_CAST;
    // Larger than the longest text, 397 bytes, so a negative length below means a name over its
    // limit, not a lack of room.
    char text[RVI_BFILE_TEXT_MAX + 8];
    const int32_t n = rvi_bfile_text(dir, name, id, text, sizeof text);
    if (n < 0)
        return RVI_ERR_CONVERT_STRING;
    if (static_cast<uint64_t>(n) > dst_cap)
        return RVI_WARN_BUFFER_NOT_ENOUGH;
    memcpy(dst, text, static_cast<size_t>(n));
    *out_len = static_cast<uint64_t>(n);
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

D2C_CONV_DECL(rvi_dbfile2cbfile)
{
    (void)dt;
    const rvi_bfile_ops* ops = g_ops.load(std::memory_order_acquire);
    if (ops == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (dst == nullptr || dst_cap < static_cast<int64_t>(sizeof(void*)))
        return RVI_ERR_DATA_BUFFER;
    void* h = nullptr;
    // The destination is an input here: it supplies the handle's address and is itself left
    // unchanged, while the value goes into the handle through fill.
    memcpy(&h, dst, sizeof h);
    if (h == nullptr)
        return RVI_ERR_DATA_BUFFER;
    char dir[UTL_BFILE_DIR_MAX + 1];
    char name[UTL_BFILE_FILE_MAX + 1];
    int32_t id = 0;
    utl_get_bfile_info(static_cast<const char*>(src), src_len, dir, name, &id);
    const int32_t filled = ops->fill(h, ctx, dir, name, id);
    if (filled != 0)
        return filled == -1 ? RVI_ERR_DATA_BUFFER : filled;
    *consumed = src_len;
    *stored = sizeof(void*);
    *needed = sizeof(void*);
    return RVI_WARN_SUCCESS;
}


} // extern "C"

namespace {

// One BFILE row through its single-value member: the cell's text before its trailing blanks
// is the source; the blanks count as consumed.
template <d2c_conv_fn One>
int32_t bfile_rows(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt, rvi_zone_info* ctx,
                   uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
                            uint32_t used = 0;
                            int64_t put = 0, need = 0;
                            const int32_t rc = One(s->data, s->len, dt, o.dst, o.cap, ctx, &used, &put, &need);
                            // Errors are negative and leave the row's outputs unset; warnings are
                            // positive and still report their lengths.
                            if (rc < 0)
                                return rc;
                            // A cell of "D:f" followed by 5 blanks, with all 3 characters used,
                            // counts as 8 consumed.
                            o.consumed = s->n_blanks + used;
                            o.stored = put;
                            o.full = need;
                            return rc;
                        });
}

} // namespace

extern "C" {

int32_t rvi_dbfile2cnchr_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                            rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                            rvi_row_err_info* ei)
{
    return bfile_rows<rvi_dbfile2cnchr>(col, first, count, dt, ctx, consumed, stored, fi, ei);
}

// Each element must hold a handle address of its own, since a row fills the handle its element
// points to; a null address makes that row's conversion return RVI_ERR_DATA_BUFFER.
int32_t rvi_dbfile2cbfile_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                             rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                             rvi_row_err_info* ei)
{
    return bfile_rows<rvi_dbfile2cbfile>(col, first, count, dt, ctx, consumed, stored, fi, ei);
}

} // extern "C"
