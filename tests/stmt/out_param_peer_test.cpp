// Output and in-out parameters bound as UTF-16 text (RVSQL_C_WCHAR) or as text without a
// terminator (RVSQL_C_CHAR_NOTERM) against the protocol peer's canned procedure, which answers
// an in-out text parameter with its input upper-cased and an output-only CHAR(p) (a marker
// OUT ?) with the first p letters of the alphabet: the values come back in the binding's own C type, cut to its
// buffer with 70004, NULL as -1, row by row for a parameter array.  The expected bytes are
// worked out by hand (UTF-16 little-endian, two zero bytes after it; 0xEE marks a byte that
// must stay untouched).

#include "exec_fixture.h"
#include "lob_peer_fixture.h"

#include "rvi.h"
#include "rvi/rvi_cmd.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

namespace rvi_t_out_param_peer_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;

constexpr uint8_t kUntouched = 0xEE;

Bytes bytes(std::initializer_list<int> v)
{
    Bytes out;
    for (int b : v)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// UTF-16 little-endian units of an ASCII text.
std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string hexs(const Bytes& b)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
        s += ' ';
    }
    return s;
}

class OutParam : public exectest::ExecPeer {
  protected:
    // The diagnostic code of record n, 0 when there is none.
    int32_t diag(int32_t n = 1) { return code(s_, n); }
};

// One in-out text parameter per call: its C type, input, buffer length, and the buffer's first
// buf_len bytes after the call; nothing past buf_len changes.
TEST_F(OutParam, InOutTextComesBackInTheBindingsCType)
{
    const struct {
        const char* why;
        int16_t ctype;
        std::string in;
        int64_t buf_len;
        Bytes want;
        int64_t ind;
        int16_t rc;
    } cases[] = {
        {"UTF-16 hi: HI in two units and a zero unit", RVSQL_C_WCHAR, utf16("hi"), 10,
         bytes({0x48, 0, 0x49, 0, 0, 0, kUntouched, kUntouched, kUntouched, kUntouched}), 4, RVSQL_SUCCESS},
        {"UTF-16 abcdef into 8 bytes: three units and the zero unit, length 12", RVSQL_C_WCHAR, utf16("abcdef"), 8,
         bytes({0x41, 0, 0x42, 0, 0x43, 0, 0, 0}), 12, RVSQL_SUCCESS_WITH_INFO},
        {"UTF-16 into 1 byte: nothing written, the length told", RVSQL_C_WCHAR, utf16("ab"), 1, bytes({0x61}), 4,
         RVSQL_SUCCESS_WITH_INFO},
        {"no terminator: ABCDEF fills 6 bytes whole", RVSQL_C_CHAR_NOTERM, "abcdef", 6,
         bytes({0x41, 0x42, 0x43, 0x44, 0x45, 0x46}), 6, RVSQL_SUCCESS},
        {"no terminator: ABCDEFGH cut to 6 bytes, length 8", RVSQL_C_CHAR_NOTERM, "abcdefgh", 6,
         bytes({0x41, 0x42, 0x43, 0x44, 0x45, 0x46}), 8, RVSQL_SUCCESS_WITH_INFO},
        {"narrow text keeps its terminator: ABCDE and a zero byte", RVSQL_C_CHAR, "abcdef", 6,
         bytes({0x41, 0x42, 0x43, 0x44, 0x45, 0}), 6, RVSQL_SUCCESS_WITH_INFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << diag();
        // The input (its length told by the indicator) may pass the room for the value back.
        Bytes buf(c.in.size() + static_cast<size_t>(c.buf_len) + 8, kUntouched);
        memcpy(buf.data(), c.in.data(), c.in.size());
        const Bytes before = buf;
        int64_t ind = static_cast<int64_t>(c.in.size());
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, c.ctype, RVSQL_VARCHAR, 10, 0, buf.data(),
                                 c.buf_len, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), c.rc) << diag();
        const auto room = static_cast<ptrdiff_t>(c.buf_len);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + room), c.want) << hexs(buf);
        EXPECT_EQ(Bytes(buf.begin() + room, buf.end()), Bytes(before.begin() + room, before.end()))
            << "nothing past the buffer length";
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(diag(), c.rc == RVSQL_SUCCESS ? 0 : RVI_WARN_STRING_TRUNCATE);
    }
}

