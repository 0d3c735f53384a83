// Parameter binding without a server: the refusals in their order, the declared type as it is
// validated, clamped and stored, the wire type an execute request derives from it, the growth
// of the descriptors, and the check that runs before an execution.

#include "stmt_fixture.h"

#include "rvi/rvi_env.h"
#include "stmt/bind_param.h"
#include "stmt/param_dtype.h"

#include <stdint.h>

#include <vector>

namespace rvi_t_bind_param_test { // own names: the test programs are unity builds

namespace {

using stmttest::ConFixture;

// Names for the two plain kinds. The tests pass the kinds 8, streamed in-out, and 16, which also
// counts as output, as bare numbers.
constexpr int16_t kIn = RVSQL_PARAM_INPUT;
constexpr int16_t kOut = RVSQL_PARAM_OUTPUT;

// Holds one statement on the connection of the base fixture, with one data buffer and one
// indicator shared by all bindings. The tests inspect the descriptor records directly, so nothing
// has to be executed to see what a binding stored.
class BindParam : public ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        // Binding, unbinding and describing all refuse a statement whose valid flag is 0, as the
        // end of the last test shows.
        s_->valid = 1;
    }
    // The statement goes first, while the connection it was allocated on is still up.
    void TearDown() override
    {
        if (s_ != nullptr)
            free_stmt(s_);
        ConFixture::TearDown();
    }
    // Binds with a buffer and an indicator (unless told otherwise).
    int16_t bind(uint16_t n, int16_t kind, int16_t ctype, int16_t sql, uint64_t size, int16_t digits,
                 int64_t buf_len = 16, bool with_data = true, bool with_ind = true)
    {
        return rvi_bind_param(s_, n, kind, ctype, sql, size, digits, with_data ? data_ : nullptr, buf_len,
                              with_ind ? &ind_ : nullptr);
    }
    // Code of the nth diagnostic record, counted from 1, or 0 when there is none. The count is
    // tested as well as the pointer, so a record beyond the current count is never taken for a
    // fresh one.
    int32_t code(int32_t n = 1)
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, n);
        return r == nullptr || s_->diag.count < n ? 0 : r->code;
    }
    // A binding is split over two descriptors: the declared SQL type and direction are in the ipd
    // record, the application's buffer, C type and indicator in the apd record. Both are looked up
    // by the parameter number, which starts at 1.
    ipd_rec* ip(int32_t n) { return static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, n)); }
    ad_rec* ad(int32_t n) { return static_cast<ad_rec*>(rvi_desc_find_rec(&s_->apd, n)); }
    // The wire type an execute request derives for parameter n.
    dtype_info wire(int32_t n)
    {
        // The derivation reads both records, so the parameter has to be bound first.
        dtype_info dt{};
        EXPECT_EQ(rvi_set_dtype_info(&dt, ad(n), ip(n)), 0);
        return dt;
    }
    rvi_stmt* s_ = nullptr;
    char data_[64] = {};
    int64_t ind_ = 0;
};

