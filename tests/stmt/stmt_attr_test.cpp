// Statement attributes on statements of a connection that is not logged in: every row of the
// setting table with its rule and read-back, the cursor settings that move together, the
// refusals while a result is open, the fetch budget against the session default, and the
// settings generation that tells a fetch its kept plan is stale.

#include "rvi/rvi_con_attr.h"
#include "stmt/cursor.h"
#include "stmt/stmt_attr.h"

#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace rvi_t_stmt_attr_test { // own names: the test programs are unity builds

namespace {

// The attribute calls take an integer value in the pointer argument itself, so the number becomes
// the bits of the pointer and points at nothing. A negative value such as -1 keeps its sign on the
// way, which the rows with negative values rely on.
rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// Each test gets one statement, s_, on the fixture's connection. It is not freed here: it hangs in
// the connection's statement list and goes when TearDown frees the connection.
class StmtAttr : public stmttest::ConFixture {
  protected:
    // The base set-up has to come first, because new_stmt initialises the statement against con_
    // and links it into con_'s list.
    void SetUp() override
    {
        ConFixture::SetUp();
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
    }
    // Gives the code of the first diagnostic record of s_, or 0 when there is none. A count below
    // 1 gives 0 even if the lookup returns a record.
    int32_t code() const
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, 1);
        return r == nullptr || s_->diag.count < 1 ? 0 : r->code;
    }
    int16_t set(int32_t id, intptr_t v) { return rvi_set_stmt_attr(s_, id, num(v), 0); }
    // Reads 8 bytes' worth of room and lets the reported length decide the width. With a length of
    // 4 only the low 32 bits count and are sign-extended, so a 4-byte -5 comes back as -5 and not
    // as 4294967291. A failed read is reported with the attribute id and the diagnostic code, but
    // the test goes on.
    int64_t get(int32_t id, srint4* len_out = nullptr)
    {
        int64_t v = 0;
        srint4 len = -1;
        EXPECT_EQ(rvi_get_stmt_attr(s_, id, &v, 8, &len), RVSQL_SUCCESS) << id << " " << code();
        if (len_out != nullptr)
            *len_out = len;
        return len == 4 ? static_cast<int32_t>(v) : v;
    }
    rvi_stmt* s_ = nullptr;
};