// In-out TEXT values come back through the LOB roads: in the row up to the peer's in-row size
// (4,096 bytes), by their descriptor and a read beyond it; both take the binding's C type.
TEST_F(OutParam, InOutTextOfATextParameterTakesTheBindingsCTypeOnBothLobRoads)
{
    const struct {
        const char* why;
        int16_t ctype;
        std::string in;
        std::string out; // the value the buffer holds afterwards, terminator included
        int64_t ind;
    } cases[] = {
        {"in the row, UTF-16", RVSQL_C_WCHAR, utf16("hi"), utf16("HI") + std::string(2, '\0'), 4},
        {"out of the row, UTF-16", RVSQL_C_WCHAR, utf16(std::string(5000, 'a')),
         utf16(std::string(5000, 'A')) + std::string(2, '\0'), 10000},
        {"out of the row, no terminator", RVSQL_C_CHAR_NOTERM, std::string(5000, 'b'), std::string(5000, 'B'), 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << diag();
        Bytes buf(c.out.size() + 8, kUntouched);
        memcpy(buf.data(), c.in.data(), c.in.size());
        int64_t ind = static_cast<int64_t>(c.in.size());
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, c.ctype, RVSQL_TEXT, 0, 0, buf.data(),
                                 static_cast<int64_t>(c.out.size()), &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << diag();
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(c.out.size())), c.out);
        EXPECT_EQ(Bytes(buf.begin() + static_cast<ptrdiff_t>(c.out.size()), buf.end()), Bytes(8, kUntouched));
        EXPECT_EQ(ind, c.ind);
    }
}

// An output-only CHAR(5): the peer answers ABCDE.
TEST_F(OutParam, OutputOnlyTextComesBackInTheBindingsCType)
{
    const struct {
        const char* why;
        int16_t ctype;
        int64_t buf_len;
        Bytes want;
        int64_t ind;
        int16_t rc;
    } cases[] = {
        {"UTF-16: five units and the zero unit", RVSQL_C_WCHAR, 12,
         bytes({0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x45, 0, 0, 0, kUntouched}), 10, RVSQL_SUCCESS},
        {"UTF-16 into 11 bytes: four units", RVSQL_C_WCHAR, 11,
         bytes({0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0, 0, kUntouched, kUntouched}), 10, RVSQL_SUCCESS_WITH_INFO},
        {"no terminator: exactly 5 bytes", RVSQL_C_CHAR_NOTERM, 5, bytes({0x41, 0x42, 0x43, 0x44, 0x45, kUntouched}),
         5, RVSQL_SUCCESS},
        {"no terminator, 3 bytes: ABC, length 5", RVSQL_C_CHAR_NOTERM, 3, bytes({0x41, 0x42, 0x43, kUntouched}), 5,
         RVSQL_SUCCESS_WITH_INFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(OUT ?)"), RVSQL_SUCCESS) << diag();
        Bytes buf(static_cast<size_t>(c.buf_len) + 16, kUntouched);
        int64_t ind = 0;
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_OUTPUT, c.ctype, RVSQL_CHAR, 5, 0, buf.data(), c.buf_len, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), c.rc) << diag();
        const Bytes seen(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(c.want.size()));
        EXPECT_EQ(seen, c.want) << hexs(seen);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(diag(), c.rc == RVSQL_SUCCESS ? 0 : RVI_WARN_STRING_TRUNCATE);
    }
}

