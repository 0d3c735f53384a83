// TEXT values written through a locator (rvi_lob_write, rvi_lob_writeW), as a parameter bound
// whole (UPDATE ... SET c = ?, as RVSQL_C_CHAR and RVSQL_C_WCHAR) and at execution in pieces of
// an odd length, each piece cut and converted as it is sent: what the row holds afterwards,
// compared on the peer with the value made there by SQL, byte for byte.  Values: ASCII; a
// character of three bytes across the first locator piece's end (7,680 bytes) and across the
// first parameter piece's end (4 MiB less 256 bytes); text of a client code page (GB18030) other
// than the server's; characters of one to four bytes in turn; a text that ends inside a
// character; and UTF-16 with an unpaired surrogate anywhere (at a locator piece's edge, first,
// last), refused with nothing written, a write left unfinished included.

#include "lob_peer_fixture.h"
#include "tools/bench_common/lob_value.h"

#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_lob_write_road_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int16_t kLocator = 999;
constexpr size_t kLocatorPiece = 7680;
constexpr size_t kParamPiece = (4u << 20) - 256;

// A value: its bytes as the application has them (client code page), and the SQL of what the
// row must hold (UTF-8).
struct Value {
    const char* name;
    std::string bytes;
    std::string sql;
    bool gb18030 = false;
};

// n letters p, then m characters U+4E2D.
Value run_then_cjk(const char* name, size_t n, size_t m)
{
    std::string v(n, 'p');
    for (size_t k = 0; k < m; ++k)
        v += "\xE4\xB8\xAD";
    const std::string sql = "substr(replace(hex(zeroblob(" + std::to_string((n + 1) / 2) + ")), '0', 'p'), 1, " +
                            std::to_string(n) + ") || replace(hex(zeroblob(" + std::to_string(m) +
                            ")), '00', '\xE4\xB8\xAD')";
    return {name, v, sql};
}

// Unit k of UTF-16 text, in the machine's byte order as the wide calls take it.
void set_unit(std::string& wide, size_t k, uint16_t u)
{
    memcpy(&wide[2 * k], &u, 2);
}

