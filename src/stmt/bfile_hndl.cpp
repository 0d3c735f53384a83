// The BFILE handle calls (stmt/bfile_hndl.h).

#include "stmt/bfile_hndl.h"

#include "conv/bfile_conv.h"
#include "conv/rvi_text.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_msg.h"
#include "stmt/child_call.h"
#include "stmt/lob_lctr.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"
#include "text/charset.h"

#include <string.h>

namespace {

constexpr int16_t kCtypeBinary = 12;
// Converted names: 4 bytes a byte of the source always suffice.
constexpr uint32_t kConvRoom = 4 * (RVI_BFILE_NAME_MAX + 1);

void add(rvi_bfile* bf, int32_t code)
{
    const rvi_cnvt_info& cp = bf->con->cnvt;
    rvi_diag_add_rec(&bf->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang, cp.client_code);
}

int32_t fail(rvi_bfile* bf, int32_t code)
{
    add(bf, code);
    return RVSQL_ERROR;
}

rvi_bfile* start_call(rhbfile h)
{
    if (hhead_magic_valid(h, RVSQL_HANDLE_BFILE) == 0)
        return nullptr;
    auto* bf = static_cast<rvi_bfile*>(h);
    rvi_diag_clear_inl(&bf->diag);
    return bf;
}

// One name from the client's code page into the record's field of max bytes.
int32_t take_name(const rvi_cnvt_info& cp, const char* text, char* field, uint32_t max)
{
    const size_t len = strlen(text);
    if (len > 4u * max) // cannot fit after any conversion
        return RVI_ERR_PARAMETER_VALUE;
    char out[kConvRoom];
    uint32_t n = 0;
    if (rvi_cnvt_text_to_svr(cp.client_code, cp.svr_code, text, static_cast<uint32_t>(len), out, sizeof out, &n) != 0 ||
        n > max)
        return RVI_ERR_PARAMETER_VALUE;
    memcpy(field, out, n);
    field[n] = '\0';
    return 0;
}

// A stored name in the client's code page into out (kConvRoom bytes): its length, or
// RVI_ERR_STRING_INCOMPLETE when it ends inside a character.
int32_t name_to_client(const rvi_cnvt_info& cp, int32_t mode, const char* name, char* out)
{
    const uint32_t len = static_cast<uint32_t>(strlen(name));
    uint32_t chars = 0, used = 0, n = 0;
    int32_t r;
    if (mode == RVI_CNVT_UTF8_TO_LOCAL)
        r = UtfToLocal(name, len, cp.client_code, out, kConvRoom, &chars, &used, &n);
    else if (mode == RVI_CNVT_LOCAL_TO_UTF8)
        r = LocalToUtf(name, len, cp.svr_code, out, kConvRoom, &chars, &used, &n);
    else
        r = Gb18030ToGbk(name, len, out, kConvRoom, &chars, &used, &n);
    if (r != 0 || used != len || n > kConvRoom)
        return RVI_ERR_STRING_INCOMPLETE;
    return static_cast<int32_t>(n);
}

// Copies len bytes of text into buf of cap bytes, cut to whole characters of code_page and
// terminated; true when it was cut.  Nothing is written for cap 0.
bool copy_name(const char* text, uint32_t len, int32_t code_page, char* buf, uint32_t cap)
{
    if (cap == 0)
        return true;
    uint32_t n = len;
    bool cut = false;
    if (n > cap - 1) {
        int64_t chars = 0, bytes = 0;
        rvi_cacl_chars(text, cap - 1, code_page, &chars, &bytes);
        n = static_cast<uint32_t>(bytes);
        cut = true;
    }
    memcpy(buf, text, n);
    buf[n] = '\0';
    return cut;
}

// Whether the conversion context is one of the handle's connection: the context carries that
// connection's own code-page record, in whose server code page the handle's names are.
bool of_con(const rvi_bfile* bf, const rvi_zone_info* ctx)
{
    return ctx->cnvt == &bf->con->cnvt;
}

// The conversions' access to the record.  A stored value's id names a file of the session that
// delivered it: sent only in a request of that session, which then goes there alone.  The two
// sessions of a read/write pair share a generation but not their ids: a standby's id in a
// request that runs on the primary (or the primary's on the standby) is refused as well.
int32_t ops_get(const void* h, rvi_zone_info* ctx, const char** dir, const char** name, int32_t* id)
{
    if (hhead_magic_valid(h, RVSQL_HANDLE_BFILE) == 0)
        return -1;
    const auto* bf = static_cast<const rvi_bfile*>(h);
    if (!of_con(bf, ctx))
        return RVI_ERR_HANDLE_STATUS;
    if (bf->id != 0) {
        if (bf->gen != ctx->cur_gen)
            return RVI_ERR_SWITCHED;
        const auto svr = static_cast<int8_t>(bf->svr == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_STANDBY
                                                                             : MSGBUF_TARGET_PRIMARY);
        ctx->named_svr = svr;
        if (ctx->run_svr != RVI_ZONE_NO_SVR && svr != ctx->run_svr)
            return RVI_ERR_HANDLE_STATUS;
        ctx->named_gen = 1;
    }
    *dir = bf->dir;
    *name = bf->name;
    *id = static_cast<int32_t>(bf->id);
    return 0;
}

int32_t ops_fill(void* h, const rvi_zone_info* ctx, const char* dir, const char* name, int32_t id)
{
    if (hhead_magic_valid(h, RVSQL_HANDLE_BFILE) == 0)
        return -1;
    auto* bf = static_cast<rvi_bfile*>(h);
    if (!of_con(bf, ctx))
        return RVI_ERR_HANDLE_STATUS;
    bf->svr = ctx->cur_svr;
    bf->gen = ctx->cur_gen;
    strncpy(bf->dir, dir, RVI_BFILE_DIR_MAX);
    bf->dir[RVI_BFILE_DIR_MAX] = '\0';
    strncpy(bf->name, name, RVI_BFILE_NAME_MAX);
    bf->name[RVI_BFILE_NAME_MAX] = '\0';
    bf->id = id;
    return 0;
}

constexpr rvi_bfile_ops kOps = {ops_get, ops_fill};

} // namespace