// A NULL input comes back NULL: the indicator -1, the buffer untouched, in both C types.
TEST_F(OutParam, NullInOutValueStaysNull)
{
    for (int16_t ctype : {RVSQL_C_WCHAR, RVSQL_C_CHAR_NOTERM}) {
        SCOPED_TRACE(ctype);
        ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << diag();
        Bytes buf(8, kUntouched);
        int64_t ind = RVSQL_NULL_DATA;
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, ctype, RVSQL_VARCHAR, 10, 0, buf.data(), 8, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << diag();
        EXPECT_EQ(ind, RVSQL_NULL_DATA);
        EXPECT_EQ(Bytes(buf.begin(), buf.end()), Bytes(8, kUntouched));
    }
}

// Three rows, bound column-wise: an in-out UTF-16 parameter whose rows come back into their
// own 8-byte elements (a NULL row as -1, untouched), and an output-only CHAR(5) without a
// terminator into 3-byte elements, cut in every row with its full length and 70004.
TEST_F(OutParam, ParameterArrayRowsComeBackInTheirElements)
{
    ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?, OUT ?)"), RVSQL_SUCCESS) << diag();
    constexpr size_t kW = 8, kN = 3;
    Bytes w(3 * kW, kUntouched), n(3 * kN + 1, kUntouched);
    const std::string w_in[2] = {utf16("a"), utf16("bcd")};
    int64_t w_ind[3] = {2, 6, RVSQL_NULL_DATA}, n_ind[3] = {0, 0, 0};
    for (size_t r = 0; r < 2; ++r)
        memcpy(&w[r * kW], w_in[r].data(), w_in[r].size());
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_WCHAR, RVSQL_VARCHAR, 10, 0, w.data(), kW,
                             w_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_OUTPUT, RVSQL_C_CHAR_NOTERM, RVSQL_CHAR, 5, 0, n.data(), kN, n_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS_WITH_INFO) << diag();
    EXPECT_EQ(Bytes(w.begin(), w.begin() + kW), bytes({0x41, 0, 0, 0, kUntouched, kUntouched, kUntouched, kUntouched}))
        << hexs(w);
    EXPECT_EQ(Bytes(w.begin() + kW, w.begin() + 2 * kW), bytes({0x42, 0, 0x43, 0, 0x44, 0, 0, 0}))
        << "six bytes and the zero unit fill the element exactly";
    EXPECT_EQ(Bytes(w.begin() + 2 * kW, w.end()), Bytes(kW, kUntouched)) << "NULL: untouched";
    EXPECT_EQ(w_ind[0], 2);
    EXPECT_EQ(w_ind[1], 6);
    EXPECT_EQ(w_ind[2], RVSQL_NULL_DATA);
    EXPECT_EQ(n, bytes({'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', kUntouched})) << hexs(n);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(n_ind[r], 5) << r;
    int32_t truncations = 0;
    for (int32_t k = 1; diag(k) != 0; ++k)
        truncations += diag(k) == RVI_WARN_STRING_TRUNCATE ? 1 : 0;
    EXPECT_EQ(truncations, 3) << "one warning for each row's cut value";
}