class LobWriteRoad : public lobpeer::LobPeer {
  protected:
    // Row 1 holds a value of 5,000 letters (kept out of the row) before each write.
    void reset_row()
    {
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec("UPDATE t SET c = substr(hex(zeroblob(2500)), 1, 5000) WHERE id = 1");
    }
    // Writes v through a locator of row 1's column: the call's result, the locator's first code
    // (and the units written in *written when it is given).
    std::pair<srint2, int32_t> by_locator(const std::string& v, bool wide, ulength* out = nullptr)
    {
        reset_row();
        rhloblctr lob = nullptr;
        EXPECT_EQ(rvi_alloc_lob_locator(s_, &lob), RVSQL_SUCCESS);
        exec("SELECT c FROM t WHERE id = 1");
        slength ind = 0;
        EXPECT_EQ(rvi_bind_col(s_, 1, kLocator, &lob, sizeof lob, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        ulength written = 0;
        auto* data = reinterpret_cast<rpointer>(const_cast<char*>(v.data()));
        const srint2 rc = wide ? rvi_lob_writeW(lob, 1, RVSQL_C_CHAR, data, v.size(), &written)
                               : rvi_lob_write(lob, 1, RVSQL_C_CHAR, data, v.size(), &written);
        srint4 first = 0;
        urbyte text[512];
        srint2 text_len = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_LOB_LOCATOR, lob, 1, &first, text, sizeof text, &text_len) < 0)
            first = 0;
        EXPECT_EQ(rvi_free_lob_locator(lob), RVSQL_SUCCESS);
        if (out != nullptr)
            *out = written;
        return {rc, first};
    }
    // Writes v as the parameter of an UPDATE of row 1: the result and the statement's first code.
    std::pair<srint2, int32_t> by_param(const std::string& v, bool wide)
    {
        reset_row();
        slength len = static_cast<slength>(v.size());
        EXPECT_EQ(rvi_prepare(s_, "UPDATE t SET c = ? WHERE id = 1"), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR, RVSQL_TEXT,
                                 v.size(), 0, reinterpret_cast<rpointer>(const_cast<char*>(v.data())), len, &len),
                  RVSQL_SUCCESS);
        const srint2 rc = rvi_exec(s_);
        const int32_t first = code(s_);
        rvi_free_stmt(s_);
        s_ = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
        return {rc, first};
    }
    // Writes v at execution, handed over in pieces of `step` bytes (which part characters and
    // surrogate pairs): the result of the last call and the statement's first code.
    std::pair<srint2, int32_t> by_pieces(const std::string& v, bool wide, size_t step)
    {
        reset_row();
        slength ind = RVSQL_DATA_AT_EXEC;
        rpointer token = reinterpret_cast<rpointer>(intptr_t{1});
        EXPECT_EQ(rvi_prepare(s_, "UPDATE t SET c = ? WHERE id = 1"), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR, RVSQL_TEXT,
                                 v.size(), 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        srint2 rc = rvi_exec(s_);
        rpointer got = nullptr;
        if (rc == RVSQL_NEED_DATA)
            rc = rvi_param_data(s_, &got);
        for (size_t at = 0; rc == RVSQL_NEED_DATA && at < v.size(); at += step) {
            const size_t n = v.size() - at < step ? v.size() - at : step;
            if (rvi_put_data(s_, const_cast<char*>(v.data() + at), static_cast<slength>(n)) != RVSQL_SUCCESS) {
                rc = RVSQL_ERROR;
                break;
            }
        }
        if (rc == RVSQL_NEED_DATA)
            rc = rvi_param_data(s_, &got);
        const int32_t first = code(s_);
        rvi_free_stmt(s_);
        s_ = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
        return {rc, first};
    }
    // "length:equal" of row 1's value against the SQL expression.
    std::string row_against(const std::string& sql)
    {
        return peer_value("SELECT length(CAST(c AS BLOB)) || ':' || (CAST(c AS BLOB) = CAST(" + sql +
                          " AS BLOB)) FROM t WHERE id = 1");
    }
    // The same after a statement: the peer stores a locator write left without its last piece
    // when the session's next request is not a write, as far as it came.
    std::string settled_row_against(const std::string& sql)
    {
        exec("SELECT 1");
        rvi_close_cursor(s_);
        return row_against(sql);
    }
    // A wide text refused on both roads with nothing written: row 1 keeps what reset_row put.
    void expect_refused_on_both_roads(const std::string& wide)
    {
        const std::string before = "substr(hex(zeroblob(2500)), 1, 5000)";
        const std::pair<srint2, int32_t> loc = by_locator(wide, true);
        EXPECT_EQ(loc.first, RVSQL_ERROR);
        EXPECT_EQ(loc.second, RVI_ERR_PARAMETER_VALUE);
        EXPECT_EQ(settled_row_against(before), "5000:1") << "nothing written through the locator";
        const std::pair<srint2, int32_t> par = by_param(wide, true);
        EXPECT_EQ(par.first, RVSQL_ERROR);
        EXPECT_EQ(par.second, RVI_ERR_CONVERT_FAILURE);
        EXPECT_EQ(row_against(before), "5000:1") << "the refused execution changed no row";
    }
    std::string want(const std::string& sql) { return peer_value("SELECT length(CAST(" + sql + " AS BLOB)) || ':1'"); }

    // Every value of the table on every road, narrow and wide, compared with the row.
    void every_value_lands()
    {
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
        exec("INSERT INTO t VALUES (1, 'x')");
        std::vector<Value> values = {
            run_then_cjk("ASCII", 100000, 0),
            run_then_cjk("a character across the first locator piece", kLocatorPiece - 1, 3000),
            run_then_cjk("a character across the first parameter piece", kParamPiece - 1, 1000),
            // Characters of one to four bytes (a surrogate pair in UTF-16) in turn, over many locator
            // pieces and two converted parameter pieces: the characters each piece is sent with are
            // checked by the peer against the piece.
            {"mixed widths", rvi_lob_value::value_of(false, 3), rvi_lob_value::sqlite_sql(false, 3)},
        };
        {
            // GB18030 D6 D0 is U+4E2D: the client's bytes differ from what the row holds.
            Value gb = run_then_cjk("GB18030 text of the client", 300001, 100000);
            gb.bytes = std::string(300001, 'p');
            for (int k = 0; k < 100000; ++k)
                gb.bytes += "\xD6\xD0";
            gb.gb18030 = true;
            values.push_back(gb);
        }
        for (const Value& v : values) {
            client_code(v.gb18030 ? RVSQL_CODE_GB18030 : RVSQL_CODE_UTF8);
            const std::string expect = want(v.sql);
            for (const bool wide : {false, true}) {
                if (wide && v.gb18030)
                    continue; // UTF-16 is the same text whatever the client code page
                const std::string bytes = wide ? rvi_lob_value::utf16_of(v.bytes) : v.bytes;
                SCOPED_TRACE(std::string(v.name) + (wide ? ", wide" : ""));
                const std::pair<srint2, int32_t> loc = by_locator(bytes, wide);
                EXPECT_EQ(loc.first, RVSQL_SUCCESS) << loc.second;
                EXPECT_EQ(row_against(v.sql), expect) << "through a locator";
                const std::pair<srint2, int32_t> par = by_param(bytes, wide);
                EXPECT_EQ(par.first, RVSQL_SUCCESS) << par.second;
                EXPECT_EQ(row_against(v.sql), expect) << "as a parameter";
                const std::pair<srint2, int32_t> dae = by_pieces(bytes, wide, 300001);
                EXPECT_EQ(dae.first, RVSQL_SUCCESS) << dae.second;
                EXPECT_EQ(row_against(v.sql), expect) << "at execution, in pieces";
            }
        }
    }
};

