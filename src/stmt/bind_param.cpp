// Parameter binding, description, counting, unbinding and the check before an execution.

#include "stmt/bind_param.h"

#include "conv/rvi_types.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "stmt/dae.h"
#include "stmt/param_dtype.h"

#include <stdint.h>

namespace {

// Keeps parameter bindings as pairs of records, an application record for the buffer and C type
// and an implementation record for the server type, direction and size, and checks the pairs
// before an execution. A bind validates and adjusts its arguments, fills both records and touches
// both descriptors, so that the next check does not rely on an earlier result. Describing and
// counting read the IPD; unbinding resets it together with the APD. Encrypted parameters live in a
// second pair, fe_apd and fe_ipd, which is checked only when the statement is in fe mode.
constexpr int32_t kCtypeLobLocator = 999;
constexpr int32_t kCtypeWchar = 1001;
constexpr int32_t kCtypeCharNoTerm = 1003;
constexpr int32_t kCodePageUtf16 = 12;
constexpr int32_t kVendorOldFrac7 = 7;
constexpr int32_t kVendorOldFrac8 = 8;

// Any other kind must be refused at the bind, because dir_of_kind would take it for input.
bool valid_kind(int32_t kind)
{
    return kind == RVI_PARAM_INPUT || kind == RVI_PARAM_INPUT_OUTPUT || kind == RVI_PARAM_OUTPUT ||
           kind == RVI_BIND_STREAM_IN_OUT || kind == RVI_BIND_STREAM_OUT;
}

// The wire direction of a kind: 0 in, 1 out, 2 in-out.
int32_t dir_of_kind(int32_t kind)
{
    switch (kind) {
    case RVI_PARAM_INPUT_OUTPUT:
    case RVI_BIND_STREAM_IN_OUT:
        return 2;
    case RVI_PARAM_OUTPUT:
    case RVI_BIND_STREAM_OUT:
        return 1;
    default:
        return 0;
    }
}

// Types whose IPD record keeps fractional seconds in its precision.
bool frac_type(int32_t sql)
{
    switch (sql) {
    case DT_TIME:
    case DT_DATETIME:
    case DT_TIME_TZ:
    case DT_DATETIME_TZ:
    case 105:
    case 109:
    case 111:
    case 112:
        return true;
    default:
        return false;
    }
}

// The range includes 105, 109, 111 and 112, which frac_type accepts too: their records get a
// length, a fractional precision and a leading precision.
bool interval_type(int32_t sql)
{
    return sql >= 100 && sql <= 112;
}

// Cuts instead of wrapping: a plain cast would turn 40000 into -25536. This matters for REAL and
// DOUBLE, whose column size rvi_is_valid_d_type passes unchecked.
int16_t clamp16(uint64_t v)
{
    return v > INT16_MAX ? INT16_MAX : static_cast<int16_t>(v);
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    return rvi_stmt_fail(stmt, code);
}

// The application record of a binding.
void fill_apd(rvi_stmt* stmt, ad_rec* ad, int32_t c_type, void* data, int64_t buffer_len, int64_t* len_ind,
              int64_t* len2)
{
    const rvi_con* con = stmt->con;
    int32_t ctype = c_type;
    int32_t code_page = con->cnvt.client_code;
    uint8_t term = 1;
    if (c_type == kCtypeCharNoTerm) {
        ctype = RVSQL_C_CHAR;
        term = 0; // output values come back without a terminator
    } else if (c_type == kCtypeWchar) {
        // Wide text is stored as ordinary character data; only the code page tells the two apart.
        ctype = RVSQL_C_CHAR;
        code_page = kCodePageUtf16;
    }
    // Verbose type and date/interval sub-code follow from the C type.
    rvi_set_ad_rec_type_info(ad, ctype);
    ad->buf_len = buffer_len;
    ad->code_page = code_page;
    ad->term = term;
    ad->data = data;
    // The same pointer is kept as indicator and as length. Only the address is stored, so the
    // caller's variable must outlive the use of the binding.
    ad->ind = len_ind;
    ad->oct_len = len_ind;
    ad->len2 = len2;
}

// The implementation record of a binding, after the type was validated (column_size and
// dec_digits already adjusted).
void fill_ipd(ipd_rec* ip, const ad_rec* ad, int32_t kind, int32_t sql_type, uint64_t column_size,
              int16_t dec_digits, int64_t buffer_len)
{
    (void)ad; // the variable-length flag of an application record is not kept yet: never set
    desc_type_info* t = &ip->type;
    ip->bind_dir = static_cast<int16_t>(kind);
    ip->svr_types = 0;
    ip->type_src = RVI_IPD_TYPE_DERIVED;
    t->type = static_cast<int16_t>(sql_type);
    t->concise = static_cast<int16_t>(sql_type);
    // The bind has already refused a negative buffer length, so the cast keeps the value.
    t->octet_length = static_cast<uint64_t>(buffer_len);
    t->dt_code = 0;
    // Only the two varying types are raised to a minimum length; type 1 and DT_BINARY keep their
    // checked size through the last branch.
    if (sql_type == DT_VARCHAR || sql_type == DT_VARBINARY) {
        t->length = column_size < RVI_BIND_VARCHAR_MIN ? RVI_BIND_VARCHAR_MIN : column_size;
    } else if (sql_type == RVI_SQLTYPE_BFILE) {
        t->length = RVI_BIND_BFILE_LEN;
    } else if (sql_type == DT_DEC) {
        t->precision = clamp16(column_size);
        t->scale = dec_digits;
    } else if (sql_type == DT_REAL || sql_type == DT_DOUBLE) {
        t->precision = clamp16(column_size);
    } else if (frac_type(sql_type)) {
        // Size and digits go to length and precision here, but to precision and scale for DT_DEC.
        // rvi_desc_param_inner reads them back by the same split, so the two must change together.
        t->length = column_size;
        t->precision = dec_digits;
    } else {
        t->length = column_size;
    }
    // An interval's word carries its leading precision; a record on which nobody declared one
    // would otherwise announce leading precision 0, which no value of the type fits.
    if (interval_type(sql_type) && t->dt_precision == 0)
        t->dt_precision = RVI_BIND_INTERVAL_LEAD;
}

// One parameter's check against its application record.
int32_t check_one(rvi_desc* ipd, rvi_desc* apd, int32_t n)
{
    auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, n));
    if (ip == nullptr)
        return 0;
    // Settles a direction still at -1 from the bound kind, so that the output test below sees a
    // real direction.
    rvi_bind_params_fix(ip);
    // Only a parameter that the server described and that is not pure output needs a bound value;
    // others pass without a look at the APD.
    if (ip->described == 0 || ip->id.direction == 1)
        return 0;
    auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, n));
    // A record beyond the APD's count is treated as unbound, even if its flag is set.
    if (ad != nullptr && n <= apd->count && ad->bound != 0) {
        // The server expects a value that the application only means to receive.
        if (ip->bind_dir == RVI_PARAM_OUTPUT || ip->bind_dir == RVI_BIND_STREAM_OUT)
            return RVI_ERR_PARAMETER_BIND_TYPE;
        return 0;
    }
    return RVI_ERR_PARAMETER_COUNT;
}