// Five rows of an in-out INTEGER and an in-out VARCHAR(20) in every binding an application
// uses (column-wise and row-wise, each parameter's own C type and the default one): the INTEGER
// comes back as its input plus 1, the text upper-cased, a NULL as NULL, a text longer than its
// 6-byte element cut with 70004 for its row and parameter, every row in its own element.
TEST_F(OutParam, ArrayOutputsComeBackInEveryBinding)
{
    struct Row {
        int32_t n;
        int64_t n_ind;
        char t[6];
        int64_t t_ind;
    };
    const char* const in_text[5] = {"ab", "cd", nullptr, "efghijk", "z"};
    for (const bool row_wise : {false, true}) {
        for (const bool def : {false, true}) {
            SCOPED_TRACE(std::string(row_wise ? "row-wise" : "column-wise") + (def ? ", default C type" : ""));
            rhstmt s = nullptr;
            ASSERT_EQ(rvi_alloc_stmt(con_, &s), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_prepare(s, "CALL RVI_PROC(?, ?)"), RVSQL_SUCCESS) << code(s);
            Row rows[5] = {};
            int32_t n[5] = {};
            int64_t n_ind[5] = {};
            char t[5][6] = {};
            int64_t t_ind[5] = {};
            for (int32_t i = 0; i < 5; ++i) {
                const int32_t v = 10 * (i + 1);
                const int64_t ti = in_text[i] == nullptr ? RVSQL_NULL_DATA : RVSQL_NTS;
                rows[i].n = n[i] = v;
                rows[i].n_ind = n_ind[i] = i == 2 ? RVSQL_NULL_DATA : 4;
                if (in_text[i] != nullptr) {
                    // The input is read up to its terminator or its element's end.
                    memcpy(rows[i].t, in_text[i], strnlen(in_text[i], 6));
                    memcpy(t[i], in_text[i], strnlen(in_text[i], 6));
                }
                rows[i].t_ind = t_ind[i] = in_text[i] != nullptr && strlen(in_text[i]) >= 6 ? 6 : ti;
            }
            const srint2 cn = def ? RVSQL_C_DEFAULT : RVSQL_C_SLONG;
            const srint2 ct = def ? RVSQL_C_DEFAULT : RVSQL_C_CHAR;
            ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(5), 0), RVSQL_SUCCESS);
            if (row_wise) {
                ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<rpointer>(sizeof(Row)), 0),
                          RVSQL_SUCCESS);
                ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT_OUTPUT, cn, RVSQL_INTEGER, 10, 0, &rows[0].n, 4,
                                         &rows[0].n_ind),
                          RVSQL_SUCCESS);
                ASSERT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT_OUTPUT, ct, RVSQL_VARCHAR, 20, 0, rows[0].t,
                                         sizeof rows[0].t, &rows[0].t_ind),
                          RVSQL_SUCCESS);
            } else {
                ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT_OUTPUT, cn, RVSQL_INTEGER, 10, 0, n, 4, n_ind),
                          RVSQL_SUCCESS);
                ASSERT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT_OUTPUT, ct, RVSQL_VARCHAR, 20, 0, t, sizeof t[0],
                                         t_ind),
                          RVSQL_SUCCESS);
            }
            ASSERT_EQ(rvi_exec(s), RVSQL_SUCCESS_WITH_INFO) << code(s);
            const char* const out_text[5] = {"AB", "CD", nullptr, "EFGHI", "Z"};
            for (int32_t i = 0; i < 5; ++i) {
                SCOPED_TRACE(i);
                const int32_t gn = row_wise ? rows[i].n : n[i];
                const int64_t gni = row_wise ? rows[i].n_ind : n_ind[i];
                const char* gt = row_wise ? rows[i].t : t[i];
                const int64_t gti = row_wise ? rows[i].t_ind : t_ind[i];
                if (i == 2) {
                    EXPECT_EQ(gni, RVSQL_NULL_DATA);
                    EXPECT_EQ(gti, RVSQL_NULL_DATA);
                    continue;
                }
                EXPECT_EQ(gn, 10 * (i + 1) + 1);
                EXPECT_EQ(gni, 4);
                EXPECT_STREQ(gt, out_text[i]);
                EXPECT_EQ(gti, i == 3 ? 6 : static_cast<int64_t>(strlen(out_text[i])))
                    << "the full length of a cut value";
            }
            // One warning, for row 4's text (parameter 2).
            int32_t warnings = 0;
            for (int32_t k = 1; code(s, k) != 0; ++k) {
                const rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s)->diag, k);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->code, RVI_WARN_STRING_TRUNCATE);
                EXPECT_EQ(r->row, 4);
                EXPECT_EQ(r->col, 2);
                ++warnings;
            }
            EXPECT_EQ(warnings, 1);
            EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
        }
    }
}

// ---- an in-out value with no room for one character ----

// In-row threshold of the peer's LOB values, out-of-row descriptors of kind 4, descriptors that
// announce no length, protocol level (below 9 a kind-4 descriptor's length sits at byte 35).
using LobRoad = std::tuple<uint32_t, bool, bool, uint16_t>;

