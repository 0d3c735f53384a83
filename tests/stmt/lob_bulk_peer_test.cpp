// LOB values longer than a VARCHAR through the changes of an updatable cursor, against the peer
// with its LOB columns on: set-position and the bulk calls send bound values of up to 40,000
// bytes, and a statement positioned on the cursor, set-position and an add take a value supplied
// at execution in pieces past 32 KiB; the peer's table holds every byte.  Each case in every
// result form, at protocol level 10 (values stored with PUT_DATA2) and 9 (PUT_DATA).

#include "current_of_util.h"
#include "lob_peer_fixture.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_lob_bulk_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kRows = 3;
constexpr int64_t kBufLen = 40001; // the longest value and its terminator

struct Road {
    uint8_t form;
    uint16_t level;
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << "form " << int(r.form) << ", level " << r.level;
}

// n characters of a text that does not repeat within 1,000 and ends in a tag of the row.
std::string text_of(size_t n, int tag)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; s.size() < n; ++i)
        s += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    const std::string end = "END-" + std::to_string(tag);
    s.replace(n - end.size(), end.size(), end);
    return s;
}
// n bytes of every value, starting at tag.
std::string bytes_of(size_t n, int tag)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>((i + static_cast<size_t>(tag)) & 0xFF);
    return b;
}

// An updatable peer with LOB columns holding l(id, c CLOB, b BLOB) of three short rows, and a
// scrollable cursor over it whose columns are bound to arrays long enough for 40,000 bytes.
class LobBulk : public lobpeer::LobPeer, public ::testing::WithParamInterface<Road> {
  protected:
    rvi::peer::peer_options options() override
    {
        form_ = GetParam().form;
        level_ = GetParam().level;
        rvi::peer::peer_options o = LobPeer::options();
        o.updatable = true;
        o.batch_rowid = true;
        o.max_lob_bytes = 1u << 20;
        return o;
    }
    void SetUp() override
    {
        LobPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("CREATE TABLE l(id INTEGER, c CLOB, b BLOB)");
        cs_.assign(kRows * kBufLen, '\0');
        bs_.assign(kRows * kBufLen, '\0');
    }
    // The three rows as they start, and the cursor over them with its first row set fetched.
    void open()
    {
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec("DELETE FROM l");
        exec("INSERT INTO l VALUES (1, 'one', x'01'), (2, 'two', x'02'), (3, 'three', x'03')");
        const std::pair<srint4, intptr_t> attrs[] = {
            {RVSQL_ATTR_CURSOR_TYPE, 3},
            {RVSQL_ATTR_USE_BOOKMARKS, 2},
            {RVSQL_ATTR_CONCURRENCY, 2},
            {RVSQL_ATTR_ROW_ARRAY_SIZE, kRows},
            {RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status_)}};
        for (const auto& [id, v] : attrs)
            ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<rpointer>(v), 0), RVSQL_SUCCESS) << id;
        exec("SELECT id, c, b FROM l ORDER BY id");
        ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm_, 12, bm_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids_, 4, id_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, cs_.data(), kBufLen, c_ind_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 3, RVSQL_C_BINARY, bs_.data(), kBufLen, b_ind_), RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(std::string(&cs_[2 * kBufLen]), "three");
    }
    void set_c(int row, const std::string& v)
    {
        memcpy(&cs_[static_cast<size_t>(row * kBufLen)], v.c_str(), v.size() + 1);
        c_ind_[row] = static_cast<int64_t>(v.size());
    }
    void set_b(int row, const std::string& v)
    {
        memcpy(&bs_[static_cast<size_t>(row * kBufLen)], v.data(), v.size());
        b_ind_[row] = static_cast<int64_t>(v.size());
    }
    // What the table holds in row id: "length(c) length(b)", then whether each equals want.
    std::string held(int32_t id, const std::string& c, const std::string& b)
    {
        const std::string sum =
            peer_value("SELECT length(c) || ' ' || length(b) FROM l WHERE id = " + std::to_string(id));
        const std::string same = peer_value("SELECT (c = '" + c + "') || (b = x'" + lobpeer::hex_of(b) +
                                            "') FROM l WHERE id = " + std::to_string(id));
        return sum + " " + same;
    }
    static std::string expect(const std::string& c, const std::string& b)
    {
        return std::to_string(c.size()) + " " + std::to_string(b.size()) + " 11";
    }
    // A value supplied at execution on statement s: rvi_param_data hands out want, the pieces
    // go in with rvi_put_data, and the call after them ends the sequence.  The last call's
    // answer, -100 when another buffer was asked for, -101 when a piece was refused.
    static srint2 supply(rhstmt s, rpointer want, const std::string& v, size_t piece)
    {
        rpointer got = nullptr;
        srint2 rc = rvi_param_data(s, &got);
        if (rc != RVSQL_NEED_DATA || got != want)
            return rc == RVSQL_NEED_DATA ? static_cast<srint2>(-100) : rc;
        for (size_t at = 0; at < v.size(); at += piece) {
            const size_t n = v.size() - at < piece ? v.size() - at : piece;
            if (rvi_put_data(s, const_cast<char*>(v.data() + at), static_cast<int64_t>(n)) != RVSQL_SUCCESS)
                return -101;
        }
        return rvi_param_data(s, &got);
    }

    uint8_t bm_[kRows][12] = {};
    int64_t bm_ind_[kRows] = {};
    int32_t ids_[kRows] = {};
    int64_t id_ind_[kRows] = {};
    std::vector<char> cs_;
    int64_t c_ind_[kRows] = {};
    std::vector<char> bs_;
    int64_t b_ind_[kRows] = {};
    uint16_t status_[kRows] = {};
};

