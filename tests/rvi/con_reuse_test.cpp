// A connection record given back and handed out again: the record store leaves its scratch
// areas as they are (the inline areas of its first message buffer, which msgbuf_init prepares;
// the slots of the keys a cancel logs in with and of the attributes kept across logouts, read
// only under their count and bits), so the reused connection must start as a new one does, and
// no password of the last login may be left in them.

#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace rvi_t_con_reuse_test { // own names: the test programs are unity builds

namespace {

bool holds(const uint8_t* area, size_t n, const std::string& text)
{
    return std::search(area, area + n, text.begin(), text.end()) != area + n;
}

int64_t con_attr(rhcon con, srint4 attr)
{
    int64_t v = 0;
    srint4 len = 0;
    EXPECT_GE(rvi_get_con_attr(con, attr, &v, sizeof v, &len), 0) << attr;
    return v;
}

TEST(ConReuse, AReusedRecordStartsAsANewOneAndKeepsNoPassword)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.allow_plain_login = true;
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    const std::string password = "pass word 9";
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);

    // A connection with settings of its own and a plain login: its password goes out in the
    // clear, through the inline area of the first message buffer, which is wiped once the
    // request is sent.
    rhcon a = nullptr;
    ASSERT_EQ(rvi_alloc_con(env, &a), RVSQL_SUCCESS);
    auto* ra = static_cast<rvi_con*>(a);
    ra->svc_set.login_encrypt = 0;
    ASSERT_EQ(rvi_set_con_attr(a, RVSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<rpointer>(77), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attr(a, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(a, server.c_str(), "SYSDBA", password.c_str()), RVSQL_SUCCESS);
    const uint8_t* area = ra->msgbuf0.first_data;
    const size_t area_len = sizeof ra->msgbuf0.first_data + sizeof ra->msgbuf0.recv_inline;
    EXPECT_FALSE(holds(area, area_len, password)) << "the login request left in the area";
    EXPECT_TRUE(holds(reinterpret_cast<const uint8_t*>(ra->cancel_keys), sizeof ra->cancel_keys, password))
        << "the cancel's copy while logged in";
    ASSERT_EQ(rvi_logout(a), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_free_con(a), RVSQL_SUCCESS);
    // Still readable: the store keeps the record.
    EXPECT_FALSE(holds(reinterpret_cast<const uint8_t*>(ra), sizeof(rvi_con), password))
        << "a password left in the record given back";

    // The store hands the same record out again; it starts as a record fresh from memory does.
    rhcon b = nullptr;
    ASSERT_EQ(rvi_alloc_con(env, &b), RVSQL_SUCCESS);
    EXPECT_EQ(b, a) << "the record kept for reuse";
    rhcon fresh = nullptr;
    ASSERT_EQ(rvi_alloc_con(env, &fresh), RVSQL_SUCCESS);
    ASSERT_NE(fresh, b);
    for (srint4 attr : {RVSQL_ATTR_LOGIN_TIMEOUT, RVSQL_ATTR_AUTOCOMMIT, RVSQL_ATTR_CONNECTION_TIMEOUT})
        EXPECT_EQ(con_attr(b, attr), con_attr(fresh, attr)) << attr;
    auto* rb = static_cast<rvi_con*>(b);
    auto* rf = static_cast<rvi_con*>(fresh);
    EXPECT_EQ(rb->logged_in, 0);
    EXPECT_EQ(rb->svc_set.login_encrypt, rf->svc_set.login_encrypt);
    EXPECT_EQ(rb->msgbuf0.total, static_cast<uint32_t>(MSG_HEAD_SIZE));
    EXPECT_EQ(rb->msgbuf0.recv_len, 0u);
    EXPECT_EQ(rb->msgbuf0.lent, nullptr);
    EXPECT_EQ(rb->msgbuf0.frame_keep, nullptr);
    const uint8_t zero[MSG_HEAD_SIZE] = {};
    EXPECT_EQ(memcmp(rb->msgbuf0.first_data, zero, MSG_HEAD_SIZE), 0) << "an empty header";
    EXPECT_EQ(rb->diag.count, 0);
    // Everything but the scratch area matches the fresh record's fields that do not name the
    // record itself: both log in and out alike.
    ASSERT_EQ(rvi_login(b, server.c_str(), "SYSDBA", password.c_str()), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(fresh, server.c_str(), "SYSDBA", password.c_str()), RVSQL_SUCCESS);
    EXPECT_EQ(con_attr(b, RVSQL_ATTR_AUTOCOMMIT), con_attr(fresh, RVSQL_ATTR_AUTOCOMMIT));
    EXPECT_EQ(rvi_logout(b), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(fresh), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(b), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(fresh), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

// The store's rule, byte by byte: a record given back with scratch areas has every byte outside
// them cleared, whatever the last user left in it, and the areas as they were; the allocation
// of a kept record changes nothing but the store's link.  A set of areas that reaches into the
// header or the link, overlaps or is out of order is none: the record is cleared whole.  A
// connection then made on such a record, its scratch areas full of old bytes, works as any.
TEST(ConReuse, TheStoreClearsAllButTheScratchAreas)
{
    const size_t size = sizeof(rvi_con);
    const rvi_hndl_span con_areas[] = {
        {offsetof(rvi_con, msgbuf0) + offsetof(msgbuf, first_data),
         sizeof(msgbuf::first_data) + sizeof(msgbuf::recv_inline)},
        {offsetof(rvi_con, cancel_keys), sizeof(rvi_con::cancel_keys)},
        {offsetof(rvi_con, kept), sizeof(rvi_con::kept)},
    };
    auto inside = [&](size_t i) {
        for (const rvi_hndl_span& a : con_areas)
            if (i >= a.off && i < a.off + a.len)
                return true;
        return false;
    };
    auto* r = static_cast<uint8_t*>(rvi_hndl_rec_alloc_scratch(RVSQL_HANDLE_DBC, size));
    ASSERT_NE(r, nullptr);
    memset(r, 0xAB, size);
    rvi_hndl_rec_release_scratch(RVSQL_HANDLE_DBC, r, size, con_areas, 3);
    auto* again = static_cast<uint8_t*>(rvi_hndl_rec_alloc_scratch(RVSQL_HANDLE_DBC, size));
    ASSERT_EQ(again, r) << "the record kept for reuse";
    size_t stale = 0, kept = 0, area_bytes = 0;
    for (size_t i = 0; i < size; ++i) {
        if (inside(i)) {
            ++area_bytes;
            kept += again[i] == 0xAB;
        } else {
            stale += again[i] != 0;
        }
    }
    EXPECT_EQ(stale, 0u) << "bytes outside the scratch areas left by the last user";
    EXPECT_EQ(kept, area_bytes) << "the scratch areas are left as they are";

    const size_t off = con_areas[0].off;
    const rvi_hndl_span over_header[] = {{0, 64}};
    const rvi_hndl_span overlapping[] = {{off, 200}, {off + 100, 200}};
    const rvi_hndl_span out_of_order[] = {con_areas[1], con_areas[0]};
    const rvi_hndl_span past_the_end[] = {{size - 8, 16}};
    const struct {
        const char* why;
        const rvi_hndl_span* areas;
        size_t n;
    } no_areas[] = {
        {"an area over the header", over_header, 1},
        {"overlapping areas", overlapping, 2},
        {"areas out of order", out_of_order, 2},
        {"an area past the record's end", past_the_end, 1},
    };
    for (const auto& c : no_areas) {
        memset(again, 0xCD, size);
        rvi_hndl_rec_release_scratch(RVSQL_HANDLE_DBC, again, size, c.areas, c.n);
        auto* whole = static_cast<uint8_t*>(rvi_hndl_rec_alloc_scratch(RVSQL_HANDLE_DBC, size));
        ASSERT_EQ(whole, r);
        EXPECT_EQ(std::count(whole, whole + size, 0), static_cast<long>(size)) << c.why;
    }
    for (const rvi_hndl_span& a : con_areas)
        memset(again + a.off, 0xEE, a.len);
    rvi_hndl_rec_release_scratch(RVSQL_HANDLE_DBC, again, size, con_areas, 3);

    rvi::peer::peer_options o = peertest::base_options();
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    rhcon con = nullptr;
    ASSERT_EQ(rvi_alloc_con(env, &con), RVSQL_SUCCESS);
    EXPECT_EQ(static_cast<void*>(con), static_cast<void*>(r));
    EXPECT_EQ(static_cast<rvi_con*>(con)->cancel_keys_set, 0) << "no keys for a cancel";
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con, &st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "CREATE TABLE r(v INTEGER)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "INSERT INTO r VALUES (1)"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    // The old bytes of the kept attributes' slots are none of this connection's settings.
    for (srint4 attr : {RVSQL_ATTR_SSL_PATH, RVSQL_ATTR_UKEY_NAME}) {
        char text[300] = {1};
        srint4 len = -1;
        EXPECT_EQ(rvi_get_con_attr(con, attr, text, sizeof text, &len), RVSQL_SUCCESS) << attr;
        EXPECT_STREQ(text, "") << attr;
    }
    EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_con_reuse_test