// Each row breaks a rule on top of one good binding, and that binding must come through unchanged.
// The last row breaks two rules at once, the type and the buffer length, and the code it expects
// fixes which check runs first.
TEST_F(BindParam, RefusalsComeInTheirOrderAndLeaveTheRecordsAlone)
{
    // The parameter number is unsigned in the call: 0x8000 is -32768 when read as 16 signed bits
    // and is refused just like 0.
    struct Row {
        uint16_t n;
        int16_t kind, ctype, sql;
        uint64_t size;
        int16_t digits;
        int64_t buf_len;
        bool data, ind;
        int32_t expect;
        const char* why;
    } rows[] = {
        {0, kIn, 0, 2, 10, 0, 16, true, true, RVI_ERR_DESCRIBE_INDEX, "parameter 0"},
        {0x8000, kIn, 0, 2, 10, 0, 16, true, true, RVI_ERR_DESCRIBE_INDEX, "negative as 16 bits"},
        {1, 3, 0, 2, 10, 0, 16, true, true, RVI_ERR_PARAMETER_BIND_TYPE, "kind 3 is no kind"},
        {1, 32, 0, 2, 10, 0, 16, true, true, RVI_ERR_PARAMETER_BIND_TYPE, "kind 32"},
        {1, kIn, 0, 2, 10, 0, 16, false, false, RVI_ERR_ARGUMENT, "input without data or indicator"},
        {1, 8, 0, 2, 10, 0, 16, false, false, RVI_ERR_ARGUMENT, "streamed in-out is input too"},
        {1, kOut, 0, 2, 10, 0, 100, false, true, RVI_ERR_ARGUMENT, "output char without buffer"},
        {1, 16, 0, 2, 10, 0, 100, false, true, RVI_ERR_ARGUMENT, "kind 16 is output on the wire"},
        {1, kIn, 0, 9, 40, 2, 16, true, true, RVI_ERR_PRECISION_SCALE, "DEC(40,2)"},
        {1, kIn, 0, 4, 10, 0, 16, true, true, RVI_ERR_DATABASE_TYPE, "SQL type 4 does not exist"},
        {1, kIn, 0, 2, 10, 0, -1, true, true, RVI_ERR_STRING_LENGTH, "negative buffer length"},
        {1, kIn, 999, 2, 10, 0, 16, true, true, RVI_ERR_DATABASE_TYPE, "locator needs a LOB type"},
        // The type is checked before the buffer length.
        {1, kIn, 0, 9, 40, 2, -1, true, true, RVI_ERR_PRECISION_SCALE, "type before length"},
    };
    // The binding that the loop must not disturb. Its declared size of 20 is already stored as
    // 8188, so the widening happens at bind time and not only when a request is built.
    ASSERT_EQ(bind(1, kIn, RVSQL_C_CHAR, 2, 20, 0), RVSQL_SUCCESS);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(bind(r.n, r.kind, r.ctype, r.sql, r.size, r.digits, r.buf_len, r.data, r.ind), RVSQL_ERROR);
        // Exactly one record after every refusal means that each call drops the records of the
        // call before it.
        EXPECT_EQ(s_->diag.count, 1);
        EXPECT_EQ(code(), r.expect);
        rvi_diag_rec* rec = rvi_get_diag_nth_rec(&s_->diag, 1);
        // A refused binding belongs to no row or column, which -1 says in both fields.
        EXPECT_EQ(rec->row, -1);
        EXPECT_EQ(rec->col, -1);
        // The earlier binding of parameter 1 is untouched.
        EXPECT_EQ(ip(1)->type.concise, 2);
        EXPECT_EQ(ip(1)->type.length, 8188u);
        EXPECT_EQ(ad(1)->data, data_);
        // Had a refused number grown the descriptor, the count would no longer be 1.
        EXPECT_EQ(s_->ipd.count, 1);
    }
}

// Bindings close to a refusal that must still pass, followed by their neighbours just over the
// line. With digits 129, DEC takes a precision of up to 126, so 126 passes and 127 fails. Ordinary
// DEC passes at 38 digits with a scale equal to the precision.
TEST_F(BindParam, AcceptedCornersOfTheRules)
{
    struct Row {
        int16_t kind, ctype, sql;
        uint64_t size;
        int16_t digits;
        bool data, ind;
        const char* why;
    } rows[] = {
        {kOut, RVSQL_C_SLONG, 7, 0, 0, false, true, "output of fixed length needs no buffer"},
        {kOut, RVSQL_C_CHAR, 2, 10, 0, false, true, "output char with buffer length 0 below"},
        {8, RVSQL_C_CHAR, 2, 10, 0, false, true, "streamed in-out with an indicator"},
        {kIn, RVSQL_C_CHAR, 9, 126, 129, true, true, "DEC binary form, precision 126"},
        {kIn, RVSQL_C_CHAR, 9, 38, 38, true, true, "DEC(38,38)"},
        {kIn, 999, 19, 0, 0, true, true, "locator on TEXT"},
        {kIn, 999, 12, 0, 0, true, true, "locator on BLOB"},
        {kIn, RVSQL_C_CHAR, 15, 0, 6, true, true, "TIME(6)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // An output character parameter may lack a buffer only if its length is 0 as well. The
        // refusal test passes 100 for the same binding and gets an argument error.
        int64_t len = r.kind == kOut && !r.data && r.ctype == RVSQL_C_CHAR ? 0 : 16;
        EXPECT_EQ(bind(1, r.kind, r.ctype, r.sql, r.size, r.digits, len, r.data, r.ind), RVSQL_SUCCESS)
            << code();
        EXPECT_EQ(ad(1)->bound, 1);
    }
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 9, 127, 129), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_PRECISION_SCALE);
    // The scale may equal the precision, as in DEC(38,38) above, but 6 digits of scale do not fit
    // a precision of 5.
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 9, 5, 6), RVSQL_ERROR) << "scale above precision";
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 9, 5, -1), RVSQL_ERROR) << "negative scale";
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 15, 0, 7), RVSQL_ERROR) << "TIME(7)";
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 109, 0, -1), RVSQL_ERROR) << "fraction read unsigned";
}