// The same at protocol level 10, where the pieces of a parameter go as CMD_PUT_DATA2 after the
// descriptor the last answer gave.
class LobWriteRoadStream : public LobWriteRoad {
  protected:
    LobWriteRoadStream() { level_ = 10; }
};

TEST_F(LobWriteRoad, EveryValueLandsByteForByteOnBothRoadsNarrowAndWide)
{
    every_value_lands();
}

TEST_F(LobWriteRoadStream, EveryValueLandsByteForByteOnBothRoadsNarrowAndWide)
{
    every_value_lands();
}

TEST_F(LobWriteRoad, ACutLastCharacterIsDroppedAndAnUnpairedSurrogateRefused)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, 'x')");
    client_code(RVSQL_CODE_UTF8);
    // 20,000 letters and the first two bytes of a three-byte character: the letters land, the
    // locator warns (70012).
    Value cut = run_then_cjk("cut", 20000, 0);
    const std::string cut_bytes = cut.bytes + "\xE4\xB8";
    const std::pair<srint2, int32_t> loc = by_locator(cut_bytes, false);
    EXPECT_EQ(loc.first, RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(loc.second, RVI_WARN_CHARACTER_INCOMPLETE);
    EXPECT_EQ(row_against(cut.sql), "20000:1");
    const std::pair<srint2, int32_t> par = by_param(cut_bytes, false);
    EXPECT_EQ(par.first, RVSQL_SUCCESS) << par.second;
    EXPECT_EQ(row_against(cut.sql), "20000:1");

    // 20,000 letters with a high surrogate alone at unit 15,000: refused, the row as it was.
    std::string wide = rvi_lob_value::utf16_of(std::string(20000, 'p'));
    set_unit(wide, 15000, 0xD800);
    expect_refused_on_both_roads(wide);
}

