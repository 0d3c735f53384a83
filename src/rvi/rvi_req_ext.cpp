// The requests of the extended calls (rvi/rvi_req_ext.h).

#include "rvi/rvi_req_ext.h"

#include "conv/rvi_text.h"
#include "rvi/rvi_cmd.h"

#include <limits.h>
#include <string.h>

namespace {

// A null string counts as empty. The scan stops at UINT32_MAX - 1, so the cast to 32 bits cannot
// lose anything even where size_t is wider.
uint32_t text_len(const char* s)
{
    return s == nullptr ? 0 : static_cast<uint32_t>(strnlen(s, UINT32_MAX - 1));
}

// Builds the value byte by byte, so the pointer needs no alignment and the host's byte order does
// not matter. The shifts are done unsigned because shifting a set top bit into a signed int is not
// portable; bytes FF FF FF FF come out as -1.
int32_t le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Every builder calls this first: the reset has to come before any header field or body byte of
// the new request is written.
void start(msgbuf* buf, uint16_t cmd, struct rvi_stmt* stmt)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, cmd);
}

// Appends len bytes of client text as a u16 length and the server form, converted into the
// name work area.  A name that does not convert whole or does not fit the area is recorded on
// the connection with code: false, nothing appended.
bool write_name(rvi_con* con, msgbuf* buf, const char* name, uint32_t len, int32_t code)
{
    // The conversion is limited to this area, so the converted length is at most 2048 and the u16
    // cast below cannot cut it.
    char area[RVI_FLDR_NAME_MAX];
    uint32_t n = 0;
    // An empty name skips the conversion and leaves n at 0, so only a zero length is appended and
    // the uninitialised area is never read.
    if (len != 0 &&
        rvi_cnvt_text_to_svr(con->cnvt.client_code, con->cnvt.svr_code, name, len, area, sizeof area, &n) != 0) {
        rvi_con_add_rec(con, code, nullptr);
        return false;
    }
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(n));
    msgbuf_write(buf, area, n);
    return true;
}

// The schema and table names every named fast-loader request starts with.
bool write_names(rvi_con* con, msgbuf* buf, const char* schema, const char* table)
{
    // The table is tried only after the schema succeeded, so at most one record is added per call.
    // When the table fails the schema is already in the buffer, which is why callers must give the
    // request up rather than go on appending.
    return write_name(con, buf, schema, text_len(schema), RVI_ERR_SCHEMA_NAME) &&
           write_name(con, buf, table, text_len(table), RVI_ERR_TABLE_NAME);
}

// The body length last; a name failure (already recorded) gives the buffer back as -1.
int32_t finish(msgbuf* buf, bool names_ok)
{
    // The body length is left unset on this path, so the half-built request is not completed.
    // Otherwise the result of msgbuf_set_nlen is passed on, which is how a sticky write failure
    // reaches the caller.
    if (!names_ok)
        return RVSQL_ERROR;
    return msgbuf_set_nlen(buf);
}

void set_head_opts(msgbuf* buf, const int32_t* opts, int16_t s1, int16_t s2)
{
    // Ten 4-byte options fill header bytes 20 to 59, which puts the two shorts right after them at
    // 60 and 62. Null opts writes zeros.
    for (uint32_t i = 0; i < RVI_FLDR_SET_INTS; ++i)
        msgbuf_set_head_4bytes(buf, MSG_FLDR_SET_INT(i), opts != nullptr ? static_cast<uint32_t>(opts[i]) : 0u);
    msgbuf_set_head_2bytes(buf, MSG_FLDR_SET_SHORT1, static_cast<uint16_t>(s1));
    msgbuf_set_head_2bytes(buf, MSG_FLDR_SET_SHORT2, static_cast<uint16_t>(s2));
}

// A link-request name: u16 length and the bytes, unconverted; false when it is too long.
bool write_link_name(msgbuf* buf, const char* name)
{
    // Looking one byte past the limit is enough to tell a name that is too long from one that just
    // fits: 65535 bytes pass and still fit the u16 length, while a result of 65536 is refused
    // before anything is appended.
    const size_t n = name == nullptr ? 0 : strnlen(name, RVI_LINK_NAME_MAX + 1);
    if (n > RVI_LINK_NAME_MAX)
        return false;
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(n));
    msgbuf_write(buf, name, static_cast<uint32_t>(n));
    return true;
}