// Binding a high number first creates the records below it as well, and those stay unbound until
// they get a binding of their own.
TEST_F(BindParam, ParameterThreeOfAnUnboundStatementGrowsBothDescriptorsToThree)
{
    ASSERT_EQ(s_->ipd.count, 0);
    ASSERT_EQ(bind(3, kIn, RVSQL_C_SLONG, 7, 0, 0), RVSQL_SUCCESS);
    EXPECT_EQ(s_->ipd.count, 3);
    EXPECT_EQ(s_->apd.count, 3);
    EXPECT_EQ(ad(1)->bound, 0);
    EXPECT_EQ(ad(2)->bound, 0);
    EXPECT_EQ(ad(3)->bound, 1);
    EXPECT_EQ(ip(3)->bind_dir, kIn);
    EXPECT_EQ(ip(3)->type_src, RVI_IPD_TYPE_DERIVED);
    EXPECT_EQ(ip(3)->svr_types, 0);
    EXPECT_EQ(ad(3)->buf_len, 16);
    // The call with one length pointer stores it twice, as indicator and as octet length, and
    // leaves the second length null.
    EXPECT_EQ(ad(3)->ind, &ind_);
    EXPECT_EQ(ad(3)->oct_len, &ind_);
    EXPECT_EQ(ad(3)->len2, nullptr);
    EXPECT_EQ(ad(3)->type.concise, RVSQL_C_SLONG);
    // A lower parameter does not shrink them.
    ASSERT_EQ(bind(1, kIn, RVSQL_C_SLONG, 7, 0, 0), RVSQL_SUCCESS);
    EXPECT_EQ(s_->ipd.count, 3);
    // The second length pointer of the two-length call.
    int64_t second = 0;
    // Only this call fills len2. The other tests bind through rvi_bind_param, which has no
    // argument for it.
    ASSERT_EQ(rvi_bind_param2(s_, 2, kIn, RVSQL_C_SLONG, 7, 0, 0, data_, 4, &ind_, &second), RVSQL_SUCCESS);
    EXPECT_EQ(ad(2)->len2, &second);
}