std::string lob_road_name(const ::testing::TestParamInfo<LobRoad>& i)
{
    if (std::get<0>(i.param) != 4)
        return "inrow";
    return std::string(std::get<1>(i.param) ? "outrow_kind4" : "outrow_kind2") +
           (std::get<2>(i.param) ? "_lenunknown" : "") +
           (std::get<3>(i.param) != 9 ? "_level" + std::to_string(std::get<3>(i.param)) : "");
}

// The canned procedure's in-out VARCHAR(100) and TEXT: 100 letters come back upper-cased, the
// TEXT in the row, or out of it by each kind of descriptor and then read from the server piece
// by piece (output values are never prefetched).
class OutParamNoRoom : public lobpeer::LobPeer, public ::testing::WithParamInterface<LobRoad> {
  protected:
    void SetUp() override
    {
        std::tie(inrow_, kind4_, len_unknown_, level_) = GetParam();
        LobPeer::SetUp();
    }
    bool outrow() const { return inrow_ < 100; }
    // The pieces read from the server since the log was cleared.
    size_t pieces()
    {
        size_t n = 0;
        for (uint16_t c : my_cmds())
            n += c == CMD_GET_DATA ? 1 : 0;
        return n;
    }
};

std::string letters(char first)
{
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += static_cast<char>(first + i % 26);
    return s;
}

// A buffer of a C type and what a bound value leaves at its start, worked out by hand.
struct Tiny {
    int16_t ctype;
    int64_t buf_len;
    std::string written;
    const char* what;
    int64_t unit() const { return ctype == RVSQL_C_WCHAR ? 2 : 1; }
    int64_t len() const { return 100 * unit(); }            // the whole value's bytes in the C type
    bool one_fits() const { return buf_len >= 2 * unit(); } // one character and the terminator
};

const Tiny kTiny[] = {
    {RVSQL_C_CHAR, 1, std::string("\0", 1), "one byte: the terminator alone"},
    {RVSQL_C_CHAR, 2, std::string("A\0", 2), "two bytes: one letter and the terminator"},
    {RVSQL_C_WCHAR, 1, "", "one byte of UTF-16: not even the zero unit fits, nothing is written"},
    {RVSQL_C_WCHAR, 2, std::string("\0\0", 2), "two bytes of UTF-16: the zero unit alone"},
    {RVSQL_C_WCHAR, 3, std::string("\0\0", 2), "three bytes of UTF-16: the zero unit alone"},
    {RVSQL_C_WCHAR, 4, std::string("A\0\0\0", 4), "four bytes of UTF-16: one unit and the zero unit"},
};

// The input of a case: the letters in its C type, its length the indicator's.
Bytes input(int16_t ctype)
{
    const std::string in = ctype == RVSQL_C_WCHAR ? utf16(letters('a')) : letters('a');
    return Bytes(in.begin(), in.end());
}

const char* type_name(int16_t sql_type)
{
    return sql_type == RVSQL_TEXT ? "TEXT: " : "VARCHAR: ";
}

// Bound, a TEXT answers as the VARCHAR does, and as a bound column: the execution warns with
// one 70004 for the parameter, the buffer starts with what fits and the terminator where it has
// room for one, nothing else changes, and the indicator is the bytes of the whole value in the
// C type (RVSQL_NO_TOTAL, too, for a TEXT out of the row, whose length counts characters).
TEST_P(OutParamNoRoom, BoundValueWarnsAndHoldsWhatFitsTerminated)
{
    for (int16_t sql_type : {RVSQL_VARCHAR, RVSQL_TEXT}) {
        for (const Tiny& t : kTiny) {
            SCOPED_TRACE(type_name(sql_type) + std::string(t.what));
            ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << code(s_);
            const Bytes in = input(t.ctype);
            Bytes buf = in;
            buf.resize(in.size() + 8, kUntouched);
            Bytes want = buf;
            memcpy(want.data(), t.written.data(), t.written.size());
            int64_t ind = static_cast<int64_t>(in.size());
            ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, t.ctype, sql_type, 100, 0, buf.data(), t.buf_len,
                                     &ind),
                      RVSQL_SUCCESS);
            clear_log();
            EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS_WITH_INFO) << code(s_);
            EXPECT_EQ(lobpeer::records(s_),
                      std::vector<std::string>{std::to_string(RVI_WARN_STRING_TRUNCATE) + "@1,1"});
            EXPECT_EQ(buf, want) << hexs(Bytes(buf.begin(), buf.begin() + 8));
            if (t.one_fits())
                EXPECT_EQ(pieces(), sql_type == RVSQL_TEXT && outrow() ? 1u : 0u) << "the road taken";
            if (sql_type == RVSQL_TEXT && outrow())
                EXPECT_TRUE(ind == t.len() || ind == RVSQL_NO_TOTAL) << ind;
            else
                EXPECT_EQ(ind, t.len());
        }
    }
}