// Appends a caller's block of total bytes (its length worked out from its own count field) in
// steps; a block past the frame limit ends in the buffer's sticky failure.
void write_block(msgbuf* buf, const uint8_t* p, uint64_t total)
{
    // The total is 64-bit because a 32-bit count times an entry size can pass 4 GiB, while
    // msgbuf_write takes a 32-bit length. A block of 2.5 GiB goes as steps of 1, 1 and 0.5 GiB.
    // Testing err on each round stops reading the caller's memory once a write has failed.
    while (total > 0 && buf->err == 0) {
        const uint32_t step = total > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(total);
        msgbuf_write(buf, p, step);
        p += step;
        total -= step;
    }
}

} // namespace

extern "C" {

int32_t rvi_req_fldr_get_tab_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t opt,
                                  int16_t head)
{
    start(buf, CMD_FLDR_GET_TABLE_INFO, nullptr);
    msgbuf_set_head_2bytes(buf, MSG_FLDR_TAB_INFO_OPT, static_cast<uint16_t>(head));
    const bool ok = write_names(con, buf, schema, table);
    if (ok)
        msgbuf_write_1byte(buf, opt);
    return finish(buf, ok);
}

int32_t rvi_req_fldr_get_index_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t a,
                                    uint8_t b, int32_t c)
{
    start(buf, CMD_FLDR_GET_INDEX_INFO, nullptr);
    const bool ok = write_names(con, buf, schema, table);
    if (ok) {
        msgbuf_write_1byte(buf, a);
        msgbuf_write_1byte(buf, b);
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(c));
    }
    return finish(buf, ok);
}

int32_t rvi_req_fldr_get_col_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table)
{
    start(buf, CMD_FLDR_GET_COL_INFO, nullptr);
    return finish(buf, write_names(con, buf, schema, table));
}

int32_t rvi_req_fldr_col_fun_info(rvi_con* con, msgbuf* buf, const uint8_t* rec)
{
    start(buf, CMD_FLDR_COL_FUN_INFO, nullptr);
    // The fields of the packed record may be unaligned, so each u16 is put together from its two
    // bytes, low byte first.
    const uint16_t value = static_cast<uint16_t>(rec[0] | rec[1] << 8);
    const uint16_t sch_len = static_cast<uint16_t>(rec[2] | rec[3] << 8);
    const char* sch = reinterpret_cast<const char*>(rec + 4);
    // The table length has no fixed place, as it follows the schema bytes. With a schema length of
    // 5 it lies at rec + 9 and the table bytes start at rec + 11. The record carries no total
    // size, so the caller must supply lengths that match its memory.
    const uint8_t* p = rec + 4 + sch_len;
    const int16_t tab_len = static_cast<int16_t>(p[0] | p[1] << 8);
    msgbuf_write_2bytes(buf, value);
    bool ok = write_name(con, buf, sch, sch_len, RVI_ERR_SCHEMA_NAME);
    // Must be tested before the cast to uint32_t below, where -1 would turn into a length of
    // 4294967295. write_name is not reached in this case, so the failure is recorded here.
    if (ok && tab_len < 0) {
        rvi_con_add_rec(con, RVI_ERR_TABLE_NAME, nullptr);
        ok = false;
    }
    if (ok)
        ok = write_name(con, buf, reinterpret_cast<const char*>(p + 2), static_cast<uint32_t>(tab_len),
                        RVI_ERR_TABLE_NAME);
    return finish(buf, ok);
}

int32_t rvi_req_fldr_get_mpp_info(rvi_con* con, msgbuf* buf, const char* schema, const char* table, uint8_t opt,
                                  uint8_t opt2, uint8_t opt3)
{
    start(buf, CMD_FLDR_GET_TABLE_MPP_INFO, nullptr);
    msgbuf_set_head_1byte(buf, MSG_FLDR_MPP_OPT2, opt2);
    msgbuf_set_head_1byte(buf, MSG_FLDR_MPP_OPT3, opt3);
    const bool ok = write_names(con, buf, schema, table);
    if (ok)
        msgbuf_write_1byte(buf, opt);
    return finish(buf, ok);
}

