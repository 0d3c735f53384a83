// Client-side column encryption through the public calls against the protocol peer: values of an
// encrypted VARCHAR and DEC column inserted by bound parameters and by data at execution come back
// equal from a query while the peer's SQLite file holds only cipher text; the key exchange's
// refusals reach the application as -70107; two servers that give one key id different keys each
// decrypt their own rows.

#include "fenc_keys.h"

#include "support/host_locale.h"

#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "peer/peer_wire.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/exec_opt.h"
#include "stmt/fenc.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_fenc_peer_test { // own names: the test programs are unity builds

namespace {

using fenctest::FencDir;
using fenctest::RsaKey;

constexpr int32_t kKeyV = 7; // the VARCHAR column's key
constexpr int32_t kKeyD = 8; // the DEC column's key
constexpr int64_t kAtExec = -2;

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// A peer whose table t has the encrypted columns v (VARCHAR) and d (DEC), both under master key
// "mk", and a connection to it with field encryption on.
struct Site {
    std::unique_ptr<peertest::Peer> peer;
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt s = nullptr;
    std::string db;

    ~Site()
    {
        if (s != nullptr)
            rvi_free_stmt(s);
        if (con != nullptr) {
            rvi_logout(con);
            rvi_free_con(con);
        }
        if (env != nullptr)
            rvi_free_env(env);
    }
};

class FencPeer : public FencDir {
  protected:
    void SetUp() override
    {
        FencDir::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mk_ = std::make_unique<RsaKey>(2048);
        ASSERT_TRUE(mk_->ok());
        place(*mk_, "mk");
    }

    rvi::peer::peer_options options(const std::string& db, uint8_t seed, int32_t cipher_v = 2050)
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.db = db;
        o.fe_columns.push_back({"t", "v", kKeyV, "mk"});
        o.fe_columns.push_back({"t", "d", kKeyD, "mk"});
        o.fe_keys.push_back({kKeyV, cipher_v, mk_->wrap_hex(fenctest::column_key(seed))});
        o.fe_keys.push_back({kKeyD, static_cast<int32_t>(fenctest::kAes256Cfb),
                             mk_->wrap_hex(fenctest::column_key(static_cast<uint8_t>(seed + 1)))});
        return o;
    }
    // Starts a peer on db and logs in with field encryption on; the table exists afterwards.
    void open(Site* site, const rvi::peer::peer_options& o)
    {
        site->db = o.db;
        site->peer = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(site->peer->ok());
        ASSERT_EQ(rvi_alloc_env(&site->env), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(site->env, &site->con), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(site->con, RVSQL_ATTR_FIELD_ENCRYPT, num(1), 0), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(site->peer->port());
        ASSERT_EQ(rvi_login(site->con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_stmt(site->con, &site->s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(site->s, "CREATE TABLE IF NOT EXISTS t(id INTEGER, v VARCHAR(50), d DEC(10,2))"),
                  RVSQL_SUCCESS)
            << code(site->s);
    }
    static int32_t code(rhstmt s, int32_t n = 1)
    {
        auto* st = static_cast<rvi_stmt*>(s);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&st->diag, n);
        return r == nullptr || st->diag.count < n ? 0 : r->code;
    }
    static std::vector<int32_t> codes(rhstmt s)
    {
        auto* st = static_cast<rvi_stmt*>(s);
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st->diag.count; ++i)
            out.push_back(rvi_get_diag_nth_rec(&st->diag, i)->code);
        return out;
    }
    // Inserts (id, v, d) by bound parameters.
    static srint2 insert_bound(rhstmt s, int32_t id, const std::string& v, const std::string& d)
    {
        srint2 rc = rvi_prepare(s, "INSERT INTO t (id, v, d) VALUES (?, ?, ?)");
        if (rc != RVSQL_SUCCESS)
            return rc;
        int64_t v_len = static_cast<int64_t>(v.size()), d_len = static_cast<int64_t>(d.size());
        rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr);
        rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, const_cast<char*>(v.data()),
                       v_len, &v_len);
        rvi_bind_param(s, 3, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_DEC, 10, 2, const_cast<char*>(d.data()), d_len,
                       &d_len);
        return rvi_exec(s);
    }
    struct Row {
        int32_t id;
        std::string v;
        double d;
    };
    // The rows of t by id, fetched through bound columns.
    static std::vector<Row> rows(rhstmt s, srint2* rc_out = nullptr)
    {
        std::vector<Row> out;
        srint2 rc = rvi_exec_direct(s, "SELECT id, v, d FROM t ORDER BY id");
        if (rc_out != nullptr)
            *rc_out = rc;
        if (rc != RVSQL_SUCCESS)
            return out;
        int32_t id = 0;
        char v[64];
        double d = 0;
        int64_t ind[3] = {};
        rvi_bind_col(s, 1, RVSQL_C_SLONG, &id, 4, &ind[0]);
        rvi_bind_col(s, 2, RVSQL_C_CHAR, v, sizeof v, &ind[1]);
        rvi_bind_col(s, 3, RVSQL_C_DOUBLE, &d, 8, &ind[2]);
        while ((rc = rvi_fetch(s, nullptr)) == RVSQL_SUCCESS)
            out.push_back({id, ind[1] < 0 ? "<null>" : std::string(v), ind[2] < 0 ? -1.0 : d});
        if (rc_out != nullptr)
            *rc_out = rc == RVSQL_NO_DATA ? RVSQL_SUCCESS : rc;
        rvi_close_cursor(s);
        rvi_unbind_columns(s);
        return out;
    }
    // What the peer's file holds for row id: the types and bytes of v and d.
    static void stored(const std::string& db, int32_t id, std::string* types, std::string* v, std::string* d)
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT typeof(v) || ',' || typeof(d), v, d FROM t WHERE id = ?1", -1, &q,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_int(q, 1, id);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        *types = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        v->assign(static_cast<const char*>(sqlite3_column_blob(q, 1)), static_cast<size_t>(sqlite3_column_bytes(q, 1)));
        d->assign(static_cast<const char*>(sqlite3_column_blob(q, 2)), static_cast<size_t>(sqlite3_column_bytes(q, 2)));
        sqlite3_finalize(q);
        sqlite3_close(h);
    }

    // The requests of one command word the site's peer logged, with their answers' codes.
    static std::vector<int32_t> answers_to(const Site& site, uint16_t cmd)
    {
        std::vector<int32_t> rcs;
        for (const rvi::peer::peer_cmd_rec& e : rvi::peer::peer_get_commands(site.peer->srv()))
            if (e.cmd == cmd)
                rcs.push_back(e.rc);
        return rcs;
    }

    // Column (or streamed parameter) col of the current row read as text in pieces of piece bytes
    // until RVSQL_NO_DATA; "<rc code>" where a piece fails.
    static std::string pieces(rhstmt s, urint2 col, size_t piece)
    {
        std::string whole;
        std::vector<char> buf(piece);
        for (int n = 0; n < 100; ++n) {
            int64_t ind = 0;
            const srint2 rc = rvi_get_data(s, col, RVSQL_C_CHAR, buf.data(), static_cast<int64_t>(piece), &ind);
            if (rc == RVSQL_NO_DATA)
                return whole;
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
                return "<" + std::to_string(rc) + " " + std::to_string(code(s)) + ">";
            whole += buf.data();
        }
        return whole + "<no end>";
    }

    std::unique_ptr<RsaKey> mk_;
};