// Streamed, read by get-data: a buffer with no room for one character and its terminator fails
// with RVI_ERR_DATA_BUFFER on every call, with no character written, no length told and nothing
// past the buffer, so a caller reading while it hears "more" comes to an end; the value stays
// where it was and a buffer that holds it then reads it whole, then RVSQL_NO_DATA.
TEST_P(OutParamNoRoom, StreamValueRefusedByGetDataAndKeptWhole)
{
    for (int16_t sql_type : {RVSQL_VARCHAR, RVSQL_TEXT}) {
        for (const Tiny& t : kTiny) {
            if (t.one_fits())
                continue;
            SCOPED_TRACE(type_name(sql_type) + std::string(t.what));
            ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << code(s_);
            Bytes token = input(t.ctype); // the input, and what rvi_param_data hands back
            int64_t token_ind = static_cast<int64_t>(token.size());
            ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT_STREAM, t.ctype, sql_type, 100, 0, token.data(),
                                     token_ind, &token_ind),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_exec(s_), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
            rpointer got = nullptr;
            ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
            EXPECT_EQ(got, token.data());
            clear_log();
            for (int call = 0; call < 3; ++call) {
                std::string buf(4, '~');
                slength ind = -9, oct = -9;
                ASSERT_EQ(rvi_get_data2(s_, 1, t.ctype, buf.data(), t.buf_len, &ind, &oct), RVSQL_ERROR) << call;
                EXPECT_EQ(code(s_), RVI_ERR_DATA_BUFFER);
                EXPECT_EQ(rec(s_)->diag.count, 1);
                EXPECT_EQ(ind, -9);
                EXPECT_EQ(oct, -9);
                EXPECT_EQ(buf.find_first_not_of(std::string("~\0", 2)), std::string::npos) << "a character written";
                EXPECT_EQ(buf.substr(static_cast<size_t>(t.buf_len)), std::string(4 - t.buf_len, '~'))
                    << "written past the buffer";
            }
            std::string whole(512, '~');
            slength ind = -9;
            ASSERT_EQ(rvi_get_data(s_, 1, t.ctype, whole.data(), 512, &ind), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(pieces(), sql_type == RVSQL_TEXT && outrow() ? 1u : 0u)
                << "the road taken; a refused call reads no piece again";
            EXPECT_EQ(ind, t.len());
            const std::string upper = letters('A');
            if (t.ctype == RVSQL_C_CHAR)
                EXPECT_EQ(whole.substr(0, 101), upper + std::string(1, '\0'));
            else
                EXPECT_EQ(whole.substr(0, 202), utf16(upper) + std::string(2, '\0'));
            EXPECT_EQ(rvi_get_data(s_, 1, t.ctype, whole.data(), 512, &ind), RVSQL_NO_DATA);
            EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_SUCCESS) << "all handed out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, OutParamNoRoom,
                         ::testing::Values(LobRoad{4096, false, false, 9}, LobRoad{4, false, false, 9},
                                           LobRoad{4, true, false, 9}, LobRoad{4, true, false, 8},
                                           LobRoad{4, false, true, 9}),
                         lob_road_name);

} // namespace

} // namespace rvi_t_out_param_peer_test
