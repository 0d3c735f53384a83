// Helpers of the startup and login tests: byte builders, a connection with an unconnected
// primary port, the request bytes of a buffer and answers placed in its receive area.
#ifndef RVI_TESTS_RVI_LOGIN_UTIL_H
#define RVI_TESTS_RVI_LOGIN_UTIL_H

#include "comm/comm_port.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

#include "peer/peer_client.h"

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace logintest {

using Bytes = std::vector<uint8_t>;

using lebytes::le16;
using lebytes::le32;
using lebytes::le64;
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}
inline Bytes byte(uint8_t v)
{
    return Bytes{v};
}
// An i32 length and the text.
inline Bytes lt(const std::string& s)
{
    return cat({le32(static_cast<uint32_t>(s.size())), text(s)});
}
using peertest::hex;
using peertest::hexs;
inline void put(Bytes& b, size_t off, const Bytes& v)
{
    if (b.size() < off + v.size())
        b.resize(off + v.size());
    memcpy(&b[off], v.data(), v.size());
}

// A 64-byte header with a command, the return code and the body length set from body.
inline Bytes answer(uint16_t cmd, int32_t rc, const Bytes& head_fields, const Bytes& body)
{
    Bytes h(64, 0);
    memset(h.data(), 0xFF, 4);
    put(h, 4, le16(cmd));
    put(h, 6, le32(static_cast<uint32_t>(body.size())));
    put(h, 10, le32(static_cast<uint32_t>(rc)));
    for (size_t i = 0; i < head_fields.size() && 20 + i < 64; ++i)
        h[20 + i] = head_fields[i];
    return cat({h, body});
}

inline Bytes empty_err_block()
{
    return cat({le32(0), le32(0), le32(0), le32(0)});
}

struct BufDel {
    void operator()(msgbuf* b) const
    {
        msgbuf_free_tail(b);
        delete b;
    }
};
using Buf = std::unique_ptr<msgbuf, BufDel>;
inline Buf make_buf()
{
    Buf b(new msgbuf);
    msgbuf_init(b.get(), MSGBUF_KIND_HEAP);
    return b;
}

// The request as the frame layer would send it.
inline Bytes request_bytes(msgbuf* b)
{
    msgbuf_frame f;
    EXPECT_EQ(msgbuf_gather(b, 0, &f), 0);
    Bytes out(f.data, f.data + f.len);
    msgbuf_frame_free(&f);
    return out;
}

// An answer in the buffer's receive area, as the frame layer leaves it.
inline void put_answer(msgbuf* b, const Bytes& bytes, int32_t target = MSGBUF_TARGET_PRIMARY)
{
    ASSERT_LE(bytes.size(), sizeof b->recv_inline);
    if (!bytes.empty())
        memcpy(b->recv_inline, bytes.data(), bytes.size());
    b->recv = b->recv_inline;
    b->recv_len = static_cast<uint32_t>(bytes.size());
    b->target = target;
}

// A connection whose primary session has a fresh, unconnected TCP port; the texts a login
// request reads are set to known values.
class LoginCon : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        rhcon h = nullptr;
        ASSERT_EQ(rvi_alloc_con(env_, &h), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h);
        con_->svr->port = new_port();
        strcpy(con_->app_name, "app");
        strcpy(con_->os_name, "Linux");
        strcpy(con_->host_name, "h");
        con_->cnvt.client_code = 1; // UTF-8 on both sides: nothing converted
        con_->cnvt.svr_code = 1;
        con_->cnvt.to_svr = 0;
        con_->cnvt.from_svr = 0;
        con_->cnvt.lang = 1;
        con_->svc_set.tz = 480;
        con_->svc_set.login_encrypt = 1;
        con_->svc_set.shake_crypto[0] = '\0';
        con_->svc_set.login_cert[0] = '\0';
        strcpy(key().user, "SYSDBA");
        strcpy(key().password, "pass word 9");
        buf_ = make_buf();
    }
    void TearDown() override
    {
        buf_.reset();
        if (con_ != nullptr) {
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
    }
    static comm_port* new_port()
    {
        auto* p = static_cast<comm_port*>(ri_malloc(&rvi_mem_mgmt, sizeof(comm_port), __FILE__, __LINE__));
        memset(p, 0, sizeof *p);
        comm_port_init(p);
        return p;
    }
    rvi_key_info& key() { return con_->svr->key; }
    comm_port* port() { return con_->svr->port; }
    // The code of the connection's diagnostic record n (from 1), 0 when there is none.
    int32_t diag_code(int32_t n = 1)
    {
        if (n > con_->diag.count)
            return 0;
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&con_->diag, n);
        return r == nullptr ? 0 : r->code;
    }
    int32_t diag_count() { return con_->diag.count; }
    std::string diag_text(int32_t n = 1)
    {
        if (n > con_->diag.count)
            return std::string();
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&con_->diag, n);
        return r == nullptr || r->text == nullptr ? std::string() : std::string(r->text);
    }

    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
    Buf buf_;
};

} // namespace logintest

#endif