// Bound parameters and data at execution (a variable-length value, and a fixed-length one
// converted at put time) go out as cipher text and come back as the values put in.
TEST_F(FencPeer, RoundTripByBoundParametersAndDataAtExecution)
{
    Site a;
    open(&a, options(root_ + "/a.db", 1));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "secret text", "1234.50"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(insert_bound(a.s, 2, "", "-0.01"), RVSQL_SUCCESS) << code(a.s);

    // Row 3 by data at execution: v as text in two pieces, d as a double.
    ASSERT_EQ(rvi_prepare(a.s, "INSERT INTO t (id, v, d) VALUES (?, ?, ?)"), RVSQL_SUCCESS) << code(a.s);
    int32_t id = 3;
    int64_t at = kAtExec, at2 = kAtExec;
    char v_token[1] = {};
    double d_token = 0;
    ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, v_token, 0, &at),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT, RVSQL_C_DOUBLE, RVSQL_DEC, 10, 2, &d_token, 8, &at2),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_NEED_DATA) << code(a.s);
    rpointer token = nullptr;
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_NEED_DATA);
    EXPECT_EQ(token, v_token);
    ASSERT_EQ(rvi_put_data(a.s, const_cast<char*>("put at "), 7), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_put_data(a.s, const_cast<char*>("execution"), 9), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_NEED_DATA) << code(a.s);
    EXPECT_EQ(token, &d_token);
    double d = 77.25;
    ASSERT_EQ(rvi_put_data(a.s, &d, 8), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_SUCCESS) << code(a.s);

    srint2 rc = 0;
    std::vector<Row> got = rows(a.s, &rc);
    ASSERT_EQ(rc, RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].v, "secret text");
    EXPECT_DOUBLE_EQ(got[0].d, 1234.5);
    EXPECT_EQ(got[1].v, "") << "an empty text is a value: its cipher text is one padding block";
    EXPECT_DOUBLE_EQ(got[1].d, -0.01);
    EXPECT_EQ(got[2].v, "put at execution");
    EXPECT_DOUBLE_EQ(got[2].d, 77.25);

    // The server holds cipher text only.
    for (int32_t r : {1, 3}) {
        std::string types, v, dv;
        stored(a.db, r, &types, &v, &dv);
        EXPECT_EQ(types, "blob,blob") << r;
        EXPECT_EQ(v.find(r == 1 ? "secret" : "execution"), std::string::npos) << r;
        EXPECT_EQ(v.size() % 16, 0u) << "the VARCHAR column's key is AES-256-CBC";
        EXPECT_FALSE(dv.empty());
    }
    // Get-data decrypts too.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT v FROM t WHERE id = 1"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    char buf[64];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(a.s, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS) << code(a.s);
    EXPECT_STREQ(buf, "secret text");
    rvi_close_cursor(a.s);
    // Each key was fetched once for both directions.
    EXPECT_EQ(rvi::fenc::col_key_count(), 2);
    EXPECT_EQ(rvi::fenc::priv_key_count(), 1);
}

// A column whose master key is an SM2 key: the column key unwraps with it and values go out and come
// back as with an RSA master key.
TEST_F(FencPeer, Sm2MasterKeyServesItsColumns)
{
    fenctest::Sm2Key sm2;
    if (!sm2.ok())
        GTEST_SKIP() << "libcrypto makes no SM2 keys";
    ASSERT_TRUE(sm2.write_private("femks/gm_sm2_private.pem"));
    rvi::peer::peer_options o = peertest::base_options();
    o.db = root_ + "/sm2.db";
    o.fe_columns.push_back({"t", "v", kKeyV, "gm"});
    o.fe_keys.push_back({kKeyV, static_cast<int32_t>(fenctest::kAes256Cbc), sm2.wrap_hex(fenctest::column_key(60))});
    Site a;
    open(&a, o);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "under sm2", "2.50"), RVSQL_SUCCESS) << code(a.s);
    std::string types, v, d;
    stored(a.db, 1, &types, &v, &d);
    EXPECT_EQ(types, "blob,real") << "only v is encrypted";
    EXPECT_EQ(v.find("sm2"), std::string::npos);
    srint2 rc = 0;
    const std::vector<Row> got = rows(a.s, &rc);
    ASSERT_EQ(rc, RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].v, "under sm2");
    EXPECT_DOUBLE_EQ(got[0].d, 2.5);
}

