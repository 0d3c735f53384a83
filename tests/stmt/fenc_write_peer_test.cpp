// Values written into columns encrypted on the client by the roads beside a plain execution: rows
// of a batch, set-position, a statement positioned on a cursor, and the bulk calls.  For each the
// peer's SQLite file must hold cipher text (never the value's bytes) and a query must read the
// values back as written, in every result form, with the peer's LOB columns on and off and with
// the optimised execution allowed; a value that cannot be encrypted is refused, not sent.

#include "current_of_util.h"
#include "fenc_keys.h"

#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_fenc_write_peer_test { // own names: the test programs are unity builds

namespace {

using fenctest::RsaKey;

constexpr uint16_t kStUpdated = 2;
constexpr uint16_t kStAdded = 4;

struct Road {
    uint8_t form;
    bool lob_columns;
    bool exec_opt;
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << "form " << int(r.form) << (r.lob_columns ? ", LOB columns" : "")
        << (r.exec_opt ? ", EXEC_OPT" : "");
}

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// What the peer's file holds in one column of a row: SQLite's type name and the bytes.
struct Held {
    std::string type;
    std::string bytes;
};

// An updatable peer whose table t(id, v VARCHAR, b BLOB, w VARCHAR) has v, b and w encrypted
// under master key "mk" (w's column key 9 is one the peer does not know), and a connection to it
// with field encryption on.
class FencWrite : public fenctest::FencDir, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override
    {
        FencDir::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mk_ = std::make_unique<RsaKey>(2048);
        ASSERT_TRUE(mk_->ok());
        place(*mk_, "mk");
        rvi::peer::peer_options o = peertest::base_options();
        db_ = root_ + "/w.db";
        o.db = db_;
        o.updatable = true;
        o.batch_rowid = true;
        o.result_form = GetParam().form;
        o.lob_columns = GetParam().lob_columns;
        o.exec_opt = GetParam().exec_opt;
        o.fe_columns.push_back({"t", "v", 7, "mk"});
        o.fe_columns.push_back({"t", "b", 8, "mk"});
        o.fe_columns.push_back({"t", "w", 9, "mk"});
        o.fe_keys.push_back(
            {7, static_cast<int32_t>(fenctest::kAes256Cbc), mk_->wrap_hex(fenctest::column_key(41))});
        o.fe_keys.push_back(
            {8, static_cast<int32_t>(fenctest::kAes256Cfb), mk_->wrap_hex(fenctest::column_key(42))});
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_FIELD_ENCRYPT, num(1), 0), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, v VARCHAR(200), b BLOB, w VARCHAR(50))"),
                  RVSQL_SUCCESS)
            << code(s_);
    }
    void TearDown() override
    {
        if (s_ != nullptr)
            EXPECT_EQ(rvi_free_stmt(s_), RVSQL_SUCCESS);
        if (con_ != nullptr) {
            rvi_logout(con_);
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        peer_.reset();
        FencDir::TearDown();
    }

    static std::vector<int32_t> codes(rhstmt s)
    {
        auto* st = static_cast<rvi_stmt*>(s);
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st->diag.count; ++i)
            out.push_back(rvi_get_diag_nth_rec(&st->diag, i)->code);
        return out;
    }
    static int32_t code(rhstmt s)
    {
        const std::vector<int32_t> c = codes(s);
        return c.empty() ? 0 : c.back();
    }

    // Column col of row id as the peer's file holds it; type "none" when there is no such row.
    Held stored(int32_t id, const char* col)
    {
        Held h{"none", ""};
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const std::string sql = std::string("SELECT typeof(") + col + "), " + col + " FROM t WHERE id = ?1";
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
        sqlite3_bind_int(q, 1, id);
        if (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
            h.type = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            h.bytes.assign(static_cast<const char*>(sqlite3_column_blob(q, 1)),
                           static_cast<size_t>(sqlite3_column_bytes(q, 1)));
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return h;
    }
    // Every value of values is held as cipher text: a BLOB that does not carry the value's bytes.
    void expect_cipher(const std::map<int32_t, std::string>& values, const char* col)
    {
        for (const auto& [id, value] : values) {
            SCOPED_TRACE("row " + std::to_string(id));
            const Held h = stored(id, col);
            EXPECT_EQ(h.type, "blob");
            EXPECT_EQ(h.bytes.find(value), std::string::npos) << "the value went in the clear";
            EXPECT_EQ(h.bytes.find("SECRET"), std::string::npos) << "the value went in the clear";
        }
    }
    // Column col of every row of t by id, read on a statement of its own: the text, "<null>",
    // or "<rc code>" for a row that fails.
    std::map<int32_t, std::string> read_back(const char* col, int16_t ctype = RVSQL_C_CHAR)
    {
        std::map<int32_t, std::string> out;
        rhstmt r = nullptr;
        EXPECT_EQ(rvi_alloc_stmt(con_, &r), RVSQL_SUCCESS);
        const std::string sql = std::string("SELECT id, ") + col + " FROM t ORDER BY id";
        srint2 rc = rvi_exec_direct(r, sql.c_str());
        EXPECT_EQ(rc, RVSQL_SUCCESS) << code(r);
        int32_t id = 0;
        char v[256];
        int64_t ind[2] = {};
        rvi_bind_col(r, 1, RVSQL_C_SLONG, &id, 4, &ind[0]);
        rvi_bind_col(r, 2, ctype, v, sizeof v - 1, &ind[1]);
        for (int n = 0; rc == RVSQL_SUCCESS && n < 50; ++n) {
            memset(v, 0, sizeof v);
            rc = rvi_fetch(r, nullptr);
            if (rc == RVSQL_SUCCESS)
                out[id] = ind[1] < 0 ? "<null>" : std::string(v, static_cast<size_t>(ind[1]));
            else if (rc != RVSQL_NO_DATA)
                out[id] = "<" + std::to_string(rc) + " " + std::to_string(code(r)) + ">";
        }
        EXPECT_EQ(rvi_free_stmt(r), RVSQL_SUCCESS);
        return out;
    }
    // Row id with v by an ordinary execution (its road encrypts).
    void insert(int32_t id, const std::string& v)
    {
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t (id, v) VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        int64_t v_len = static_cast<int64_t>(v.size());
        ASSERT_EQ(
            rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
            RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 200, 0,
                                 const_cast<char*>(v.data()), v_len, &v_len),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
    }

    std::unique_ptr<RsaKey> mk_;
    std::unique_ptr<peertest::Peer> peer_;
    std::string db_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt s_ = nullptr;
};

