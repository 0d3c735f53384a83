// A TEXT parameter of a few MiB written through the public calls into a server whose code page
// is UTF-8 or GB18030, from UTF-8 or UTF-16 text: the value goes out as put-data pieces whose
// character counts the server checks against the bytes of each piece (characters of the
// server's code page), and the row read back is the text written.  The value is bound whole,
// or handed over at execution in pieces cut at whole characters or inside a character.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include "link/lob_peak_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_lob_put_code_page_peer_test { // own names: the test programs are unity builds

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The first `chars` characters of a kind (lob_peak_value.h), in UTF-8 or as UTF-16.
std::string text_of(bool mixed, bool wide, uint64_t chars)
{
    std::string v;
    unsigned char b[4];
    for (uint64_t i = 0; i < chars; ++i)
        v.append(reinterpret_cast<const char*>(b), lob_peak_encode(lob_peak_char(i, mixed), wide, b));
    return v;
}

struct Case {
    const char* kind;  // ascii, mixed, wide-mixed
    int32_t server_cp; // the peer's code-page selector: 1 UTF-8, 0 GB18030
    size_t piece;      // 0: bound whole; else handed over at execution in pieces of this size
    size_t first;      // the first piece at execution (then `piece` each)
    uint16_t level;    // protocol level: 9 pieces the statement keeps, 10 pieces streamed into a LOB
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.kind << " cp " << c.server_cp << " piece " << c.piece << " first " << c.first << " level " << c.level;
}

std::string name_of(const ::testing::TestParamInfo<Case>& i)
{
    std::string k = i.param.kind;
    for (char& c : k)
        if (c == '-')
            c = '_';
    k += i.param.server_cp == 0 ? "_to_gb18030" : "_to_utf8";
    k += i.param.piece == 0 ? "_bound" : "_pieces" + std::to_string(i.param.piece) + "_" + std::to_string(i.param.first);
    return k + "_level" + std::to_string(i.param.level);
}

class LobPutCodePage : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true;
        o.cp_selector = GetParam().server_cp;
        o.level = GetParam().level;
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE,
                                   reinterpret_cast<rpointer>(intptr_t{RVSQL_CODE_UTF8}), 0),
                  RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        logged_in_ = true;
        ASSERT_EQ(rvi_alloc_stmt(con_, &st_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (logged_in_) {
            EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        }
        if (con_ != nullptr) {
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
    }
    // The first diagnostic record of the statement as "native: text".
    std::string diag()
    {
        srint4 native = 0;
        urbyte text[512] = {};
        srint2 len = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_STMT, st_, 1, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
            return "no record";
        return std::to_string(native) + ": " + reinterpret_cast<const char*>(text);
    }

    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
    bool logged_in_ = false;
};

TEST_P(LobPutCodePage, PiecesCountServerCharactersAndTheRowReadsBack)
{
    const Case& c = GetParam();
    const bool mixed = std::string(c.kind).find("mixed") != std::string::npos;
    const bool wide = std::string(c.kind).rfind("wide-", 0) == 0;
    // About 2 MiB of UTF-8: eight converted pieces, each ending where its slice did.
    size_t len = 0;
    const uint64_t chars = lob_peak_fill(mixed, false, 2 * kMiB, nullptr, &len);
    const std::string want = text_of(mixed, false, chars);
    std::string v = wide ? text_of(mixed, true, chars) : want;
    // UTF-16 pieces hold whole 16-bit units.
    const size_t step = wide ? c.piece & ~size_t{1} : c.piece;
    ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)"), RVSQL_SUCCESS) << diag();
    ASSERT_EQ(rvi_prepare(st_, "INSERT INTO t VALUES (1, ?)"), RVSQL_SUCCESS) << diag();
    const srint2 ctype = wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR;
    slength ind = c.piece == 0 ? static_cast<slength>(v.size()) : RVSQL_DATA_AT_EXEC;
    ASSERT_EQ(rvi_bind_param(st_, 1, RVSQL_PARAM_INPUT, ctype, RVSQL_TEXT, v.size(), 0,
                             c.piece == 0 ? static_cast<rpointer>(v.data()) : reinterpret_cast<rpointer>(intptr_t{1}),
                             c.piece == 0 ? static_cast<slength>(v.size()) : 0, &ind),
              RVSQL_SUCCESS)
        << diag();
    srint2 rc = rvi_exec(st_);
    if (c.piece != 0) {
        rpointer got = nullptr;
        ASSERT_EQ(rc, RVSQL_NEED_DATA) << diag();
        ASSERT_EQ(rvi_param_data(st_, &got), RVSQL_NEED_DATA) << diag();
        for (size_t at = 0; at < v.size();) {
            const size_t want_n = at == 0 ? c.first : step;
            const size_t n = v.size() - at < want_n ? v.size() - at : want_n;
            ASSERT_EQ(rvi_put_data(st_, v.data() + at, static_cast<slength>(n)), RVSQL_SUCCESS)
                << "piece at " << at << ": " << diag();
            at += n;
        }
        rc = rvi_param_data(st_, &got);
    }
    ASSERT_EQ(rc, RVSQL_SUCCESS) << diag();

    // Read back as UTF-8 into a column of its size (and a terminator).
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT c FROM t WHERE id = 1"), RVSQL_SUCCESS) << diag();
    std::vector<char> back(want.size() + 1, '\x01');
    slength got_len = 0;
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_CHAR, back.data(), static_cast<slength>(back.size()), &got_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << diag();
    ASSERT_EQ(got_len, static_cast<slength>(want.size()));
    EXPECT_TRUE(std::string(back.data(), want.size()) == want) << "the row holds the text written";
}

// Pieces at execution: 4 KiB then 1 MiB (a piece edge falls inside a character of the mixed
// text), and 1,000 bytes then 1 MiB + 3 (inside characters of every width in turn).
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (uint16_t level : {9, 10})
        for (int32_t cp : {1, 0})
            for (const char* kind : {"ascii", "mixed", "wide-mixed"}) {
                out.push_back({kind, cp, 0, 0, level});
                out.push_back({kind, cp, kMiB, 4096, level});
                out.push_back({kind, cp, kMiB + 3, 1000, level});
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LobPutCodePage, ::testing::ValuesIn(cases()), name_of);

} // namespace

} // namespace rvi_t_lob_put_code_page_peer_test
