// Descriptor fields and records one at a time: the read and write tables per descriptor kind,
// the bookmark record, the coupling of the type fields and the date format of application
// records.

#include "stmt/desc_field.h"

#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"
#include "stmt/col_desc.h"
#include "stmt/dae.h"
#include "stmt/desc.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/obj_type.h"
#include "stmt/stmt.h"
#include "text/charset.h"
#include "util/str.h"

#include <stdint.h>
#include <string.h>

namespace {

// Short local names for the public field ids, with the same 16-bit width as the id argument of the
// entry points. The helpers take the id as int32_t, which holds each of these values unchanged.
enum : int16_t {
    kConcise = RVSQL_DESC_CONCISE_TYPE,
    kDisplaySize = RVSQL_DESC_DISPLAY_SIZE,
    kUnsigned = RVSQL_DESC_UNSIGNED,
    kFixedPrecScale = RVSQL_DESC_FIXED_PREC_SCALE,
    kUpdatable = RVSQL_DESC_UPDATABLE,
    kAutoUnique = RVSQL_DESC_AUTO_UNIQUE_VALUE,
    kCaseSensitive = RVSQL_DESC_CASE_SENSITIVE,
    kSearchable = RVSQL_DESC_SEARCHABLE,
    kTypeName = RVSQL_DESC_TYPE_NAME,
    kTableName = RVSQL_DESC_TABLE_NAME,
    kSchemaName = RVSQL_DESC_SCHEMA_NAME,
    kCatalogName = RVSQL_DESC_CATALOG_NAME,
    kLabel = RVSQL_DESC_LABEL,
    kArraySize = RVSQL_DESC_ARRAY_SIZE,
    kArrayStatus = RVSQL_DESC_ARRAY_STATUS_PTR,
    kBaseColumn = RVSQL_DESC_BASE_COLUMN_NAME,
    kBaseTable = RVSQL_DESC_BASE_TABLE_NAME,
    kBindOffset = RVSQL_DESC_BIND_OFFSET_PTR,
    kBindType = RVSQL_DESC_BIND_TYPE,
    kDtPrecision = RVSQL_DESC_DATETIME_INTERVAL_PRECISION,
    kLiteralPrefix = RVSQL_DESC_LITERAL_PREFIX,
    kLiteralSuffix = RVSQL_DESC_LITERAL_SUFFIX,
    kLocalTypeName = RVSQL_DESC_LOCAL_TYPE_NAME,
    kMaxScale = RVSQL_DESC_MAXIMUM_SCALE,
    kMinScale = RVSQL_DESC_MINIMUM_SCALE,
    kRadix = RVSQL_DESC_NUM_PREC_RADIX,
    kParamType = RVSQL_DESC_PARAMETER_TYPE,
    kRowsProcessed = RVSQL_DESC_ROWS_PROCESSED_PTR,
    kRowver = RVSQL_DESC_ROWVER,
    kDtfmt = RVSQL_DESC_DTFMT,
    kCount = RVSQL_DESC_COUNT,
    kType = RVSQL_DESC_TYPE,
    kLength = RVSQL_DESC_LENGTH,
    kOctetLenPtr = RVSQL_DESC_OCTET_LENGTH_PTR,
    kPrecision = RVSQL_DESC_PRECISION,
    kScale = RVSQL_DESC_SCALE,
    kDtCode = RVSQL_DESC_DATETIME_INTERVAL_CODE,
    kNullable = RVSQL_DESC_NULLABLE,
    kIndPtr = RVSQL_DESC_INDICATOR_PTR,
    kDataPtr = RVSQL_DESC_DATA_PTR,
    kName = RVSQL_DESC_NAME,
    kUnnamed = RVSQL_DESC_UNNAMED,
    kOctetLen = RVSQL_DESC_OCTET_LENGTH,
    kAllocType = RVSQL_DESC_ALLOC_TYPE,
    kObjDesc = RVSQL_DESC_OBJ_DESCRIPTOR,
    kCharset = RVSQL_DESC_CHARSET,
    kParamBindType = RVSQL_DESC_PARAM_BIND_TYPE,
    kIndBindType = RVSQL_DESC_BIND_INDICATOR_TYPE,
    kObjClassKind = RVSQL_DESC_OBJ_CLASS_KIND,
    kEncrypted = RVSQL_DESC_ENCRYPTED,
    kParamRowArray = RVSQL_DESC_PARAM_ROW_ARRAY,
    kCharLenFlag = RVSQL_DESC_CHAR_LENGTH_FLAG,
    kCharLen = RVSQL_DESC_CHAR_LENGTH,
    kSvrType = RVSQL_DESC_SERVER_TYPE,
    kSvrLength = RVSQL_DESC_SERVER_LENGTH,
    kSvrScale = RVSQL_DESC_SERVER_SCALE,
    kObjDescCopy = RVSQL_DESC_OBJ_DESCRIPTOR_COPY,
};

// Length argument meaning that the text ends at its zero byte; text_len then measures it with
// strlen.
constexpr int32_t kNts = -3;

// True for the kinds whose records are ad_rec. The IRD and the IPD are what remains, and callers
// cast records and accept header fields by this split.
bool is_app(const rvi_desc* d)
{
    return d->kind == RVI_DESC_ARD || d->kind == RVI_DESC_APD || d->kind == RVI_DESC_EXPLICIT;
}

// Ids answered from a desc_type_info. This list and sql_type_field go together: an id added here
// without a case there would fall into its default and read back as the leading precision.
bool is_sql_type_field(int32_t id)
{
    switch (id) {
    case kConcise:
    case kType:
    case kLength:
    case kPrecision:
    case kScale:
    case kDtCode:
    case kOctetLen:
    case kDtPrecision:
        return true;
    default:
        return false;
    }
}

// Header ids reached with record number 0 (10004 and 10007 only from a record number above 0).
bool is_rec0_header(int32_t id)
{
    switch (id) {
    case kArraySize:
    case kArrayStatus:
    case kBindOffset:
    case kBindType:
    case kRowsProcessed:
    case kCount:
    case kAllocType:
        return true;
    default:
        return false;
    }
}

// Header ids accepted with a positive record number. The number then selects nothing, but it still
// has to pass the count check on a read, and on a write it can raise the count first.
bool is_header(int32_t id)
{
    return is_rec0_header(id) || id == kIndBindType || id == kParamRowArray;
}

// Ids neither kind may write but that are known fields (refused with -70050, not -70041).
bool is_known_readonly(int32_t id)
{
    switch (id) {
    case kDisplaySize:
    case kUnsigned:
    case kFixedPrecScale:
    case kUpdatable:
    case kAutoUnique:
    case kCaseSensitive:
    case kSearchable:
    case kTypeName:
    case kTableName:
    case kSchemaName:
    case kCatalogName:
    case kLabel:
    case kBaseColumn:
    case kBaseTable:
    case kLiteralPrefix:
    case kLiteralSuffix:
    case kLocalTypeName:
    case kRowver:
    case kNullable:
    case kAllocType:
    case kCharLenFlag:
    case kCharLen:
        return true;
    default:
        return false;
    }
}

// One value read from a descriptor, before delivery.
struct Val {
    // Starting as refused makes a plain Val{} the answer for a field the kind does not have. The
    // kind nothing is different: the call succeeds, the length is 0 and the caller's buffer is
    // left as it was. A text is converted to the client's code page, bytes_text is copied as it
    // stands.
    enum Kind { refused, i16, i32, u64, ptr, text, bytes_text, nothing } kind = refused;
    int64_t num = 0;
    const void* p = nullptr;
    // Borrowed from a record or a literal, so it has to stay valid until deliver has copied it.
    const char* s = nullptr;
    bool lower = false; // lower-cased under connection attribute 12425
};

// The number is kept in 64 bits and narrowed when deliver writes it; the kind decides how many
// bytes of the caller's buffer are overwritten, here 2.
Val v16(int64_t n)
{
    Val v;
    v.kind = Val::i16;
    v.num = n;
    return v;
}
Val v32(int64_t n)
{
    Val v;
    v.kind = Val::i32;
    v.num = n;
    return v;
}
// The value passes through the signed num and back to uint64_t in deliver, which restores the same
// 64 bits, also for values above the signed range.
Val v64(uint64_t n)
{
    Val v;
    v.kind = Val::u64;
    v.num = static_cast<int64_t>(n);
    return v;
}
Val vptr(const void* p)
{
    Val v;
    v.kind = Val::ptr;
    v.p = p;
    return v;
}
// Takes the pointer without copying the text. With lower set, the delivered copy may be
// lower-cased, depending on the connection; the stored name keeps its case.
Val vtext(const char* s, bool lower = false)
{
    Val v;
    v.kind = Val::text;
    v.s = s;
    v.lower = lower;
    return v;
}
Val vnothing()
{
    Val v;
    v.kind = Val::nothing;
    return v;
}

// The SQL type fields of a type block.
Val sql_type_field(const desc_type_info& t, int32_t id)
{
    switch (id) {
    case kConcise:
        return v16(t.concise);
    case kType:
        return v16(t.type);
    case kLength:
        return v64(t.length);
    case kPrecision:
        return v16(t.precision);
    case kScale:
        return v16(t.scale);
    case kDtCode:
        return v16(t.dt_code);
    case kOctetLen:
        return v64(t.octet_length);
    // Reached for kDtPrecision, the one id of is_sql_type_field without its own case. It is
    // delivered as 4 bytes, where the other small fields take 2.
    default:
        return v32(t.dt_precision);
    }
}

// Radix by server type number: 7 gives 10, 11 gives 2, and a type outside 5 to 11, such as 2,
// gives 0 for no radix.
int32_t radix_of_dtype(int32_t t)
{
    if (t >= 5 && t <= 9)
        return 10;
    return t == 10 || t == 11 ? 2 : 0;
}

bool is_char_dtype(int32_t t)
{
    return t >= 0 && t <= 2;
}

bool is_obj_dtype(const dtype_info& dt)
{
    return dt.cls != nullptr;
}

// An IRD record is read through its server type: the SQL type fields are worked out from the dtype
// at each call, so there is no type block to keep in step. The dec2doub setting goes into both the
// type and the display size, so the two are computed under the same rule.
Val ird_field(const rvi_desc* d, const ird_rec* r, int32_t id)
{
    const dtype_info& dt = r->id.dtype;
    const int32_t dec2doub = rvi_mdl_get_dec2doub();
    if (is_sql_type_field(id)) {
        desc_type_info t{};
        rvi_dtype_2_desc_type(&dt, &t, dec2doub);
        return sql_type_field(t, id);
    }
    switch (id) {
    case kDisplaySize:
        return v64(static_cast<uint64_t>(rvi_get_column_display_size_by_dtype(&dt, dec2doub)));
    case kUnsigned:
        return v16(rvi_dtype_is_fix_len(dt.type) != 0 ? 1 : 0);
    case kFixedPrecScale:
        return v16(0);
    case kUpdatable:
        return v16(r->updatable);
    case kAutoUnique:
        return v32(r->auto_unique);
    case kCaseSensitive:
        return v32(is_char_dtype(dt.type) ? 1 : 0);
    case kSearchable:
        return v16(rvi_dtype_search_type(dt.type));
    case kTypeName:
    case kLocalTypeName:
        return vtext(r->id.type_name);
    case kTableName:
    case kBaseTable:
        return vtext(r->id.table, true);
    case kSchemaName:
        return vtext(r->id.schema, true);
    case kCatalogName:
        return vtext("");
    case kLabel:
    case kName:
        return vtext(r->id.name, true);
    case kBaseColumn:
        return vtext(r->id.base_col, true);
    case kLiteralPrefix:
        return vtext(rvi_col_literal_prefix(&dt));
    case kLiteralSuffix: {
        const char* s = rvi_col_literal_suffix(&dt);
        // An interval of an unknown kind has no suffix: nothing written, length 0.
        return s[0] == '\0' && (dt.type == DT_INTERVAL_YM || dt.type == DT_INTERVAL_DT) ? vnothing() : vtext(s);
    }
    case kRadix:
        return v32(radix_of_dtype(dt.type));
    case kRowver:
        return v16(r->auto_unique == 1 ? 1 : 0);
    case kNullable:
        return v16(r->id.nullable);
    case kUnnamed:
        return v16(r->id.unnamed);
    // The kind comes from the object type tree, so a record whose dtype has no tree refuses the
    // field instead of reading through a null pointer.
    case kObjClassKind:
        return is_obj_dtype(dt) ? v32(dt.cls->kind) : Val{};
    case kEncrypted:
        return v16(r->encrypted);
    // The flag and kCharLen share one condition and must change together: a character type with
    // scale 7 or 8 reports 1 and its char_len, another type reports 0 for both. The caller can
    // then tell a length that does not apply from a stored one.
    case kCharLenFlag:
        return v16(is_char_dtype(dt.type) && (dt.scale == 7 || dt.scale == 8) ? 1 : 0);
    case kCharLen:
        return v64(is_char_dtype(dt.type) && (dt.scale == 7 || dt.scale == 8) ? r->id.char_len : 0);
    case kSvrType:
        return v32(dt.type);
    case kSvrLength:
        return v32(dt.len);
    case kSvrScale:
        return v32(dt.scale);
    // The object descriptor ids arrive here when the record's type is not an object, because
    // rvi_get_desc_field_inner answers them earlier for object types. They are refused like other
    // ids without a case.
    default:
        (void)d;
        return Val{};
    }
}

// Unlike an IRD record, an IPD record holds its own type block, so the SQL type fields read back
// what was written to it. Radix, case sensitivity and the server type come from the dtype beside
// it, which the field writes in set_ipd_field do not change.
Val ipd_field(const rvi_desc* d, const ipd_rec* r, int32_t id)
{
    if (is_sql_type_field(id))
        return sql_type_field(r->type, id);
    const dtype_info& dt = r->id.dtype;
    switch (id) {
    case kUnsigned:
        return v16(rvi_dtype_is_fix_len(r->type.concise) != 0 ? 1 : 0);
    case kFixedPrecScale:
    case kRowver:
        return v16(0);
    case kCaseSensitive:
        return v32(is_char_dtype(dt.type) ? 1 : 0);
    case kTypeName:
        return vtext(r->id.type_name);
    case kLocalTypeName: {
        // The owner of an IPD is its statement. Without a statement, or with automatic filling of
        // the IPD switched off, the field is refused, although kTypeName still returns the same
        // text.
        const auto* stmt = static_cast<const rvi_stmt*>(d->owner);
        return stmt != nullptr && stmt->enable_auto_ipd != 0 ? vtext(r->id.type_name) : Val{};
    }
    case kName:
        return vtext(r->id.name, true);
    case kRadix:
        return v32(radix_of_dtype(dt.type));
    case kParamType:
        // Maps the stored direction to the public constants: 0 is input, 1 is output and 2 is
        // both. Another value succeeds with length 0 and leaves the buffer alone. This is the
        // direction held with the parameter's description; the one the application sets is
        // bind_dir, read through kParamBindType.
        switch (r->id.direction) {
        case 0:
            return v16(RVI_PARAM_INPUT);
        case 2:
            return v16(RVI_PARAM_INPUT_OUTPUT);
        case 1:
            return v16(RVI_PARAM_OUTPUT);
        default:
            return vnothing();
        }
    case kNullable:
        return v16(r->id.nullable);
    case kUnnamed:
        return v16(r->id.unnamed);
    case kParamBindType:
        return v16(r->bind_dir);
    case kEncrypted:
        return v16(r->encrypted);
    case kSvrType:
        return v32(dt.type);
    case kSvrLength:
    case kSvrScale:
        return vnothing();
    default:
        return Val{};
    }
}

// Radix by C type number: 4 and 16 give 10, 5 gives 2, and 12 gives 0. The numbering differs from
// that of radix_of_dtype, so the two tables cannot stand in for each other.
int32_t radix_of_ctype(int32_t c)
{
    if ((c >= 1 && c <= 4) || (c >= 8 && c <= 11) || c == 16)
        return 10;
    return c == 5 || c == 6 ? 2 : 0;
}

// The octet length has to be tested before the type fields, because kOctetLen is also in
// is_sql_type_field and would otherwise be answered from the type block instead of from buf_len.
Val ad_field(const ad_rec* r, int32_t id)
{
    // The octet length of an application record is the length of its bound buffer.
    if (id == kOctetLen)
        return v64(static_cast<uint64_t>(r->buf_len));
    if (is_sql_type_field(id))
        return sql_type_field(r->type, id);
    switch (id) {
    case kRadix:
        return v32(radix_of_ctype(r->type.concise));
    case kDtfmt: {
        // The format text goes out byte for byte, without conversion to the client's code page,
        // but with the same terminator and truncation warning as the names.
        Val v;
        v.kind = Val::bytes_text;
        v.s = r->dtfmt_text;
        return v;
    }
    case kOctetLenPtr:
        return vptr(r->oct_len);
    case kIndPtr:
        return vptr(r->ind);
    case kDataPtr:
        return vptr(r->data);
    // The server type fields succeed with length 0 here, so a caller walking over them in an
    // application record gets no error but must not use its buffer.
    case kSvrType:
    case kSvrLength:
    case kSvrScale:
        return vnothing();
    default:
        return Val{};
    }
}

// Each header field is checked against the kind: array size, bind offset and both bind types
// belong to application descriptors, the rows-processed pointer to implementation ones, and the
// parameter row array to the APD. Pointers are returned as stored and are not followed.
Val header_field(const rvi_desc* d, int32_t id)
{
    const bool app = is_app(d);
    switch (id) {
    case kArraySize:
        return app ? v64(d->array_size) : Val{};
    case kArrayStatus:
        return vptr(d->array_status);
    case kBindOffset:
        return app ? vptr(d->bind_offset) : Val{};
    case kBindType:
        return app ? v64(d->bind_type) : Val{};
    case kIndBindType:
        return app ? v64(d->ind_bind_type) : Val{};
    case kRowsProcessed:
        return app ? Val{} : vptr(d->rows_processed);
    case kCount:
        return v16(d->count);
    // An explicit descriptor reports 2, for allocated by the application; the other kinds, which
    // belong to a statement, report 1.
    case kAllocType:
        return v16(d->kind == RVI_DESC_EXPLICIT ? 2 : 1);
    case kParamRowArray:
        return d->kind == RVI_DESC_APD ? vptr(d->param_rows) : Val{};
    default:
        return Val{};
    }
}

// The fixed fields of the bookmark record.
Val bookmark_field(int32_t id)
{
    // These are constants and do not depend on whether a bookmark is bound. Pointer fields such as
    // kDataPtr are refused here even though the descriptor has a bookmark record.
    switch (id) {
    case kConcise:
    case kType:
        return v16(RVI_BOOKMARK_DESC_TYPE);
    case kPrecision:
        return v16(RVI_BOOKMARK_DESC_SIZE);
    case kScale:
    case kDtCode:
    case kNullable:
        return v16(0);
    case kName:
        return vtext("");
    case kOctetLen:
        return v64(RVI_BOOKMARK_DESC_SIZE);
    default:
        return Val{};
    }
}

// The length pointer is optional for the caller, so null skips the write.
void set_out(int32_t* out_len, int64_t n)
{
    if (out_len != nullptr)
        *out_len = static_cast<int32_t>(n);
}

// Single exit for field reads: it checks the caller's buffer, writes the value in the width its
// kind names and records any diagnostic on the descriptor. buf_len matters for texts alone; a
// fixed-size value ignores it, so the caller must provide the full width.
int32_t deliver(rvi_desc* d, const Val& v, void* value, int32_t buf_len, int32_t* out_len)
{
    const rvi_con* con = rvi_desc_con(d);
    switch (v.kind) {
    case Val::refused:
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
    case Val::nothing:
        set_out(out_len, 0);
        return RVSQL_SUCCESS;
    case Val::i16:
    case Val::i32:
    case Val::u64:
    case Val::ptr: {
        if (value == nullptr)
            return rvi_desc_fail(d, RVI_ERR_DATA_BUFFER);
        if (v.kind == Val::i16) {
            const auto x = static_cast<int16_t>(v.num);
            // memcpy is used because the caller's buffer is untyped and need not be aligned for
            // the value.
            memcpy(value, &x, sizeof x);
            set_out(out_len, sizeof x);
        } else if (v.kind == Val::i32) {
            const auto x = static_cast<int32_t>(v.num);
            memcpy(value, &x, sizeof x);
            set_out(out_len, sizeof x);
        } else if (v.kind == Val::u64) {
            const auto x = static_cast<uint64_t>(v.num);
            memcpy(value, &x, sizeof x);
            set_out(out_len, sizeof x);
        } else {
            memcpy(value, &v.p, sizeof v.p);
            set_out(out_len, sizeof v.p);
        }
        return RVSQL_SUCCESS;
    }
    default:
        break;
    }
    // Texts.
    if (buf_len < 0)
        return rvi_desc_fail(d, RVI_ERR_DATA_LENGTH);
    // With no room, not even for the terminator, the call succeeds with length 0. The full length
    // of the text is not reported, so this cannot be used to ask for the needed size.
    if (buf_len == 0) {
        set_out(out_len, 0);
        return RVSQL_SUCCESS;
    }
    if (value == nullptr)
        return rvi_desc_fail(d, RVI_ERR_DATA_BUFFER);
    const auto full = static_cast<int64_t>(strlen(v.s));
    auto* dst = static_cast<char*>(value);
    int64_t n = 0;
    if (v.kind == Val::bytes_text) {
        // One byte is kept for the terminator. A text of 10 bytes and a buffer of 8 gives n = 7,
        // the zero byte at index 7, an output length of 7 and the truncation warning below.
        n = full < buf_len - 1 ? full : buf_len - 1;
        memcpy(dst, v.s, static_cast<size_t>(n));
    } else {
        int32_t code = 0;
        const char* end = nullptr;
        int64_t chars = 0;
        n = rvi_strcpy_n_chars(dst, buf_len, v.s, full, 0, con != nullptr ? con->cnvt.client_code : 0, 1, &code,
                               &end, &chars);
        // The conversion is given the whole buffer length, so its result is capped here to keep
        // dst[n] inside the buffer.
        if (n > buf_len - 1)
            n = buf_len - 1;
    }
    dst[n] = '\0';
    // Works on the delivered copy after it has been terminated, since rvi_lower_case is given no
    // length. Without a connection there is no attribute to ask and the case stays.
    if (v.lower && con != nullptr && con->attr_12425 == 1)
        rvi_lower_case(con, dst);
    set_out(out_len, n);
    // The buffer length includes the terminator, hence the test for equality too: 8 bytes of text
    // do not fit in a buffer of 8. The comparison uses the length of the stored text, before
    // conversion.
    if (full >= buf_len) {
        rvi_diag_add_rec(&d->diag, RVI_WARN_STRING_TRUNCATE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    return RVSQL_SUCCESS;
}

// Entry check shared by the four calls below. It must come first, both because the cast relies on
// the handle check and because it clears the previous call's diagnostics; run later, it would drop
// those the current call had added.
rvi_desc* checked(void* h)
{
    if (hhead_magic_valid(h, RVSQL_HANDLE_DESC) == 0)
        return nullptr;
    auto* d = static_cast<rvi_desc*>(h);
    rvi_diag_clear_inl(&d->diag);
    return d;
}

// Casts the owner to a statement, which is wrong for an explicit descriptor whose owner is a
// connection. Callers test for the IRD before asking.
bool bookmarks_on(const rvi_desc* ird)
{
    const auto* stmt = static_cast<const rvi_stmt*>(ird->owner);
    return stmt != nullptr && stmt->use_bookmarks != 0;
}

// ---- writing

int64_t as_int(const void* value)
{
    // Integer fields travel in the pointer argument itself. Going through intptr_t keeps the sign,
    // so a passed -1 arrives as -1 and the range checks can see it.
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
}

// Writing the concise type of an IPD record and what it implies.
void ipd_set_concise(desc_type_info* t, int32_t v)
{
    t->type = static_cast<int16_t>(v);
    t->concise = static_cast<int16_t>(v);
    // Cleared first so that changing from an interval to a plain type leaves no old code behind;
    // the two branches for intervals and datetimes set it again.
    t->dt_code = 0;
    if ((v >= 100 && v <= 112)) {
        t->type = RVSQL_INTERVAL;
        t->dt_precision = 2;
        // Seconds digits by type: 106 gives precision 0 and 110 gives 6, both with leading
        // precision 2. The concise type keeps the given number while TYPE becomes the interval
        // class.
        t->precision = static_cast<int16_t>(v == 100 || v == 101 || v == 106 ? 0 : 6);
        t->dt_code = static_cast<int16_t>(rvi_get_interval_code_from_dtype(v));
    } else if (v >= 14 && v <= 16) {
        t->type = RVSQL_DATETIME;
        // Type 16 gets precision 6, types 14 and 15 get 0; TYPE becomes the datetime class and the
        // code tells the three apart.
        t->precision = static_cast<int16_t>(v == 16 ? 6 : 0);
        t->dt_code = static_cast<int16_t>(rvi_get_interval_code_from_dtype(v));
    } else if (v == 9 || v == 10) {
        // Type 10 gets precision 24, type 9 gets 0, and the scale returns to 0. Types without a
        // branch here keep the precision, scale and length they had.
        t->precision = static_cast<int16_t>(v == 10 ? 24 : 0);
        t->scale = 0;
    } else if (v == 1) {
        t->length = 1;
        t->precision = 0;
    }
}

// Writing the datetime/interval code: under TYPE 50 or 51 a valid code also gives the concise
// type for the descriptor kind, the interval's leading precision and PRECISION.
void set_dt_code(desc_type_info* t, int32_t code, bool impl)
{
    // The code is kept even when it matches no type. The mapping depends on the TYPE already in
    // the block, so TYPE has to be written before the code; the APD stands for all application
    // kinds in the lookup.
    t->dt_code = static_cast<int16_t>(code);
    const int32_t concise = rvi_datetime_interval_2_concise_type(impl ? RVI_DESC_IPD : RVI_DESC_APD, t->type, code);
    // No concise type for this pair of TYPE and code: the concise type and the precisions stay as
    // they are.
    if (concise == 0)
        return;
    t->concise = static_cast<int16_t>(concise);
    if (t->type == RVSQL_DATETIME) {
        // For datetimes code 3 gives precision 6, codes 1 and 2 give 0. It overwrites a precision
        // set earlier, so an application that wants another one writes it after the code.
        t->precision = static_cast<int16_t>(code == 3 ? 6 : 0);
    } else {
        t->dt_precision = 2;
        // Codes 6, 10, 12 and 13 give precision 6 and the rest 0; code 3, for example, ends with
        // leading precision 2 and precision 0.
        t->precision = static_cast<int16_t>(code == 6 || code == 10 || code == 12 || code == 13 ? 6 : 0);
    }
}

// A number the record keeps in a narrower field than the call passes (2 bytes, the leading
// precision 4) must fit it: cut to the field's width it would read back as another value.
// Fields the record's kind does not take are left to their own refusal.
bool fits_field(int32_t id, int64_t v, bool impl)
{
    // Called before any narrowing cast. A type of 65548 cut to 16 bits would be stored as 12, a
    // valid-looking type, so it is refused instead. The 64-bit lengths pass unchecked.
    switch (id) {
    case kUnnamed:
        // An application record has no unnamed field, so the value passes here and set_ad_field
        // refuses the field itself with its own code.
        return !impl || (v >= INT16_MIN && v <= INT16_MAX);
    case kConcise:
    case kType:
    case kDtCode:
    case kPrecision:
    case kScale:
        return v >= INT16_MIN && v <= INT16_MAX;
    case kDtPrecision:
        return v >= INT32_MIN && v <= INT32_MAX;
    default:
        return true;
    }
}

// The SQL type fields shared by both record kinds; false for any other id.
bool set_type_field(desc_type_info* t, int32_t id, int64_t v, bool impl)
{
    // kConcise is absent because the two record kinds handle it differently; their callers deal
    // with it before coming here. A false result means nothing was written and the caller goes on
    // to its own fields.
    switch (id) {
    case kType:
        t->type = static_cast<int16_t>(v);
        // A plain type is its own concise type. For the datetime and interval classes the concise
        // type is not known yet, so it keeps its old value until set_dt_code receives the code.
        if (v != RVSQL_DATETIME && v != RVSQL_INTERVAL)
            t->concise = static_cast<int16_t>(v);
        return true;
    case kDtCode:
        set_dt_code(t, static_cast<int32_t>(v), impl);
        return true;
    case kLength:
        t->length = static_cast<uint64_t>(v);
        return true;
    case kPrecision:
        t->precision = static_cast<int16_t>(v);
        return true;
    case kScale:
        t->scale = static_cast<int16_t>(v);
        return true;
    case kOctetLen:
        t->octet_length = static_cast<uint64_t>(v);
        return true;
    case kDtPrecision:
        t->dt_precision = static_cast<int32_t>(v);
        return true;
    default:
        return false;
    }
}

// Length of a text argument: -3 takes the text's own length; other negatives -1, and so does a
// zero byte with text behind it (the kept text would end there); zero bytes that end it do not
// count.
int64_t text_len(const void* value, int32_t len)
{
    // A null pointer has no length to measure and yields -1, although both callers catch that case
    // earlier with a buffer error.
    if (len == kNts)
        return value != nullptr ? static_cast<int64_t>(strlen(static_cast<const char*>(value))) : -1;
    size_t n = 0;
    if (value != nullptr && len > 0 && !rvi::util::terminated_len(value, static_cast<size_t>(len), 1, &n))
        return -1;
    // Four bytes holding ab and two zeros count as 2; a, zero, b in three bytes was refused above.
    // For a null pointer or a length of 0 or less, len comes back unchanged, so callers still have
    // to check for a negative result and for null with a length.
    return value != nullptr && len > 0 ? static_cast<int64_t>(n) : len;
}

int32_t ipd_set_name(rvi_desc* d, ipd_rec* r, const void* value, int32_t len)
{
    // Null is judged by the length beside it: with kNts it is a missing buffer, with a positive
    // length a wrong length, and with 0 it empties the name.
    if (value == nullptr && len == kNts)
        return rvi_desc_fail(d, RVI_ERR_DATA_BUFFER);
    const int64_t n = text_len(value, len);
    if (n < 0 || (value == nullptr && n != 0))
        return rvi_desc_fail(d, RVI_ERR_DATA_LENGTH);
    int32_t rc = RVSQL_SUCCESS;
    int64_t keep = n;
    // A name that is too long is kept up to the limit and reported with a warning, not refused.
    // The record's array therefore needs one byte more than RVI_DESC_NAME_LEN for the terminator.
    if (n > RVI_DESC_NAME_LEN) {
        keep = RVI_DESC_NAME_LEN;
        const rvi_con* con = rvi_desc_con(d);
        rvi_diag_add_rec(&d->diag, RVI_WARN_STRING_TRUNCATE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        rc = RVSQL_SUCCESS_WITH_INFO;
    }
    // The guard matters when the name is emptied through a null pointer, because memcpy must not
    // be given null even for 0 bytes.
    if (keep > 0)
        memcpy(r->id.name, value, static_cast<size_t>(keep));
    r->id.name[keep] = '\0';
    return rc;
}

int32_t ad_set_dtfmt(rvi_desc* d, ad_rec* r, const void* value, int32_t len)
{
    if (value == nullptr && len == kNts)
        return rvi_desc_fail(d, RVI_ERR_DATA_BUFFER);
    const int64_t n = text_len(value, len);
    // Unlike a name, a format that is too long is refused rather than cut, since its beginning
    // would be a different format. Nothing in the record has changed at this point.
    if (n < 0 || n > RVI_DESC_DTFMT_LEN || (value == nullptr && n != 0))
        return rvi_desc_fail(d, RVI_ERR_DATA_LENGTH);
    if (n > 0)
        memcpy(r->dtfmt_text, value, static_cast<size_t>(n));
    r->dtfmt_text[n] = '\0';
    // An empty text removes the format: the parsed form is released along with the text, so no
    // conversion can go on using the old one.
    if (n == 0) {
        rvi_deinit_dtfmt(&r->dtfmt);
        r->bound = 1;
        return RVSQL_SUCCESS;
    }
    // Parses the record's own copy, which is terminated, rather than the caller's bytes, which
    // need not be.
    const int32_t rc = rvi_parse_dtfmt(r->dtfmt_text, &r->dtfmt);
    if (rc != RVI_WARN_SUCCESS) {
        // Text and parsed form must agree, so a failed parse clears both. The format the record
        // had before the call is gone as well, since its text has already been overwritten.
        r->dtfmt_text[0] = '\0';
        rvi_deinit_dtfmt(&r->dtfmt);
        return rvi_desc_fail(d, rc);
    }
    r->bound = 1;
    return RVSQL_SUCCESS;
}

// Writes a header field after checking it against the kind, mirroring header_field. Pointers are
// stored and not followed, so the memory behind them stays the application's and has to live as
// long as the descriptor may use it.
int32_t set_header(rvi_desc* d, int32_t id, void* value)
{
    const bool app = is_app(d);
    switch (id) {
    case kArraySize:
    case kBindOffset:
    case kBindType:
    case kIndBindType:
        if (!app)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
        // Rows of the bound arrays: none, or a count beyond the signed range, would size the
        // arrays a fetch or an execution walks past the application's (as the statement's
        // row array and parameter set sizes refuse them).
        if (id == kArraySize && as_int(value) <= 0)
            return rvi_desc_fail(d, RVI_ERR_ATTRIBUTE_VALUE);
        if (id == kArraySize)
            d->array_size = static_cast<uint64_t>(as_int(value));
        else if (id == kBindOffset)
            d->bind_offset = static_cast<int64_t*>(value);
        else if (id == kBindType)
            d->bind_type = static_cast<uint64_t>(as_int(value));
        else
            d->ind_bind_type = static_cast<uint64_t>(as_int(value));
        return RVSQL_SUCCESS;
    case kArrayStatus:
        d->array_status = static_cast<uint16_t*>(value);
        return RVSQL_SUCCESS;
    case kRowsProcessed:
        if (app)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
        d->rows_processed = static_cast<uint64_t*>(value);
        return RVSQL_SUCCESS;
    case kCount: {
        const int64_t n = as_int(value);
        // The range is checked on the 64-bit number before the cast; 4294967297 would otherwise be
        // cut to a count of 1.
        const int32_t rc = n < 0 || n > RVI_DESC_MAX_RECS ? RVI_ERR_TOO_MANY_PARAMETERS
                                                          : rvi_set_desc_count(d, static_cast<int32_t>(n));
        return rc == RVI_WARN_SUCCESS ? RVSQL_SUCCESS : rvi_desc_fail(d, rc);
    }
    case kParamRowArray:
        if (d->kind != RVI_DESC_APD)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
        d->param_rows = static_cast<uint64_t*>(value);
        return RVSQL_SUCCESS;
    default: // 1099
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
    }
}

int32_t set_ipd_field(rvi_desc* d, ipd_rec* r, int32_t id, void* value, int32_t len)
{
    // Read as a number up front, although for a name value is a real pointer; fits_field lets such
    // ids through and v is not used for them.
    const int64_t v = as_int(value);
    if (!fits_field(id, v, true))
        return rvi_desc_fail(d, RVI_ERR_PARAMETER_VALUE);
    if (id == kConcise) {
        ipd_set_concise(&r->type, static_cast<int32_t>(v));
        // A type written by the application replaces what the record said, so the server-types
        // flag is cleared for type fields. Writing a name or a direction leaves it.
        r->svr_types = 0;
        return RVSQL_SUCCESS;
    }
    if (set_type_field(&r->type, id, v, true)) {
        r->svr_types = 0;
        return RVSQL_SUCCESS;
    }
    switch (id) {
    // Accepted without storing anything. Reading the radix back still gives the one that follows
    // from the record's dtype.
    case kDataPtr:
    case kRadix:
        return RVSQL_SUCCESS;
    case kName:
        return ipd_set_name(d, r, value, len);
    case kUnnamed:
        // The field can be set to a nonzero value but not to 0; ipd_set_name does not change it
        // either.
        if (v == 0)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
        r->id.unnamed = static_cast<int16_t>(v);
        return RVSQL_SUCCESS;
    case kParamBindType:
        if (v != RVI_PARAM_INPUT && v != RVI_PARAM_INPUT_OUTPUT && v != RVI_PARAM_OUTPUT)
            return rvi_desc_fail(d, RVI_ERR_PARAMETER_BIND_TYPE);
        r->bind_dir = static_cast<int16_t>(v);
        return RVSQL_SUCCESS;
    case kParamType:
        // The described direction cannot be written and has its own error code; the application
        // states its direction through kParamBindType, which fills bind_dir.
        return rvi_desc_fail(d, RVI_ERR_ATTRIBUTE_READONLY);
    case kOctetLenPtr:
    case kIndPtr:
    case kDtfmt:
    case kObjDesc:
    case kCharset:
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
    default:
        return rvi_desc_fail(d, is_known_readonly(id) ? RVI_ERR_DESCRIPTOR_FIELD : RVI_ERR_ATTRIBUTE);
    }
}

// Accepted writes mark the record as bound, even when the field is not the data pointer. The
// exceptions are refusals and the reset of an ARD record by a null data pointer.
int32_t set_ad_field(rvi_desc* d, ad_rec* r, int32_t id, void* value, int32_t len)
{
    const int64_t v = as_int(value);
    if (!fits_field(id, v, false))
        return rvi_desc_fail(d, RVI_ERR_PARAMETER_VALUE);
    if (id == kConcise) {
        rvi_set_ad_rec_type_info(r, static_cast<int32_t>(v));
        r->bound = 1;
        return RVSQL_SUCCESS;
    }
    if (set_type_field(&r->type, id, v, false)) {
        // Keeps buf_len and the octet length of the type block equal; reads of an application
        // record answer from buf_len, so updating the block alone would not show.
        if (id == kOctetLen)
            r->buf_len = v;
        r->bound = 1;
        return RVSQL_SUCCESS;
    }
    switch (id) {
    case kOctetLenPtr:
        r->oct_len = static_cast<int64_t*>(value);
        break;
    case kIndPtr:
        r->ind = static_cast<int64_t*>(value);
        break;
    case kDataPtr:
        // A null data pointer unbinds a column in an ARD: the whole record is initialised again,
        // and the early return keeps it from being marked bound below. In an APD or an explicit
        // descriptor null is stored like another pointer.
        if (value == nullptr && d->kind == RVI_DESC_ARD) {
            rvi_init_ad_rec(d, r);
            return RVSQL_SUCCESS;
        }
        r->data = value;
        break;
    case kDtfmt:
        return ad_set_dtfmt(d, r, value, len);
    case kObjDesc:
        r->obj_desc = value;
        break;
    case kCharset:
        // The range test comes first because the encoding check takes 32 bits; a larger number
        // could otherwise be cut to a valid encoding.
        if (v < INT32_MIN || v > INT32_MAX || pg_check_encoding(static_cast<int32_t>(v)) == 0)
            return rvi_desc_fail(d, RVI_ERR_PARAMETER_VALUE);
        r->code_page = static_cast<int32_t>(v);
        break;
    case kRadix:
        break;
    case kName:
    case kUnnamed:
    case kParamBindType:
    case kParamType:
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
    default:
        return rvi_desc_fail(d, is_known_readonly(id) ? RVI_ERR_DESCRIPTOR_FIELD : RVI_ERR_ATTRIBUTE);
    }
    r->bound = 1;
    return RVSQL_SUCCESS;
}

// Name delivery of rvi_get_desc_rec for implementation records.
int32_t deliver_rec_name(rvi_desc* d, const char* name, uint8_t* buf, int16_t buf_len, int16_t* name_len)
{
    // Without a place for the length no name is delivered, even when a buffer was passed.
    if (name_len == nullptr)
        return RVSQL_SUCCESS;
    // With no buffer the caller gets the length of the stored name, before any conversion to the
    // client's code page.
    if (buf == nullptr) {
        *name_len = static_cast<int16_t>(strlen(name));
        return RVSQL_SUCCESS;
    }
    int32_t n = 0;
    Val v = vtext(name, true);
    // A buffer length of 0 or a failure leaves n at 0, so the length written after this is defined
    // in those cases too.
    const int32_t rc = deliver(d, v, buf, buf_len, &n);
    *name_len = static_cast<int16_t>(n);
    return rc;
}

// Fields 10001 and 30001 of an object-typed implementation record: a new object descriptor of
// the connection over the record's type, lending the record's tree or with its own copy.
int32_t obj_desc_field(rvi_desc* d, const dtype_info* dt, bool copy, void* value, int32_t* out_len)
{
    // Checked before the object descriptor is made, because its handle reaches the application
    // through this pointer and would be lost without it.
    if (value == nullptr)
        return rvi_desc_fail(d, RVI_ERR_DATA_BUFFER);
    rvi_con* con = rvi_desc_con(d);
    if (con == nullptr)
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
    rhobjdesc od = nullptr;
    const int32_t rc = copy ? rvi_get_obj_desc_with_new_desc(&d->diag, con, dt, &od)
                            : rvi_get_obj_desc(&d->diag, con, dt, &od);
    // The helpers record their diagnostics on this descriptor, so the code is passed on without
    // adding another; value and length stay untouched.
    if (rc != RVSQL_SUCCESS)
        return rc;
    memcpy(value, &od, sizeof od);
    set_out(out_len, sizeof od);
    return RVSQL_SUCCESS;
}

// Writes an optional output. Calls name T explicitly because a literal 0 is an int and would not
// match an int16_t pointer.
template <typename T> void put(T* p, T v)
{
    if (p != nullptr)
        *p = v;
}

} // namespace

extern "C" {

// The owner is a connection for an explicit descriptor and a statement for the other kinds;
// casting it without looking at the kind would read the wrong structure. The result can be null,
// and callers then use language and code page 0.
rvi_con* rvi_desc_con(const rvi_desc* d)
{
    if (d->kind == RVI_DESC_EXPLICIT)
        return static_cast<rvi_con*>(d->owner);
    return d->owner != nullptr ? static_cast<rvi_stmt*>(d->owner)->con : nullptr;
}

// Adds one diagnostic and returns RVSQL_ERROR, so callers can return its result directly. It does
// not clear earlier records.
int32_t rvi_desc_fail(rvi_desc* d, int32_t code)
{
    const rvi_con* con = rvi_desc_con(d);
    rvi_diag_add_rec(&d->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con != nullptr ? con->cnvt.lang : 0,
                     con != nullptr ? con->cnvt.client_code : 0);
    return RVSQL_ERROR;
}

// An open cursor is enough without a prepared statement. The owner is taken as a statement, so
// call it for an IRD.
int32_t rvi_desc_ird_readable(const rvi_desc* d)
{
    const auto* stmt = static_cast<const rvi_stmt*>(d->owner);
    return stmt != nullptr && (stmt_is_prepared(stmt) != 0 || stmt->cursor_open != 0) ? 1 : 0;
}

// The order of the checks decides the answer: a bad index, then an unready IRD, then no data
// beyond the count, and after these the field itself. With an unprepared statement even the header
// fields of the IRD are refused, whatever the record number.
int32_t rvi_get_desc_field_inner(void* h, int16_t n, int16_t id, void* value, int32_t buf_len, int32_t* out_len)
{
    rvi_desc* d = checked(h);
    if (d == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (n < 0)
        return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
    if (d->kind == RVI_DESC_IRD && rvi_desc_ird_readable(d) == 0)
        return rvi_desc_fail(d, RVI_ERR_NOT_PREPARED);
    if (n > d->count)
        return RVSQL_NO_DATA;
    // Record 0 means the header for the ids of is_rec0_header and the bookmark record for the
    // rest. An IPD has no bookmark, and an IRD has one while its statement uses bookmarks.
    if (n == 0) {
        if (is_rec0_header(id))
            return deliver(d, header_field(d, id), value, buf_len, out_len);
        if (d->kind == RVI_DESC_IPD || (d->kind == RVI_DESC_IRD && !bookmarks_on(d)))
            return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
        return deliver(d, bookmark_field(id), value, buf_len, out_len);
    }
    if (is_header(id))
        return deliver(d, header_field(d, id), value, buf_len, out_len);
    void* rec = rvi_desc_find_rec(d, n);
    if (rec == nullptr)
        return RVSQL_NO_DATA;
    Val v;
    if (d->kind == RVI_DESC_IRD) {
        const auto* r = static_cast<const ird_rec*>(rec);
        // Object descriptors are made here, ahead of ird_field, because delivering one creates a
        // new handle instead of copying a stored value.
        if ((id == kObjDesc || id == kObjDescCopy) && rvi_dtype_obj_kind(&r->id.dtype) != 0)
            return obj_desc_field(d, &r->id.dtype, id == kObjDescCopy, value, out_len);
        v = ird_field(d, r, id);
    } else if (d->kind == RVI_DESC_IPD) {
        const auto* r = static_cast<const ipd_rec*>(rec);
        if ((id == kObjDesc || id == kObjDescCopy) && rvi_dtype_obj_kind(&r->id.dtype) != 0)
            return obj_desc_field(d, &r->id.dtype, id == kObjDescCopy, value, out_len);
        v = ipd_field(d, r, id);
    } else {
        v = ad_field(static_cast<const ad_rec*>(rec), id);
    }
    return deliver(d, v, value, buf_len, out_len);
}

int32_t rvi_set_desc_field_inner(void* h, int16_t n, int16_t id, void* value, int32_t len)
{
    rvi_desc* d = checked(h);
    if (d == nullptr)
        return RVSQL_INVALID_HANDLE;
    // A nonzero answer is already the return code. It is asked before anything is checked or
    // changed, so a refused call leaves the descriptor's fields as they were.
    if (const int32_t refused = rvi_desc_call_refused(d, RVI_DAE_SET_DESC_FIELD))
        return refused;
    if (n < 0)
        return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
    if (d->kind == RVI_DESC_IRD) {
        // The two pointers are all an application may write in an IRD. The record number is
        // ignored, and returning here keeps a large one from raising the IRD's count.
        if (id != kArrayStatus && id != kRowsProcessed)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_FIELD);
        return set_header(d, id, value);
    }
    if (n == 0) {
        // The bookmark record cannot be written field by field; rvi_set_desc_rec_inner binds it.
        // The two codes separate a kind without record 0 from a field that is not writable there.
        if (!is_rec0_header(id))
            return rvi_desc_fail(d, d->kind == RVI_DESC_IPD ? RVI_ERR_DESCRIBE_INDEX : RVI_ERR_DESCRIPTOR_FIELD);
        return set_header(d, id, value);
    }
    if (n > d->count) {
        // Writing beyond the count extends it: with 2 records, a write to record 5 makes the count
        // 5. It must happen before the lookup, which needs the record to exist.
        const int32_t rc = rvi_set_desc_count(d, n);
        if (rc != RVI_WARN_SUCCESS)
            return rvi_desc_fail(d, rc);
    }
    // Whatever a fill worked out from the records (stmt/fetch_plan.h) is made again after any
    // change of one, whichever field it was.
    rvi_desc_touch(d);
    if (is_header(id))
        return set_header(d, id, value);
    void* rec = rvi_desc_find_rec(d, n);
    if (d->kind == RVI_DESC_IPD)
        return set_ipd_field(d, static_cast<ipd_rec*>(rec), id, value, len);
    return set_ad_field(d, static_cast<ad_rec*>(rec), id, value, len);
}

int32_t rvi_get_desc_rec_inner(void* h, int16_t n, uint8_t* name, int16_t buf_len, int16_t* name_len, int16_t* type,
                               int16_t* sub_type, uint64_t* length, int16_t* precision, int16_t* scale,
                               int16_t* nullable)
{
    rvi_desc* d = checked(h);
    if (d == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (n < 0)
        return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
    // Answered before the check for a prepared statement, so the bookmark's fixed values are
    // available earlier than the other records of the IRD. An application descriptor reports type
    // 12, an IRD the bookmark type.
    if (n == 0) {
        if (d->kind == RVI_DESC_IPD || (d->kind == RVI_DESC_IRD && !bookmarks_on(d)))
            return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
        if (name != nullptr && buf_len > 0)
            name[0] = '\0';
        put<int16_t>(name_len, 0);
        put<int16_t>(type, d->kind == RVI_DESC_IRD ? RVI_BOOKMARK_DESC_TYPE : 12);
        put<int16_t>(sub_type, 0);
        put<uint64_t>(length, 8);
        put<int16_t>(precision, 8);
        put<int16_t>(scale, 0);
        put<int16_t>(nullable, 0);
        return RVSQL_SUCCESS;
    }
    if (d->kind == RVI_DESC_IRD && rvi_desc_ird_readable(d) == 0)
        return rvi_desc_fail(d, RVI_ERR_NOT_PREPARED);
    if (n > d->count)
        return RVSQL_NO_DATA;
    void* rec = rvi_desc_find_rec(d, n);
    if (rec == nullptr)
        return RVSQL_NO_DATA;
    desc_type_info t{};
    int32_t rc = RVSQL_SUCCESS;
    if (d->kind == RVI_DESC_IRD) {
        const auto* r = static_cast<const ird_rec*>(rec);
        rvi_dtype_2_desc_type(&r->id.dtype, &t, rvi_mdl_get_dec2doub());
        rc = deliver_rec_name(d, r->id.name, name, buf_len, name_len);
        put<int16_t>(nullable, r->id.nullable);
    } else if (d->kind == RVI_DESC_IPD) {
        const auto* r = static_cast<const ipd_rec*>(rec);
        t = r->type;
        rc = deliver_rec_name(d, r->id.name, name, buf_len, name_len);
        // Reported as nullable whatever the record holds; the stored value is read through
        // kNullable instead.
        put<int16_t>(nullable, 1);
    } else {
        t = static_cast<const ad_rec*>(rec)->type;
        // Changes the local copy alone, so that the length reported is that of the bound buffer,
        // as in ad_field. nullable is not written for application records.
        t.octet_length = static_cast<uint64_t>(static_cast<const ad_rec*>(rec)->buf_len);
        if (name != nullptr && buf_len > 0)
            name[0] = '\0';
        put<int16_t>(name_len, 0);
    }
    // A truncated name returns RVSQL_SUCCESS_WITH_INFO and still goes on to fill the type outputs;
    // an error stops here.
    if (rc == RVSQL_ERROR)
        return rc;
    put<int16_t>(type, t.type);
    put<int16_t>(sub_type, t.dt_code);
    // The caller's length is the octet length, not the length field of the type block.
    put<uint64_t>(length, t.octet_length);
    put<int16_t>(precision, t.precision);
    put<int16_t>(scale, t.scale);
    return rc;
}

int32_t rvi_set_desc_rec_inner(void* h, int16_t n, int16_t type, int16_t sub_type, int64_t length,
                               int16_t precision, int16_t scale, void* data, int64_t* oct_len, int64_t* ind)
{
    rvi_desc* d = checked(h);
    if (d == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (const int32_t refused = rvi_desc_call_refused(d, RVI_DAE_SET_DESC_REC))
        return refused;
    if (n < 0)
        return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
    if (d->kind == RVI_DESC_IRD)
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_READONLY);
    if (n == 0 && d->kind == RVI_DESC_IPD)
        return rvi_desc_fail(d, RVI_ERR_DESCRIBE_INDEX);
    // Consistency is checked before the count is raised or the record touched. Later code relies
    // on the pair being valid when it looks up the concise type.
    if ((type == RVSQL_DATETIME || type == RVSQL_INTERVAL) &&
        (rvi_is_valid_datetime_interval_sub_type(type, sub_type) == 0 || precision > 6))
        return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_INCONSISTENT);
    if (type == 9 || type == 16) {
        // Scale 129 switches to a precision of 1 to 126. Otherwise the precision must reach the
        // scale and not pass 38: 10 with scale 2 is accepted, 5 with scale 7 is refused.
        const bool ok = scale == 129 ? precision >= 1 && precision <= 126 : precision >= scale && precision <= 38;
        if (!ok)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_INCONSISTENT);
    }
    if (n == 0) {
        if (type != 12)
            return rvi_desc_fail(d, RVI_ERR_DESCRIPTOR_INCONSISTENT);
        // The indicator goes before the octet length pointer here, the reverse of this function's
        // own parameters.
        rvi_bind_bookmark(&d->bookmark, data, length, ind, oct_len, nullptr);
        return RVSQL_SUCCESS;
    }
    if (n > d->count) {
        const int32_t rc = rvi_set_desc_count(d, n);
        if (rc != RVI_WARN_SUCCESS)
            return rvi_desc_fail(d, rc);
    }
    rvi_desc_touch(d); // as in rvi_set_desc_field_inner
    void* rec = rvi_desc_find_rec(d, n);
    desc_type_info* t = nullptr;
    if (d->kind == RVI_DESC_IPD) {
        auto* r = static_cast<ipd_rec*>(rec);
        r->svr_types = 0;
        t = &r->type;
    } else {
        auto* r = static_cast<ad_rec*>(rec);
        // As with the single field, null data unbinds an ARD record, and the type arguments are
        // then not stored.
        if (d->kind == RVI_DESC_ARD && data == nullptr) {
            rvi_init_ad_rec(d, r);
            return RVSQL_SUCCESS;
        }
        r->bound = 1;
        r->data = data;
        r->oct_len = oct_len;
        r->ind = ind;
        r->buf_len = length;
        t = &r->type;
    }
    t->type = type;
    if (type == RVSQL_DATETIME || type == RVSQL_INTERVAL) {
        t->concise = static_cast<int16_t>(rvi_datetime_interval_2_concise_type(static_cast<int32_t>(d->kind), type, sub_type));
        t->dt_code = sub_type;
    } else {
        // The code is set to 0 so that a record that held a datetime or an interval does not keep
        // its old one.
        t->concise = type;
        t->dt_code = 0;
    }
    // The caller's precision is stored as given, with no defaults by code as in set_dt_code. The
    // length field and the leading precision of the block are left alone.
    t->precision = precision;
    t->scale = scale;
    t->octet_length = static_cast<uint64_t>(length);
    return RVSQL_SUCCESS;
}

} // extern "C"