// Sizes are adjusted, not refused. VARCHAR and VARBINARY go up to at least 8188 and are cut at
// 32767, so 10 becomes 8188, 20000 stays and 40000 becomes 32767. CHAR keeps its size but is at
// least 1. An interval packs several numbers into the scale, where the leading precision of 2 adds
// 2 * 16 = 32 in both rows.
TEST_F(BindParam, DeclaredTypesAndTheWireTypesDerivedFromThem)
{
    struct Row {
        int16_t sql;
        uint64_t size;
        int16_t digits;
        uint16_t level;
        int32_t wire_type, wire_len, wire_scale;
        const char* why;
    } rows[] = {
        {2, 10, 0, 9, 2, 8188, 0, "VARCHAR(10) goes as 8,188"},
        {2, 20000, 0, 9, 2, 20000, 0, "VARCHAR(20000) kept"},
        {2, 40000, 0, 9, 2, 32767, 0, "VARCHAR(40000) cut"},
        {2, UINT64_MAX, 0, 9, 2, 32767, 0, "a negative size passed unsigned is cut, never trusted"},
        {1, 0, 0, 9, 0, 1, 0, "CHAR(0) becomes 1"},
        {1, 100, 0, 9, 0, 100, 0, "CHAR(100)"},
        {18, 5, 0, 9, 18, 8188, 0, "VARBINARY(5) goes as 8,188"},
        {17, 70000, 0, 9, 17, 32767, 0, "BINARY cut"},
        {9, 126, 129, 9, 9, 126, 129, "DEC binary form"},
        {9, 10, 2, 9, 9, 10, 2, "DEC(10,2)"},
        {16, 0, 9, 8, 26, 9, 9, "TIMESTAMP(9) at level 8"},
        {16, 0, 6, 7, 16, 8, 6, "TIMESTAMP(6) at level 7"},
        {23, 0, 7, 9, 27, 11, 7, "TIMESTAMP(7) WITH TIME ZONE"},
        {109, 0, 6, 9, 21, 24, 1574, "INTERVAL DAY(2) TO SECOND(6): 6*256 + 2*16 + 6"},
        {101, 0, 0, 9, 20, 12, 2 * 256 + 2 * 16, "INTERVAL YEAR(2) TO MONTH"},
        {1000, 7, 0, 9, 2, 512, 6, "BFILE"},
        {7, 123, 0, 9, 7, 4, 0, "INTEGER ignores the size"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The level has to be set before binding because it changes the result: a TIMESTAMP goes
        // as type 26 with length 9 at level 8, but as type 16 with length 8 at level 7.
        con_->proto_level = r.level;
        ASSERT_EQ(bind(1, kIn, RVSQL_C_CHAR, r.sql, r.size, r.digits), RVSQL_SUCCESS) << code();
        dtype_info dt = wire(1);
        EXPECT_EQ(dt.type, r.wire_type);
        EXPECT_EQ(dt.len, r.wire_len);
        EXPECT_EQ(dt.scale, r.wire_scale);
    }
}

// Level 7 keeps at most six fractional digits, level 8 nine. For nine digits at level 7 the vendor
// setting decides: setting 1 refuses the binding, while 7 and 8 accept it and store six. From
// level 8 on the setting makes no difference, and ten digits fail with either.
TEST_F(BindParam, TimestampFractionsByProtocolLevelAndVendorSetting)
{
    auto* env = static_cast<rvi_env*>(env_);
    struct Row {
        int32_t vendor;
        uint16_t level;
        int16_t digits;
        int32_t expect; // 0 accepted, else the code
        int16_t stored; // fractional digits kept when accepted
        const char* why;
    } rows[] = {
        {1, 7, 9, RVI_ERR_PRECISION_SCALE, 0, "level 7, default setting: at most 6"},
        {1, 7, 6, 0, 6, "level 7, six digits"},
        {1, 8, 9, 0, 9, "level 8: nine digits"},
        {1, 8, 10, RVI_ERR_PRECISION_SCALE, 0, "level 8: ten digits"},
        {7, 7, 9, 0, 6, "setting 7 at level 7: cut to six"},
        {8, 7, 9, 0, 6, "setting 8 at level 7: cut to six"},
        {8, 8, 10, RVI_ERR_PRECISION_SCALE, 0, "the setting does nothing above level 7"},
        {1, 9, -1, RVI_ERR_PRECISION_SCALE, 0, "negative fraction"},
    };
    // The setting belongs to the environment and not to the statement, so it is kept here and put
    // back after the loop.
    const int32_t saved = env->vendor_attr;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        env->vendor_attr = r.vendor;
        con_->proto_level = r.level;
        int16_t rc = bind(1, kIn, RVSQL_C_CHAR, 16, 0, r.digits);
        if (r.expect == 0) {
            ASSERT_EQ(rc, RVSQL_SUCCESS) << code();
            // For a timestamp the precision field of the declared type holds the fractional
            // digits, not a total width.
            EXPECT_EQ(ip(1)->type.precision, r.stored);
        } else {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(code(), r.expect);
        }
    }
    env->vendor_attr = saved;
}