int32_t rvi_req_fldr_set2(rvi_con* con, msgbuf* buf, const char* schema, const char* table, int32_t a1, int32_t a2,
                          int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5,
                          int32_t b6, const char* name3, int16_t s1, int16_t s2, uint8_t o1, uint8_t o2, uint8_t o3,
                          const uint8_t* cols, const uint8_t* vals, const uint8_t* extra)
{
    start(buf, CMD_FLDR_SET2, nullptr);
    // Replaces bits 8 to 15 of b2 with o3 and keeps the rest: b2 = 0x00010005 with o3 = 0x02 gives
    // 0x00010205. Whatever b2 held in those bits is lost.
    const auto b2o = static_cast<int32_t>((static_cast<uint32_t>(b2) & ~0xFF00u) | uint32_t{o3} << 8);
    const int32_t opts[RVI_FLDR_SET_INTS] = {a1, a2, a3, a4, b1, b2o, b3, b4, b5, b6};
    set_head_opts(buf, opts, s1, s2);
    const bool ok =
        write_names(con, buf, schema, table) && write_name(con, buf, name3, text_len(name3), RVI_ERR_SCHEMA_NAME);
    if (!ok)
        return RVSQL_ERROR;
    msgbuf_write_1byte(buf, o1);
    msgbuf_write_1byte(buf, o2);
    if (cols != nullptr) {
        // The block size comes from the block's own count: 3 columns make 2 + 3 * 6 = 20 bytes,
        // and the count itself is sent as part of the block.
        const uint64_t n_cols = static_cast<uint64_t>(cols[0] | cols[1] << 8);
        write_block(buf, cols, 2 + n_cols * RVI_FLDR_COL_ENTRY);
        if (vals != nullptr) {
            // Going through uint32_t first keeps a count with its top bit set from being
            // sign-extended to 64 bits. The product then cannot wrap; 2 values make 4 + 2 * 9 = 22
            // bytes.
            const uint64_t n_vals = static_cast<uint32_t>(le32(vals));
            write_block(buf, vals, 4 + n_vals * RVI_FLDR_VAL_ENTRY);
        } else {
            // A zero count stands in for the missing value block, so that an extra block after it
            // keeps its place in the layout.
            msgbuf_write_4bytes(buf, 0);
        }
        if (extra != nullptr) {
            const uint32_t total = static_cast<uint32_t>(le32(extra));
            // The length includes its own 4 bytes, so a smaller one cannot be right. The names and
            // blocks already appended are dropped, and the code is returned unrecorded for the
            // caller to record.
            if (total < 4) {
                msgbuf_reset(buf);
                return RVI_ERR_ARGUMENT;
            }
            write_block(buf, extra, total);
        }
    }
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_fldr_set_huge_sub(rvi_con* con, msgbuf* buf, const char* schema, const char* table, int32_t a1,
                                  int32_t a2, int32_t a3, int32_t a4, int32_t b1, int32_t b2, int32_t b3, int32_t b4,
                                  int32_t b5, int32_t b6, int64_t, int16_t s1, int16_t s2, uint8_t)
{
    start(buf, CMD_FLDR_SET_HUGE_SUB, nullptr);
    // Here b2 goes out as given, without the option byte that the CMD_FLDR_SET2 builder merges
    // into it.
    const int32_t opts[RVI_FLDR_SET_INTS] = {a1, a2, a3, a4, b1, b2, b3, b4, b5, b6};
    set_head_opts(buf, opts, s1, s2);
    return finish(buf, write_names(con, buf, schema, table));
}

int32_t rvi_req_fldr_insert(msgbuf* buf, int32_t no, const uint8_t* block, uint32_t len)
{
    start(buf, CMD_FLDR_INSERT, nullptr);
    msgbuf_set_head_4bytes(buf, MSG_FLDR_VALUE, static_cast<uint32_t>(no));
    // With len 0 the block is not touched, so it may be null; the request then has an empty body.
    if (len != 0)
        msgbuf_write(buf, block, len);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_fldr_clear(msgbuf* buf, int32_t value)
{
    start(buf, CMD_FLDR_CLR, nullptr);
    msgbuf_set_head_4bytes(buf, MSG_FLDR_VALUE, static_cast<uint32_t>(value));
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_fldr_fresh_identity(rvi_con* con, msgbuf* buf, const char* schema, const char* table,
                                    int64_t value)
{
    start(buf, CMD_FLDR_FRESH_IDENTITY, nullptr);
    const bool ok = write_names(con, buf, schema, table);
    if (ok)
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(value));
    return finish(buf, ok);
}

uint16_t rvi_fldr_lob_put_cmd(const uint8_t* desc, uint32_t data_len, uint32_t* desc_bytes)
{
    const int32_t inrow = le32(desc + RVI_FLDR_LOB_DESC_LEN_OFF);
    // The value -1 is a marker and not a length, so it is handled before the sum below. It also
    // selects the longer descriptor.
    if (inrow == -1) {
        *desc_bytes = RVI_FLDR_LOB_DESC_LONG;
        return CMD_FLDR_LOB_PUT_EX;
    }
    *desc_bytes = RVI_FLDR_LOB_DESC_SHORT;
    // The sum is made in 64 bits so that it cannot overflow. An in-row length of 2147483000 with
    // 647 bytes of data gives exactly INT32_MAX and keeps the plain command; 648 bytes switch to
    // the extended one. The descriptor stays at 21 bytes either way, so the command alone does not
    // tell its size.
    return static_cast<int64_t>(inrow) + data_len > INT32_MAX ? CMD_FLDR_LOB_PUT_EX : CMD_FLDR_LOB_PUT;
}

int32_t rvi_req_fldr_lob_put(msgbuf* buf, const char* schema, const char* table, uint16_t col, const uint8_t* desc,
                             uint8_t flag, const uint8_t* data, uint32_t data_len)
{
    uint32_t desc_bytes = 0;
    // This call also fills desc_bytes, which the descriptor write below depends on. desc must be
    // readable for 21 bytes, or 29 when its length field is -1.
    start(buf, rvi_fldr_lob_put_cmd(desc, data_len, &desc_bytes), nullptr);
    const uint32_t sch_len = text_len(schema), tab_len = text_len(table);
    msgbuf_write_4bytes(buf, sch_len);
    msgbuf_write(buf, schema, sch_len);
    msgbuf_write_4bytes(buf, tab_len);
    msgbuf_write(buf, table, tab_len);
    msgbuf_write_2bytes(buf, col);
    msgbuf_write(buf, desc, desc_bytes);
    msgbuf_write_1byte(buf, flag);
    msgbuf_write_4bytes(buf, data_len);
    if (data_len != 0)
        msgbuf_write(buf, data, data_len);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_interval(msgbuf* buf, int32_t a, int32_t b, uint8_t flag, const uint8_t* data, uint32_t len)
{
    start(buf, CMD_FLDR_INTERVAL, nullptr);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(a));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(b));
    msgbuf_write_1byte(buf, flag);
    if (len != 0)
        msgbuf_write(buf, data, len);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_xa(msgbuf* buf, int32_t op, const rvi_xid* xid, int32_t flags)
{
    start(buf, CMD_XA, nullptr);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(op));
    // Field by field: the wire form is fixed whatever padding the platform gives the record.
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->format_id));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->gtrid_length));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(xid->bqual_length));
    // All 128 data bytes are sent whatever the two length fields say, so the id always takes 3 * 4
    // + 128 = 140 bytes.
    msgbuf_write(buf, xid->data, RVI_XID_DATA_LEN);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(flags));
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_link_get_tv(msgbuf* buf, const char* link, const char* obj)
{
    start(buf, CMD_LINK_GET_TV, nullptr);
    // The second name can fail after the first was appended, hence the reset. Nothing is recorded,
    // as there is no connection here; the caller has to do it from the returned code.
    if (!write_link_name(buf, link) || !write_link_name(buf, obj)) {
        msgbuf_reset(buf);
        return RVI_ERR_ARGUMENT;
    }
    msgbuf_write_4bytes(buf, 1);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_link_get_proc(msgbuf* buf, const char* n1, const char* n2, const char* n3, uint16_t opt)
{
    start(buf, CMD_LINK_GET_PROC, nullptr);
    // The names are written in order and the first one that is too long stops the chain; the reset
    // then drops those already appended.
    if (!write_link_name(buf, n1) || !write_link_name(buf, n2) || !write_link_name(buf, n3)) {
        msgbuf_reset(buf);
        return RVI_ERR_ARGUMENT;
    }
    msgbuf_write_2bytes(buf, opt);
    msgbuf_write_4bytes(buf, 1);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_set_subscribe_log(struct rvi_stmt* stmt, msgbuf* buf, int32_t a, uint16_t b, int64_t c1, int64_t c2,
                                  int64_t c3, int64_t c4, int32_t d, int32_t e)
{
    start(buf, CMD_SET_SUBSCRIBE_LOG, stmt);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(a));
    msgbuf_write_2bytes(buf, b);
    // The array only serves to write the four values in argument order with one loop; together
    // with the other fields the body is 4 + 2 + 32 + 4 + 4 = 46 bytes.
    const int64_t c[4] = {c1, c2, c3, c4};
    for (int64_t v : c)
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(v));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(d));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(e));
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_subscribe_log_cmd(struct rvi_stmt* stmt, msgbuf* buf, uint16_t cmd, int32_t v, uint16_t w)
{
    // One builder serves several commands that share this 6-byte body. The command is taken as
    // given and not checked, so the caller must pass one that uses this layout.
    start(buf, cmd, stmt);
    msgbuf_set_head_2bytes(buf, MSG_SUBSCRIBE_ONE, 1);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(v));
    msgbuf_write_2bytes(buf, w);
    return msgbuf_set_nlen(buf);
}

} // extern "C"