// Every statement that gives an encrypted column a value, or compares it with one, sends that value
// as cipher text: an INSERT without a column list, an UPDATE, and an equality in a WHERE clause.
TEST_F(FencPeer, EveryStatementFormSendsCipherText)
{
    Site a;
    open(&a, options(root_ + "/a.db", 30));
    if (HasFatalFailure())
        return;
    int32_t id = 10;
    std::string v = "no column list", d = "5.50";
    int64_t v_len = static_cast<int64_t>(v.size()), d_len = static_cast<int64_t>(d.size());
    const auto bind_vd = [&](urint2 first) {
        EXPECT_EQ(rvi_bind_param(a.s, first, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, v.data(),
                                 v_len, &v_len),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_param(a.s, static_cast<urint2>(first + 1), RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_DEC, 10,
                                 2, d.data(), d_len, &d_len),
                  RVSQL_SUCCESS);
    };
    ASSERT_EQ(rvi_prepare(a.s, "INSERT INTO t VALUES (?, ?, ?)"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    bind_vd(2);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_SUCCESS) << code(a.s);
    std::string types, sv, sd;
    stored(a.db, 10, &types, &sv, &sd);
    EXPECT_EQ(types, "blob,blob");
    EXPECT_EQ(sv.find("column"), std::string::npos) << "cipher text only";
    std::vector<Row> got = rows(a.s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].v, v);
    EXPECT_DOUBLE_EQ(got[0].d, 5.5);

    ASSERT_EQ(rvi_unbind_params(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(a.s, "UPDATE t SET v = ?, d = ? WHERE id = ?"), RVSQL_SUCCESS) << code(a.s);
    v = "updated";
    v_len = static_cast<int64_t>(v.size());
    d = "6.25";
    d_len = static_cast<int64_t>(d.size());
    bind_vd(1);
    ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_SUCCESS) << code(a.s);
    stored(a.db, 10, &types, &sv, &sd);
    EXPECT_EQ(types, "blob,blob");
    EXPECT_EQ(sv.find("updated"), std::string::npos) << "cipher text only";
    got = rows(a.s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].v, "updated");
    EXPECT_DOUBLE_EQ(got[0].d, 6.25);

    // The same value encrypts to the same cipher text under the column's key: equality finds it.
    ASSERT_EQ(rvi_unbind_params(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(a.s, "SELECT id FROM t WHERE v = ?"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, v.data(), v_len, &v_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_SUCCESS) << code(a.s);
    int32_t found = 0;
    int64_t ind = 0;
    ASSERT_EQ(rvi_bind_col(a.s, 1, RVSQL_C_SLONG, &found, 4, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(found, 10);
    EXPECT_EQ(rvi_fetch(a.s, nullptr), RVSQL_NO_DATA);
    rvi_close_cursor(a.s);
    rvi_unbind_columns(a.s);
}

// The encrypted columns of a result in each result form: bound arrays (column-wise, three rows a
// fetch) and get-data in pieces give the plain values, NULL staying NULL.
class FencForms : public FencPeer, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(FencForms, EncryptedColumnsReadInEveryForm)
{
    Site a;
    rvi::peer::peer_options o = options(root_ + "/a.db", 40);
    o.result_form = GetParam();
    open(&a, o);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "first value", "1.25"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(insert_bound(a.s, 2, "", "-2.50"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(insert_bound(a.s, 3, "a third, longer value than the others", "300"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "INSERT INTO t (id) VALUES (4)"), RVSQL_SUCCESS) << code(a.s);

    ASSERT_EQ(rvi_set_stmt_attr(a.s, RVSQL_ATTR_ROW_ARRAY_SIZE, num(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT id, v, d FROM t ORDER BY id"), RVSQL_SUCCESS) << codes(a.s).size() << " " << code(a.s);
    ASSERT_EQ(static_cast<rvi_stmt*>(a.s)->rs_form, GetParam());
    int32_t id[3];
    char v[3][16];
    double d[3];
    int64_t id_ind[3], v_ind[3], d_ind[3];
    uint16_t status[3];
    ASSERT_EQ(rvi_set_stmt_attr(a.s, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 1, RVSQL_C_SLONG, id, 4, id_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 2, RVSQL_C_CHAR, v, sizeof v[0], v_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 3, RVSQL_C_DOUBLE, d, 8, d_ind), RVSQL_SUCCESS);
    std::string got;
    for (int f = 0; f < 2; ++f) {
        ulength n = 0;
        const srint2 rc = rvi_fetch_scroll(a.s, RVSQL_FETCH_NEXT, 0, &n);
        got += "rc " + std::to_string(rc) + ":";
        for (ulength r = 0; r < n; ++r)
            got += " " + std::to_string(id[r]) + "/" + (v_ind[r] < 0 ? "<null>" : std::string(v[r])) + "/" +
                   std::to_string(v_ind[r]) + "/" + (d_ind[r] < 0 ? "<null>" : std::to_string(d[r])) + "/" +
                   std::to_string(status[r]);
        got += ";";
    }
    EXPECT_EQ(got, "rc 1: 1/first value/11/1.250000/0 2//0/-2.500000/0 3/a third, longer/37/300.000000/6;"
                   "rc 0: 4/<null>/-1/<null>/0;")
        << code(a.s);
    EXPECT_EQ(rvi_close_cursor(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_columns(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(a.s, RVSQL_ATTR_ROW_STATUS_PTR, nullptr, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(a.s, RVSQL_ATTR_ROW_ARRAY_SIZE, num(1), 0), RVSQL_SUCCESS);

    // Get-data of the third row's value in 16-byte pieces, and of its decimal as a number.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT v, d FROM t WHERE id >= 3 ORDER BY id"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(pieces(a.s, 1, 16), "a third, longer value than the others");
    double dv = 0;
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(a.s, 2, RVSQL_C_DOUBLE, &dv, 8, &ind), RVSQL_SUCCESS) << code(a.s);
    EXPECT_DOUBLE_EQ(dv, 300);
    ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    char buf[16];
    ASSERT_EQ(rvi_get_data(a.s, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(ind, RVSQL_NULL_DATA);
    EXPECT_EQ(rvi_close_cursor(a.s), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, FencForms, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "form" + std::to_string(i.param); });

// Encrypted LOB columns (TEXT and BLOB, the peer's LOB columns on) in row and batch form: values
// bound whole and put at execution in pieces go out as one cipher text each, and come back whole
// through bound columns and in pieces through get-data; a locator is refused for them.
class FencLob : public FencPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    // A peer in the test's result form with LOB columns on, over a database file of the test's
    // own, and the table l(id, c CLOB, b BLOB) whose c and b are encrypted.
    void open_lob(Site* site, const std::string& file, uint8_t seed)
    {
        rvi::peer::peer_options o = options(root_ + "/" + file, seed);
        o.lob_columns = true;
        o.result_form = GetParam();
        o.fe_columns.push_back({"l", "c", kKeyV, "mk"});
        o.fe_columns.push_back({"l", "b", kKeyD, "mk"});
        open(site, o);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(site->s, "CREATE TABLE l(id INTEGER, c CLOB, b BLOB)"), RVSQL_SUCCESS)
            << code(site->s);
    }
};

TEST_P(FencLob, EncryptedLobValuesGoAndComeBack)
{
    Site a;
    open_lob(&a, "l.db", 70);
    if (HasFatalFailure())
        return;
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + ";";
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 7);

    // Row 1 bound whole, row 2 put at execution in two pieces each.
    ASSERT_EQ(rvi_prepare(a.s, "INSERT INTO l VALUES (?, ?, ?)"), RVSQL_SUCCESS) << code(a.s);
    int32_t id = 1;
    int64_t t_len = static_cast<int64_t>(text.size()), b_len = static_cast<int64_t>(bytes.size());
    ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, text.data(), t_len, &t_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, bytes.data(), b_len, &b_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_SUCCESS) << code(a.s);
    id = 2;
    t_len = kAtExec;
    b_len = kAtExec;
    ASSERT_EQ(rvi_exec(a.s), RVSQL_NEED_DATA) << code(a.s);
    rpointer token = nullptr;
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_NEED_DATA) << code(a.s);
    ASSERT_EQ(rvi_put_data(a.s, text.data(), 1000), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_put_data(a.s, text.data() + 1000, static_cast<int64_t>(text.size()) - 1000), RVSQL_SUCCESS)
        << code(a.s);
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_NEED_DATA) << code(a.s);
    ASSERT_EQ(rvi_put_data(a.s, bytes.data(), 2500), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_put_data(a.s, bytes.data() + 2500, 2500), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_unbind_params(a.s), RVSQL_SUCCESS);

    // The server holds cipher text only.
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(a.db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT typeof(c), instr(c, 'line 1;'), typeof(b), b FROM l", -1, &q, nullptr),
                  SQLITE_OK);
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            ++rows;
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "blob");
            EXPECT_EQ(sqlite3_column_int(q, 1), 0);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 2)), "blob");
            const auto* held = static_cast<const uint8_t*>(sqlite3_column_blob(q, 3));
            const auto held_len = static_cast<size_t>(sqlite3_column_bytes(q, 3));
            EXPECT_EQ(held_len, bytes.size()) << "the BLOB's key is AES-256-CFB, a stream cipher";
            EXPECT_NE(std::vector<uint8_t>(held, held + held_len), bytes) << "cipher text only";
        }
        sqlite3_finalize(q);
        sqlite3_close(h);
        EXPECT_EQ(rows, 2);
    }

    // Bound columns.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT c, b FROM l ORDER BY id"), RVSQL_SUCCESS) << code(a.s);
    std::vector<char> cbuf(text.size() + 1);
    std::vector<uint8_t> bbuf(bytes.size());
    int64_t c_ind = 0, b_ind = 0;
    ASSERT_EQ(rvi_bind_col(a.s, 1, RVSQL_C_CHAR, cbuf.data(), static_cast<int64_t>(cbuf.size()), &c_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 2, RVSQL_C_BINARY, bbuf.data(), static_cast<int64_t>(bbuf.size()), &b_ind),
              RVSQL_SUCCESS);
    for (int r = 1; r <= 2; ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
        EXPECT_EQ(c_ind, static_cast<int64_t>(text.size()));
        EXPECT_EQ(std::string(cbuf.data()), text);
        EXPECT_EQ(b_ind, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(bbuf, bytes);
    }
    EXPECT_EQ(rvi_fetch(a.s, nullptr), RVSQL_NO_DATA);
    EXPECT_EQ(rvi_close_cursor(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_unbind_columns(a.s), RVSQL_SUCCESS);

    // Get-data in pieces of 1,000, and a locator refused.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT c, b FROM l WHERE id = 2"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(pieces(a.s, 1, 1000), text);
    rhloblctr loc = nullptr;
    ASSERT_EQ(rvi_alloc_lob_locator(a.s, &loc), RVSQL_SUCCESS);
    int64_t ind = 0;
    EXPECT_EQ(rvi_get_data(a.s, 2, RVSQL_C_LOB_LOCATOR, &loc, sizeof loc, &ind), RVSQL_ERROR);
    EXPECT_EQ(code(a.s), RVI_ERR_FE_DECRYPT);
    EXPECT_EQ(rvi_free_lob_locator(loc), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_close_cursor(a.s), RVSQL_SUCCESS);
}

// Encrypted LOB parameters are described as their columns (TEXT and BLOB), so a value longer
// than a VARCHAR's 8,188 bytes goes as one cipher text up to the 32,767-byte limit of a cipher
// text: bound whole and put at execution, it comes back whole.  The TEXT column's AES-256-CBC
// pads to whole 16-byte blocks (a full one after a text of whole blocks): 32,751 bytes of text
// give 32,752 bytes of cipher text, 32,752 bytes give 32,768, one more than a cipher text holds.
TEST_P(FencLob, EncryptedLobValuesAboveTheVarcharLength)
{
    Site a;
    open_lob(&a, "big.db", 75);
    if (HasFatalFailure())
        return;
    auto text_of = [](size_t n, int seed) {
        std::string t;
        while (t.size() < n)
            t += "row " + std::to_string(seed) + " line " + std::to_string(t.size()) + ";";
        t.resize(n);
        return t;
    };
    auto bytes_of = [](size_t n, int seed) {
        std::string b(n, '\0');
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<char>(i * 31 + static_cast<size_t>(seed));
        return b;
    };
    struct Value {
        int32_t id;
        std::string c, b;
        bool at_exec;
    };
    const std::vector<Value> values = {
        {1, text_of(8189, 1), bytes_of(8189, 1), false},
        {2, text_of(20000, 2), bytes_of(30000, 2), false},
        {3, text_of(32751, 3), bytes_of(32767, 3), false},
        {4, text_of(25000, 4), bytes_of(32767, 4), true},
    };

    ASSERT_EQ(rvi_prepare(a.s, "INSERT INTO l (id, c, b) VALUES (?, ?, ?)"), RVSQL_SUCCESS) << code(a.s);
    urint2 type = 0;
    ulength size = 0;
    srint2 digits = 0, nullable = 0;
    ASSERT_EQ(rvi_desc_param(a.s, 2, &type, &size, &digits, &nullable), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(type, RVSQL_TEXT) << "described as the column, not as a VARCHAR";
    ASSERT_EQ(rvi_desc_param(a.s, 3, &type, &size, &digits, &nullable), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(type, RVSQL_BLOB);
    int32_t id = 0;
    std::string c, b;
    int64_t c_len = 0, b_len = 0;
    for (const Value& v : values) {
        SCOPED_TRACE(v.id);
        id = v.id;
        c = v.c;
        b = v.b;
        c_len = v.at_exec ? kAtExec : static_cast<int64_t>(c.size());
        b_len = v.at_exec ? kAtExec : static_cast<int64_t>(b.size());
        ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, nullptr),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(a.s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, c.data(),
                                 static_cast<int64_t>(c.size()), &c_len),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, b.data(),
                                 static_cast<int64_t>(b.size()), &b_len),
                  RVSQL_SUCCESS);
        if (!v.at_exec) {
            ASSERT_EQ(rvi_exec(a.s), RVSQL_SUCCESS) << code(a.s);
            continue;
        }
        // Put in pieces of 10,000 bytes, gathered into one value before it is encrypted.
        ASSERT_EQ(rvi_exec(a.s), RVSQL_NEED_DATA) << code(a.s);
        for (const std::string* whole : {&c, &b}) {
            rpointer token = nullptr;
            ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_NEED_DATA) << code(a.s);
            for (size_t at = 0; at < whole->size(); at += 10000) {
                const size_t n = std::min<size_t>(10000, whole->size() - at);
                ASSERT_EQ(rvi_put_data(a.s, const_cast<char*>(whole->data() + at), static_cast<int64_t>(n)),
                          RVSQL_SUCCESS)
                    << code(a.s);
            }
        }
        rpointer token = nullptr;
        ASSERT_EQ(rvi_param_data(a.s, &token), RVSQL_SUCCESS) << code(a.s);
    }

    // One byte of text past the limit of a cipher text: refused, nothing stored.
    id = 5;
    c = text_of(32752, 5);
    b = bytes_of(10, 5);
    c_len = static_cast<int64_t>(c.size());
    b_len = static_cast<int64_t>(b.size());
    ASSERT_EQ(rvi_bind_param(a.s, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, c.data(), c_len, &c_len),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, b.data(), b_len, &b_len),
              RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec(a.s), RVSQL_ERROR);
    EXPECT_EQ(code(a.s), RVI_ERR_FE_OVERFLOW);
    ASSERT_EQ(rvi_unbind_params(a.s), RVSQL_SUCCESS);

    // The server holds cipher text of the stream cipher's length for the BLOBs.
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(a.db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT id, typeof(c), length(c), length(b) FROM l ORDER BY id", -1, &q,
                                     nullptr),
                  SQLITE_OK);
        size_t i = 0;
        for (; sqlite3_step(q) == SQLITE_ROW; ++i) {
            ASSERT_LT(i, values.size());
            EXPECT_EQ(sqlite3_column_int(q, 0), values[i].id);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), "blob");
            EXPECT_EQ(sqlite3_column_int(q, 2), static_cast<int>(values[i].c.size() / 16 + 1) * 16)
                << "CBC pads the text to whole blocks";
            EXPECT_EQ(sqlite3_column_int(q, 3), static_cast<int>(values[i].b.size()));
        }
        sqlite3_finalize(q);
        sqlite3_close(h);
        EXPECT_EQ(i, values.size());
    }

    // Back whole through bound columns.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT id, c, b FROM l ORDER BY id"), RVSQL_SUCCESS) << code(a.s);
    std::vector<char> cbuf(32768);
    std::vector<char> bbuf(32768);
    int64_t id_ind = 0, c_ind = 0, b_ind = 0;
    ASSERT_EQ(rvi_bind_col(a.s, 1, RVSQL_C_SLONG, &id, 4, &id_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 2, RVSQL_C_CHAR, cbuf.data(), static_cast<int64_t>(cbuf.size()), &c_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 3, RVSQL_C_BINARY, bbuf.data(), static_cast<int64_t>(bbuf.size()), &b_ind),
              RVSQL_SUCCESS);
    for (const Value& v : values) {
        SCOPED_TRACE(v.id);
        ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
        EXPECT_EQ(id, v.id);
        ASSERT_EQ(c_ind, static_cast<int64_t>(v.c.size()));
        EXPECT_TRUE(std::string(cbuf.data(), v.c.size()) == v.c) << "the text comes back as it went";
        ASSERT_EQ(b_ind, static_cast<int64_t>(v.b.size()));
        EXPECT_TRUE(std::string(bbuf.data(), v.b.size()) == v.b) << "the bytes come back as they went";
    }
    EXPECT_EQ(rvi_fetch(a.s, nullptr), RVSQL_NO_DATA);
    EXPECT_EQ(rvi_close_cursor(a.s), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, FencLob, ::testing::Values(uint8_t{0}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "form" + std::to_string(i.param); });

