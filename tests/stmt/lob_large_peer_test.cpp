// LOB values of 64 MiB through the public calls against the protocol peer on loopback: a TEXT
// value of characters of one to four bytes and a BLOB with zero bytes (the value of
// tools/bench_common/lob_value.h), each read whole by locator in reads of 1 MiB, by get-data in
// pieces of 1 MiB and into a bound column, every byte compared with the value the SQL that
// stored it makes.  The peer serves a piece in time of its own length
// (a value read in pieces is read once, its characters counted once), so the size costs only
// its bytes.  The roads run in every result form on 2 MiB; the 64 MiB case runs in the
// optimised build (about a minute under the sanitizers).  TEXT parameters of a few MiB go out
// as put-data pieces whose character counts the server checks (characters of its code page,
// UTF-8 or GB18030), from UTF-8 or UTF-16 text bound whole or handed over at execution in pieces
// cut inside characters, on both protocol roads; the row read back is the text written.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "tools/bench_common/lob_value.h"

#include "link/lob_peak_value.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_lob_large_peer_test { // own names: the test programs are unity builds

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RVI_LOB_LARGE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVI_LOB_LARGE_SANITIZED 1
#endif

constexpr size_t kMiB = size_t{1} << 20;
using rvi_lob_value::chunks_for;
using rvi_lob_value::sqlite_sql;
using rvi_lob_value::text_chars;
using rvi_lob_value::value_of;

// The pieces of a value as they arrive, held to the value expected where they fall (nothing of
// 64 MiB is copied or printed): "" when they make the value exactly, else where they first differ.
struct Pieces {
    explicit Pieces(const std::string& want) : want(want) {}
    void add(const char* p, size_t n)
    {
        if (!fault.empty())
            return;
        const size_t room = at < want.size() ? want.size() - at : 0;
        size_t same = n < room ? n : room;
        if (same == n && memcmp(p, want.data() + at, n) == 0) {
            at += n;
            return;
        }
        for (size_t i = 0; i < same; ++i) {
            if (p[i] != want[at + i]) {
                same = i;
                break;
            }
        }
        fault = "a piece of " + std::to_string(n) + " bytes from byte " + std::to_string(at) +
                " differs at byte " + std::to_string(at + same) + " of " + std::to_string(want.size());
        at += n;
    }
    std::string result() const
    {
        if (!fault.empty() || at == want.size())
            return fault;
        return std::to_string(at) + " bytes of " + std::to_string(want.size());
    }
    const std::string& want;
    size_t at = 0;
    std::string fault;
};