// Stops at the first parameter that fails, whose code becomes the result. The counter is wider
// than count, so the loop also ends for a count of 65535.
int32_t check_pair(rvi_desc* ipd, rvi_desc* apd, uint16_t count)
{
    for (int32_t n = 1; n <= count; ++n) {
        int32_t rc = check_one(ipd, apd, n);
        if (rc != 0)
            return rc;
    }
    return 0;
}

} // namespace

extern "C" {

// Replaces only the value -1, so a direction already known is kept and a repeated call changes
// nothing. An RVI_PARAM_OUTPUT binding, for example, turns -1 into 1.
void rvi_bind_params_fix(ipd_rec* rec)
{
    if (rec->id.direction == -1)
        rec->id.direction = static_cast<int16_t>(dir_of_kind(rec->bind_dir));
}

// Returns 0 or an error code and adds no record itself; the caller does that. Size and digits are
// passed by pointer because they may be adjusted: character and binary sizes are brought into 1 to
// RVI_BIND_CHAR_MAX, and the digits of a datetime may be replaced.
int32_t rvi_is_valid_d_type(const rvi_con* con, int32_t sql_type, uint64_t* column_size, int16_t* dec_digits)
{
    switch (sql_type) {
    case 1:
    case DT_VARCHAR:
    case DT_BINARY:
    case DT_VARBINARY:
        // A huge unsigned size (a negative one passed through) is cut like any other.
        if (*column_size == 0)
            *column_size = 1;
        else if (*column_size > RVI_BIND_CHAR_MAX)
            *column_size = RVI_BIND_CHAR_MAX;
        return 0;
    case DT_BIT:
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_INT:
    case DT_BIGINT:
    case DT_REAL:
    case DT_DOUBLE:
    case DT_BLOB:
    case DT_BOOLEAN:
    case DT_DATE:
    case DT_CLOB:
    case RVI_SQLTYPE_CLASS:
    case RVI_SQLTYPE_RECORD:
    case RVI_SQLTYPE_ARRAY:
    case RVI_SQLTYPE_SARRAY:
    case DT_ROWID:
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 106:
    case 107:
    case 108:
    case 110:
    case RVI_SQLTYPE_RESULT_SET:
    case RVI_SQLTYPE_BFILE:
        return 0;
    case DT_DEC: {
        const uint64_t prec = *column_size;
        const int32_t scale = *dec_digits;
        // This scale is a marker for another form of the type with its own precision limit, so it
        // must be tested before the ordinary rule.
        if (scale == RVI_BIND_DEC_BIN_SCALE)
            return prec <= RVI_BIND_DEC_BIN_MAX_PREC ? 0 : RVI_ERR_PRECISION_SCALE;
        // Precision 0 with scale 0 passes, while precision 2 with scale 3 is refused because the
        // scale exceeds the precision.
        if (prec <= RVI_BIND_DEC_MAX_PREC && scale >= 0 && static_cast<uint64_t>(scale) <= prec)
            return 0;
        return RVI_ERR_PRECISION_SCALE;
    }
    case DT_TIME:
    case DT_TIME_TZ:
    case 105:
    case 109:
    case 111:
    case 112:
        // The unsigned cast lets one comparison cover both ends: -1 becomes 65535 and is refused.
        return static_cast<uint16_t>(*dec_digits) <= RVI_BIND_FRAC_OLD_MAX ? 0 : RVI_ERR_PRECISION_SCALE;
    case DT_DATETIME:
    case DT_DATETIME_TZ: {
        const bool old_level = con->proto_level <= RVI_BIND_OLD_LEVEL;
        // Without an environment the value is 0, which matches neither special setting, so the
        // normal range check applies.
        const int32_t vendor = con->env != nullptr ? con->env->vendor_attr : 0;
        // With these settings on an old protocol level the digits are overwritten, whatever they
        // were, and never refused.
        if (old_level && (vendor == kVendorOldFrac7 || vendor == kVendorOldFrac8)) {
            *dec_digits = RVI_BIND_FRAC_OLD_MAX;
            return 0;
        }
        const int32_t max = old_level ? RVI_BIND_FRAC_OLD_MAX : RVI_BIND_FRAC_MAX;
        return *dec_digits >= 0 && *dec_digits <= max ? 0 : RVI_ERR_PRECISION_SCALE;
    }
    default:
        return RVI_ERR_DATABASE_TYPE;
    }
}

// Arguments are checked before either descriptor is changed, so a call refused for its arguments
// leaves an earlier binding of the same parameter as it was. Only then are the counts raised, both
// records filled and the binding marked as bound.
int32_t rvi_bind_param_inner(rhstmt handle, urint2 param_no, srint2 kind, srint2 c_type, srint2 sql_type,
                             ulength column_size, srint2 dec_digits, rpointer data, slength buffer_len,
                             slength* len_ind, slength* len2, urbyte encrypted)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_BIND_PARAM, 0))
        return refused;
    // The signed view refuses 0 and everything above 32767 in one test: 40000 reads as -25536.
    if (static_cast<int16_t>(param_no) <= 0)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    if (!valid_kind(kind))
        return fail(stmt, RVI_ERR_PARAMETER_BIND_TYPE);
    // Kind 16 is output only on the wire, so it is not held to the input rule.
    const int32_t dir = dir_of_kind(kind);
    // For input and in-out kinds a null data pointer is accepted as long as len_ind is given.
    if (dir != 1 && data == nullptr && len_ind == nullptr)
        return fail(stmt, RVI_ERR_ARGUMENT);
    // An output without a buffer is refused only if its C type has no fixed length and the caller
    // still claims room for at least one byte; a null buffer with length 0 passes.
    if (dir == 1 && data == nullptr && rvi_ctype_is_fix_len(c_type) == 0 && buffer_len >= 1)
        return fail(stmt, RVI_ERR_ARGUMENT);
    // Validation works on copies, and the implementation record takes these adjusted values, not
    // the arguments.
    uint64_t size = column_size;
    int16_t digits = dec_digits;
    int32_t rc = rvi_is_valid_d_type(stmt->con, sql_type, &size, &digits);
    if (rc != 0)
        return fail(stmt, rc);
    if (buffer_len < 0)
        return fail(stmt, RVI_ERR_STRING_LENGTH);
    if (c_type == kCtypeLobLocator && sql_type != DT_CLOB && sql_type != DT_BLOB)
        return fail(stmt, RVI_ERR_DATABASE_TYPE);
    // Ordinary parameters go to the current APD if one is set, else to the statement's own. The
    // check and the unbinding choose the same way, so all three must agree.
    rvi_desc* apd = encrypted != 0 ? &stmt->fe_apd : (stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd);
    rvi_desc* ipd = encrypted != 0 ? &stmt->fe_ipd : &stmt->ipd;
    // Counts only grow. Binding parameter 3 first gives a count of 3 with 1 and 2 unbound, which
    // the check before execution reports if the server described them as inputs.
    if (apd->count < param_no && (rc = rvi_set_desc_count(apd, param_no)) < 0)
        return fail(stmt, rc);
    if (ipd->count < param_no && (rc = rvi_set_desc_count(ipd, param_no)) < 0)
        return fail(stmt, rc);
    auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, param_no));
    auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, param_no));
    if (ad == nullptr || ip == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    fill_apd(stmt, ad, c_type, data, buffer_len, len_ind, len2);
    fill_ipd(ip, ad, kind, sql_type, size, digits, buffer_len);
    if (encrypted != 0)
        ip->fe_param = 1;
    ad->bound = 1;
    // What an execution keeps of its parameters is worked out again (stmt/rvi_req_stmt.h).
    rvi_desc_touch(apd);
    rvi_desc_touch(ipd);
    return RVSQL_SUCCESS;
}

