// A locator record handed out again holds no byte of a value an earlier locator of it held: the
// release wipes what the values took of the in-row area and of the piece area (the most either
// held, also after the value shrank), and the allocation leaves both areas zeroed.  Each road
// that puts value bytes into the record is run through the public calls on its own record:
// a fetched in-row value, pieces of an out-of-row value read (the last piece shorter than the
// ones before it), an in-row value assigned from another locator, a value replaced by a
// shorter one of another row, and an in-row value cut by a truncation (last: it changes the
// row).  The bytes checked are those the shorter lengths no longer cover.

#include "lob_peer_fixture.h"
#include "stmt/lob_lctr.h"

#include <string.h>

#include <functional>
#include <string>

namespace rvi_t_lob_wipe_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int16_t kLocator = 999;

// Text no other test writes: a marker, then letters that do not repeat in any 8-byte run.
std::string marked(char tag, size_t n)
{
    std::string s;
    uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(tag);
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>('A' + (x >> 16) % 26));
        if (s.size() % 64 == 0)
            s.back() = tag;
    }
    return s;
}

class LobWipe : public lobpeer::LobPeer {
  protected:
    LobWipe() { inrow_ = 20000; } // values of at most 20,000 bytes travel in the row

    rhloblctr alloc()
    {
        rhloblctr l = nullptr;
        EXPECT_EQ(rvi_alloc_lob_locator(s_, &l), RVSQL_SUCCESS);
        return l;
    }
    // Fetches column c of row id into the locator.
    void fetch(int id, rhloblctr* l)
    {
        open_row("SELECT c FROM t WHERE id = " + std::to_string(id));
        slength ind = 0;
        ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, l, sizeof *l, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
    }
    // Reads the whole value through the locator.
    std::string read_all(rhloblctr l)
    {
        std::string out;
        std::string buf(70000, '\0');
        slength count = 0, bytes = 0;
        srint2 rc = rvi_lob_read3(l, 1, RVSQL_C_CHAR, 0, buf.data(), static_cast<slength>(buf.size()), &count, &bytes);
        EXPECT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc;
        return buf.substr(0, bytes > 0 ? static_cast<size_t>(bytes) : 0);
    }
    // Frees the locator, takes the next one (the store hands back the record just released) and
    // checks that none of the value's bytes are in it: its two areas are zero throughout and no
    // 8-byte run of the value is anywhere in the record.
    // Runs of 8 bytes of the value found in the record.
    static size_t runs_in(rhloblctr l, const std::string& value)
    {
        const std::string whole(static_cast<const char*>(l), sizeof(rvi_lob_lctr));
        size_t found = 0;
        for (size_t at = 0; at + 8 <= value.size(); at += 8)
            found += whole.find(value.substr(at, 8)) != std::string::npos ? 1 : 0;
        return found;
    }
    void expect_wiped(rhloblctr l, const std::string& value)
    {
        EXPECT_GT(runs_in(l, value), 0u) << "the road left the value in the record";
        ASSERT_EQ(rvi_free_lob_locator(l), RVSQL_SUCCESS);
        rhloblctr again = alloc();
        ASSERT_EQ(again, l) << "the released record is handed out again";
        const auto* lob = static_cast<const rvi_lob_lctr*>(again);
        size_t dirty = 0;
        for (uint8_t b : lob->info.data)
            dirty += b != 0 ? 1 : 0;
        for (uint8_t b : lob->piece)
            dirty += b != 0 ? 1 : 0;
        EXPECT_EQ(dirty, 0u) << "non-zero bytes in the data areas";
        EXPECT_EQ(runs_in(again, value), 0u) << "runs of the former value in the record";
        EXPECT_EQ(rvi_free_lob_locator(again), RVSQL_SUCCESS);
    }
};

TEST_F(LobWipe, AReusedRecordHoldsNoByteOfTheValuesItsLocatorHeld)
{
    const std::string inrow = marked('#', 15000), outrow = marked('%', 40000), other = marked('&', 300);
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, '" + inrow + "'), (2, '" + outrow + "'), (3, '" + other + "')");
    struct Road {
        const char* name;
        std::string value; // what the record held
        std::function<void(rhloblctr*)> run;
    };
    const Road roads[] = {
        {"fetched in row", inrow, [&](rhloblctr* l) { fetch(1, l); }},
        {"read in pieces", outrow,
         [&](rhloblctr* l) {
             fetch(2, l);
             EXPECT_EQ(read_all(*l), outrow);
         }},
        {"assigned", inrow,
         [&](rhloblctr* l) {
             rhloblctr from = alloc();
             fetch(1, &from);
             EXPECT_EQ(rvi_lob_assign(from, *l), RVSQL_SUCCESS);
             EXPECT_EQ(read_all(*l), inrow);
             expect_wiped(from, inrow);
         }},
        {"replaced by a shorter value", inrow.substr(1000, 9000),
         [&](rhloblctr* l) {
             fetch(1, l);
             fetch(3, l);
             EXPECT_EQ(read_all(*l), other);
         }},
        {"cut by a truncation", inrow.substr(100, 9000),
         [&](rhloblctr* l) {
             fetch(1, l);
             ulength len = 0;
             EXPECT_EQ(rvi_lob_truncate(*l, 3, &len), RVSQL_SUCCESS);
             EXPECT_EQ(read_all(*l), inrow.substr(0, 3));
         }},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        rhloblctr l = alloc();
        r.run(&l);
        if (HasFatalFailure())
            return;
        expect_wiped(l, r.value);
    }
}

} // namespace

} // namespace rvi_t_lob_wipe_peer_test