// Bound values of 9,000 (in the row), 20,000 and 40,000 bytes (stored ahead as LOBs) go through
// set-position on one row and on the row set, the add and the update by bookmark.
TEST_P(LobBulk, LongBoundValuesThroughSetPosAndBulk)
{
    struct Case {
        const char* name;
        bool bulk;    // rvi_bulk_operation, else rvi_set_pos
        uint64_t row; // set-position's row
        uint16_t op;
        std::vector<int32_t> ids; // the rows the operation writes, by array index
        std::vector<size_t> sizes;
    } cases[] = {
        {"set-position update of row 2", false, 2, RVSQL_UPDATE, {-1, 2, -1}, {0, 20000, 0}},
        {"set-position update of the row set", false, 0, RVSQL_UPDATE, {1, 2, 3}, {9000, 20000, 40000}},
        {"set-position add", false, 1, RVSQL_ADD, {7, -1, -1}, {40000, 0, 0}},
        {"bulk add", true, 0, RVSQL_ADD, {7, 8, 9}, {40000, 9000, 20000}},
        {"bulk update by bookmark", true, 0, RVSQL_UPDATE_BY_BOOKMARK, {1, 2, 3}, {20000, 40000, 9000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kRows; ++i) {
            if (c.ids[i] < 0)
                continue;
            ids_[i] = c.ids[i];
            set_c(i, text_of(c.sizes[i], c.ids[i]));
            set_b(i, bytes_of(c.sizes[i], c.ids[i]));
        }
        const srint2 rc =
            c.bulk ? rvi_bulk_operation(s_, c.op) : rvi_set_pos(s_, c.row, c.op, RVSQL_LOCK_NO_CHANGE);
        EXPECT_EQ(rc, RVSQL_SUCCESS) << lobpeer::records(s_).size() << " " << code(s_);
        for (int i = 0; i < kRows; ++i) {
            if (c.ids[i] < 0)
                continue;
            const std::string tv = text_of(c.sizes[i], c.ids[i]), bv = bytes_of(c.sizes[i], c.ids[i]);
            EXPECT_EQ(held(c.ids[i], tv, bv), expect(tv, bv)) << "row " << c.ids[i];
        }
    }
}

// A CLOB value supplied at execution past 32 KiB: through an UPDATE positioned on the cursor by
// its name, through set-position and through the add; the table holds it whole.
TEST_P(LobBulk, LongValueSuppliedAtExecution)
{
    const std::string big = text_of(49152, 5);
    struct Case {
        const char* name;
        int32_t id; // the row written
        std::function<srint2()> act;
    } cases[] = {
        {"update where current of the cursor", 3,
         [&] {
             srint2 rc = 0;
             rhstmt pos = currentof::prepare(con_, s_, 3, "UPDATE l SET c = ?", &rc);
             char token[1] = {};
             int64_t at = RVSQL_DATA_AT_EXEC;
             if (rc == RVSQL_SUCCESS)
                 rc =
                     rvi_bind_param(pos, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, token, 0, &at);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec(pos);
             if (rc == RVSQL_NEED_DATA)
                 rc = supply(pos, token, big, 16384);
             EXPECT_EQ(rc, RVSQL_SUCCESS) << code(pos);
             EXPECT_EQ(rvi_free_stmt(pos), RVSQL_SUCCESS);
             return rc;
         }},
        {"set-position update", 2,
         [&] {
             c_ind_[1] = RVSQL_DATA_AT_EXEC;
             set_b(1, bytes_of(10, 2));
             const srint2 rc = rvi_set_pos(s_, 2, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
             return rc == RVSQL_NEED_DATA ? supply(s_, &cs_[kBufLen], big, 16384) : rc;
         }},
        {"bulk add", 7,
         [&] {
             for (int i = 0; i < kRows; ++i) {
                 ids_[i] = 7 + i;
                 set_c(i, "short");
                 set_b(i, bytes_of(10, 7 + i));
             }
             c_ind_[0] = RVSQL_DATA_AT_EXEC;
             const srint2 rc = rvi_bulk_operation(s_, RVSQL_ADD);
             return rc == RVSQL_NEED_DATA ? supply(s_, &cs_[0], big, 16384) : rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(c.act(), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(peer_value("SELECT length(c) || ' ' || (c = '" + big +
                             "') FROM l WHERE id = " + std::to_string(c.id)),
                  "49152 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LobBulk,
                         ::testing::Values(Road{0, 10}, Road{1, 10}, Road{2, 10}, Road{0, 9}, Road{2, 9}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             return "form" + std::to_string(i.param.form) + "_level" +
                                    std::to_string(i.param.level);
                         });

} // namespace

} // namespace rvi_t_lob_bulk_peer_test
