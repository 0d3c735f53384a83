// The LOB-locator calls (stmt/lob_call.h).

#include "stmt/lob_call.h"

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "mem/ri_alloc.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_zone.h"
#include "stmt/child_call.h"
#include "stmt/lob_inrow.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"
#include "text/charset.h"
#include "text/utf16.h"

#include <string.h>

#include <optional>

namespace {

constexpr int16_t kCtypeBinary = 12;
constexpr int16_t kCtypeWchar = 1001;
constexpr int16_t kCtypeCharNoTerm = 1003;
constexpr int32_t rc_no_data = RVSQL_NO_DATA;
constexpr uint64_t kStartMax32 = 2147483647u;

int32_t fail(rvi_lob_lctr* lob, int32_t code)
{
    rvi_lob_diag_add_rec(lob, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr);
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

void warn(rvi_lob_lctr* lob, int32_t code)
{
    const rvi_cnvt_info& cp = lob->con->cnvt;
    rvi_diag_add_rec(&lob->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang, cp.client_code);
}

bool is_char(const rvi_lob_lctr* lob)
{
    return lob->dtype.type == DT_CLOB;
}

bool in_row(const rvi_lob_lctr* lob)
{
    return lob->info.kind == RVI_LOB_KIND_INROW;
}

// The common start: the tag (null when wrong), the diagnostics cleared, a bound value of a
// session still in force.  *rc holds the answer when null is returned.
rvi_lob_lctr* start_call(rhloblctr h, int32_t* rc)
{
    if (hhead_magic_valid(h, RVSQL_HANDLE_LOB_LOCATOR) == 0) {
        *rc = RVSQL_INVALID_HANDLE;
        return nullptr;
    }
    auto* lob = static_cast<rvi_lob_lctr*>(h);
    rvi_diag_clear_inl(&lob->diag);
    if (lob->bound_svr < 0) {
        *rc = fail(lob, RVI_ERR_HANDLE_STATUS);
        return nullptr;
    }
    if (rvi_lob_session_check(lob) != 0) {
        *rc = RVSQL_ERROR;
        return nullptr;
    }
    return lob;
}

// A locator call reads the session (its code pages, protocol level and LOB forms) around its
// exchanges: counted as such a call, so that a walk or a redirect of another thread waits for it
// (and it for one that runs), except while it waits for the channel, after which a request of
// the session it replaced is refused.  A handle without the tag is refused by the worker and
// counts nowhere.
class LobCall {
  public:
    explicit LobCall(rhloblctr h) : child_(h, RVSQL_HANDLE_LOB_LOCATOR)
    {
        if (rvi_con* con = rvi_child_con_of(h, RVSQL_HANDLE_LOB_LOCATOR); con != nullptr)
            use_.emplace(con);
    }

  private:
    rvi::stmt::ChildCall child_;
    std::optional<rvi::msg::SessionUse> use_;
};

const rvi_con_svr_info* session_of(const rvi_lob_lctr* lob, bool locator_svr)
{
    const rvi_con* con = lob->con;
    if (locator_svr && lob->svr == MSGBUF_TARGET_STANDBY && con->svr_standby != nullptr)
        return con->svr_standby;
    return con->svr;
}

// One exchange of a request that build() writes into a message buffer of the connection, aimed
// at the session that delivered the value, which alone knows it (msgbuf_pin: one that is gone by
// the time the request would be sent refuses it unsent); parse() reads the answer.  A failed
// build or exchange is recorded: -1.
template <class Build, class Parse> int32_t exchange(rvi_lob_lctr* lob, Build&& build, Parse&& parse)
{
    rvi_con* con = lob->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return fail(lob, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = build(b);
    if (rc == RVI_WARN_SUCCESS || rc == 0) {
        msgbuf_pin(b, lob->svr, lob->gen);
        rc = rvi_msg(con, b);
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return fail(lob, rc);
    }
    rc = parse(b);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

// Characters of n bytes of text in a code page of bytes (the server's).
int64_t chars_of(const void* p, int64_t n, int32_t code_page)
{
    int64_t chars = 0, bytes = 0;
    rvi_cacl_chars(static_cast<const char*>(p), n, code_page, &chars, &bytes);
    return chars;
}

// The conversion context of a call, released at its end.
struct Ctx {
    rvi_zone_info z;
    explicit Ctx(rvi_lob_lctr* lob)
    {
        rvi_init_zone_info(&z, lob->con);
        z.cur_svr = lob->svr;
    }
    ~Ctx() { rvi_deinit_zone_info(&z); }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
};

// Reads an out-of-row value piece by piece from start into the buffer.
int32_t read_outrow(rvi_lob_lctr* lob, uint64_t start, int16_t ctype, int64_t count, uint8_t* buf, int64_t buf_len,
                    rvi_zone_info* ctx, int64_t* out_count, int64_t* out_bytes)
{
    const uint8_t chr = is_char(lob) ? 1 : 0;
    // The room a terminator takes at the end of the buffer: text's only, bytes have none.
    const int64_t term = chr == 0 ? 0 : rvi_lob_text_term(ctx);
    int64_t read = 0;
    int64_t written = 0;
    int32_t result = 0;
    for (;;) {
        const int64_t offset = static_cast<int64_t>(start - 1) + read;
        int32_t rc = exchange(
            lob, [&](msgbuf* b) { return rvi_req_read_lob(lob, b, offset, chr); },
            [&](msgbuf* b) { return rvi_resp_read_lob(lob, b, nullptr); });
        if (rc == rc_no_data) {
            if (read == 0)
                return rc_no_data;
            break;
        }
        if (rc != 0 && rc != 1)
            return rc;
        const uint8_t* piece = lob->piece;
        uint32_t n = lob->piece_len;
        uint32_t consumed = 0;
        int64_t units = 0, stored = 0;
        if (chr != 0) {
            // Whole characters, at most those still wanted: the next piece starts at the
            // character after the last one taken.
            rc = rvi_lob_text_to_app(lob, ctx, piece, n, ctype, count > 0 ? count - read : 0, buf + written,
                                     buf_len - written, &consumed, &units, &stored);
        } else {
            if (count > 0 && static_cast<int64_t>(n) > count - read)
                n = static_cast<uint32_t>(count - read);
            int64_t needed = 0;
            rc = rvi_dtype2ctype(&lob->dtype, piece, n, ctype, buf + written, buf_len - written, ctx, &consumed,
                                 &stored, &needed);
            units = consumed;
        }
        if (rc < 0)
            return fail(lob, rc);
        read += units;
        written += stored > 0 ? stored : 0;
        if (rc > RVI_WARN_SUCCESS) {
            warn(lob, rc);
            result = RVSQL_SUCCESS_WITH_INFO;
            break;
        }
        if (consumed == 0 || buf_len - written <= term || (count > 0 && read >= count) || lob->piece_last != 0)
            break;
    }
    *out_count = read;
    *out_bytes = written;
    return result;
}

} // namespace

extern "C" {

void rvi_lob_diag_add_rec(rvi_lob_lctr* lob, int32_t code, int64_t row, int32_t col, const char* text)
{
    const rvi_cnvt_info& cp = lob->con->cnvt;
    rvi_diag_clear_inl(&lob->diag);
    rvi_diag_add_rec(&lob->diag, code, rvi_diag_row(row), col, text, cp.lang, cp.client_code);
}

int32_t rvi_lob_get_length_inner(rhloblctr h, int64_t* len)
{
    LobCall call(h);
    int32_t rc = 0;
    rvi_lob_lctr* lob = start_call(h, &rc);
    if (lob == nullptr)
        return rc;
    if (len == nullptr)
        return fail(lob, RVI_ERR_NULL_POINTER);
    if (lob->info.null_flag != 0) {
        *len = -1;
        return 0;
    }
    if (in_row(lob)) {
        *len = is_char(lob) ? chars_of(lob->info.data, lob->info.data_len, lob->con->cnvt.svr_code)
                            : lob->info.total_len;
        return 0;
    }
    if (lob->len_known != 0) {
        *len = lob->info.total_len;
        return 0;
    }
    const uint8_t chr = is_char(lob) ? 1 : 0;
    rc = exchange(
        lob, [&](msgbuf* b) { return rvi_req_get_lob_len(lob, b, chr); },
        [&](msgbuf* b) { return rvi_resp_get_lob_len(lob, b); });
    if (rc != 0 && rc != 1)
        return rc;
    lob->len_known = 1;
    lob->info.total_len = lob->cached_len;
    *len = lob->cached_len;
    return rc;
}

int32_t rvi_lob_read_inner(rhloblctr h, uint64_t start, int16_t ctype, int64_t count, void* buf, int64_t buf_len,
                           int64_t* out_count, int64_t* out_bytes, int32_t wide)
{
    LobCall call(h);
    int32_t rc = 0;
    rvi_lob_lctr* lob = start_call(h, &rc);
    if (lob == nullptr)
        return rc;
    Ctx ctx(lob);
    if (wide != 0)
        ctx.z.client_code = PG_UTF16;
    if (ctype == kCtypeCharNoTerm) {
        ctx.z.term = 0;
        ctype = RVSQL_C_CHAR;
    } else if (ctype == kCtypeWchar) {
        ctx.z.client_code = PG_UTF16;
        ctype = RVSQL_C_CHAR;
    }
    if (lob->info.null_flag != 0) {
        if (out_count == nullptr)
            return fail(lob, RVI_ERR_NULL_POINTER);
        *out_count = -1;
        if (out_bytes != nullptr)
            *out_bytes = -1;
        return 0;
    }
    const rvi_con_svr_info* s = session_of(lob, true);
    if (start == 0 || (start > kStartMax32 && (s == nullptr || s->key.lob_len64 == 0)))
        return fail(lob, RVI_ERR_DESCRIBE_INDEX);
    if (buf == nullptr || buf_len < 1)
        return fail(lob, RVI_ERR_DATA_BUFFER);
    if ((is_char(lob) && ctype != RVSQL_C_CHAR) || (!is_char(lob) && ctype != kCtypeBinary))
        return fail(lob, RVI_ERR_C_TYPE);
    int64_t units = 0, bytes = 0;
    if (in_row(lob)) {
        // A value held whole has no more characters than bytes: a start beyond its bytes is
        // beyond its end, whatever its width as a signed position.
        if (start > lob->info.data_len)
            return rc_no_data;
        if (is_char(lob)) {
            rc = rvi_copy_chars_from_pos(lob, static_cast<int64_t>(start), ctype, count, &ctx.z, buf, buf_len,
                                         &units, &bytes);
        } else {
            int64_t ind = 0;
            rc = rvi_copy_bytes_from_pos(lob, static_cast<int64_t>(start), ctype, count, &ctx.z, buf, buf_len, &ind,
                                         &bytes);
            units = bytes;
        }
        if (rc != 0 && rc != 1)
            return rc;
    } else {
        // LOB lengths are signed 64-bit numbers: an offset past the largest is past every value,
        // and must not reach the server as a negative one.
        if (start - 1 > static_cast<uint64_t>(INT64_MAX))
            return rc_no_data;
        rc = read_outrow(lob, start, ctype, count, static_cast<uint8_t*>(buf), buf_len, &ctx.z, &units, &bytes);
        if (rc != 0 && rc != 1)
            return rc;
    }
    // A buffer without room for one character beside the terminator fails, left as it was and
    // with counts of 0: "more" with nothing delivered would keep a reader that moves its start
    // by the count at the same place for ever.
    if (rc == RVSQL_SUCCESS_WITH_INFO && units == 0) {
        bytes = 0;
        rc = fail(lob, RVI_ERR_DATA_BUFFER);
    }
    if (out_count != nullptr)
        *out_count = units;
    if (out_bytes != nullptr)
        *out_bytes = bytes;
    return rc;
}

int32_t rvi_lob_write_inner(rhloblctr h, uint64_t start, int16_t ctype, const void* data, uint64_t len,
                            uint64_t* written, int32_t wide)
{
    LobCall call(h);
    int32_t rc = 0;
    rvi_lob_lctr* lob = start_call(h, &rc);
    if (lob == nullptr)
        return rc;
    if (start == 0)
        return fail(lob, RVI_ERR_DESCRIBE_INDEX);
    if (data == nullptr)
        return fail(lob, RVI_ERR_DATA_BUFFER);
    if (ctype != RVSQL_C_CHAR && ctype != kCtypeBinary)
        return fail(lob, RVI_ERR_C_TYPE);
    if (written != nullptr)
        *written = 0;
    if (len == 0)
        return 0;
    if (len > UINT32_MAX)
        return fail(lob, RVI_ERR_DATA_BUFFER);
    Ctx ctx(lob);
    const int32_t client = ctx.z.client_code;
    const char* src = static_cast<const char*>(data);
    int64_t n = static_cast<int64_t>(len);
    int32_t result = 0;
    // Wide text becomes text of the client code page: whole into the value held in the row, a
    // piece at a time for a value on the server.
    char small[RVI_LOB_WRITE_AREA];
    char* conv = nullptr;
    struct Free {
        char** p;
        ~Free()
        {
            if (*p != nullptr)
                ri_free(&rvi_mem_mgmt, *p);
        }
    } free_conv{&conv};
    bool wide_pieces = false;
    if (ctype == RVSQL_C_CHAR && wide != 0) {
        // UTF-16 as every wide call takes it: an odd byte count rounded down, and the text
        // checked whole (nothing copied) or refused with nothing sent.  A text cut at its
        // first unit that does not convert would be written in part and answered as written.
        n &= ~int64_t{1};
        if (n == 0)
            return 0;
        // Sent in pieces towards UTF-8 or GB18030, where only an unpaired surrogate fails to
        // convert and no text below 2 GiB can pass 4 GiB converted, the pairs alone are checked;
        // any other text is counted as well (the value held whole needs the count).
        const bool pairs_alone = !in_row(lob) && (client == PG_UTF8 || client == PG_GB18030) && n <= INT32_MAX;
        uint64_t need = 0;
        if (pairs_alone ? utf16_pairs_whole(src, static_cast<uint32_t>(n)) != 0
                        : zv_utf16_whole_to_local_len(src, static_cast<uint32_t>(n), client, &need) != 0 ||
                              need > UINT32_MAX)
            return fail(lob, RVI_ERR_PARAMETER_VALUE);
        if (in_row(lob)) {
            char* area = small;
            if (need > sizeof small) {
                conv = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, need, __FILE__, __LINE__));
                if (conv == nullptr)
                    return fail(lob, RVI_ERR_OUT_OF_MEMORY);
                area = conv;
            }
            uint32_t out = 0;
            if (zv_utf16_whole_to_local(src, static_cast<uint32_t>(n), client, area, static_cast<uint32_t>(need),
                                        &out) != 0)
                return fail(lob, RVI_ERR_PARAMETER_VALUE);
            src = area;
            n = out;
        } else {
            wide_pieces = true;
        }
    }
    auto* area = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, RVI_LOB_CNVT_AREA, __FILE__, __LINE__));
    if (area == nullptr)
        return fail(lob, RVI_ERR_OUT_OF_MEMORY);
    const uint8_t chr = is_char(lob) ? 1 : 0;
    // Text of the server's own code page into a TEXT value goes from the caller's bytes (or the
    // wide text's piece) into the request: the walk that cuts the piece is its only check.
    const rvi_cnvt_info* cp = ctx.z.cnvt;
    const bool as_is = ctype == RVSQL_C_CHAR && chr != 0 && cp != nullptr && client == cp->svr_code &&
                       client != PG_UTF16 && cp->to_svr == RVI_CNVT_NONE;
    // A BLOB of objects: a write must start with the header of the column's type, so its first
    // piece is checked as the column's and the pieces after it go as plain bytes; checked one
    // by one, a long value would fail at its second piece with the first already written.
    dtype_info plain = lob->dtype;
    const bool objects = plain.type == DT_BLOB && (plain.scale & 0xFFFF) == RVI_BLOB_OBJ_SCALE;
    if (objects)
        plain.scale &= ~0xFFFF;
    // Binary data into a BLOB is its own server form: the caller's bytes go into the request as
    // they are (but for the first piece of a BLOB of objects, which is checked), not copied into
    // the area first.
    const bool bytes_as_is = ctype == kCtypeBinary && chr == 0 && plain.type == DT_BLOB;
    char wide_area[RVI_LOB_WRITE_CHARS];
    int64_t p = 0;
    int64_t off = static_cast<int64_t>(start - 1);
    uint64_t total = 0;
    // Text's pieces: the bytes of whole characters of at most a piece from source position at.
    // At the end of the text the character it may end inside is dropped with a warning.
    auto cut_text = [&](int64_t at) {
        const int64_t room = n - at < RVI_LOB_WRITE_CHARS ? n - at : RVI_LOB_WRITE_CHARS;
        uint64_t chars = 0, bytes = 0;
        (void)zv_walk_chars(src + at, static_cast<uint64_t>(room), client, UINT64_MAX, &chars, &bytes);
        const auto whole = static_cast<int64_t>(bytes);
        if (room == n - at && whole < room) {
            warn(lob, RVI_WARN_CHARACTER_INCOMPLETE);
            result = RVSQL_SUCCESS_WITH_INFO;
            n = at + whole;
        }
        return whole;
    };
    int64_t next_cut = -1; // the text's next piece, cut ahead of its turn
    while (p < n) {
        const char* text = src + p; // the piece in the client's form
        int64_t piece = 0;          // source bytes it takes
        int64_t text_len = 0;
        bool last = false;
        if (wide_pieces) {
            // The next whole characters of the wide text that fill at most a piece.
            // Each unit gives a byte at least: twice the area's bytes of units fill it, or end
            // the text; a slice never parts a surrogate pair the text goes on with.
            uint32_t chars = 0, used = 0, out = 0;
            uint32_t left = static_cast<uint32_t>(n - p);
            if (left > 2 * sizeof wide_area) {
                left = 2 * sizeof wide_area;
                const auto* u = reinterpret_cast<const uint8_t*>(src + p + left - 2);
                uint16_t unit = 0;
                memcpy(&unit, u, 2);
                if (unit >= 0xD800 && unit <= 0xDBFF)
                    left -= 2;
            }
            int32_t rc = Utf16ToLocal(src + p, left, client, wide_area, sizeof wide_area, &chars, &used, &out);
            if (rc == CHARSET_CVT_UNSUPPORTED) {
                // The check let only ASCII units through: the same bytes in every code page.
                used = 2 * (left / 2 < sizeof wide_area ? left / 2 : static_cast<uint32_t>(sizeof wide_area));
                for (uint32_t k = 0; k < used / 2; ++k)
                    wide_area[k] = src[p + 2 * k];
                out = used / 2;
                rc = CHARSET_CVT_OK;
            }
            if ((rc != CHARSET_CVT_OK && rc != CHARSET_CVT_DEST_FULL) || used == 0) {
                ri_free(&rvi_mem_mgmt, area);
                return fail(lob, RVI_ERR_PARAMETER_VALUE);
            }
            text = wide_area;
            piece = used;
            text_len = out;
            last = p + piece >= n;
        } else if (ctype == RVSQL_C_CHAR) {
            // One walk a piece: its end at a whole character.  The next piece is cut before this
            // one goes, so that a piece followed by nothing whole (the text ends inside a
            // character at the start of the next piece) goes as the last.
            piece = text_len = next_cut >= 0 ? next_cut : cut_text(p);
            next_cut = -1;
            if (piece > 0 && p + piece < n && (next_cut = cut_text(p + piece)) == 0)
                n = p + piece;
            last = p + piece >= n;
        } else {
            piece = text_len = n - p < RVI_LOB_WRITE_BYTES ? n - p : RVI_LOB_WRITE_BYTES;
            last = p + piece >= n;
        }
        if (piece <= 0) {
            if (p == 0) { // not one whole character: nothing is written
                ri_free(&rvi_mem_mgmt, area);
                return result;
            }
            break;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
        uint64_t out = static_cast<uint64_t>(text_len);
        if (!as_is && !(bytes_as_is && (p != 0 || !objects))) {
            uint64_t chars = 0, used = 0;
            rc = rvi_ctype2dtype(const_cast<char*>(text), text_len, ctype, area, RVI_LOB_CNVT_AREA,
                                 p == 0 ? &lob->dtype : &plain, &ctx.z, &out, &chars, &used);
            if (rc < 0) {
                ri_free(&rvi_mem_mgmt, area);
                return fail(lob, rc);
            }
            if (out > RVI_LOB_CNVT_AREA)
                out = RVI_LOB_CNVT_AREA;
            bytes = area;
        }
        const uint8_t first = p == 0 ? 1 : 0;
        int32_t units = 0;
        rc = exchange(
            lob,
            [&](msgbuf* b) {
                return rvi_req_lob_write(lob, b, first, last ? 1 : 0, off, bytes, static_cast<uint32_t>(out), chr);
            },
            [&](msgbuf* b) { return rvi_resp_lob_write(lob, b, &units); });
        if (rc != 0 && rc != 1) {
            ri_free(&rvi_mem_mgmt, area);
            return rc;
        }
        p += piece;
        off += units;
        total += static_cast<uint64_t>(units < 0 ? 0 : units);
    }
    ri_free(&rvi_mem_mgmt, area);
    lob->info.null_flag = 0;
    if (in_row(lob)) {
        // The value held whole follows the write (TEXT in characters, BLOB in bytes).
        int64_t local = 0;
        const int32_t r = chr != 0 ? rvi_set_chars_from_pos(lob, static_cast<int64_t>(start), ctype, &ctx.z,
                                                            const_cast<char*>(src), n, &local)
                                   : rvi_set_bytes_from_pos(lob, static_cast<int64_t>(start), ctype, &ctx.z,
                                                            const_cast<char*>(src), n, &local);
        if (r != 0)
            result = r;
    } else {
        lob->len_known = 0;
        lob->info.data_len = 0;
    }
    if (written != nullptr)
        *written = total;
    return result;
}

int32_t rvi_lob_truncate_inner(rhloblctr h, uint64_t new_len, uint64_t* out_len)
{
    LobCall call(h);
    int32_t rc = 0;
    rvi_lob_lctr* lob = start_call(h, &rc);
    if (lob == nullptr)
        return rc;
    const uint8_t chr = is_char(lob) ? 1 : 0;
    int64_t reported = 0;
    rc = exchange(
        lob, [&](msgbuf* b) { return rvi_req_lob_trunc(lob, b, static_cast<int64_t>(new_len), chr); },
        [&](msgbuf* b) { return rvi_resp_lob_trunc(lob, b, &reported); });
    if (rc != 0 && rc != 1)
        return rc;
    if (in_row(lob)) {
        const int32_t r = rvi_trunc_lob_to_pos(lob, static_cast<int64_t>(new_len));
        if (r != 0)
            rc = r;
    } else {
        lob->info.total_len = reported;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint64_t>(reported);
    return rc;
}

int32_t rvi_lob_assign_inner(rhloblctr src_h, rhloblctr dst_h)
{
    LobCall call_a(src_h), call_b(dst_h);
    if (hhead_magic_valid(src_h, RVSQL_HANDLE_LOB_LOCATOR) == 0 ||
        hhead_magic_valid(dst_h, RVSQL_HANDLE_LOB_LOCATOR) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* src = static_cast<rvi_lob_lctr*>(src_h);
    auto* dst = static_cast<rvi_lob_lctr*>(dst_h);
    rvi_diag_clear_inl(&src->diag);
    rvi_diag_clear_inl(&dst->diag);
    if (src == dst)
        return 0;
    // The value names a LOB of its session: a locator of another connection would send it to
    // that connection's server, and one of a session that is gone to none at all.  The target
    // stays as it was, and both locators say why.
    if (src->bound_svr >= 0) {
        int32_t code = 0;
        if (src->con != dst->con)
            code = RVI_ERR_HANDLE_STATUS;
        else if (rvi_lob_session_check(src) != 0)
            code = RVI_ERR_SWITCHED;
        if (code != 0) {
            rvi_lob_diag_add_rec(src, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr);
            rvi_lob_diag_add_rec(dst, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr);
            return RVSQL_ERROR;
        }
    }
    dst->bound_svr = -1;
    dst->dtype = dtype_info{};
    rvi_lob_forget_server_state(dst);
    rvi_init_lob_info(&dst->info);
    if (src->bound_svr < 0)
        return 0;
    dst->bound_svr = src->bound_svr;
    dst->svr = src->svr;
    dst->gen = src->gen;
    dst->dtype = src->dtype;
    dst->len_known = src->len_known;
    dst->cached_len = src->cached_len;
    lob_info& d = dst->info;
    const lob_info& s = src->info;
    d.null_flag = s.null_flag;
    d.kind = s.kind;
    d.tab_id = s.tab_id;
    d.col_id = s.col_id;
    d.lob_id = s.lob_id;
    memcpy(d.rowid, s.rowid, sizeof d.rowid);
    d.total_len = s.total_len;
    d.group_id = s.group_id;
    d.file_id = s.file_id;
    d.page_no = s.page_no;
    if (s.kind == RVI_LOB_KIND_INROW) {
        rvi_lob_note_data(dst, s.data_len);
        memcpy(d.data, s.data, s.data_len);
        d.data_len = s.data_len;
    }
    d.next_file = 0xFFFF;
    d.next_page = 0xFFFFFFFFu;
    d.next_off = 0;
    d.desc_read = 1;
    d.end = 0;
    rvi_lob_take_position(dst);
    return 0;
}

int32_t rvi_lob_is_equal_inner(rhloblctr a_h, rhloblctr b_h, int32_t* flag)
{
    LobCall call_a(a_h), call_b(b_h);
    if (hhead_magic_valid(a_h, RVSQL_HANDLE_LOB_LOCATOR) == 0 || hhead_magic_valid(b_h, RVSQL_HANDLE_LOB_LOCATOR) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* a = static_cast<rvi_lob_lctr*>(a_h);
    auto* b = static_cast<rvi_lob_lctr*>(b_h);
    rvi_diag_clear_inl(&a->diag);
    rvi_diag_clear_inl(&b->diag);
    // Values of two connections are refused as rvi_lob_assign refuses them: neither names
    // anything on the other's server.  Both locators say why.
    if (a->con != b->con && a->bound_svr >= 0 && b->bound_svr >= 0) {
        rvi_lob_diag_add_rec(a, RVI_ERR_HANDLE_STATUS, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr);
        rvi_lob_diag_add_rec(b, RVI_ERR_HANDLE_STATUS, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr);
        return RVSQL_ERROR;
    }
    // Ids of a session that is gone compare with nothing: the same numbers may name another
    // LOB now.
    const bool gone_a = a->bound_svr >= 0 && rvi_lob_session_check(a) != 0;
    const bool gone_b = b != a && b->bound_svr >= 0 && rvi_lob_session_check(b) != 0;
    if (gone_a || gone_b)
        return RVSQL_ERROR;
    // Values of two sessions (the two of a read/write pair) name two LOBs whatever their ids.
    bool eq = a->bound_svr >= 0 && b->bound_svr >= 0 && a->dtype.type == b->dtype.type &&
              (a == b || (a->con == b->con && a->svr == b->svr && a->gen == b->gen));
    if (eq && a != b) {
        const lob_info& x = a->info;
        const lob_info& y = b->info;
        eq = x.desc_read == 1 && y.desc_read == 1 && x.null_flag == y.null_flag;
        if (eq && x.null_flag == 0) {
            eq = x.kind == y.kind && x.tab_id == y.tab_id && x.col_id == y.col_id && x.lob_id == y.lob_id &&
                 memcmp(x.rowid, y.rowid, sizeof x.rowid) == 0 && x.total_len == y.total_len &&
                 x.group_id == y.group_id && x.file_id == y.file_id && x.page_no == y.page_no;
            if (eq && x.kind == RVI_LOB_KIND_INROW)
                eq = x.data_len == y.data_len && memcmp(x.data, y.data, x.data_len) == 0;
        }
    }
    if (flag != nullptr)
        *flag = eq ? 1 : 0;
    return 0;
}

} // extern "C"

extern "C" {

srint2 rvi_fill_loblctr(rhloblctr h, rpointer desc)
{
    LobCall call(h);
    if (hhead_magic_valid(h, RVSQL_HANDLE_LOB_LOCATOR) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* lob = static_cast<rvi_lob_lctr*>(h);
    rvi_diag_clear_inl(&lob->diag);
    const auto* d = static_cast<const uint8_t*>(desc);
    if (d == nullptr || d[0] == RVI_LOB_KIND_INROW)
        return static_cast<srint2>(fail(lob, RVI_ERR_PARAMETER_VALUE));
    lob->dtype = dtype_info{};
    lob->dtype.type = DT_BLOB;
    lob->dtype.len = INT32_MAX;
    lob->svr = MSGBUF_TARGET_PRIMARY;
    lob->bound_svr = MSGBUF_TARGET_PRIMARY;
    // A descriptor the application holds was handed out by a server of the connection: it is
    // taken as one of the session now in force (the primary's), the only one it can be sent to.
    uint8_t rw = 0;
    rvi_msg_session_state(lob->con, &lob->gen, &rw);
    rvi_lob_forget_server_state(lob);
    rvi_reset_lob_info(&lob->info);
    lob->info.null_flag = 0;
    // The descriptor an application holds carries the row information, so it is whole at its
    // longest form.
    const uint32_t avail = lob->con->proto_level >= RVI_LOB_PROTO_ROWID12 ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    const int32_t n = rvi_read_outrow_lob_info_n(lob->con, &lob->info, d, avail, 1);
    if (n < 0) {
        lob->bound_svr = -1;
        return static_cast<srint2>(fail(lob, n));
    }
    rvi_lob_take_position(lob);
    return 0;
}

} // extern "C"