// Output parameters of encrypted columns (the peer's canned procedure with parameters typed by the
// columns): an output value comes back as cipher text and reaches the application decrypted, an
// input-output value goes out as cipher text; by bound buffers and streamed through get-data.
TEST_F(FencPeer, EncryptedOutputParameters)
{
    Site a;
    open(&a, options(root_ + "/a.db", 80));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "stored secret", "12.75"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_unbind_params(a.s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(a.s, "CALL RVI_PROC(OUT ? t.v%TYPE, OUT ? t.d%TYPE, ? t.v%TYPE, OUT ? t.v%TYPE)"),
              RVSQL_SUCCESS)
        << code(a.s);
    char out_v[32] = {};
    int64_t out_v_ind = 0;
    double out_d = 0;
    int64_t out_d_ind = 0;
    char io[32] = "goes and comes back";
    int64_t io_ind = RVSQL_NTS;
    char streamed[32] = {};
    int64_t streamed_ind = 0;
    ASSERT_EQ(rvi_bind_param(a.s, 1, RVSQL_PARAM_OUTPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, out_v, sizeof out_v,
                             &out_v_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 2, RVSQL_PARAM_OUTPUT, RVSQL_C_DOUBLE, RVSQL_DEC, 10, 2, &out_d, 8, &out_d_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 3, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, io, sizeof io,
                             &io_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(a.s, 4, RVSQL_PARAM_OUTPUT_STREAM, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0, streamed,
                             sizeof streamed, &streamed_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(a.s), RVSQL_PARAM_DATA_AVAILABLE) << codes(a.s).size() << " " << code(a.s);
    EXPECT_STREQ(out_v, "stored secret");
    EXPECT_EQ(out_v_ind, 13);
    EXPECT_DOUBLE_EQ(out_d, 12.75);
    EXPECT_STREQ(io, "goes and comes back");
    EXPECT_EQ(io_ind, 19);
    rpointer got = nullptr;
    ASSERT_EQ(rvi_param_data(a.s, &got), RVSQL_PARAM_DATA_AVAILABLE) << code(a.s);
    EXPECT_EQ(got, streamed);
    EXPECT_EQ(pieces(a.s, 4, 6), "stored secret");
    EXPECT_EQ(rvi_param_data(a.s, &got), RVSQL_SUCCESS) << "all handed out";
}

// Direct execution with the optimiser allowed by the login, under field encryption: the literals
// become parameters of the encrypted pair, bound from the rewrite's values; the one that fills
// an encrypted column leaves as cipher text, the one compared with a plain column as a value;
// no EXEC_OPT is sent and the statement is not left prepared.
TEST_F(FencPeer, OptimisedDirectExecutionBindsItsLiterals)
{
    Site a;
    rvi::peer::peer_options o = options(root_ + "/a.db", 50);
    o.exec_opt = true;
    open(&a, o);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(rvi_exec_direct(a.s, "INSERT INTO t (id, v, d) VALUES (-6, 'literal secret', 12.5)"), RVSQL_SUCCESS)
        << code(a.s);
    const exec_direct_opt* opt = static_cast<rvi_stmt*>(a.s)->opt;
    ASSERT_NE(opt, nullptr);
    EXPECT_STREQ(opt->text, "INSERT INTO t ( id , v , d ) VALUES ( ^ ? ^ , ^ ? ^ , ^ ? ^ )");
    ASSERT_EQ(opt->n_literals, 3);
    ASSERT_NE(opt->lengths, nullptr);
    // INTEGER -6 (4 bytes), the text as written (14 bytes), the decimal as its text "12.5".
    EXPECT_EQ(std::vector<int64_t>(opt->lengths, opt->lengths + 3), (std::vector<int64_t>{4, 14, 4}));
    EXPECT_EQ(rvi_exec(a.s), RVSQL_ERROR) << "not left prepared";
    EXPECT_EQ(code(a.s), RVI_ERR_FUNCTION_SEQUENCE);

    ASSERT_EQ(rvi_exec_direct(a.s, "INSERT INTO t (id, v, d) VALUES (7, 'other', -0.25)"), RVSQL_SUCCESS)
        << code(a.s);
    std::string types, v, d;
    stored(a.db, -6, &types, &v, &d);
    EXPECT_EQ(types, "blob,blob");
    EXPECT_EQ(v.find("literal"), std::string::npos);
    EXPECT_EQ(v.size() % 16, 0u) << "the VARCHAR column's key is AES-256-CBC";

    // A literal compared with the plain column id selects the row, whose values decrypt.
    ASSERT_EQ(rvi_exec_direct(a.s, "SELECT v, d FROM t WHERE id = -6"), RVSQL_SUCCESS) << code(a.s);
    char vb[64];
    double dv = 0;
    int64_t ind[2] = {};
    ASSERT_EQ(rvi_bind_col(a.s, 1, RVSQL_C_CHAR, vb, sizeof vb, &ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(a.s, 2, RVSQL_C_DOUBLE, &dv, 8, &ind[1]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(a.s, nullptr), RVSQL_SUCCESS) << code(a.s);
    EXPECT_STREQ(vb, "literal secret");
    EXPECT_DOUBLE_EQ(dv, 12.5);
    EXPECT_EQ(rvi_fetch(a.s, nullptr), RVSQL_NO_DATA);
    rvi_close_cursor(a.s);
    rvi_unbind_columns(a.s);
    EXPECT_EQ(static_cast<rvi_stmt*>(a.s)->opt->n_literals, 1);
    EXPECT_STREQ(static_cast<rvi_stmt*>(a.s)->opt->text, "SELECT v , d FROM t WHERE id = ^ ? ^");

    std::vector<Row> all = rows(a.s);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].v, "other");
    EXPECT_DOUBLE_EQ(all[1].d, -0.25);
    EXPECT_TRUE(answers_to(a, rvi::peer::cmd_exec_opt).empty()) << "field encryption never sends EXEC_OPT";
}

// A hex string bound for an encrypted binary column is the VARBINARY value of its bytes and goes
// as cipher text, whatever its length; one the rewrite cannot take as bytes is refused, and
// nothing plain reaches the column.  The peer's file is read for what it holds.
TEST_F(FencPeer, HexLiteralIntoAnEncryptedColumnIsItsBytesEncrypted)
{
    for (const bool exec_opt : {false, true}) {
        SCOPED_TRACE(exec_opt ? "optimiser allowed by the login" : "optimiser off");
        Site a;
        rvi::peer::peer_options o = options(root_ + (exec_opt ? "/hex1.db" : "/hex0.db"), 70);
        o.exec_opt = exec_opt;
        o.fe_columns.push_back({"tb", "b", kKeyV, "mk"});
        open(&a, o);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(a.s, "CREATE TABLE tb(id INTEGER, b VARBINARY(50))"), RVSQL_SUCCESS) << code(a.s);
        EXPECT_EQ(rvi_exec_direct(a.s, "INSERT INTO tb (id, b) VALUES (1, x'4142')"), RVSQL_SUCCESS) << code(a.s);
        EXPECT_EQ(rvi_exec_direct(a.s, "INSERT INTO tb (id, b) VALUES (2, X'5345435245542D62696E')"), RVSQL_SUCCESS)
            << code(a.s);
        EXPECT_EQ(rvi_exec_direct(a.s, "INSERT INTO tb (id, b) VALUES (3, x'414')"), RVSQL_ERROR);
        EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_SQL_LEXICAL}) << "an odd count of digits";

        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(a.db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT id, typeof(b), b FROM tb ORDER BY id", -1, &q, nullptr), SQLITE_OK);
        std::vector<std::pair<int, std::string>> kept;
        while (sqlite3_step(q) == SQLITE_ROW) {
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
            EXPECT_EQ(type, "blob") << "row " << sqlite3_column_int(q, 0);
            kept.emplace_back(sqlite3_column_int(q, 0),
                              std::string(static_cast<const char*>(sqlite3_column_blob(q, 2)),
                                          static_cast<size_t>(sqlite3_column_bytes(q, 2))));
        }
        sqlite3_finalize(q);
        sqlite3_close(h);
        ASSERT_EQ(kept.size(), 2u) << "the refused row is not there";
        for (const auto& [id, bytes] : kept) {
            EXPECT_EQ(bytes.size() % 16, 0u) << "row " << id << ": cipher blocks of AES-256-CBC";
            EXPECT_EQ(bytes.find("AB"), std::string::npos) << "row " << id;
            EXPECT_EQ(bytes.find("SECRET"), std::string::npos) << "row " << id;
            EXPECT_EQ(bytes.find("4142"), std::string::npos) << "row " << id;
        }

        // Read back through the library: the bytes the literals wrote.
        ASSERT_EQ(rvi_exec_direct(a.s, "SELECT b FROM tb ORDER BY id"), RVSQL_SUCCESS) << code(a.s);
        std::vector<std::string> got;
        for (int n = 0; n < 5; ++n) {
            char buf[64];
            int64_t ind = 0;
            if (rvi_fetch(a.s, nullptr) != RVSQL_SUCCESS)
                break;
            ASSERT_EQ(rvi_get_data(a.s, 1, RVSQL_C_BINARY, buf, sizeof buf, &ind), RVSQL_SUCCESS) << code(a.s);
            got.emplace_back(buf, ind > 0 ? static_cast<size_t>(ind) : 0);
        }
        rvi_close_cursor(a.s);
        EXPECT_EQ(got, (std::vector<std::string>{"AB", "SECRET-bin"}));
    }
}