TEST_F(LobWriteRoad, AnUnpairedSurrogateAnywhereIsRefusedWithNothingWritten)
{
    // 20,000 units of text with one unit changed: at the end of the first locator piece (unit
    // 7,679), at the start of the second, mid-text, first and last.  Refused on both roads for
    // the client code pages whose converters refuse only unpaired surrogates (UTF-8, GB18030);
    // the row keeps what it held.
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, 'x')");
    struct Lone {
        const char* name;
        size_t unit;
        uint16_t value;
    };
    const Lone lones[] = {
        {"high at the first piece's end", kLocatorPiece - 1, 0xD800},
        {"low at the second piece's start", kLocatorPiece, 0xDC00},
        {"high mid-text", 15000, 0xDBFF},
        {"low first", 0, 0xDFFF},
        {"high last", 19999, 0xD83D},
        {"low after a whole pair", 12001, 0xDE00},
    };
    for (const int32_t code : {RVSQL_CODE_UTF8, RVSQL_CODE_GB18030}) {
        client_code(code);
        for (const Lone& l : lones) {
            SCOPED_TRACE(std::string(l.name) + ", client code page " + std::to_string(code));
            std::string wide = rvi_lob_value::utf16_of(std::string(20000, 'p'));
            set_unit(wide, 11999, 0xD83D); // a pair at units 11,999 and 12,000
            set_unit(wide, 12000, 0xDE00);
            set_unit(wide, l.unit, l.value);
            expect_refused_on_both_roads(wide);
        }
        // The text with a pair whole across the first locator piece's end lands.
        std::string wide = rvi_lob_value::utf16_of(std::string(20000, 'p'));
        set_unit(wide, kLocatorPiece - 1, 0xD83D);
        set_unit(wide, kLocatorPiece, 0xDE00);
        const std::pair<srint2, int32_t> loc = by_locator(wide, true);
        EXPECT_EQ(loc.first, RVSQL_SUCCESS) << loc.second;
        EXPECT_EQ(peer_value("SELECT length(c) || ':' || unicode(substr(c, " + std::to_string(kLocatorPiece) +
                             ", 1)) FROM t WHERE id = 1"),
                  "19999:128512");
    }
    // Thai as the client's: a unit without a TIS-620 byte in the second locator piece is
    // refused before the first is sent.
    client_code(RVSQL_CODE_ISO_8859_11);
    std::string wide = rvi_lob_value::utf16_of(std::string(20000, 'p'));
    set_unit(wide, 9000, 0xE9);
    const std::pair<srint2, int32_t> loc = by_locator(wide, true);
    EXPECT_EQ(loc.first, RVSQL_ERROR);
    EXPECT_EQ(loc.second, RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(settled_row_against("substr(hex(zeroblob(2500)), 1, 5000)"), "5000:1")
        << "nothing written through the locator";
}

// Wherever a locator write of text ends, its last piece goes with the last-piece flag: the peer
// stores the value with that piece (without it only at the session's next other request), so the
// row read at once on the peer's side shows the whole write.  Texts end inside a character alone
// in what would be the next piece (7,680 letters and the first two bytes, or the first byte, of a
// three-byte character; 15,360 letters and three bytes of a four-byte one), exactly at a piece's
// end, one byte past it, and with a character across a piece's end.
TEST_F(LobWriteRoad, TheLastPieceIsFlaggedWhereverTheTextEnds)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, 'x')");
    client_code(RVSQL_CODE_UTF8);
    struct Cut {
        const char* why;
        size_t letters;
        const char* tail;
        size_t kept_letters, kept_cjk; // what the row holds after it
        srint2 rc;
    };
    const Cut cuts[] = {
        {"a piece, then two bytes of a character", kLocatorPiece, "\xE4\xB8", kLocatorPiece, 0, RVSQL_SUCCESS_WITH_INFO},
        {"a piece, then one byte of a character", kLocatorPiece, "\xE4", kLocatorPiece, 0, RVSQL_SUCCESS_WITH_INFO},
        {"two pieces, then three bytes of a four-byte character", 2 * kLocatorPiece, "\xF0\x9F\x98",
         2 * kLocatorPiece, 0, RVSQL_SUCCESS_WITH_INFO},
        {"a piece less two, then two bytes of a character", kLocatorPiece - 2, "\xE4\xB8", kLocatorPiece - 2, 0,
         RVSQL_SUCCESS_WITH_INFO},
        {"exactly a piece", kLocatorPiece, "", kLocatorPiece, 0, RVSQL_SUCCESS},
        {"exactly two pieces", 2 * kLocatorPiece, "", 2 * kLocatorPiece, 0, RVSQL_SUCCESS},
        {"a piece and a byte", kLocatorPiece + 1, "", kLocatorPiece + 1, 0, RVSQL_SUCCESS},
        {"a character across a piece's end, the last of the text", kLocatorPiece - 1, "\xE4\xB8\xAD",
         kLocatorPiece - 1, 1, RVSQL_SUCCESS},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.why);
        const std::string v = std::string(c.letters, 'p') + c.tail;
        ulength written = 0;
        const std::pair<srint2, int32_t> loc = by_locator(v, false, &written);
        EXPECT_EQ(loc.first, c.rc) << loc.second;
        EXPECT_EQ(written, c.kept_letters + c.kept_cjk);
        const Value kept = run_then_cjk("kept", c.kept_letters, c.kept_cjk);
        EXPECT_EQ(row_against(kept.sql), want(kept.sql)) << "stored with the last piece, before any other request";
    }
}

} // namespace

} // namespace rvi_t_lob_write_road_peer_test