extern "C" {

void rvi_bfile_install_ops(void)
{
    rvi_conv_set_bfile_ops(&kOps);
}

int32_t rvi_bfile_construct_inner(rhbfile h, const char* dir, const char* name)
{
    rvi::stmt::ChildCall call(h, RVSQL_HANDLE_BFILE);
    rvi_bfile* bf = start_call(h);
    if (bf == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (bf->id != 0)
        return fail(bf, RVI_ERR_HANDLE_STATUS);
    bf->dir[0] = '\0';
    bf->name[0] = '\0';
    const rvi_cnvt_info& cp = bf->con->cnvt;
    if (dir != nullptr && dir[0] != '\0' && take_name(cp, dir, bf->dir, RVI_BFILE_DIR_MAX) != 0)
        return fail(bf, RVI_ERR_PARAMETER_VALUE);
    if (name != nullptr && name[0] != '\0' && take_name(cp, name, bf->name, RVI_BFILE_NAME_MAX) != 0)
        return fail(bf, RVI_ERR_PARAMETER_VALUE);
    bf->id = 0;
    return 0;
}

int32_t rvi_bfile_get_name_inner(rhbfile h, char* dir, uint32_t dir_cap, uint32_t* dir_len, char* name,
                                 uint32_t name_cap, uint32_t* name_len)
{
    rvi::stmt::ChildCall call(h, RVSQL_HANDLE_BFILE);
    rvi_bfile* bf = start_call(h);
    if (bf == nullptr)
        return RVSQL_INVALID_HANDLE;
    if ((dir == nullptr && dir_cap != 0) || (name == nullptr && name_cap != 0))
        return fail(bf, RVI_ERR_PARAMETER_VALUE);
    const rvi_cnvt_info& cp = bf->con->cnvt;
    const int32_t mode = rvi_need_cnvt(&cp, 0);
    const char* src[2] = {bf->dir, bf->name};
    char* buf[2] = {dir, name};
    const uint32_t cap[2] = {dir_cap, name_cap};
    uint32_t* out_len[2] = {dir_len, name_len};
    bool cut = false;
    for (int i = 0; i < 2; ++i) {
        const char* text = src[i];
        uint32_t len = static_cast<uint32_t>(strlen(text));
        char conv[kConvRoom];
        if (mode != RVI_CNVT_NONE) {
            const int32_t n = name_to_client(cp, mode, text, conv);
            if (n < 0)
                return fail(bf, n);
            text = conv;
            len = static_cast<uint32_t>(n);
        }
        // The byte lengths are reported on both roads.
        if (out_len[i] != nullptr)
            *out_len[i] = len;
        if (copy_name(text, len, cp.client_code, buf[i], cap[i]))
            cut = true;
    }
    if (!cut)
        return 0;
    add(bf, RVI_WARN_STRING_TRUNCATE);
    return RVSQL_SUCCESS_WITH_INFO;
}

int32_t rvi_bfile_read_inner(rhbfile h, uint64_t start, int16_t ctype, int64_t count, void* buf, int64_t buf_len,
                             int64_t* out_count)
{
    rvi::stmt::ChildCall call(h, RVSQL_HANDLE_BFILE);
    rvi_bfile* bf = start_call(h);
    if (bf == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (start == 0)
        return fail(bf, RVI_ERR_DESCRIBE_INDEX);
    if (buf == nullptr || buf_len <= 0)
        return fail(bf, RVI_ERR_DATA_BUFFER);
    if (ctype != kCtypeBinary)
        return fail(bf, RVI_ERR_C_TYPE);
    if (bf->id == 0)
        return fail(bf, RVI_ERR_HANDLE_STATUS);
    // The id is the one the session that delivered the value gave: once that session is gone
    // another server may know the same number as another file, or none.
    rvi_con* con = bf->con;
    const int32_t svr = bf->svr == MSGBUF_TARGET_STANDBY ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    if (rvi_msg_session_is(con, bf->gen, svr) == 0)
        return fail(bf, RVI_ERR_SWITCHED);
    if (count <= 0)
        count = buf_len;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return fail(bf, RVI_ERR_OUT_OF_MEMORY);
    auto* dst = static_cast<uint8_t*>(buf);
    int64_t read = 0, written = 0, room = buf_len;
    uint8_t last = 0;
    int32_t result = 0;
    while (count > 0 && room > 0 && last == 0) {
        int64_t piece = count < RVI_BFILE_READ_MAX ? count : RVI_BFILE_READ_MAX;
        if (piece > room)
            piece = room;
        int32_t rc = rvi_req_read_bfile(bf, b, static_cast<int64_t>(start - 1) + read, static_cast<int32_t>(piece), 0);
        // Every piece goes to that session alone: a change between two refuses the read whole.
        if (rc == RVI_WARN_SUCCESS || rc == 0) {
            msgbuf_pin(b, svr, bf->gen);
            rc = rvi_msg(con, b);
        }
        if (rc < 0) {
            rvi_release_con_msgbuf(con, b);
            return fail(bf, rc);
        }
        int32_t stored = 0, consumed = 0;
        rc = rvi_resp_read_bfile(bf, b, dst + written, static_cast<uint32_t>(room), &stored, &consumed, &last);
        if (rc == RVSQL_NO_DATA) {
            last = 1;
            if (read == 0)
                result = RVSQL_NO_DATA;
            break;
        }
        if (rc != 0 && rc != 1) {
            rvi_release_con_msgbuf(con, b);
            return rc;
        }
        count -= consumed;
        read += consumed;
        written += stored;
        room -= stored;
        if (consumed == 0)
            break; // no progress: the server has nothing more to give
    }
    rvi_release_con_msgbuf(con, b);
    if (out_count != nullptr)
        *out_count = read;
    if (result == RVSQL_NO_DATA)
        return result;
    if (last == 0) {
        add(bf, RVI_WARN_STRING_TRUNCATE);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    return 0;
}

} // extern "C"