// Answers from the IPD of a prepared statement, for parameter numbers from 1 to its count. Each
// output pointer may be null, and that value is then skipped.
int32_t rvi_desc_param_inner(rhstmt handle, urint2 param_no, urint2* sql_type, ulength* column_size,
                             srint2* dec_digits, srint2* nullable)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (stmt_is_prepared(stmt) == 0)
        return fail(stmt, RVI_ERR_FUNCTION_SEQUENCE);
    if (param_no == 0 || param_no > stmt->ipd.count)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    auto* ip = static_cast<const ipd_rec*>(rvi_desc_find_rec(&stmt->ipd, param_no));
    if (ip == nullptr)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    const desc_type_info& t = ip->type;
    const int32_t sql = t.concise;
    if (sql_type != nullptr)
        *sql_type = static_cast<urint2>(sql);
    // DT_DEC, DT_REAL and DT_DOUBLE keep their size in precision: a DT_DEC bound with size 10 and
    // digits 2 is described as 10 and 2.
    if (column_size != nullptr)
        *column_size = sql == DT_DEC || sql == DT_REAL || sql == DT_DOUBLE ? static_cast<ulength>(t.precision)
                                                                           : t.length;
    if (dec_digits != nullptr)
        *dec_digits = frac_type(sql) ? t.precision : t.scale;
    if (nullable != nullptr)
        *nullable = ip->id.nullable;
    return RVSQL_SUCCESS;
}