// Rows collected by add-batch go as the column's cipher text, a NULL as NULL, and read back as
// they were bound.
TEST_P(FencWrite, BatchRowsGoAsCipherText)
{
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t (id, v) VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 0;
    char v[201] = {};
    int64_t v_len = 0;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(
        rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 200, 0, v, sizeof v, &v_len),
        RVSQL_SUCCESS);
    const std::map<int32_t, std::string> rows = {
        {20, "SECRET-v-20-alpha"},
        {21, "<null>"},
        {22, "SECRET-v-22-" + std::string(150, 'x')},
        {23, "S"},
    };
    for (const auto& [rid, value] : rows) {
        id = rid;
        if (value == "<null>") {
            v_len = RVSQL_NULL_DATA;
        } else {
            strcpy(v, value.c_str());
            v_len = RVSQL_NTS;
        }
        EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << rid << " " << code(s_);
    }
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);

    std::map<int32_t, std::string> values = rows;
    values.erase(21);
    expect_cipher(values, "v");
    EXPECT_EQ(stored(21, "v").type, "null");
    EXPECT_EQ(read_back("v"), rows);
}

// A batch value for an encrypted binary column goes as cipher text; with the peer's LOB columns
// on the column is a BLOB and the batch refuses it.  A value whose column key cannot be had fails
// its row: nothing of it is sent.
TEST_P(FencWrite, BatchValueThatCannotBeEncryptedIsRefused)
{
    struct Case {
        const char* sql;
        const char* col;
        int16_t ctype;
        int16_t sqltype;
        int32_t id;
        bool lob;        // the column's parameter is a LOB with the peer's LOB columns on
        int32_t refused; // the add-batch's code, 0 when the row is collected
    } cases[] = {
        {"INSERT INTO t (id, b) VALUES (?, ?)", "b", RVSQL_C_BINARY, RVSQL_VARBINARY, 30, true, 0},
        {"INSERT INTO t (id, w) VALUES (?, ?)", "w", RVSQL_C_CHAR, RVSQL_VARCHAR, 40, false,
         RVI_ERR_FE_GET_CK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        const int32_t refused = c.lob && GetParam().lob_columns ? RVI_ERR_DATABASE_TYPE : c.refused;
        ASSERT_EQ(rvi_prepare(s_, c.sql), RVSQL_SUCCESS) << code(s_);
        int32_t id = c.id;
        const std::string value = "SECRET-" + std::string(c.col) + "-" + std::to_string(c.id);
        int64_t len = static_cast<int64_t>(value.size());
        ASSERT_EQ(
            rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
            RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, c.ctype, c.sqltype, 50, 0,
                                 const_cast<char*>(value.data()), len, &len),
                  RVSQL_SUCCESS);
        if (refused != 0) {
            EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_ERROR);
            const std::vector<int32_t> got = codes(s_);
            EXPECT_NE(std::find(got.begin(), got.end(), refused), got.end()) << code(s_);
            EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << "nothing was collected to send";
            EXPECT_EQ(stored(c.id, c.col).type, "none");
        } else {
            EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
            expect_cipher({{c.id, value}}, c.col);
            EXPECT_EQ(read_back(c.col, RVSQL_C_BINARY), (std::map<int32_t, std::string>{{c.id, value}}));
        }
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
    }
}

