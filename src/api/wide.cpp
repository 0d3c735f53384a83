// Wide-character calls (api/wide.h): each converts its UTF-16 input and calls the narrow,
// traced call, or calls it with a buffer of its own and converts the text it gives back.  They
// write no trace records of their own, so the trace shows the narrow call's name.

#include "api/wide.h"

#include "api/handle.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "stmt/get_data.h"
#include "stmt/lob_call.h"
#include "stmt/lob_lctr.h"
#include "stmt/stmt.h"
#include "text/charset.h"
#include "stmt/stmt_lock.h"

#include <limits.h>
#include <string.h>

#include <initializer_list>
#include <limits>

namespace {

using rvi::wide::Narrow;
using rvi::wide::Out;

constexpr uint32_t kMax16 = INT16_MAX; // buffer of a narrow call with a 16-bit length
constexpr uint32_t kMax32 = 1u << 20;  // texts of a narrow call with a 32-bit length

int32_t fail(int32_t kind, void* handle, int32_t code)
{
    rvi_add_diag_info(kind, handle, code);
    return RVSQL_ERROR;
}

template <class T> void store_len(T* cell, uint64_t n)
{
    if (cell != nullptr)
        *cell = n > static_cast<uint64_t>(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
                                                                         : static_cast<T>(n);
}

// What a cut text gives: 70004 and result 1, the narrow result unchanged, or result 1 with no
// record.
enum class Cut { warn, quiet, info };

struct Delivered {
    int32_t rc;       // the call's result
    uint64_t full;    // UTF-16 bytes of the whole text
    uint64_t written; // UTF-16 bytes stored
};

// The narrow call's text (result rc, 0 or 1) into the caller's UTF-16 buffer.  A text that
// does not fit is cut to buf_len - 2 bytes and answered as cut says.
Delivered deliver(int32_t kind, void* handle, int32_t code_page, const char* text, void* buf, int64_t buf_len,
                  int32_t rc, Cut cut)
{
    Delivered d{rc, 0, 0};
    const auto len = static_cast<uint32_t>(strlen(text));
    if (rvi::wide::wide_count(text, len, code_page, &d.full) != 0) {
        if (buf != nullptr && buf_len >= 2)
            memset(buf, 0, 2);
        d.rc = fail(kind, handle, RVI_ERR_PARAMETER_VALUE);
        return d;
    }
    if (buf == nullptr)
        return d;
    int32_t c = 1;
    if (buf_len > 2) {
        c = rvi::wide::to_wide(text, len, code_page, buf, buf_len, &d.written);
        if (c < 0) {
            d.rc = fail(kind, handle, c);
            return d;
        }
    } else if (buf_len == 2) {
        memset(buf, 0, 2);
    }
    if (c == 1 && cut != Cut::quiet) {
        if (cut == Cut::warn)
            rvi_add_diag_info(kind, handle, RVI_WARN_STRING_TRUNCATE);
        d.rc = RVSQL_SUCCESS_WITH_INFO;
    }
    return d;
}

// UTF-16 input of a call on handle (kind) into code_page; 0 or the public result.
int32_t take_input(int32_t kind, void* handle, Narrow& out, const void* text, int64_t len, int32_t code_page,
                   int32_t refusal = RVI_ERR_PARAMETER_VALUE)
{
    uint32_t bytes = 0;
    if (!rvi::wide::input_len(text, len, &bytes))
        return fail(kind, handle, refusal);
    const int32_t rc = out.take(text, bytes, code_page);
    if (rc != 0)
        return fail(kind, handle, rc == RVI_ERR_OUT_OF_MEMORY ? rc : refusal);
    return 0;
}

// An output call: the narrow call (call(buf, cap, &reported)) read whole into a buffer of its
// own, its text delivered into the caller's buffer and its UTF-16 length into cell.
template <class Cell, class Call>
srint2 text_out(int32_t kind, void* handle, uint32_t max_cap, void* buf, int64_t buf_len, Cell* cell, Cut cut,
                Call call)
{
    Out o;
    const int32_t rc = rvi::wide::read_whole(o, max_cap, call);
    if (rc != 0 && rc != 1)
        return static_cast<srint2>(rc == RVI_ERR_OUT_OF_MEMORY ? fail(kind, handle, rc) : rc);
    const Delivered d =
        deliver(kind, handle, rvi_get_local_coding(kind, handle), o.data(), buf, buf_len, rc, cut);
    if (d.rc >= 0)
        store_len(cell, d.full);
    return static_cast<srint2>(d.rc);
}

bool in_list(int32_t id, std::initializer_list<int32_t> ids)
{
    for (int32_t x : ids)
        if (x == id)
            return true;
    return false;
}

// Text fields of the descriptor and column-attribute readers.
bool desc_text_field(int32_t id)
{
    return (id >= 14 && id <= 18) || id == 22 || id == 23 || (id >= 27 && id <= 29) || id == 1011;
}

// The code page of a diagnostic text: rvi_get_local_coding, and a BFILE's connection.
int32_t diag_code_page(int16_t kind, void* handle)
{
    if (kind == RVSQL_HANDLE_BFILE && hhead_magic_valid(handle, kind) != 0) {
        const rvi_con* con = static_cast<rvi_bfile*>(handle)->con;
        return con != nullptr ? con->cnvt.client_code : 0;
    }
    return rvi_get_local_coding(kind, handle);
}

// Prepare and direct execution: the text goes as UTF-8 with the statement's code page set to
// UTF-8 for the narrow call, so the request converts it from UTF-8 to the server's.
template <class Call> srint2 sql_call(rhstmt stmt, const rwchar* sql, srint4 len, Call call)
{
    if (rvi_clear_diag_info(RVSQL_HANDLE_STMT, stmt) != 0)
        return RVSQL_INVALID_HANDLE;
    if (sql == nullptr)
        return call(nullptr);
    // A length that rounds down to no unit is a length of 0.
    if ((len >= 0 && len < 2) || (len < 0 && len != RVSQL_NTS))
        return static_cast<srint2>(fail(RVSQL_HANDLE_STMT, stmt, RVI_ERR_STRING_LENGTH));
    Narrow text;
    if (int32_t rc = take_input(RVSQL_HANDLE_STMT, stmt, text, sql, len, PG_UTF8); rc != 0)
        return static_cast<srint2>(rc);
    auto* s = static_cast<rvi_stmt*>(stmt);
    const int32_t saved = s->code_page;
    s->code_page = PG_UTF8;
    const srint2 rc = call(text.data());
    s->code_page = saved;
    return rc;
}

// A BFILE's errors and warnings, in its connection's language and code page.
int32_t bfile_add(rvi_bfile* bf, int32_t code)
{
    const rvi_con* con = bf->con;
    rvi_diag_add_rec(&bf->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                     con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
    return code < 0 ? RVSQL_ERROR : RVSQL_SUCCESS_WITH_INFO;
}

rvi_bfile* bfile_start(rhbfile h)
{
    rvi_diag* area = rvi_hndl_get_diag(RVSQL_HANDLE_BFILE, h);
    if (area == nullptr)
        return nullptr;
    rvi_diag_clear_inl(area);
    return static_cast<rvi_bfile*>(h);
}

// One UTF-16 name into a field of the record (max bytes in the server's code page).
int32_t bfile_take(const rwchar* text, srint4 len, int32_t code_page, char* field, uint32_t max)
{
    uint32_t bytes = 0;
    if (!rvi::wide::input_len(text, len, &bytes))
        return RVI_ERR_PARAMETER_VALUE;
    Narrow n;
    const int32_t rc = n.take(text, bytes, code_page, max);
    if (rc != 0)
        return rc;
    memcpy(field, n.data(), n.size() + 1);
    return 0;
}

// One stored name into a UTF-16 buffer of cap bytes (at least 2); true when it was cut.
bool bfile_put(const char* name, int32_t code_page, rwchar* buf, urint4 cap)
{
    if (cap == 2) {
        memset(buf, 0, 2);
        return name[0] != '\0';
    }
    uint64_t written = 0;
    return rvi::wide::to_wide(name, static_cast<uint32_t>(strlen(name)), code_page, buf, cap, &written) != 0;
}

} // namespace

extern "C" {

srint2 rvi_loginW(rhcon con, const rwchar* server, const rwchar* user, const rwchar* password)
{
    if (rvi_clear_diag_info(RVSQL_HANDLE_DBC, con) != 0)
        return RVSQL_INVALID_HANDLE;
    const int32_t cp = rvi_get_local_coding(RVSQL_HANDLE_DBC, con);
    // A missing text stays missing (the login decides what it may lack); the others are
    // converted, never handed on as UTF-16.
    const rwchar* in[3] = {server, user, password};
    Narrow out[3];
    const char* narrow[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (in[i] == nullptr)
            continue;
        uint32_t bytes = 0;
        rvi::wide::input_len(in[i], RVSQL_NTS, &bytes);
        const int32_t rc = out[i].take(in[i], bytes, cp);
        if (rc != 0)
            return static_cast<srint2>(fail(RVSQL_HANDLE_DBC, con, rc));
        narrow[i] = out[i].data();
    }
    return rvi_login(con, narrow[0], narrow[1], narrow[2]);
}

srint2 rvi_exec_directW(rhstmt stmt, const rwchar* sql, srint4 len)
{
    rvi::stmt::CallLock serial(stmt);
    return sql_call(stmt, sql, len, [&](const char* text) { return rvi_exec_direct(stmt, text); });
}

srint2 rvi_prepareW(rhstmt stmt, const rwchar* sql, srint4 len)
{
    rvi::stmt::CallLock serial(stmt);
    return sql_call(stmt, sql, len, [&](const char* text) { return rvi_prepare(stmt, text); });
}

srint2 rvi_set_cursor_nameW(rhstmt stmt, const rwchar* name, srint2 len)
{
    rvi::stmt::CallLock serial(stmt);
    if (rvi_clear_diag_info(RVSQL_HANDLE_STMT, stmt) != 0)
        return RVSQL_INVALID_HANDLE;
    if (name == nullptr || len == 0)
        return rvi_set_cursor_name(stmt, nullptr, 0);
    Narrow text;
    if (int32_t rc = take_input(RVSQL_HANDLE_STMT, stmt, text, name, len,
                                rvi_get_local_coding(RVSQL_HANDLE_STMT, stmt));
        rc != 0)
        return static_cast<srint2>(rc);
    if (text.size() > kMax16)
        return static_cast<srint2>(fail(RVSQL_HANDLE_STMT, stmt, RVI_ERR_PARAMETER_VALUE));
    return rvi_set_cursor_name(stmt, reinterpret_cast<const urbyte*>(text.data()),
                               static_cast<srint2>(text.size()));
}

srint2 rvi_get_cursor_nameW(rhstmt stmt, rwchar* buf, srint2 buf_len, srint2* out_len)
{
    rvi::stmt::CallLock serial(stmt);
    // A negative length is the narrow call's to refuse; a length of 0 is a buffer the name does
    // not fit, cut with 70004 as the narrow call cuts it.
    if (buf != nullptr && buf_len < 0)
        return rvi_get_cursor_name(stmt, reinterpret_cast<urbyte*>(buf), buf_len, out_len);
    return text_out(RVSQL_HANDLE_STMT, stmt, kMax16, buf, buf_len, out_len, Cut::warn,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint2 n = 0;
                        const srint2 r = rvi_get_cursor_name(stmt, reinterpret_cast<urbyte*>(b),
                                                             static_cast<srint2>(cap), &n);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_set_con_attrW(rhcon con, srint4 attr, rpointer value, srint4 len)
{
    if (rvi_clear_diag_info(RVSQL_HANDLE_DBC, con) != 0)
        return RVSQL_INVALID_HANDLE;
    if (value == nullptr ||
        !in_list(attr, {RVSQL_ATTR_APP_NAME, RVSQL_ATTR_SSL_PATH, RVSQL_ATTR_SSL_PWD, RVSQL_ATTR_UKEY_NAME,
                        RVSQL_ATTR_UKEY_PIN, RVSQL_ATTR_LOGIN_CERT, RVSQL_ATTR_KEX_ENGINE}))
        return rvi_set_con_attr(con, attr, value, len);
    Narrow text;
    if (int32_t rc =
            take_input(RVSQL_HANDLE_DBC, con, text, value, len, rvi_get_local_coding(RVSQL_HANDLE_DBC, con));
        rc != 0)
        return static_cast<srint2>(rc);
    return rvi_set_con_attr(con, attr, text.data(), static_cast<srint4>(text.size()));
}

srint2 rvi_get_con_attrW(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    if (rvi_clear_diag_info(RVSQL_HANDLE_DBC, con) != 0)
        return RVSQL_INVALID_HANDLE;
    if (!in_list(attr, {RVSQL_ATTR_CURRENT_CATALOG, RVSQL_ATTR_LOGIN_USER, RVSQL_ATTR_CURRENT_SCHEMA,
                        RVSQL_ATTR_SERVER_NAME, RVSQL_ATTR_SERVER_HOST, RVSQL_ATTR_APP_NAME,
                        RVSQL_ATTR_SERVER_VERSION, RVSQL_ATTR_SSL_PATH, RVSQL_ATTR_UKEY_NAME,
                        RVSQL_ATTR_BUILD_TEXT, RVSQL_ATTR_LOGIN_CERT, RVSQL_ATTR_LOGIN_TEXT_A,
                        RVSQL_ATTR_LOGIN_TEXT_B, RVSQL_ATTR_KEX_ENGINE}))
        return rvi_get_con_attr(con, attr, value, buf_len, len);
    return text_out(RVSQL_HANDLE_DBC, con, kMax32, value, buf_len, len, Cut::warn,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint4 n = 0;
                        const srint2 r = rvi_get_con_attr(con, attr, b, static_cast<srint4>(cap), &n);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_set_desc_fieldW(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 len)
{
    rvi::stmt::DescCallLock serial(desc);
    if (rvi_clear_diag_info(RVSQL_HANDLE_DESC, desc) != 0)
        return RVSQL_INVALID_HANDLE;
    if (value == nullptr || (id != 1000 && id != 1011))
        return rvi_set_desc_field(desc, rec_no, id, value, len);
    Narrow text;
    if (int32_t rc = take_input(RVSQL_HANDLE_DESC, desc, text, value, len,
                                rvi_get_local_coding(RVSQL_HANDLE_DESC, desc), RVI_ERR_DESCRIPTOR_FIELD);
        rc != 0)
        return static_cast<srint2>(rc);
    return rvi_set_desc_field(desc, rec_no, id, text.data(), static_cast<srint4>(text.size()));
}

srint2 rvi_get_desc_fieldW(rhdesc desc, srint2 rec_no, srint2 id, rpointer value, srint4 buf_len,
                           srint4* out_len)
{
    rvi::stmt::DescCallLock serial(desc);
    if (!desc_text_field(id) && id != 1000)
        return rvi_get_desc_field(desc, rec_no, id, value, buf_len, out_len);
    return text_out(RVSQL_HANDLE_DESC, desc, kMax32, value, buf_len, out_len, Cut::warn,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint4 n = 0;
                        const srint2 r =
                            rvi_get_desc_field(desc, rec_no, id, b, static_cast<srint4>(cap), &n);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_get_desc_recW(rhdesc desc, srint2 rec_no, rwchar* name, srint2 buf_len, srint2* name_len,
                         srint2* type, srint2* sub_type, ulength* length, srint2* precision, srint2* scale,
                         srint2* nullable)
{
    rvi::stmt::DescCallLock serial(desc);
    return text_out(RVSQL_HANDLE_DESC, desc, kMax16, name, buf_len, name_len, Cut::quiet,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint2 n = 0;
                        const srint2 r = rvi_get_desc_rec(desc, rec_no, reinterpret_cast<urbyte*>(b),
                                                          static_cast<srint2>(cap), &n, type, sub_type,
                                                          length, precision, scale, nullable);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_col_attrW(rhstmt stmt, urint2 col, urint2 id, rpointer buf, srint2 buf_len, srint2* str_len,
                     slength* num)
{
    rvi::stmt::CallLock serial(stmt);
    if (!desc_text_field(id))
        return rvi_col_attr(stmt, col, id, buf, buf_len, str_len, num);
    return text_out(RVSQL_HANDLE_STMT, stmt, kMax16, buf, buf_len, str_len, Cut::warn,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint2 n = 0;
                        const srint2 r = rvi_col_attr(stmt, col, id, b, static_cast<srint2>(cap), &n, num);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_desc_columnW(rhstmt stmt, srint2 col, rwchar* name, srint2 buf_len, srint2* name_len, srint2* type,
                        ulength* col_size, srint2* dec_digits, srint2* nullable)
{
    rvi::stmt::CallLock serial(stmt);
    return text_out(RVSQL_HANDLE_STMT, stmt, kMax16, name, buf_len, name_len, Cut::warn,
                    [&](char* b, uint32_t cap, int64_t* rep) {
                        srint2 n = 0;
                        const srint2 r =
                            rvi_desc_column(stmt, col, reinterpret_cast<urbyte*>(b), static_cast<srint2>(cap),
                                            &n, type, col_size, dec_digits, nullable);
                        *rep = n;
                        return static_cast<int32_t>(r);
                    });
}

srint2 rvi_get_diag_recW(srint2 type, rhandle handle, srint2 rec, srint4* native, rwchar* buf, srint2 buf_len,
                         srint2* text_len)
{
    rvi::stmt::ChildCall call(handle, type); // the code page below is read from the handle too
    Out o;
    const int32_t rc = rvi::wide::read_whole(o, kMax16, [&](char* b, uint32_t cap, int64_t* rep) {
        srint2 n = 0;
        const srint2 r = rvi_get_diag_rec(type, handle, rec, native, reinterpret_cast<urbyte*>(b),
                                          static_cast<srint2>(cap), &n);
        *rep = n;
        return static_cast<int32_t>(r);
    });
    if (rc != 0 && rc != 1)
        return static_cast<srint2>(rc == RVI_ERR_OUT_OF_MEMORY ? RVSQL_ERROR : rc);
    // As the narrow call: a cut message keeps the result, the length is what was copied.
    const auto len = static_cast<uint32_t>(strlen(o.data()));
    const int32_t cp = diag_code_page(type, handle);
    uint64_t written = 0;
    if (buf != nullptr && buf_len > 2) {
        if (rvi::wide::to_wide(o.data(), len, cp, buf, buf_len, &written) < 0)
            return RVSQL_ERROR;
    } else if (buf != nullptr && buf_len == 2) {
        memset(buf, 0, 2);
    } else if (buf == nullptr && rvi::wide::wide_count(o.data(), len, cp, &written) != 0) {
        return RVSQL_ERROR;
    }
    store_len(text_len, written);
    return static_cast<srint2>(rc);
}

srint2 rvi_get_diag_fieldW(srint2 type, rhandle handle, srint2 rec, srint2 field, rpointer value,
                           slength buf_len, slength* out_len)
{
    rvi::stmt::ChildCall call(handle, type);
    if (type < RVSQL_HANDLE_ENV || type > RVSQL_HANDLE_LOB_LOCATOR ||
        rvi_hndl_get_diag(type, handle) == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (field != RVSQL_DIAG_MESSAGE && field != RVSQL_DIAG_EXPLAIN && field != RVSQL_DIAG_SERVER_STATE &&
        field != RVSQL_DIAG_MESSAGE_TEXT)
        return rvi_get_diag_field(type, handle, rec, field, value, buf_len, out_len);
    if (buf_len < 0)
        return RVSQL_ERROR;
    // The text's length first, so that a long text is read whole into a buffer of its size.
    slength full = 0;
    srint2 rc = rvi_get_diag_field(type, handle, rec, field, nullptr, 0, &full);
    if (rc != 0 && rc != 1)
        return rc;
    Out o;
    if (full < 0 || !o.reserve(static_cast<uint64_t>(full) + 1))
        return RVSQL_ERROR;
    rc = rvi_get_diag_field(type, handle, rec, field, o.data(), static_cast<slength>(o.cap()), &full);
    if (rc != 0 && rc != 1)
        return rc;
    const auto len = static_cast<uint32_t>(strlen(o.data()));
    const int32_t cp = diag_code_page(type, handle);
    uint64_t wide_full = 0;
    if (rvi::wide::wide_count(o.data(), len, cp, &wide_full) != 0) {
        if (value != nullptr && buf_len >= 2)
            memset(value, 0, 2);
        return RVSQL_ERROR;
    }
    if (out_len != nullptr)
        *out_len = static_cast<slength>(wide_full);
    if (value == nullptr)
        return rc;
    // The narrow reader answers 1 for a cut text and leaves the records as they are.
    uint64_t written = 0;
    if (buf_len <= 2) {
        if (buf_len == 2)
            memset(value, 0, 2);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    const int32_t c = rvi::wide::to_wide(o.data(), len, cp, value, buf_len, &written);
    if (c < 0)
        return RVSQL_ERROR;
    return c == 1 ? RVSQL_SUCCESS_WITH_INFO : rc;
}

srint2 rvi_get_obj_desc_attrW(rhobjdesc desc, urint4 index, urint2 attr, rpointer buf, urint4 buf_len,
                              slength* len)
{
    // Numbers and handles pass unchanged; so does a missing buffer, which the narrow call refuses.
    if ((attr != 6 && attr != 7) || buf == nullptr)
        return rvi_get_obj_desc_attr(desc, index, attr, buf, buf_len, len);
    // A name that does not fit answers 1 and leaves no record; a buffer length of 0 gives the
    // length and the narrow call's own answer for a buffer of no bytes (1 with 70004: the
    // truncation is told, not hidden).
    auto narrow = [&](char* b, uint32_t cap, int64_t* rep) {
        slength n = 0;
        const srint2 r = rvi_get_obj_desc_attr(desc, index, attr, b, cap, &n);
        *rep = n;
        return static_cast<int32_t>(r);
    };
    const srint2 rc =
        text_out(RVSQL_HANDLE_OBJDESC, desc, kMax32, buf_len > 0 ? buf : nullptr, buf_len, len, Cut::info, narrow);
    if (buf_len != 0 || (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO))
        return rc;
    int64_t ignored = 0;
    return static_cast<srint2>(narrow(static_cast<char*>(buf), 0, &ignored));
}

srint2 rvi_bfile_constructW(rhbfile bfile, const rwchar* dir, srint4 dir_len, const rwchar* name,
                            srint4 name_len)
{
    rvi_bfile* bf = bfile_start(bfile);
    if (bf == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (bf->id != 0) // a fetched value is not built again
        return static_cast<srint2>(bfile_add(bf, RVI_ERR_HANDLE_STATUS));
    bf->dir[0] = '\0';
    bf->name[0] = '\0';
    const int32_t cp = bf->con != nullptr ? bf->con->cnvt.svr_code : 0;
    int32_t rc = 0;
    if (dir != nullptr)
        rc = bfile_take(dir, dir_len, cp, bf->dir, RVI_BFILE_DIR_MAX);
    if (rc == 0 && name != nullptr)
        rc = bfile_take(name, name_len, cp, bf->name, RVI_BFILE_NAME_MAX);
    if (rc != 0) {
        // Never half built: a refused file name leaves no directory behind either.
        bf->dir[0] = '\0';
        bf->name[0] = '\0';
        return static_cast<srint2>(bfile_add(bf, rc == RVI_ERR_OUT_OF_MEMORY ? rc : RVI_ERR_PARAMETER_VALUE));
    }
    bf->id = 0;
    return RVSQL_SUCCESS;
}

srint2 rvi_bfile_get_nameW(rhbfile bfile, rwchar* dir, urint4 dir_cap, urint4* dir_len, rwchar* name,
                           urint4 name_cap, urint4* name_len)
{
    rvi_bfile* bf = bfile_start(bfile);
    if (bf == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (dir == nullptr || name == nullptr || dir_cap < 2 || name_cap < 2)
        return static_cast<srint2>(bfile_add(bf, RVI_ERR_PARAMETER_VALUE));
    const int32_t cp = bf->con != nullptr ? bf->con->cnvt.svr_code : 0;
    uint64_t dir_full = 0, name_full = 0;
    if (rvi::wide::wide_count(bf->dir, static_cast<uint32_t>(strlen(bf->dir)), cp, &dir_full) != 0 ||
        rvi::wide::wide_count(bf->name, static_cast<uint32_t>(strlen(bf->name)), cp, &name_full) != 0)
        return static_cast<srint2>(bfile_add(bf, RVI_ERR_STRING_INCOMPLETE));
    store_len(dir_len, dir_full);
    store_len(name_len, name_full);
    const bool dir_cut = bfile_put(bf->dir, cp, dir, dir_cap);
    const bool name_cut = bfile_put(bf->name, cp, name, name_cap);
    if (dir_cut)
        bfile_add(bf, RVI_WARN_STRING_TRUNCATE);
    if (name_cut)
        bfile_add(bf, RVI_WARN_STRING_TRUNCATE);
    return dir_cut || name_cut ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

srint2 rvi_get_dataW(rhstmt stmt, urint2 col, srint2 ctype, rpointer buf, slength buf_len, slength* ind)
{
    rvi::stmt::CallLock serial(stmt);
    return static_cast<srint2>(rvi_get_data_inner(stmt, col, ctype, buf, buf_len, ind, nullptr, 1));
}

srint2 rvi_lob_readW(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                     slength* out_count)
{
    return static_cast<srint2>(
        rvi_lob_read_inner(lob, start, ctype, count, buf, buf_len, out_count, nullptr, 1));
}

srint2 rvi_lob_readW2(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count)
{
    return static_cast<srint2>(
        rvi_lob_read_inner(lob, start, ctype, count, buf, buf_len, out_count, nullptr, 1));
}

srint2 rvi_lob_readW3(rhloblctr lob, urint8 start, srint2 ctype, slength count, rpointer buf, slength buf_len,
                      slength* out_count, slength* out_bytes)
{
    return static_cast<srint2>(
        rvi_lob_read_inner(lob, start, ctype, count, buf, buf_len, out_count, out_bytes, 1));
}

srint2 rvi_lob_writeW(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len, ulength* written)
{
    return static_cast<srint2>(rvi_lob_write_inner(lob, start, ctype, data, len, written, 1));
}

srint2 rvi_lob_writeW2(rhloblctr lob, urint8 start, srint2 ctype, rpointer data, ulength len,
                       ulength* written)
{
    return static_cast<srint2>(rvi_lob_write_inner(lob, start, ctype, data, len, written, 1));
}

} // extern "C"