// There is no test for a prepared statement, unlike in rvi_desc_param_inner: the answer is
// whatever count the IPD yields at the time.
int32_t rvi_number_params_inner(rhstmt handle, srint2* count)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (count != nullptr)
        *count = static_cast<srint2>(rvi_get_param_count(&stmt->ipd));
    return RVSQL_SUCCESS;
}

int32_t rvi_unbind_params_inner(rhstmt handle)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_UNBIND_PARAMS, 0))
        return refused;
    rvi_reset_desc(stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd);
    // The IPD has its own reset, which depends on the connection's dec2doub setting.
    rvi_reset_ipd_for_unbind(&stmt->ipd, stmt->con->svc_set.dec2doub);
    return RVSQL_SUCCESS;
}

// Returns the bare code without adding a record, so that rvi_check_bind_params can run it on
// either pair and report once.
int32_t rvi_check_bind_params_inner(rvi_desc* ipd, rvi_desc* apd, uint16_t count)
{
    return check_pair(ipd, apd, count);
}

int32_t rvi_check_bind_params(rvi_stmt* stmt)
{
    // The records an earlier check found complete are as they were (their gens; a prepare
    // moves the IPD's): execution after execution of one binding is checked once.
    if (rvi_bind_params_kept(stmt))
        return 0;
    rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    const uint8_t fe = rvi_stmt_fe_mode(stmt) != 0 ? 1 : 0;
    rvi_bind_checked& c = stmt->bind_checked;
    // A parameter the server described but the IPD's count no longer reaches would go unsent.
    if (stmt->ipd.count < stmt->svr_params)
        return fail(stmt, RVI_ERR_PARAMETER_COUNT);
    int32_t rc = rvi_check_bind_params_inner(&stmt->ipd, apd, rvi_get_param_count(&stmt->ipd));
    // The second pair is looked at only after the first has passed, so a single error is reported.
    if (rc == 0 && fe != 0)
        rc = rvi_check_bind_params_inner(&stmt->fe_ipd, &stmt->fe_apd, rvi_get_fe_param_count(&stmt->fe_ipd));
    if (rc != 0)
        return fail(stmt, rc);
    // Written only after success, so a failed check is repeated at the next execution. The APD's
    // address is kept beside its gen because the current APD can be a different descriptor next
    // time.
    c = rvi_bind_checked{apd, apd->gen, stmt->ipd.gen, stmt->fe_apd.gen, stmt->fe_ipd.gen, fe};
    return 0;
}

} // extern "C"

extern "C" {

} // extern "C"
