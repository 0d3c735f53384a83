// The library inside a host that set its own locale: after setlocale(LC_ALL, "de_DE.UTF-8") the
// C library writes numbers with a decimal comma, and after tr_TR.UTF-8 its strcasecmp no longer
// folds 'i' and 'I'.  Neither may reach what the library sends, stores or answers: every number
// road between text and value (get-data and bound columns into narrow and wide text, parameters of
// C numbers bound to character columns and of text bound to number columns) gives the C locale's
// '.', and names compare without regard to ASCII case alone.  The texts are the C locale's,
// worked out by hand; the peer's file is read for what the server stored.

#include "exec_fixture.h"

#include "support/host_locale.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_host_locale_peer_test { // own names: the test programs are unity builds

namespace {

constexpr uint16_t kCmdSetCurName = 27;

using HostLocalePeer = exectest::ExecPeer;

// The number roads run in the C locale and in a comma locale: the same texts and values in both.
class NumberLocalePeer : public exectest::ExecPeer, public ::testing::WithParamInterface<const char*> {};

// Column col of the current row by get-data as narrow text, or "<rc code>".
std::string narrow(rhstmt s, urint2 col)
{
    char buf[128] = {};
    int64_t ind = 0;
    const srint2 rc = rvi_get_data(s, col, RVSQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + ">";
    return std::string(buf, ind > 0 ? static_cast<size_t>(ind) : 0);
}

// The same as UTF-16 text, its units narrowed (the texts are ASCII).
std::string wide(rhstmt s, urint2 col)
{
    uint16_t buf[128] = {};
    int64_t ind = 0;
    const srint2 rc = rvi_get_data(s, col, RVSQL_C_WCHAR, buf, sizeof buf, &ind);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + ">";
    std::string out;
    for (int64_t i = 0; i < ind / 2; ++i)
        out.push_back(buf[i] < 128 ? static_cast<char>(buf[i]) : '?');
    return out;
}

// Numbers of every server number type into text, by get-data (narrow and wide) and by a bound
// column, and text into numbers: the C locale's texts and values under a comma locale.  Doubles
// and reals become text in the exponent form, shortened (trailing zeros of the mantissa go, a
// zero exponent goes with its point, a bare point keeps one zero): 1.5 "1.5", 1e300 "1.0E+300",
// 0.1 "1.0E-01", 0.5 "5.0E-01".
TEST_P(NumberLocalePeer, NumbersToAndFromText)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE n(id INTEGER, d DOUBLE, r REAL, m DEC(10,2), v VARCHAR(40))"),
              RVSQL_SUCCESS)
        << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO n VALUES (1, 1.5, 0.5, 3.25, '2.5'), (2, 1e300, -0.25, 0.1, "
                                  "'-1.25e2'), (3, 0.1, 1.5e-7, -12.5, ' 0.75 ')"),
              RVSQL_SUCCESS)
        << code(s_);
    rvi::resp_rs_detail::set_row_filler(nullptr);
    RVI_HOST_LOCALE_OR_SKIP(host, GetParam());

    struct Row {
        const char* d;
        const char* r;
        const char* m;
        double v; // the VARCHAR's text as a C double
    } want[] = {
        {"1.5", "5.0E-01", "3.25", 2.5},
        {"1.0E+300", "-2.5E-01", "0.1", -125.0},
        {"1.0E-01", "1.5E-07", "-12.5", 0.75},
    };
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT d, r, m, v FROM n ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    for (const Row& w : want) {
        SCOPED_TRACE(w.d);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(narrow(s_, 1), w.d) << "DOUBLE";
        EXPECT_EQ(narrow(s_, 2), w.r) << "REAL";
        EXPECT_EQ(narrow(s_, 3), w.m) << "DEC";
        double v = 0;
        int64_t ind = 0;
        ASSERT_EQ(rvi_get_data(s_, 4, RVSQL_C_DOUBLE, &v, 8, &ind), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(v, w.v) << "VARCHAR as a double";
    }
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // Wide text, and the text of the DEC and the VARCHAR read as other numbers.
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT d, r, m, v, m, v FROM n ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    for (const Row& w : want) {
        SCOPED_TRACE(w.d);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(wide(s_, 1), w.d) << "DOUBLE";
        EXPECT_EQ(wide(s_, 2), w.r) << "REAL";
        EXPECT_EQ(wide(s_, 3), w.m) << "DEC";
        float f = 0;
        int64_t ind = 0;
        ASSERT_EQ(rvi_get_data(s_, 4, RVSQL_C_FLOAT, &f, 4, &ind), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(f, static_cast<float>(w.v)) << "VARCHAR as a float";
        rvi_numeric num{};
        ASSERT_EQ(rvi_get_data(s_, 6, RVSQL_C_NUMERIC, &num, sizeof num, &ind), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(num.sign != 0 ? 1 : -1, w.v < 0 ? -1 : 1) << "VARCHAR as NUMERIC";
    }
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // A bound column of text takes the same road as get-data's.
    char d[64] = {};
    int64_t ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, d, sizeof d, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT d FROM n ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    std::vector<std::string> bound;
    while (rvi_fetch(s_, nullptr) == RVSQL_SUCCESS)
        bound.emplace_back(d);
    EXPECT_EQ(bound, (std::vector<std::string>{"1.5", "1.0E+300", "1.0E-01"}));
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);
}

// C numbers bound to a VARCHAR reach the server as the C locale's text (the shortened exponent
// form, as get-data writes it), and text bound to DOUBLE and DEC columns as the values it spells.
// The stored texts are the peer's.
TEST_P(NumberLocalePeer, ParametersReachTheServerAsTheCLocaleWritesThem)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE p(id INTEGER, v VARCHAR(60), d DOUBLE, m DEC(10,2))"),
              RVSQL_SUCCESS)
        << code(s_);
    RVI_HOST_LOCALE_OR_SKIP(host, GetParam());
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO p (id, v) VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 0;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    double dv = 2.25;
    float fv = 0.5f;
    rvi_numeric nv{};
    nv.precision = 10;
    nv.scale = 2;
    nv.sign = 1;
    nv.val[0] = 0x45; // 325: 3.25
    nv.val[1] = 0x01;
    double big = -1e300;
    struct Case {
        int32_t id;
        int16_t ctype;
        void* value;
        int64_t len;
        const char* stored;
    } cases[] = {
        {1, RVSQL_C_DOUBLE, &dv, 8, "2.25"},
        {2, RVSQL_C_FLOAT, &fv, 4, "5.0E-01"},
        {3, RVSQL_C_NUMERIC, &nv, sizeof nv, "3.25"},
        {4, RVSQL_C_DOUBLE, &big, 8, "-1.0E+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        id = c.id;
        int64_t ind = c.len;
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, c.ctype, RVSQL_VARCHAR, 60, 0, c.value, c.len, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(peer_value("SELECT v FROM p WHERE id = " + std::to_string(c.id)), c.stored);
    }
    ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);

    // Text into the number columns.
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO p (id, d, m) VALUES (9, ?, ?)"), RVSQL_SUCCESS) << code(s_);
    char dt[] = "2.5";
    char mt[] = "-3.75";
    int64_t dl = RVSQL_NTS, ml = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_DOUBLE, 0, 0, dt, sizeof dt, &dl),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_DEC, 10, 2, mt, sizeof mt, &ml),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT CAST(d * 4 AS TEXT) FROM p WHERE id = 9"), "10.0");
    EXPECT_EQ(peer_value("SELECT CAST(m * 4 AS TEXT) FROM p WHERE id = 9"), "-15.0");
    ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
}