TEST_F(StmtAttr, ValuesAndTheirRules)
{
    // The rows run in order on one statement, so a refused row reads back what an earlier row
    // left. Attribute 12 is set to 2 and then refuses 3, and 2 is still expected; the refused 0
    // for attribute 9 reads back the initial 1. Moving or inserting a row can therefore change
    // what later rows must expect.
    struct Row {
        int32_t id;
        intptr_t value;
        int16_t rc;
        int32_t code;
        int64_t back;
        int32_t width;
        const char* why;
    } rows[] = {
        {0, 3000000000, 1, RVI_WARN_OPTION_VALUE_CHANGED, 2147483647, 8, "query timeout above 2^31 - 1"},
        {0, 20, 0, 0, 20, 8, "query timeout"},
        {1, 0, 0, 0, 0, 8, "max rows: no limit"},
        {1, 77, 0, 0, 77, 8, "max rows"},
        {2, 0, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, 8, "no-scan stays 0"},
        {2, 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, 8, "whatever is asked"},
        {3, 4096, 0, 0, 4096, 8, "max length"},
        {5, 24, 0, 0, 24, 8, "row bind type"},
        {9, 0, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "row array size 0"},
        {27, -1, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "negative: refused, never the largest count"},
        {27, 5, 0, 0, 5, 8, "row array size"},
        {11, 0, 1, RVI_WARN_OPTION_VALUE_CHANGED, 1, 8, "retrieval stays on"},
        {11, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "0 or 1"},
        {11, 1, 0, 0, 1, 8, "on"},
        {12, 2, 0, 0, 2, 8, "variable bookmarks"},
        {12, 3, -1, RVI_ERR_PARAMETER_VALUE, 2, 8, "0 to 2"},
        {15, 1, 0, 0, 1, 8, "automatic IPD"},
        {15, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "0 or 1"},
        {18, 40, 0, 0, 40, 8, "parameter bind type"},
        {22, -1, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "a negative parameter set size would size arrays"},
        {22, 0, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "0"},
        {22, 3, 0, 0, 3, 8, "three parameter sets"},
        {10014, 1, 0, 0, 1, 8, "metadata id"},
        {10014, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 8, "0 or 1"},
        {12427, 1, 0, 0, 1, 4, "quote replacement"},
        {12427, 2, -1, RVI_ERR_PARAMETER_VALUE, 1, 4, "0 or 1"},
        {20000, 10, 0, 0, 10, 4, "code page of the text"},
        {20000, 13, -1, RVI_ERR_PARAMETER_VALUE, 10, 4, "unknown code page"},
        {20001, 1, 0, 0, 1, 4, "batches go on after a failed row"},
        {20001, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 4, "0 or 1"},
        {20002, 0x7FFF0001, 0, 0, 0x7FFF0001, 8, "execute word"},
        {20003, 11, 0, 0, 11, 8, "row descriptor word"},
        {20004, 12, 0, 0, 12, 8, "parameter descriptor word"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(set(r.id, r.value), r.rc);
        // The count is exact, so a row that succeeds right after a refused one also checks that
        // the earlier record is gone.
        EXPECT_EQ(s_->diag.count, r.code != 0 ? 1 : 0);
        if (r.code != 0) {
            EXPECT_EQ(code(), r.code);
        }
        srint4 len = 0;
        EXPECT_EQ(get(r.id), r.back);
        get(r.id, &len);
        EXPECT_EQ(len, r.width);
    }
    // The accepted rows must also have reached the descriptors: 5 came from attribute 27, 3 from
    // 22, and the words 11 and 12 from 20003 and 20004.
    EXPECT_EQ(s_->cur_ard->array_size, 5u);
    EXPECT_EQ(get(9), 5) << "rowset size and row array size are one field";
    EXPECT_EQ(s_->cur_apd->array_size, 3u);
    EXPECT_EQ(s_->ard.vendor_word, 11u);
    EXPECT_EQ(s_->apd.vendor_word, 12u);
}

// The pointer-valued attributes land in the descriptors the application's arrays belong to.
TEST_F(StmtAttr, PointersGoToTheirDescriptors)
{
    // The test compares only the addresses of these variables and never reads their contents, so
    // most are left uninitialised.
    uint16_t ops[4], status[4], row_ops[4], row_status[4];
    uint64_t processed = 0, fetched = 0, counts[4];
    int64_t poff = 0, roff = 0;
    char bookmark[12];
    // The last member is the address of the descriptor's field, not its value, so reading through
    // it after the set call sees what that call stored.
    struct Row {
        int32_t id;
        void* p;
        const void* const* where;
    } rows[] = {
        {19, ops, reinterpret_cast<const void* const*>(&s_->apd.array_status)},
        {20, status, reinterpret_cast<const void* const*>(&s_->ipd.array_status)},
        {21, &processed, reinterpret_cast<const void* const*>(&s_->ipd.rows_processed)},
        {17, &poff, reinterpret_cast<const void* const*>(&s_->apd.bind_offset)},
        {23, &roff, reinterpret_cast<const void* const*>(&s_->ard.bind_offset)},
        {24, row_ops, reinterpret_cast<const void* const*>(&s_->ard.array_status)},
        {25, row_status, reinterpret_cast<const void* const*>(&s_->ird.array_status)},
        {26, &fetched, reinterpret_cast<const void* const*>(&s_->ird.rows_processed)},
        {16, bookmark, const_cast<const void* const*>(&s_->fetch_bookmark_ptr)},
        {20006, counts, reinterpret_cast<const void* const*>(&s_->apd.param_rows)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(rvi_set_stmt_attr(s_, r.id, r.p, 0), RVSQL_SUCCESS);
        EXPECT_EQ(*r.where, r.p);
        void* back = nullptr;
        srint4 len = 0;
        EXPECT_EQ(rvi_get_stmt_attr(s_, r.id, &back, 8, &len), RVSQL_SUCCESS);
        EXPECT_EQ(back, r.p);
        EXPECT_EQ(len, 8);
    }
    // The four descriptor handles are the addresses of the descriptors embedded in the statement.
    // These reads also show that the length output may be null.
    void* d = nullptr;
    EXPECT_EQ(rvi_get_stmt_attr(s_, 10010, &d, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(d, &s_->ard);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 10011, &d, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(d, &s_->apd);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 10012, &d, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(d, &s_->ird);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 10013, &d, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(d, &s_->ipd);
}

// Type, concurrency, scrollable and sensitivity move together.
TEST_F(StmtAttr, CursorSettingsMoveTogether)
{
    // Each row starts from the state the row before left, and the four expected values are that
    // whole state. Setting type 2 gives sensitivity 2 while concurrency is 3, but under
    // concurrency 1 it leaves the sensitivity at 1, so the order of the rows is part of the test.
    struct Row {
        int32_t id;
        intptr_t value;
        int64_t type, concurrency, scrollable, sensitivity;
        const char* why;
    } rows[] = {
        {6, 3, 3, 1, 1, 1, "static under read-only concurrency: scrollable, insensitive"},
        {7, 3, 3, 3, 1, 0, "row-version concurrency: sensitivity 0"},
        {6, 2, 2, 3, 1, 2, "dynamic: sensitive"},
        {6, 1, 1, 3, 1, 0, "keyset: sensitivity 0"},
        {7, 1, 1, 1, 1, 1, "read-only: insensitive"},
        {6, 2, 2, 1, 1, 1, "dynamic under read-only keeps the sensitivity"},
        {6, 0, 0, 1, 0, 1, "forward-only: not scrollable"},
        {-1, 1, 3, 1, 1, 1, "scrollable: static"},
        {-1, 0, 0, 1, 0, 1, "not scrollable: forward-only"},
        {-2, 2, 3, 3, 1, 2, "sensitive: static, row-version"},
        {-2, 1, 3, 1, 1, 1, "insensitive: static, read-only"},
        {-2, 0, 3, 3, 1, 0, "unspecified: static, row-version"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        ASSERT_EQ(set(r.id, r.value), RVSQL_SUCCESS);
        EXPECT_EQ(get(6), r.type);
        EXPECT_EQ(get(7), r.concurrency);
        EXPECT_EQ(get(-1), r.scrollable);
        EXPECT_EQ(get(-2), r.sensitivity);
    }
    // For attributes 6 and -2 these lie just outside the accepted 0 to 3 and 0 to 2 on both sides.
    struct Bad {
        int32_t id;
        intptr_t value;
    } bad[] = {{6, 4}, {6, -1}, {7, 0}, {7, 5}, {-1, 2}, {-2, 3}, {-2, -1}};
    for (const Bad& b : bad) {
        EXPECT_EQ(set(b.id, b.value), RVSQL_ERROR) << b.id << " " << b.value;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE_VALUE);
    }
    // 3 is the type the last row of the table above left behind.
    EXPECT_EQ(get(6), 3) << "refusals change nothing";
}

// The open result is only simulated by setting cursor_open, so no server is needed. The values in
// the loop are ones these attributes accept otherwise, which leaves the open cursor as the one
// reason to refuse them.
TEST_F(StmtAttr, RefusedWhileAResultIsOpen)
{
    s_->cursor_open = 1;
    for (int32_t id : {6, 7, 12}) {
        EXPECT_EQ(set(id, id == 7 ? 2 : 1), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_CURSOR_STATUS) << id;
    }
    // Two reasons to refuse apply here, an unknown type and an open cursor. The code shows that
    // the value is checked before the cursor state.
    EXPECT_EQ(set(6, 9), RVSQL_ERROR) << "a bad value is refused as such first";
    EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE_VALUE);
    // 0 and 1 are the type and concurrency of a new statement, so none of the refused calls left a
    // trace.
    EXPECT_EQ(get(6), 0);
    EXPECT_EQ(get(7), 1);
    EXPECT_EQ(set(27, 4), RVSQL_SUCCESS) << "the row array size may change between fetches";
    // The row number needs a current row of an open result.
    int64_t v = 0;
    // cursor_open is still 1 here but nothing has been fetched; the second read is made with the
    // cursor closed. Both must give the same code.
    EXPECT_EQ(rvi_get_stmt_attr(s_, 14, &v, 8, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_CURSOR_STATUS);
    s_->cursor_open = 0;
    EXPECT_EQ(rvi_get_stmt_attr(s_, 14, &v, 8, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_CURSOR_STATUS);
}

// Three kinds of refusal are kept apart by their codes: ids unknown to a statement, for setting
// and reading alike; ids that can be read elsewhere but not set; and ids that are recognised but
// not implemented either way. 12345 is in the first group although the connection accepts it as
// its client code page.
TEST_F(StmtAttr, UnknownReadOnlyAndUnbuilt)
{
    int64_t v = 0;
    for (int32_t id : {13, 28, 9999, 10015, 20007, 12345}) {
        EXPECT_EQ(set(id, 1), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE) << id;
        EXPECT_EQ(rvi_get_stmt_attr(s_, id, &v, 8, nullptr), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE) << id;
    }
    for (int32_t id : {14, 10012, 10013}) {
        EXPECT_EQ(set(id, 1), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE_READONLY) << id;
    }
    for (int32_t id : {4, 8, 10}) {
        EXPECT_EQ(set(id, 1), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_NOT_IMPLEMENTED) << id;
        EXPECT_EQ(rvi_get_stmt_attr(s_, id, &v, 8, nullptr), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_NOT_IMPLEMENTED) << id;
    }
    // Attribute 0 is readable, so the null value pointer is what gets this call refused.
    EXPECT_EQ(rvi_get_stmt_attr(s_, 0, nullptr, 8, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_set_stmt_attr(con_, 0, num(1), 0), RVSQL_INVALID_HANDLE) << "a connection is no statement";
    EXPECT_EQ(rvi_get_stmt_attr(nullptr, 0, &v, 8, nullptr), RVSQL_INVALID_HANDLE);
}

// The fetch budget in KiB follows the session's default from the login answer.
TEST_F(StmtAttr, FetchBudgetAgainstTheSessionDefault)
{
    // With no session default the budget stays at 0: a request for 100 is accepted with a warning
    // but changed to 0.
    EXPECT_EQ(get(20005), 0) << "a session without a default";
    EXPECT_EQ(set(20005, 100), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), RVI_WARN_OPTION_VALUE_CHANGED);
    EXPECT_EQ(get(20005), 0);

    // The default must be in place before new_stmt, which copies it into fetch_rows. The loop
    // below works on s_, made while there was no default, so the lower limit it meets comes from
    // the connection at the time of the set call.
    con_->stmt_msg_rows = 64;
    rvi_stmt* t = new_stmt();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fetch_rows, 64) << "a new statement takes the default";
    // With the default at 64 the accepted budgets run from 32 to 65536. 10 and 31 are raised to 32
    // and 65537 is lowered to 65536, each with a warning, while both limits themselves pass
    // without one. -5 ends at the lower limit, so it is not taken for a huge unsigned number.
    struct Row {
        intptr_t value;
        int16_t rc;
        int64_t back;
    } rows[] = {{10, 1, 32}, {31, 1, 32}, {32, 0, 32}, {1000, 0, 1000}, {65536, 0, 65536}, {65537, 1, 65536},
                {-5, 1, 32}};
    for (const Row& r : rows) {
        EXPECT_EQ(set(20005, r.value), r.rc) << r.value;
        if (r.rc == 1) {
            EXPECT_EQ(code(), RVI_WARN_OPTION_VALUE_CHANGED);
        }
        srint4 len = 0;
        EXPECT_EQ(get(20005, &len), r.back) << r.value;
        EXPECT_EQ(len, 4);
    }
}

// Every change that took leaves the settings generation moved, so that a fetch drops what it
// kept from the old settings; a refused one does not.
TEST_F(StmtAttr, ChangesMoveTheSettingsGeneration)
{
    // The generation is compared only for being equal or different, so nothing here depends on how
    // far one change moves it.
    uint32_t gen = s_->settings_gen;
    ASSERT_EQ(set(27, 8), RVSQL_SUCCESS);
    EXPECT_NE(s_->settings_gen, gen);
    gen = s_->settings_gen;
    ASSERT_EQ(set(27, 0), RVSQL_ERROR);
    EXPECT_EQ(s_->settings_gen, gen);
    // Attribute 11 stays at 1 when 0 is asked for, yet the generation moves: a call that ends with
    // a warning counts as a change, only an error does not.
    ASSERT_EQ(set(11, 0), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_NE(s_->settings_gen, gen);

    // The connection's client code page reaches every statement on it.
    rvi_stmt* t = new_stmt();
    ASSERT_NE(t, nullptr);
    // Both generations are taken after the second statement exists and right before the connection
    // call, so a difference can come only from that call.
    gen = s_->settings_gen;
    const uint32_t gen_t = t->settings_gen;
    ASSERT_EQ(rvi_set_con_attr(con_, 12345, num(10), 0), RVSQL_SUCCESS);
    EXPECT_EQ(s_->code_page, 10);
    EXPECT_EQ(t->code_page, 10);
    EXPECT_NE(s_->settings_gen, gen);
    EXPECT_NE(t->settings_gen, gen_t);
}

} // namespace

} // namespace rvi_t_stmt_attr_test
