// Column descriptions from the IRD: the text delivery every name and attribute text shares, the
// attribute table of result columns and the fixed table of the bookmark column.

#include "stmt/col_desc.h"

#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

namespace {

// Statement kinds of the diagnostic header that leave a result.
constexpr uint16_t kFcodeQuery = 1;
constexpr uint16_t kFcodeCallWithResult = 28;

// Column attribute identifiers.
enum : uint16_t {
    // Some attributes answer to two identifiers, a low one and one above 1000: 3 and 1013, 4 and
    // 1003, 5 and 1006 share their cases in both switches below. 2 and 1002 stay apart for a real
    // column, where the concise type and the type can differ. 1001 is absent because
    // rvi_col_attr_inner answers the count before it reaches either switch.
    kAttrConciseType = 2,
    kAttrOctetLen = 3,
    kAttrLength = 4,
    kAttrScale = 5,
    kAttrDisplaySize = 6,
    kAttrUnsigned = 8,
    kAttrMoney = 9,
    kAttrUpdatable = 10,
    kAttrAutoUnique = 11,
    kAttrCaseSensitive = 12,
    kAttrSearchable = 13,
    kAttrTypeName = 14,
    kAttrTableName = 15,
    kAttrSchemaName = 16,
    kAttrCatalogName = 17,
    kAttrLabel = 18,
    kAttrBaseColumnName = 22,
    kAttrBaseTableName = 23,
    kAttrLiteralPrefix = 27,
    kAttrLiteralSuffix = 28,
    kAttrLocalTypeName = 29,
    kAttrNumPrecRadix = 32,
    kAttrType = 1002,
    kAttrLength2 = 1003,
    kAttrPrecision = 1005,
    kAttrScale2 = 1006,
    kAttrNullable = 1008,
    kAttrName = 1011,
    kAttrUnnamed = 1012,
    kAttrOctetLen2 = 1013,
};

// Interval suffixes by the kind in bits 8..15 of the scale word.
const char* const kIntervalSuffix[] = {
    "' year",           "' year to month",  "' month",         "' day",
    "' day to hour",    "' day to minute",  "' day to second", "' hour",
    "' hour to minute", "' hour to second", "' minute",        "' minute to second",
    "' second",
};

// How a literal of a server type is quoted.
enum class Literal { none, text, binary, interval };

// A type not listed here falls to none and gets empty quoting texts. The enumerator's value is
// also the index into kPrefix in rvi_col_literal_prefix, so the order of Literal and of that array
// must change together.
Literal literal_kind(int32_t type)
{
    switch (type) {
    case DT_CHAR:
    case DT_CHAR_NOPAD:
    case DT_VARCHAR:
    case DT_CLOB:
        return Literal::text;
    case DT_BLOB:
    case DT_BINARY:
    case DT_VARBINARY:
        return Literal::binary;
    case DT_INTERVAL_YM:
    case DT_INTERVAL_DT:
        return Literal::interval;
    default:
        return Literal::none;
    }
}

// The entry points call this before they cast the handle or touch its diagnostics: with no live
// statement there is nowhere to record an error, so they return RVSQL_INVALID_HANDLE alone.
bool stmt_ok(const void* h)
{
    return rvi_stmt_live(const_cast<void*>(h)) != nullptr;
}

void add_rec(rvi_stmt* stmt, int32_t code)
{
    rvi_diag_add_rec(&stmt->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, stmt->con->cnvt.lang,
                     stmt->con->cnvt.client_code);
}

// Records the diagnostic and yields the matching result in one step, so an error return cannot
// leave without its record.
int32_t fail(rvi_stmt* stmt, int32_t code)
{
    add_rec(stmt, code);
    return RVSQL_ERROR;
}

// Delivers a text: its full length to the length cell, whole characters cut to the buffer and
// terminated, lower-cased when asked.  0, or 1 with warning 70004 when it did not fit.
int32_t deliver(rvi_stmt* stmt, const char* text, void* buf, int64_t buf_len, int16_t* str_len, bool lower)
{
    const auto full = static_cast<int64_t>(strlen(text));
    // The length is that of the uncut text in bytes, so a caller can size a second attempt; it
    // saturates at 32767, and a text of 40,000 bytes reports 32767.
    if (str_len != nullptr)
        *str_len = full > INT16_MAX ? INT16_MAX : static_cast<int16_t>(full);
    int32_t result = RVSQL_SUCCESS;
    // The terminator needs a byte of its own, hence >= and not >: "bigint" (6 bytes) fits a buffer
    // of 7 but is cut with a warning in one of 6. Only buf_len is compared, so a length of 0 warns
    // even for an empty text.
    if (full >= buf_len) {
        add_rec(stmt, RVI_WARN_STRING_TRUNCATE);
        result = RVSQL_SUCCESS_WITH_INFO;
    }
    if (buf != nullptr && buf_len > 0) {
        auto* dst = static_cast<char*>(buf);
        int32_t code = 0;
        const char* end = nullptr;
        int64_t chars = 0;
        const int64_t n = rvi_strcpy_n_chars(dst, buf_len, text, full, 0, stmt->con->cnvt.client_code, 1,
                                             &code, &end, &chars);
        // The index is held inside the buffer: should the copy fill all buf_len bytes, the last
        // one gives way to the terminator.
        dst[n < buf_len ? n : buf_len - 1] = '\0';
        // Lower-casing gets no length and so has to follow the termination. It works on the
        // caller's copy, which leaves the text in the IRD as it was.
        if (lower)
            rvi_lower_case(stmt->con, dst);
    }
    return result;
}

// An empty text: nothing to cut, but a missing or empty buffer is still told.
int32_t deliver_empty(rvi_stmt* stmt, void* buf, int64_t buf_len, int16_t* str_len)
{
    if (str_len != nullptr)
        *str_len = 0;
    // Unlike deliver, a null buffer warns here whatever its stated length, since not even the
    // terminator could be stored.
    if (buf == nullptr || buf_len <= 0) {
        add_rec(stmt, RVI_WARN_STRING_TRUNCATE);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    static_cast<char*>(buf)[0] = '\0';
    return RVSQL_SUCCESS;
}

// A null num means the caller does not want the number; the attribute still succeeds.
void set_num(int64_t* num, int64_t v)
{
    if (num != nullptr)
        *num = v;
}

// Answers from constants without reading the IRD, because the bookmark has no ird_rec to describe
// it. The values present it as a bigint: 8 octets, 19 digits, and 20 positions on display with the
// sign. The caller has already made sure that bookmarks are on.
int32_t bookmark_attr(rvi_stmt* stmt, uint16_t id, void* buf, int16_t buf_len, int16_t* str_len, int64_t* num)
{
    switch (id) {
    case kAttrConciseType:
    case kAttrOctetLen:
    case kAttrType:
    case kAttrOctetLen2:
        set_num(num, 8);
        return RVSQL_SUCCESS;
    case kAttrLength:
    case kAttrLength2:
    case kAttrPrecision:
        set_num(num, 19);
        return RVSQL_SUCCESS;
    case kAttrScale:
    case kAttrUnsigned:
    case kAttrMoney:
    case kAttrUpdatable:
    case kAttrAutoUnique:
    case kAttrCaseSensitive:
    case kAttrScale2:
    case kAttrNullable:
        set_num(num, 0);
        return RVSQL_SUCCESS;
    case kAttrDisplaySize:
        set_num(num, 20);
        return RVSQL_SUCCESS;
    case kAttrSearchable:
        set_num(num, 2);
        return RVSQL_SUCCESS;
    case kAttrTypeName:
    case kAttrLocalTypeName:
        // Text attributes set the number to 0 as well, so a caller who reads num after asking for
        // a text does not see a value left from an earlier call.
        set_num(num, 0);
        return deliver(stmt, "bigint", buf, buf_len, str_len, false);
    case kAttrTableName:
    case kAttrSchemaName:
    case kAttrCatalogName:
    case kAttrLabel:
    case kAttrBaseColumnName:
    case kAttrBaseTableName:
    case kAttrLiteralPrefix:
    case kAttrLiteralSuffix:
    case kAttrName:
        set_num(num, 0);
        return deliver_empty(stmt, buf, buf_len, str_len);
    case kAttrNumPrecRadix:
        set_num(num, 10);
        return RVSQL_SUCCESS;
    case kAttrUnnamed:
        set_num(num, 1);
        return RVSQL_SUCCESS;
    default:
        return fail(stmt, RVI_ERR_ATTRIBUTE);
    }
}

int32_t column_attr(rvi_stmt* stmt, const ird_rec* ir, uint16_t id, void* buf, int16_t buf_len,
                    int16_t* str_len, int64_t* num)
{
    // The setting is read once and handed to both the type view and the display size, so that the
    // two describe a decimal column under the same mapping.
    const int32_t dec2doub = rvi_mdl_get_dec2doub();
    desc_type_info v{};
    rvi_dtype_2_desc_type(&ir->id.dtype, &v, dec2doub);
    const int32_t type = ir->id.dtype.type;
    const bool lower_names = stmt->con->attr_12425 == 1;
    switch (id) {
    case kAttrConciseType:
        set_num(num, v.concise);
        return RVSQL_SUCCESS;
    case kAttrOctetLen:
    case kAttrOctetLen2:
        set_num(num, static_cast<int64_t>(v.octet_length));
        return RVSQL_SUCCESS;
    case kAttrLength:
    case kAttrLength2:
        set_num(num, static_cast<int64_t>(v.length));
        return RVSQL_SUCCESS;
    case kAttrScale:
    case kAttrScale2:
        set_num(num, v.scale);
        return RVSQL_SUCCESS;
    case kAttrDisplaySize:
        set_num(num, rvi_get_column_display_size_by_dtype(&ir->id.dtype, dec2doub));
        return RVSQL_SUCCESS;
    case kAttrUnsigned:
        set_num(num, rvi_is_type_unsigned(type) != 0 ? 1 : 0);
        return RVSQL_SUCCESS;
    case kAttrMoney:
        set_num(num, 0);
        return RVSQL_SUCCESS;
    case kAttrUpdatable:
        set_num(num, ir->updatable);
        return RVSQL_SUCCESS;
    case kAttrAutoUnique:
        // Only the stored value 1 counts as auto-unique, whereas the updatable value above goes
        // out just as the record holds it.
        set_num(num, ir->auto_unique == 1 ? 1 : 0);
        return RVSQL_SUCCESS;
    case kAttrCaseSensitive:
        set_num(num, rvi_is_sensitive_dtype(type) != 0 ? 1 : 0);
        return RVSQL_SUCCESS;
    case kAttrSearchable:
        set_num(num, rvi_dtype_search_type(type));
        return RVSQL_SUCCESS;
    case kAttrTypeName:
    case kAttrLocalTypeName:
        set_num(num, 0);
        return deliver(stmt, ir->id.type_name, buf, buf_len, str_len, true);
    case kAttrTableName:
    case kAttrBaseTableName:
        set_num(num, 0);
        return deliver(stmt, ir->id.table, buf, buf_len, str_len, lower_names);
    case kAttrSchemaName:
        set_num(num, 0);
        return deliver(stmt, ir->id.schema, buf, buf_len, str_len, lower_names);
    case kAttrCatalogName:
        set_num(num, 0);
        return deliver_empty(stmt, buf, buf_len, str_len);
    case kAttrLabel:
    case kAttrName:
        set_num(num, 0);
        return deliver(stmt, ir->id.name, buf, buf_len, str_len, lower_names);
    case kAttrBaseColumnName:
        set_num(num, 0);
        return deliver(stmt, ir->id.base_col, buf, buf_len, str_len, lower_names);
    case kAttrLiteralPrefix:
    case kAttrLiteralSuffix:
        set_num(num, 0);
        // A missing buffer or a negative length is accepted silently here, with the length cell
        // still 0 from rvi_col_attr_inner. Without this exit deliver would add a truncation
        // warning for a negative length. A length of 0 with a buffer does go on to deliver and
        // warns.
        if (buf == nullptr || buf_len < 0)
            return RVSQL_SUCCESS;
        return deliver(stmt,
                       id == kAttrLiteralPrefix ? rvi_col_literal_prefix(&ir->id.dtype)
                                                : rvi_col_literal_suffix(&ir->id.dtype),
                       buf, buf_len, str_len, false);
    case kAttrNumPrecRadix:
        // The range test relies on the numbering of the DT_ constants: everything from DT_TINYINT
        // to DT_DEC counts in base 10. It comes first, so a type placed inside that range would
        // get 10 before the test for the base 2 floating types is reached.
        set_num(num,
                type >= DT_TINYINT && type <= DT_DEC ? 10 : (type == DT_REAL || type == DT_DOUBLE ? 2 : 0));
        return RVSQL_SUCCESS;
    case kAttrType:
        set_num(num, v.type);
        return RVSQL_SUCCESS;
    case kAttrPrecision:
        set_num(num, v.precision);
        return RVSQL_SUCCESS;
    case kAttrNullable:
        set_num(num, ir->id.nullable);
        return RVSQL_SUCCESS;
    case kAttrUnnamed:
        set_num(num, ir->id.unnamed != 0 ? 1 : 0);
        return RVSQL_SUCCESS;
    default:
        return fail(stmt, RVI_ERR_FIELD_IDENTIFIER);
    }
}

} // namespace

extern "C" {

const char* rvi_col_literal_prefix(const dtype_info* dt)
{
    // Indexed by Literal in the order none, text, binary, interval.
    static const char* const kPrefix[] = {"", "'", "0x", "interval '"};
    return kPrefix[static_cast<int>(literal_kind(dt->type))];
}

const char* rvi_col_literal_suffix(const dtype_info* dt)
{
    switch (literal_kind(dt->type)) {
    case Literal::text:
        return "'";
    case Literal::interval: {
        // For a scale word of 0x0626 the kind is 6, which selects "' day to second". The table has
        // 13 entries, so a kind of 13 or more gives an empty suffix instead of a read past its
        // end. The cast to unsigned keeps the sign of the scale out of the shift.
        const uint32_t kind = (static_cast<uint32_t>(dt->scale) >> 8) & 0xFFu;
        return kind < sizeof(kIntervalSuffix) / sizeof(kIntervalSuffix[0]) ? kIntervalSuffix[kind] : "";
    }
    // Binary literals end up here too: they open with 0x but have no closing quote.
    default:
        return "";
    }
}

int32_t rvi_number_columns_inner(rhstmt handle, int16_t* count)
{
    if (!stmt_ok(handle))
        return RVSQL_INVALID_HANDLE;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    // Cleared only once the handle is known to be live, so that the diagnostics read after this
    // call are its own.
    rvi_diag_clear_inl(&stmt->diag);
    if (count != nullptr)
        *count = stmt->ird.count;
    return RVSQL_SUCCESS;
}

int32_t rvi_desc_column_inner(rhstmt handle, int16_t col, uint8_t* name, int16_t buf_len, int16_t* name_len,
                              int16_t* type, uint64_t* col_size, int16_t* dec_digits, int16_t* nullable)
{
    if (!stmt_ok(handle))
        return RVSQL_INVALID_HANDLE;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    rvi_diag_clear_inl(&stmt->diag);
    // A negative column number wraps to a large one, -1 to 65535, and the single test against 2048
    // then refuses it along with numbers that are too high.
    const auto c = static_cast<uint16_t>(col);
    if (c > RVI_DESC_COLUMN_MAX)
        return fail(stmt, RVI_ERR_COLUMN_INDEX);
    // Handled before the column count is looked at, so the bookmark can be described even when the
    // IRD is empty. Only the type and size cells are written; the name, digits and nullability
    // cells keep what the caller had in them.
    if (c == 0) {
        if (stmt->use_bookmarks == 0)
            return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
        if (type != nullptr)
            *type = RVI_BOOKMARK_DESC_TYPE;
        if (col_size != nullptr)
            *col_size = RVI_BOOKMARK_DESC_SIZE;
        return RVSQL_SUCCESS;
    }
    // Having no columns at all is told apart from a column number beyond the last one, which gets
    // RVI_ERR_COLUMN_INDEX below.
    if (stmt->ird.count <= 0)
        return fail(stmt, RVI_ERR_NOT_CURSOR_SPEC);
    const auto* ir =
        static_cast<const ird_rec*>(c <= stmt->ird.count ? rvi_desc_find_rec(&stmt->ird, c) : nullptr);
    if (ir == nullptr)
        return fail(stmt, RVI_ERR_COLUMN_INDEX);
    int32_t result = RVSQL_SUCCESS;
    // Set here for a caller who passes no name buffer and asks for the length alone, which brings
    // no truncation warning. With a buffer, deliver writes the same value again.
    if (name_len != nullptr) {
        const size_t n = strlen(ir->id.name);
        *name_len = n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n);
    }
    // A cut name is only a warning: the result is kept and returned at the end, and the type,
    // size, digits and nullability are still filled in.
    if (name != nullptr)
        result = deliver(stmt, ir->id.name, name, buf_len, name_len, stmt->con->attr_12425 == 1);
    desc_type_info v{};
    rvi_dtype_2_desc_type(&ir->id.dtype, &v, rvi_mdl_get_dec2doub());
    if (type != nullptr)
        *type = v.concise;
    if (col_size != nullptr)
        *col_size = v.length;
    if (dec_digits != nullptr)
        *dec_digits = v.scale;
    if (nullable != nullptr)
        *nullable = ir->id.nullable;
    return result;
}

int32_t rvi_col_attr_inner(rhstmt handle, uint16_t col, uint16_t id, void* buf, int16_t buf_len,
                           int16_t* str_len, int64_t* num)
{
    if (!stmt_ok(handle))
        return RVSQL_INVALID_HANDLE;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    rvi_diag_clear_inl(&stmt->diag);
    // Answered ahead of the checks on statement kind and column number, so the count can be had
    // for any live statement, with col ignored.
    if (id == RVI_COL_ATTR_COUNT) {
        set_num(num, stmt->ird.count);
        return RVSQL_SUCCESS;
    }
    // The kind is read after the diagnostics were cleared, so this test depends on the clear
    // leaving func_code in place.
    if (stmt->diag.func_code != kFcodeQuery && stmt->diag.func_code != kFcodeCallWithResult)
        return fail(stmt, RVI_ERR_CURSOR_TYPE);
    if (col > stmt->ird.count)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    // Numeric attributes leave this 0, and the text ones overwrite it. The refusals above return
    // before it, with the caller's length cell untouched.
    if (str_len != nullptr)
        *str_len = 0;
    if (col == 0) {
        if (stmt->use_bookmarks == 0)
            return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
        return bookmark_attr(stmt, id, buf, buf_len, str_len, num);
    }
    const auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(&stmt->ird, col));
    // The column number is within the count but the IRD holds no record for it; column_attr reads
    // the record without a check of its own, so null has to stop here.
    if (ir == nullptr)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    return column_attr(stmt, ir, id, buf, buf_len, str_len, num);
}

} // extern "C"
