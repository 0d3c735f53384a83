// The SWITCH notice as it arrives in an answer, worked out byte by byte; the target text and its
// match against the configured servers; the read/write mode test; the default cursor name test.
#include "msg_test_util.h"

#include "rvi/rvi_switch.h"
#include "stmt/stmt_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace rvi_t_switch_test { // own names: the test programs are unity builds

namespace {

using msgtest::Bytes;
using peertest::hex;

// An answer to command 5 with 8 body bytes, then a notice at offset 72 (0x48) naming
// 127.0.0.1:5236:  06000000 "SWITCH"  0E000000 "127.0.0.1:5236".
Bytes base_answer()
{
    // Header: statement -1, command 5, body length 36 (0x24), return code 0, mode 0, notice at
    // 0x48, then 46 zero bytes; body: 8 bytes, then the notice.
    Bytes a = hex("FFFFFFFF 0500 24000000 00000000 0000 4800" + std::string(46 * 2, '0') +
                  "0000000000000000"
                  "06000000 535749544348"
                  "0E000000 3132372E302E302E313A35323336");
    EXPECT_EQ(a.size(), 100u);
    return a;
}

void put16(Bytes& b, size_t off, uint16_t v)
{
    peertest::p16(b, off, v);
}

void put32(Bytes& b, size_t off, uint32_t v)
{
    peertest::p32(b, off, v);
}

struct NoticeRow {
    const char* why;
    void (*patch)(Bytes&);
    int32_t want;
    const char* target;
    uint32_t end; // where the answer's data ends; 0: at its last byte
};

TEST(SwitchNotice, ReaderTakesOnlyWhatLiesInsideTheAnswer)
{
    const NoticeRow rows[] = {
        {"the notice as sent", [](Bytes&) {}, 1, "127.0.0.1:5236", 72u},
        {"the keyword in any case", [](Bytes& a) { memcpy(&a[76], "sWiTcH", 6); }, 1, "127.0.0.1:5236", 72u},
        {"no target named",
         [](Bytes& a) {
             put32(a, 82, 0);
             a.resize(86);
         },
         1, "", 72u},
        {"target of 64 bytes",
         [](Bytes& a) {
             a.resize(86);
             std::string t = std::string(59, 'h') + ":5236";
             put32(a, 82, 64);
             a.insert(a.end(), t.begin(), t.end());
         },
         1, nullptr, 72u},
        {"offset 0: no notice", [](Bytes& a) { put16(a, 16, 0); }, 0, "", 0u},
        {"offset inside the header", [](Bytes& a) { put16(a, 16, 20); }, 0, "", 0u},
        {"offset past the answer", [](Bytes& a) { put16(a, 16, 0x7000); }, 0, "", 0u},
        {"keyword length field cut off", [](Bytes& a) { put16(a, 16, (uint16_t)(a.size() - 2)); }, 0, "", 0u},
        {"keyword running past the answer", [](Bytes& a) { put32(a, 72, 4000); }, 0, "", 0u},
        {"keyword length negative", [](Bytes& a) { put32(a, 72, 0xFFFFFFFFu); }, 0, "", 0u},
        {"keyword longer than 135 bytes",
         [](Bytes& a) {
             Bytes n = hex("88000000");
             Bytes kw(136, 'S');
             Bytes t = hex("00000000");
             a.resize(72);
             a.insert(a.end(), n.begin(), n.end());
             a.insert(a.end(), kw.begin(), kw.end());
             a.insert(a.end(), t.begin(), t.end());
         },
         0, "", 0u},
        {"another keyword", [](Bytes& a) { memcpy(&a[76], "SWITCX", 6); }, 0, "", 72u},
        {"a longer keyword starting with SWITCH",
         [](Bytes& a) {
             a.insert(a.begin() + 82, 'X');
             put32(a, 72, 7);
         },
         0, "", 72u},
        {"target longer than 64 bytes",
         [](Bytes& a) {
             a.resize(86);
             std::string t = std::string(60, 'h') + ":5236";
             put32(a, 82, 65);
             a.insert(a.end(), t.begin(), t.end());
         },
         0, "", 0u},
        {"target running past the answer", [](Bytes& a) { put32(a, 82, 15); }, 0, "", 0u},
        {"target length negative", [](Bytes& a) { put32(a, 82, 0x80000000u); }, 0, "", 0u},
        {"target holding a zero byte", [](Bytes& a) { a[90] = 0; }, 0, "", 72u},
        {"an accepted startup answer carries none", [](Bytes& a) { put16(a, 4, 228); }, 0, "", 0u},
        {"neither does an answer to command 163", [](Bytes& a) { put16(a, 4, 163); }, 0, "", 0u},
        {"fewer than 64 bytes", [](Bytes& a) { a.resize(63); }, 0, "", 0u},
    };
    for (const NoticeRow& r : rows) {
        Bytes a = base_answer();
        r.patch(a);
        char target[RVI_CON_SWITCH_TARGET_LEN + 1];
        memset(target, 'x', sizeof target);
        EXPECT_EQ(rvi_read_switch_notice(a.data(), static_cast<uint32_t>(a.size()), target), r.want) << r.why;
        // The answer's data ends where a notice whose fields read starts, whatever its keyword.
        EXPECT_EQ(rvi_answer_data_end(a.data(), static_cast<uint32_t>(a.size())),
                  r.end != 0 ? r.end : a.size())
            << r.why;
        if (r.target != nullptr)
            EXPECT_STREQ(target, r.target) << r.why;
        else
            EXPECT_EQ(strlen(target), 64u) << r.why;
        // Dropped once read: the answer ends there and its header points at no notice; an
        // answer without one that reads keeps every byte.
        Bytes d = a;
        EXPECT_EQ(rvi_answer_drop_notice(d.data(), static_cast<uint32_t>(d.size())), r.end != 0 ? r.end : d.size())
            << r.why;
        if (r.end != 0) {
            EXPECT_EQ(d[16], 0) << r.why;
            EXPECT_EQ(d[17], 0) << r.why;
            // The header's body length says where the answer now ends (8 bytes before the
            // notice at 72); the rest of the header and the body are untouched.
            EXPECT_EQ(Bytes(d.begin() + 6, d.begin() + 10), hex("08000000")) << r.why;
            EXPECT_TRUE(std::equal(d.begin(), d.begin() + 6, a.begin())) << r.why;
            EXPECT_TRUE(std::equal(d.begin() + 10, d.begin() + 16, a.begin() + 10)) << r.why;
            EXPECT_TRUE(std::equal(d.begin() + 18, d.end(), a.begin() + 18)) << r.why;
        } else {
            EXPECT_EQ(d, a) << r.why;
        }
    }
}

TEST(SwitchNotice, TargetSplitsAtTheLastColon)
{
    struct Row {
        const char* text;
        int32_t want;
        const char* host;
        uint16_t port;
    };
    const std::string h128(128, 'a'), h129(129, 'a');
    const std::string t128 = h128 + ":1", t129 = h129 + ":1";
    const Row rows[] = {
        {"127.0.0.1:5236", 0, "127.0.0.1", 5236},
        {"db-2.example:1", 0, "db-2.example", 1},
        {"[::1]:5237", 0, "::1", 5237},
        {"::1:5237", 0, "::1", 5237},
        {"h:65535", 0, "h", 65535},
        {"h:00080", 0, "h", 80},
        {t128.c_str(), 0, h128.c_str(), 1},
        {"h:65536", -1, "", 0},
        {"h:123456", -1, "", 0},
        {"h:", -1, "", 0},
        {"h:5a", -1, "", 0},
        {"h:-1", -1, "", 0},
        {":5236", -1, "", 0},
        {"[]:5236", -1, "", 0},
        {"host", -1, "", 0},
        {"", -1, "", 0},
        {t129.c_str(), -1, "", 0},
    };
    for (const Row& r : rows) {
        char host[RVI_SVR_HOST_BUF];
        uint16_t port = 0;
        EXPECT_EQ(rvi_parse_switch_target(r.text, host, &port), r.want) << r.text;
        EXPECT_STREQ(host, r.host) << r.text;
        if (r.want == 0) {
            EXPECT_EQ(port, r.port) << r.text;
        }
    }
}

TEST(SwitchNotice, TargetMustBeAConfiguredServer)
{
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    ASSERT_EQ(rvi_set_ip_info(&lst, "Db1.Example", 5236, 5236), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_set_ip_info(&lst, "10.0.0.2", 5237, 5236), RVI_WARN_SUCCESS);
    ASSERT_EQ(rvi_set_ip_info(&lst, "::1", 5238, 5236), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_switch_target_index(&lst, "db1.example", 5236), 0) << "host names ignore case";
    EXPECT_EQ(rvi_switch_target_index(&lst, "10.0.0.2", 5237), 1);
    EXPECT_EQ(rvi_switch_target_index(&lst, "::1", 5238), 2);
    EXPECT_EQ(rvi_switch_target_index(&lst, "10.0.0.2", 5236), -1) << "a configured host on another port";
    EXPECT_EQ(rvi_switch_target_index(&lst, "10.0.0.3", 5237), -1);
    EXPECT_EQ(rvi_switch_target_index(&lst, "db1.example.", 5236), -1) << "the name as configured";
    rvi_reset_con_svc(&lst);
}

TEST(SwitchNotice, ModeChangeCountsOnlyUnderReadWriteSeparation)
{
    rhenv env = nullptr;
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &h), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);
    con->svr->key.svr_mode = 1;
    Bytes a = base_answer(); // mode 0 at 14, a notice
    struct Row {
        uint8_t rw_active;
        uint16_t mode;
        uint16_t cmd;
        int32_t want;
        const char* why;
    };
    const Row rows[] = {
        {1, 0, 5, 1, "the primary answers as another mode"},
        {1, 1, 5, 0, "same mode"},
        {0, 0, 5, 0, "without read/write separation the mode is not compared"},
        {1, 0, 228, 0, "a startup answer is not compared"},
    };
    for (const Row& r : rows) {
        Bytes x = a;
        put16(x, 14, r.mode);
        put16(x, 4, r.cmd);
        con->rw_active = r.rw_active;
        con->switch_notice = 0;
        EXPECT_EQ(rvi_stat_need_swich_n(con, 0, x.data(), static_cast<uint32_t>(x.size())), r.want) << r.why;
    }
    con->rw_active = 0;
    con->switch_notice = 0;
    EXPECT_EQ(rvi_stat_need_swich_n(con, 0, a.data(), static_cast<uint32_t>(a.size())), 0);
    EXPECT_EQ(con->switch_notice, 1) << "the notice is recorded for the next exchange";
    EXPECT_STREQ(con->switch_target, "127.0.0.1:5236");

    // The form without a length takes the answer's extent from its header: the whole notice
    // lies inside a body of 36 bytes; with a body length of 20 its target runs past the end
    // and the notice is not taken (no byte after the stated body is read).
    con->switch_notice = 0;
    con->switch_target[0] = '\0';
    EXPECT_EQ(rvi_stat_need_swich(con, 0, a.data()), 0);
    EXPECT_EQ(con->switch_notice, 1);
    EXPECT_STREQ(con->switch_target, "127.0.0.1:5236");
    Bytes cut(a.begin(), a.begin() + 84);
    put32(cut, 6, 20);
    con->switch_notice = 0;
    EXPECT_EQ(rvi_stat_need_swich(con, 0, cut.data()), 0);
    EXPECT_EQ(con->switch_notice, 0);
    EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

TEST(SwitchNotice, DefaultCursorNameIsTheOldPrimaryId)
{
    rvi_stmt s{};
    s.svr_id[0] = 17;
    s.svr_id[1] = 4;
    struct Row {
        const char* name;
        int32_t want;
    };
    for (const Row& r : {Row{"ZV7CUR17", 1}, Row{"zv7cur17", 1}, Row{"ZV7CUR4", 0}, Row{"ZV7CUR170", 0},
                         Row{"MY_CURSOR", 0}, Row{"", 0}}) {
        snprintf(s.cur_name, sizeof s.cur_name, "%s", r.name);
        EXPECT_EQ(rvi_stmt_cur_is_def(nullptr, &s), r.want) << r.name;
    }
}

} // namespace

}  // namespace rvi_t_switch_test