// Changes through an updatable cursor over (id, v): set-position on one row and on the row set,
// a value supplied at execution, the bulk update by bookmark and add, and an UPDATE positioned on
// the cursor by name.  Every value changed is held as cipher text and reads back as written.
TEST_P(FencWrite, PositionedAndBulkWritesGoAsCipherText)
{
    int32_t ids[3] = {};
    int64_t id_ind[3] = {};
    char vs[3][201] = {};
    int64_t v_ind[3] = {};
    uint8_t bm[3][12] = {};
    int64_t bm_ind[3] = {};
    uint16_t status[3] = {};
    auto set_v = [&](int i, const std::string& value) {
        strcpy(vs[i], value.c_str());
        v_ind[i] = RVSQL_NTS;
    };
    struct Case {
        const char* name;
        std::function<srint2()> act;
        srint2 rc;
        std::vector<uint16_t> st; // statuses of the row set afterwards, empty: not looked at
        std::map<int32_t, std::string> changed;
    } cases[] = {
        {"set-position update of row 2",
         [&] {
             set_v(1, "SECRET-pos-2");
             return rvi_set_pos(s_, 2, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
         },
         RVSQL_SUCCESS,
         {},
         {{2, "SECRET-pos-2"}}},
        {"set-position update of the row set",
         [&] {
             for (int i = 0; i < 3; ++i)
                 set_v(i, "SECRET-all-" + std::to_string(i + 1));
             return rvi_set_pos(s_, 0, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
         },
         RVSQL_SUCCESS,
         {kStUpdated, kStUpdated, kStUpdated},
         {{1, "SECRET-all-1"}, {2, "SECRET-all-2"}, {3, "SECRET-all-3"}}},
        {"set-position update supplied at execution",
         [&] {
             v_ind[0] = RVSQL_DATA_AT_EXEC;
             srint2 rc = rvi_set_pos(s_, 1, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
             if (rc != RVSQL_NEED_DATA)
                 return rc;
             rpointer want = nullptr;
             if ((rc = rvi_param_data(s_, &want)) != RVSQL_NEED_DATA || want != vs[0])
                 return static_cast<srint2>(-100);
             if (rvi_put_data(s_, const_cast<char*>("SECRET-"), 7) != RVSQL_SUCCESS ||
                 rvi_put_data(s_, const_cast<char*>("dae-1"), 5) != RVSQL_SUCCESS)
                 return static_cast<srint2>(-101);
             return rvi_param_data(s_, &want);
         },
         RVSQL_SUCCESS,
         {},
         {{1, "SECRET-dae-1"}}},
        {"bulk update by bookmark",
         [&] {
             for (int i = 0; i < 3; ++i)
                 set_v(i, "SECRET-bm-" + std::to_string(i + 1));
             return rvi_bulk_operation(s_, RVSQL_UPDATE_BY_BOOKMARK);
         },
         RVSQL_SUCCESS,
         {kStUpdated, kStUpdated, kStUpdated},
         {{1, "SECRET-bm-1"}, {2, "SECRET-bm-2"}, {3, "SECRET-bm-3"}}},
        {"bulk add",
         [&] {
             for (int i = 0; i < 3; ++i) {
                 ids[i] = 7 + i;
                 set_v(i, "SECRET-add-" + std::to_string(7 + i));
             }
             return rvi_bulk_operation(s_, RVSQL_ADD);
         },
         RVSQL_SUCCESS,
         {kStAdded, kStAdded, kStAdded},
         {{7, "SECRET-add-7"}, {8, "SECRET-add-8"}, {9, "SECRET-add-9"}}},
        {"set-position add",
         [&] {
             ids[0] = 7;
             set_v(0, "SECRET-sadd-7");
             return rvi_set_pos(s_, 1, RVSQL_ADD, RVSQL_LOCK_NO_CHANGE);
         },
         RVSQL_SUCCESS,
         {},
         {{7, "SECRET-sadd-7"}}},
        {"update where current of the cursor",
         [&] {
             srint2 rc = 0;
             rhstmt pos = currentof::prepare(con_, s_, 3, "UPDATE t SET v = ?", &rc);
             std::string value = "SECRET-cur-3";
             int64_t len = static_cast<int64_t>(value.size());
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_bind_param(pos, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 200, 0,
                                     value.data(), len, &len);
             if (rc == RVSQL_SUCCESS)
                 rc = rvi_exec(pos);
             EXPECT_EQ(rc, RVSQL_SUCCESS) << code(pos);
             EXPECT_EQ(rvi_free_stmt(pos), RVSQL_SUCCESS);
             return rc;
         },
         RVSQL_SUCCESS,
         {},
         {{3, "SECRET-cur-3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM t"), RVSQL_SUCCESS) << code(s_);
        std::map<int32_t, std::string> want;
        for (int32_t id = 1; id <= 3; ++id) {
            insert(id, "old-" + std::to_string(id));
            want[id] = "old-" + std::to_string(id);
        }
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CURSOR_TYPE, num(3), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_USE_BOOKMARKS, num(2), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CONCURRENCY, num(2), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, num(3), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s_, "SELECT id, v FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_ind), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, id_ind), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, vs, sizeof vs[0], v_ind), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        ASSERT_STREQ(vs[2], "old-3") << "the cursor reads the rows as they were written";
        EXPECT_EQ(c.act(), c.rc) << code(s_);
        if (!c.st.empty())
            EXPECT_EQ(std::vector<uint16_t>(status, status + 3), c.st);
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);
        expect_cipher(c.changed, "v");
        for (const auto& [id, value] : c.changed)
            want[id] = value;
        EXPECT_EQ(read_back("v"), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, FencWrite,
                         ::testing::Values(Road{0, false, false}, Road{1, false, false},
                                           Road{2, false, false}, Road{0, true, false}, Road{1, true, false},
                                           Road{2, true, false}, Road{0, false, true}, Road{2, true, true}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             return "form" + std::to_string(i.param.form) +
                                    (i.param.lob_columns ? "_lob" : "") + (i.param.exec_opt ? "_opt" : "");
                         });

} // namespace

} // namespace rvi_t_fenc_write_peer_test