// Under field encryption the rewrite is required for the statements it handles: a statement it
// gives up on fails with -70104 and one whose literal cannot be a value with that code; nothing
// is sent.  A statement of another kind goes as written.
TEST_F(FencPeer, OptimiserRefusalsUnderFieldEncryption)
{
    Site a;
    open(&a, options(root_ + "/a.db", 60));
    if (HasFatalFailure())
        return;
    std::string many = "SELECT id FROM t WHERE id IN (0";
    for (int i = 1; i < 600; ++i)
        many += ", " + std::to_string(i);
    many += ")";
    const std::string long_text = "SELECT id FROM t WHERE v = '" + std::string(8189, 'x') + "'";
    const size_t before = rvi::peer::peer_get_commands(a.peer->srv()).size();
    EXPECT_EQ(rvi_exec_direct(a.s, many.c_str()), RVSQL_ERROR);
    EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_SQL_LEXICAL});
    EXPECT_EQ(rvi_exec_direct(a.s, long_text.c_str()), RVSQL_ERROR);
    EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_STRING_TRUNCATED});
    EXPECT_EQ(rvi_prepare(a.s, many.c_str()), RVSQL_ERROR);
    EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_SQL_LEXICAL});
    EXPECT_EQ(rvi::peer::peer_get_commands(a.peer->srv()).size(), before) << "nothing half-built was sent";
    // 599 literals are parameters; a statement that is no INSERT/UPDATE/SELECT/DELETE goes as it is.
    many.resize(many.rfind(','));
    many += ")";
    ASSERT_EQ(rvi_exec_direct(a.s, many.c_str()), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(static_cast<rvi_stmt*>(a.s)->opt->n_literals, 599);
    rvi_close_cursor(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "UPDATE t SET id = 1 WHERE id = 2"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "DROP TABLE t"), RVSQL_SUCCESS) << code(a.s);
    EXPECT_EQ(static_cast<rvi_stmt*>(a.s)->opt->kind, RVI_OPT_KIND_NONE) << "nothing of a rewrite kept";
}