// The wide and the unterminated text types are not stored as such. Both become RVSQL_C_CHAR, and
// only the code page still tells them apart: 12 for wide text, the client's own for the other.
TEST_F(BindParam, ApplicationRecordOfTheTextForms)
{
    const int32_t client = con_->cnvt.client_code;
    ASSERT_EQ(bind(1, kIn, RVSQL_C_WCHAR, 2, 10, 0, 40), RVSQL_SUCCESS);
    EXPECT_EQ(ad(1)->type.concise, RVSQL_C_CHAR);
    EXPECT_EQ(ad(1)->code_page, 12);
    // The buffer length stays at the 40 the caller gave. Turning the type into plain char does not
    // rescale it.
    EXPECT_EQ(ad(1)->buf_len, 40);
    ASSERT_EQ(bind(2, kIn, RVSQL_C_CHAR_NOTERM, 2, 10, 0, 30), RVSQL_SUCCESS);
    EXPECT_EQ(ad(2)->type.concise, RVSQL_C_CHAR);
    EXPECT_EQ(ad(2)->code_page, client);
    ASSERT_EQ(bind(3, kIn, 15, 16, 0, 6), RVSQL_SUCCESS) << "timestamp C type";
    EXPECT_EQ(ad(3)->type.concise, 15);
    // A datetime C type is described twice: concise keeps the exact type 15, while type holds the
    // general datetime class 50.
    EXPECT_EQ(ad(3)->type.type, 50) << "verbose datetime type";
    EXPECT_EQ(ad(3)->code_page, client);
}