// Cursor names compare without regard to ASCII case under the Turkish locale too: the name the
// cursor holds, again with its 'i's in the other case (or a prefix of it), is refused with
// -70072 before anything is sent.
TEST_F(HostLocalePeer, CursorNamesFoldAsciiUnderATurkishLocale)
{
    RVI_HOST_LOCALE_OR_SKIP(tr, rvi_test::kTurkishLocale);
    const auto set = [](rhstmt s, const char* n) {
        return rvi_set_cursor_name(s, reinterpret_cast<const urbyte*>(n), RVSQL_NTS);
    };
    ASSERT_EQ(set(s_, "CI_LIST"), RVSQL_SUCCESS) << code(s_);
    clear_log();
    for (const char* again : {"ci_list", "Ci_LiSt", "cI_lIST", "ci_l"}) {
        SCOPED_TRACE(again);
        EXPECT_EQ(set(s_, again), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_CURSOR_NAME_EXISTS);
    }
    EXPECT_TRUE(my_cmds().empty()) << "refused before anything is sent";
    // A name of other letters is a name of its own.
    EXPECT_EQ(set(s_, "ci_lost"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>{kCmdSetCurName});
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberLocalePeer, ::testing::Values("C", rvi_test::kCommaLocale),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return p.index == 0 ? std::string("C") : std::string("de_DE_UTF8");
                         });

} // namespace

} // namespace rvi_t_host_locale_peer_test