// Every byte of the peer's files for db (the database and any journal beside it) as one text.
std::string file_bytes(const std::string& db)
{
    std::string all;
    for (const char* suffix : {"", "-journal", "-wal"}) {
        std::ifstream in(db + suffix, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// The text of the statement's first record.
std::string first_text(rhstmt s)
{
    auto* st = static_cast<rvi_stmt*>(s);
    const rvi_diag_rec* r = st->diag.count > 0 ? rvi_get_diag_nth_rec(&st->diag, 1) : nullptr;
    return r == nullptr || r->text == nullptr ? std::string() : std::string(r->text);
}

// Literals for an encrypted column in the forms the rewrite met badly: a comment before the
// statement is read past (the literal leaves as cipher text); a statement whose literals the
// rewrite cannot carry as parameters of their columns (INSERT ... SELECT, REPLACE, WITH ...
// INSERT or UPDATE) is refused with -70109 naming the column, and nothing of it is stored; a
// statement whose literals fill only plain columns goes.  Bound parameters stay the road that
// encrypts.  The peer's files never hold the text of a secret.
TEST_F(FencPeer, EncryptedLiteralsInEveryFormAreEncryptedOrRefused)
{
    Site a;
    rvi::peer::peer_options o = options(root_ + "/forms.db", 90);
    open(&a, o);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* sql;
        int32_t id;   // the row the statement writes
        bool refused; // else encrypted (or no encrypted column filled)
        const char* v; // what a query reads back in v ("" no row)
    } cases[] = {
        {"/* note */ INSERT INTO t (id, v) VALUES (2, 'SECRET-2')", 2, false, "SECRET-2"},
        {"/* a */ /*+ b */ INSERT INTO t (id, v, d) VALUES (3, 'SECRET-3', 1.25)", 3, false, "SECRET-3"},
        {"-- note\nINSERT INTO t (id, v) VALUES (4, 'SECRET-4')", 4, false, "SECRET-4"},
        {"INSERT INTO t (id, v) SELECT 5, 'SECRET-5'", 5, true, ""},
        {"INSERT INTO t SELECT 6, 'SECRET-6', 2.5", 6, true, ""},
        {"/* c */ INSERT INTO t (id, \"v\") SELECT 7, 'SECRET-7'", 7, true, ""},
        {"REPLACE INTO t (id, v) VALUES (8, 'SECRET-8')", 8, true, ""},
        {"WITH x AS (SELECT 1) INSERT INTO t (id, v) VALUES (9, 'SECRET-9')", 9, true, ""},
        {"WITH x AS (SELECT 1) UPDATE t SET v = 'SECRET-10' WHERE id = 2", 2, true, "SECRET-2"},
        {"INSERT INTO t (id) SELECT 11", 11, false, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const srint2 rc = rvi_exec_direct(a.s, c.sql);
        if (c.refused) {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_FE_ENCRYPT});
            EXPECT_NE(first_text(a.s).find("t.v"), std::string::npos) << first_text(a.s);
        } else {
            EXPECT_EQ(rc, RVSQL_SUCCESS) << code(a.s) << " " << first_text(a.s);
        }
    }
    // Parameters stay the road that works.
    EXPECT_EQ(insert_bound(a.s, 12, "SECRET-12", "3.5"), RVSQL_SUCCESS) << code(a.s);

    std::vector<Row> all = rows(a.s);
    std::vector<std::pair<int32_t, std::string>> got;
    for (const Row& r : all)
        got.emplace_back(r.id, r.v);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, std::string>>{
                       {2, "SECRET-2"}, {3, "SECRET-3"}, {4, "SECRET-4"}, {11, "<null>"}, {12, "SECRET-12"}}));
    for (int32_t id : {2, 3, 4, 12}) {
        std::string types, v, d;
        stored(a.db, id, &types, &v, &d);
        EXPECT_EQ(types.substr(0, 4), "blob") << "row " << id;
    }
    EXPECT_EQ(file_bytes(a.db).find("SECRET"), std::string::npos) << "a secret in clear in the peer's files";
}