class LobLarge : public ::testing::Test {
  protected:
    // The session's result form: 0 row records, 1 and 2 batches.
    virtual uint8_t form() const { return 0; }
    // The server's code page (the peer's selector: 1 UTF-8, 0 GB18030) and protocol level.
    virtual int32_t server_cp() const { return 1; }
    virtual uint16_t level() const { return 9; }
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true;
        o.result_form = form();
        o.cp_selector = server_cp();
        o.level = level();
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        // The text is compared byte for byte as UTF-8: the client's code page.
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
    srint4 code()
    {
        srint4 native = 0;
        urbyte text[512] = {};
        srint2 len = 0;
        return rvi_get_diag_rec(RVSQL_HANDLE_STMT, st_, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS
                   ? native
                   : 0;
    }
    void exec(const std::string& sql)
    {
        ASSERT_EQ(rvi_exec_direct(st_, sql.c_str()), RVSQL_SUCCESS) << code();
    }
    void open_value(const char* col)
    {
        rvi_close_cursor(st_);
        rvi_unbind_columns(st_);
        exec(std::string("select ") + col + " from big");
        ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << code();
    }

    // The value read by locator, in reads of at most 1 MiB from where the last one ended.
    void by_locator(bool blob, Pieces* got, uint64_t* length)
    {
        rvi_close_cursor(st_);
        rvi_unbind_columns(st_);
        rhloblctr lob = nullptr;
        ASSERT_EQ(rvi_alloc_lob_locator(st_, &lob), RVSQL_SUCCESS);
        slength ind = 0;
        exec(std::string("select ") + (blob ? "b" : "c") + " from big");
        EXPECT_EQ(rvi_bind_col(st_, 1, RVSQL_C_LOB_LOCATOR, &lob, sizeof lob, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << code();
        slength len = 0;
        EXPECT_EQ(rvi_lob_get_length(lob, &len), RVSQL_SUCCESS);
        *length = static_cast<uint64_t>(len);
        uint64_t start = 1;
        for (size_t guard = 0; guard < 1024 && start <= *length; ++guard) {
            slength count = 0, bytes = 0;
            const srint2 rc = rvi_lob_read3(lob, start, blob ? RVSQL_C_BINARY : RVSQL_C_CHAR, 0, piece_.get(),
                                            static_cast<slength>(blob ? kMiB : kMiB + 1), &count, &bytes);
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
                ADD_FAILURE() << "read from " << start << ": " << rc;
                break;
            }
            if (count <= 0) {
                ADD_FAILURE() << "a read from " << start << " delivered nothing";
                break;
            }
            got->add(piece_.get(), static_cast<size_t>(bytes));
            start += static_cast<uint64_t>(count);
        }
        EXPECT_EQ(rvi_free_lob_locator(lob), RVSQL_SUCCESS);
    }

    // The value by get-data in pieces of 1 MiB (the terminator of a character piece besides).
    void by_get_data(bool blob, Pieces* got)
    {
        open_value(blob ? "b" : "c");
        for (size_t guard = 0; guard < 1024; ++guard) {
            slength ind = 0, oct = 0;
            const srint2 rc = rvi_get_data2(st_, 1, blob ? RVSQL_C_BINARY : RVSQL_C_CHAR, piece_.get(),
                                            static_cast<slength>(blob ? kMiB : kMiB + 1), &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO) {
                ADD_FAILURE() << "get-data after " << got->at << " bytes: " << rc << " " << code();
                break;
            }
            got->add(piece_.get(), static_cast<size_t>(oct));
        }
    }

    // The value fetched into a bound column of its size (and a terminator for text).
    void by_bound_column(bool blob, size_t size, Pieces* got)
    {
        rvi_close_cursor(st_);
        rvi_unbind_columns(st_);
        if (whole_size_ < size + 1) {
            whole_.reset(new char[size + 1]); // not cleared: the fetch writes what is compared
            whole_size_ = size + 1;
        }
        slength ind = 0;
        exec(std::string("select ") + (blob ? "b" : "c") + " from big");
        EXPECT_EQ(rvi_bind_col(st_, 1, blob ? RVSQL_C_BINARY : RVSQL_C_CHAR, whole_.get(),
                               static_cast<slength>(size + 1), &ind),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << code();
        ASSERT_EQ(ind, static_cast<slength>(size));
        got->add(whole_.get(), size);
    }

    // Stores a TEXT and a BLOB value of at least `bytes` bytes and reads each on the three roads.
    void every_road(size_t bytes)
    {
        const int text_chunks = chunks_for(false, bytes), blob_chunks = chunks_for(true, bytes);
        exec("create table big(id integer primary key, c text, b blob)");
        exec("insert into big values(1, " + sqlite_sql(false, text_chunks) + ", " +
             sqlite_sql(true, blob_chunks) + ")");
        for (bool blob : {false, true}) {
            SCOPED_TRACE(blob ? "BLOB" : "TEXT");
            const std::string want = value_of(blob, blob ? blob_chunks : text_chunks);
            ASSERT_GE(want.size(), bytes);
            uint64_t length = 0;
            Pieces locator(want), get_data(want), bound(want);
            by_locator(blob, &locator, &length);
            EXPECT_EQ(length, blob ? want.size() : text_chars(text_chunks))
                << "characters of TEXT, bytes of a BLOB";
            EXPECT_EQ(locator.result(), "") << "by locator";
            by_get_data(blob, &get_data);
            EXPECT_EQ(get_data.result(), "") << "by get-data";
            by_bound_column(blob, want.size(), &bound);
            EXPECT_EQ(bound.result(), "") << "into a bound column";
        }
    }

    std::unique_ptr<char[]> piece_{new char[kMiB + 1]}; // a piece read, reused
    std::unique_ptr<char[]> whole_;                     // a bound column of the whole value, reused
    size_t whole_size_ = 0;
    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
    bool logged_in_ = false;
};

// Every road in every result form, on values of 2 MiB: a few hundred pieces each.
class LobLargeForms : public LobLarge, public ::testing::WithParamInterface<uint8_t> {
  protected:
    uint8_t form() const override { return GetParam(); }
};

TEST_P(LobLargeForms, TwoMebibytesOnEveryRoadEveryByte)
{
    every_road(2 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(Forms, LobLargeForms, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}));

#ifndef RVI_LOB_LARGE_SANITIZED
// 64 MiB in the optimised build only: under the sanitizers the copies of the value alone take
// about a minute, and the roads are the ones above.
TEST_F(LobLarge, SixtyFourMebibytesOnEveryRoadEveryByte)
{
    every_road(64 * kMiB);
}
#endif

// ---- TEXT parameters counted in the server's characters ----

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

// TEXT parameters into a server of either code page on either protocol road.
class LobPutCodePage : public LobLarge, public ::testing::WithParamInterface<Case> {
  protected:
    int32_t server_cp() const override { return GetParam().server_cp; }
    uint16_t level() const override { return GetParam().level; }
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
    ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)"), RVSQL_SUCCESS) << code();
    ASSERT_EQ(rvi_prepare(st_, "INSERT INTO t VALUES (1, ?)"), RVSQL_SUCCESS) << code();
    const srint2 ctype = wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR;
    slength ind = c.piece == 0 ? static_cast<slength>(v.size()) : RVSQL_DATA_AT_EXEC;
    ASSERT_EQ(rvi_bind_param(st_, 1, RVSQL_PARAM_INPUT, ctype, RVSQL_TEXT, v.size(), 0,
                             c.piece == 0 ? static_cast<rpointer>(v.data()) : reinterpret_cast<rpointer>(intptr_t{1}),
                             c.piece == 0 ? static_cast<slength>(v.size()) : 0, &ind),
              RVSQL_SUCCESS)
        << code();
    srint2 rc = rvi_exec(st_);
    if (c.piece != 0) {
        rpointer got = nullptr;
        ASSERT_EQ(rc, RVSQL_NEED_DATA) << code();
        ASSERT_EQ(rvi_param_data(st_, &got), RVSQL_NEED_DATA) << code();
        for (size_t at = 0; at < v.size();) {
            const size_t want_n = at == 0 ? c.first : step;
            const size_t n = v.size() - at < want_n ? v.size() - at : want_n;
            ASSERT_EQ(rvi_put_data(st_, v.data() + at, static_cast<slength>(n)), RVSQL_SUCCESS)
                << "piece at " << at << ": " << code();
            at += n;
        }
        rc = rvi_param_data(st_, &got);
    }
    ASSERT_EQ(rc, RVSQL_SUCCESS) << code();

    // Read back as UTF-8 into a column of its size (and a terminator).
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT c FROM t WHERE id = 1"), RVSQL_SUCCESS) << code();
    std::vector<char> back(want.size() + 1, '\x01');
    slength got_len = 0;
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_CHAR, back.data(), static_cast<slength>(back.size()), &got_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS) << code();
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

} // namespace rvi_t_lob_large_peer_test