// The check compares what the server described with what the application bound. A direction of 0
// is input, 1 output and 2 both. The first parameter goes through unbound, output, kind 16 and
// input, and only the last satisfies a server that expects a value.
TEST_F(BindParam, CheckBeforeExecutionAgainstTheServersDescriptions)
{
    // Two parameters described by the server: the first input, the second output.
    ASSERT_EQ(rvi_set_desc_count(&s_->ipd, 2), RVI_WARN_SUCCESS);
    ip(1)->described = 1;
    ip(1)->id.direction = 0;
    ip(2)->described = 1;
    ip(2)->id.direction = 1;

    EXPECT_EQ(rvi_check_bind_params(s_), RVSQL_ERROR) << "input 1 unbound";
    EXPECT_EQ(code(), RVI_ERR_PARAMETER_COUNT);

    // code() reads the first record, so the error of the previous step must be gone before the
    // next one is judged.
    rvi_diag_clear(&s_->diag);
    ASSERT_EQ(bind(1, kOut, RVSQL_C_SLONG, 7, 0, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_check_bind_params(s_), RVSQL_ERROR)
        << "the server expects a value the application only takes";
    EXPECT_EQ(code(), RVI_ERR_PARAMETER_BIND_TYPE);

    ASSERT_EQ(bind(1, 16, RVSQL_C_SLONG, 7, 0, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_check_bind_params(s_), RVSQL_ERROR) << "kind 16 is output too";
    EXPECT_EQ(code(), RVI_ERR_PARAMETER_BIND_TYPE);

    ASSERT_EQ(bind(1, kIn, RVSQL_C_SLONG, 7, 0, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_check_bind_params(s_), 0) << "the output parameter may stay unbound";

    // A record not described is not checked; one without a direction gets it from its kind.
    ip(2)->described = 0;
    // Parameter 2 has never been bound, and without a description there is nothing to hold it
    // against.
    EXPECT_EQ(rvi_check_bind_params(s_), 0);
    // A record on its own is enough here, because the fix reads the bind kind and fills in a
    // direction of -1. Kind 8 becomes 2, in-out, and kind 16 becomes 1, output.
    ipd_rec r{};
    r.id.direction = -1;
    r.bind_dir = 8;
    rvi_bind_params_fix(&r);
    EXPECT_EQ(r.id.direction, 2);
    r.id.direction = -1;
    r.bind_dir = 16;
    rvi_bind_params_fix(&r);
    EXPECT_EQ(r.id.direction, 1);
}

// The test is one sequence in which each part uses the state left by the one before: nothing
// prepared, one described parameter, the same parameter bound again, everything unbound, and
// finally a statement marked invalid.
TEST_F(BindParam, DescribeCountUnbindAndBadHandles)
{
    // Starts at -1 so that the 0 below is known to come from the call.
    int16_t count = -1;
    EXPECT_EQ(rvi_number_params(s_, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rvi_number_params(s_, nullptr), RVSQL_SUCCESS);
    uint16_t sql = 0;
    EXPECT_EQ(rvi_desc_param(s_, 1, &sql, nullptr, nullptr, nullptr), RVSQL_ERROR) << "not prepared";
    EXPECT_EQ(code(), RVI_ERR_FUNCTION_SEQUENCE);

    // As a prepare answer leaves it: one DEC parameter described.
    ASSERT_EQ(bind(1, kIn, RVSQL_C_CHAR, 9, 12, 3), RVSQL_SUCCESS);
    ip(1)->described = 1;
    ip(1)->id.nullable = 1;
    // Stands in for a real prepare. Without this mark rvi_desc_param answers with the function
    // sequence error seen above.
    s_->prepared[0] = 1;
    uint64_t size = 0;
    int16_t digits = 0, nullable = 0;
    ASSERT_EQ(rvi_desc_param(s_, 1, &sql, &size, &digits, &nullable), RVSQL_SUCCESS);
    EXPECT_EQ(sql, 9);
    EXPECT_EQ(size, 12u) << "DEC reports its precision";
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(nullable, 1);
    // Each output of the description is optional, even all four at once.
    EXPECT_EQ(rvi_desc_param(s_, 1, nullptr, nullptr, nullptr, nullptr), RVSQL_SUCCESS);
    // Only one parameter exists, so 2 lies past the end. Number 0 is refused below as well, since
    // counting starts at 1.
    EXPECT_EQ(rvi_desc_param(s_, 2, &sql, &size, &digits, &nullable), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DESCRIBE_INDEX);
    EXPECT_EQ(rvi_desc_param(s_, 0, &sql, &size, &digits, &nullable), RVSQL_ERROR);
    EXPECT_EQ(rvi_number_params(s_, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 1);

    // Binding again replaces the declared type, and the description follows the latest binding
    // instead of keeping DEC.
    ASSERT_EQ(bind(1, kIn, RVSQL_C_CHAR, 16, 0, 5), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_desc_param(s_, 1, &sql, &size, &digits, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(digits, 5) << "TIMESTAMP reports its fractional digits";

    EXPECT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
    // Unbinding empties the application side only. The ipd record of parameter 1 is still there,
    // as the next line relies on, and its svr_types flag is now 1, where a fresh binding leaves 0.
    EXPECT_EQ(s_->apd.count, 0);
    EXPECT_EQ(ip(1)->svr_types, 1);

    EXPECT_EQ(rvi_bind_param(nullptr, 1, kIn, 0, 2, 1, 0, data_, 1, &ind_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_number_params(con_, &count), RVSQL_INVALID_HANDLE) << "a connection handle";
    s_->valid = 0;
    // Cleared first, so that the count of 0 below proves an invalid statement is refused without
    // adding a diagnostic record.
    rvi_diag_clear(&s_->diag);
    EXPECT_EQ(bind(1, kIn, RVSQL_C_CHAR, 2, 1, 0), RVSQL_INVALID_HANDLE) << "a statement that is not valid";
    EXPECT_EQ(s_->diag.count, 0);
    EXPECT_EQ(rvi_unbind_params(s_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_desc_param(s_, 1, &sql, &size, &digits, &nullable), RVSQL_INVALID_HANDLE);
}

} // namespace

}  // namespace rvi_t_bind_param_test