// Under a Turkish locale, whose C library folds 'i' only to itself, a statement written in lower
// or mixed case is rewritten as an upper-case one: its literals for the encrypted columns leave
// as cipher text.
TEST_F(FencPeer, LowerCaseStatementsAreRewrittenUnderATurkishLocale)
{
    Site a;
    open(&a, options(root_ + "/tr.db", 95));
    if (HasFatalFailure())
        return;
    RVI_HOST_LOCALE_OR_SKIP(tr, rvi_test::kTurkishLocale);
    ASSERT_EQ(rvi_exec_direct(a.s, "insert into t (id, v, d) values (2, 'SECRET-lower', 1.5)"), RVSQL_SUCCESS)
        << code(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "Insert Into t (id, v) Values (3, 'SECRET-mixed')"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "update t set v = 'SECRET-upd', d = 7.25 where id = 3"), RVSQL_SUCCESS)
        << code(a.s);
    ASSERT_EQ(rvi_exec_direct(a.s, "/* i */ insert into t (id, v) values (4, 'SECRET-note')"), RVSQL_SUCCESS)
        << code(a.s);
    EXPECT_EQ(rvi_exec_direct(a.s, "insert into t (id, v) select 5, 'SECRET-sel'"), RVSQL_ERROR);
    EXPECT_EQ(codes(a.s), std::vector<int32_t>{RVI_ERR_FE_ENCRYPT});

    std::vector<Row> all = rows(a.s);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].v, "SECRET-lower");
    EXPECT_DOUBLE_EQ(all[0].d, 1.5);
    EXPECT_EQ(all[1].v, "SECRET-upd");
    EXPECT_DOUBLE_EQ(all[1].d, 7.25);
    EXPECT_EQ(all[2].v, "SECRET-note");
    EXPECT_EQ(file_bytes(a.db).find("SECRET"), std::string::npos) << "a secret in clear in the peer's files";
}

// Two servers give key id 7 different keys: each connection's rows decrypt with its own server's.
TEST_F(FencPeer, SameKeyIdOnTwoServersKeepsTwoKeys)
{
    Site a, b;
    open(&a, options(root_ + "/a.db", 10));
    if (HasFatalFailure())
        return;
    open(&b, options(root_ + "/b.db", 20));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "on server a", "1.00"), RVSQL_SUCCESS) << code(a.s);
    ASSERT_EQ(insert_bound(b.s, 1, "on server b", "2.00"), RVSQL_SUCCESS) << code(b.s);
    std::vector<Row> ra = rows(a.s), rb = rows(b.s);
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(ra[0].v, "on server a");
    EXPECT_EQ(rb[0].v, "on server b");
    EXPECT_DOUBLE_EQ(rb[0].d, 2.0);
    EXPECT_EQ(rvi::fenc::col_key_count(), 4);
    std::string types, va, vb, d;
    stored(a.db, 1, &types, &va, &d);
    stored(b.db, 1, &types, &vb, &d);
    EXPECT_NE(va.substr(0, 16), vb.substr(0, 16)) << "other keys make other cipher text";
}

// Key answers the library cannot use: the row fails with -70107 after the cause, nothing is
// cached, and nothing reaches the server.
TEST_F(FencPeer, UnusableKeysRefuseTheValue)
{
    struct Case {
        const char* why;
        int32_t cipher_v;
        std::string hex_v; // empty: the peer's own wrapped key
        bool drop_key;     // the peer does not know key 7
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {"a digest cipher id", static_cast<int32_t>(fenctest::kSha256), "", false, {RVI_ERR_FE_GET_CK}},
        {"an empty key text", 2050, "0x", false, {RVI_ERR_FE_GET_CK}},
        {"a key the server does not have", 2050, "", true, {-6826, RVI_ERR_FE_GET_CK}},
    };
    int n = 0;
    for (const Case& c : cases) {
        rvi_fenc_deinit();
        rvi::peer::peer_options o = options(root_ + "/u" + std::to_string(n++) + ".db", 30, c.cipher_v);
        if (!c.hex_v.empty())
            o.fe_keys[0].wrapped_hex = c.hex_v;
        if (c.drop_key)
            o.fe_keys.erase(o.fe_keys.begin());
        Site a;
        open(&a, o);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(insert_bound(a.s, 1, "x", "1.00"), RVSQL_ERROR) << c.why;
        EXPECT_EQ(codes(a.s), c.want) << c.why;
        EXPECT_EQ(rvi::fenc::col_key_count(), 0) << c.why;
        std::vector<Row> r = rows(a.s);
        EXPECT_TRUE(r.empty()) << c.why;
    }
}

// Without field encryption the encrypted column is refused when the statement is described.
TEST_F(FencPeer, WithoutFieldEncryptionTheColumnIsRefused)
{
    Site a;
    open(&a, options(root_ + "/a.db", 40));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(insert_bound(a.s, 1, "x", "1.00"), RVSQL_SUCCESS) << code(a.s);
    rhcon con = nullptr;
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_con(a.env, &con), RVSQL_SUCCESS);
    const std::string server = "127.0.0.1:" + std::to_string(a.peer->port());
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_stmt(con, &s), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(s, "SELECT v FROM t"), RVSQL_ERROR);
    EXPECT_EQ(code(s), RVI_ERR_FE_MODE_REQUIRED);
    rvi_free_stmt(s);
    rvi_logout(con);
    rvi_free_con(con);
}

} // namespace

} // namespace rvi_t_fenc_peer_test
