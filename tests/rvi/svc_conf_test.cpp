// Per-service settings: the connection's copy of the module values and what a service's
// section overrides.

#include "rvi/rvi_resolve.h"
#include "rvi/rvi_svc.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_svc_conf_test { // own names: the test programs are unity builds

namespace {

using svctest::SvcModule;

// Copies the codes out, so that sets compare by content. A null pointer with a count of 0 gives an
// empty vector.
std::vector<int32_t> codes_of(const rvi_svc_set& s)
{
    return std::vector<int32_t>(s.reconnect_errors, s.reconnect_errors + s.reconnect_error_cnt);
}

// Field by field, so that a field left out of the copy shows by name.
void expect_same(const rvi_svc_set& a, const rvi_svc_set& b, const char* why)
{
// The field's name is added to the message, because the line number alone would point into this
// helper for every caller.
#define SAME(f) EXPECT_EQ(a.f, b.f) << why << ": " #f
    SAME(tz);
    SAME(langid);
    SAME(local_coding);
    SAME(compress);
    SAME(login_encrypt);
    SAME(login_mode);
    SAME(ep_selection);
    SAME(auto_reconnect);
    SAME(switch_times);
    SAME(switch_intv);
    SAME(dec2doub);
    SAME(chr_chk);
    SAME(chr_trunc);
    SAME(rw_sep);
    SAME(rw_percent);
    SAME(inet_type);
    SAME(udp_mode);
    SAME(udp_trace_mode);
    SAME(connect_timeout);
    SAME(login_qsc_ctrl);
    SAME(tcp_ack_timeout);
    // Compared as a pointer: both sets must refer to the same rules object of the module, or both
    // to none.
    SAME(zid_adapt);
#undef SAME
    // Texts and codes are compared by content, since each set has its own copy of them and the
    // addresses differ.
    EXPECT_STREQ(a.login_cert, b.login_cert) << why;
    EXPECT_STREQ(a.shake_crypto, b.shake_crypto) << why;
    EXPECT_EQ(codes_of(a), codes_of(b)) << why;
}

// A set initialised from the module, released at scope end.
struct Set {
    // Must start zeroed: rvi_init_svc_set frees the codes a set already holds, and would otherwise
    // free a stray pointer.
    rvi_svc_set s{};
    Set() { EXPECT_EQ(rvi_init_svc_set(&s), 70000); }
    ~Set() { rvi_deinit_svc_conf(&s); }
};

class SvcConf : public SvcModule {
  protected:
    // Records a failure under the service's name and still returns the code, so that the caller
    // can stop with ASSERT_EQ. A test that expects an error calls svctest::apply_service itself.
    int32_t apply(const char* name, rvi_svc_set* set)
    {
        int32_t r = svctest::apply_service(name, set);
        EXPECT_EQ(r, 70000) << name;
        return r;
    }
    // Module values for most tests here. Tests append service lines and sections to this text, so
    // it must end with a newline and open no section of its own.
    static constexpr const char* kGlobal = "SWITCH_TIMES=(3)\nSWITCH_INTERVAL=(300)\nLOGIN_MODE=(2)\n"
                                           "CONNECT_TIMEOUT=(7000)\nRECONNECTERRORS=(-6001,-6002)\n"
                                           "LOGIN_CERTIFICATE=(/g/cert)\n";
};

TEST_F(SvcConf, InitCopiesTheModuleValues)
{
    start(kGlobal);
    // Has to come before the Set, which takes its values when it is constructed. The module's 1
    // becomes 2 in the set.
    rvi_mdl_set_compress_msg(1);
    Set a;
    EXPECT_EQ(a.s.switch_times, 3);
    EXPECT_EQ(a.s.switch_intv, 300);
    EXPECT_EQ(a.s.login_mode, 2);
    EXPECT_EQ(a.s.connect_timeout, 7000);
    EXPECT_EQ(a.s.compress, 2) << "module compression on: the primary compresses";
    EXPECT_STREQ(a.s.login_cert, "/g/cert");
    EXPECT_EQ(codes_of(a.s), (std::vector<int32_t>{-6001, -6002}));
    uint32_t n = 0;
    // Each set releases its codes at scope end, so an array shared with the module would be freed
    // under it.
    EXPECT_NE(a.s.reconnect_errors, rvi_mdl_get_reconnect_errors(&n)) << "a copy of its own";
    EXPECT_EQ(a.s.rw_percent, 25);
    EXPECT_EQ(a.s.zid_adapt, nullptr);
    rvi_mdl_set_compress_msg(0);
    Set b;
    EXPECT_EQ(b.s.compress, 0);
}

TEST_F(SvcConf, SectionThatSetsOnlySwitchTimes)
{
    start(std::string(kGlobal) + "only=(h:1)\n[only]\nSWITCH_TIMES=(9)\n");
    // Both sets start from the same module values. base then gets the one expected change by hand,
    // so any other field the section touched shows up as a difference.
    Set base, conn;
    ASSERT_EQ(apply("only", &conn.s), 70000);
    base.s.switch_times = 9;
    expect_same(conn.s, base.s, "only SWITCH_TIMES changes");
}

TEST_F(SvcConf, EverySectionKeyReachesItsSetting)
{
    // Where kGlobal sets a key too, the section gives another value, such as SWITCH_TIMES 4
    // against 3 or CONNECT_TIMEOUT 100 against 7000, so a key that is not applied cannot pass
    // unnoticed.
    start(std::string(kGlobal) +
          "full=(h:1)\n[full]\n"
          "TIME_ZONE=(480)\nLANGUAGE=(EN)\nCHAR_CODE=(PG_GBK)\nLOGIN_ENCRYPT=(0)\nLOGIN_MODE=(3)\n"
          "EP_SELECTION=(2)\nAUTO_RECONNECT=(1)\nSWITCH_TIMES=(4)\nSWITCH_INTERVAL=(50)\nDEC2DOUB=(1)\n"
          "CHAR_CHK=(0)\nRW_SEPARATE=(4)\nRW_PERCENT=(70)\nUDP_MODE=(1)\nPROTOCOL_TYPE=(RDMA)\n"
          "UDP_TRACE_MODE=(1)\nCONNECT_TIMEOUT=(100)\nLOGIN_CERTIFICATE=(/s/cert)\nSHAKE_CRYPTO=(eng)\n"
          "LOGIN_QSC_CTRL=(TRUE)\nTCP_ACK_TIMEOUT=(9)\nRECONNECTERRORS=(-1,-2,-3)\n");
    // want is filled by hand with what the texts must turn into: EN gives langid 1, PG_GBK gives
    // local_coding 2, RDMA gives inet_type 3 and TRUE gives login_qsc_ctrl 1.
    Set want, conn;
    ASSERT_EQ(apply("full", &conn.s), 70000);
    want.s.tz = 480;
    want.s.langid = 1;
    want.s.local_coding = 2;
    want.s.login_encrypt = 0;
    want.s.login_mode = 3;
    want.s.ep_selection = 2;
    want.s.auto_reconnect = 1;
    want.s.switch_times = 4;
    want.s.switch_intv = 50;
    want.s.dec2doub = 1;
    want.s.chr_chk = 0;
    want.s.rw_sep = 4;
    want.s.rw_percent = 70;
    want.s.udp_mode = 1;
    want.s.inet_type = 3;
    want.s.udp_trace_mode = 1;
    want.s.connect_timeout = 100;
    strcpy(want.s.login_cert, "/s/cert");
    strcpy(want.s.shake_crypto, "eng");
    want.s.login_qsc_ctrl = 1;
    want.s.tcp_ack_timeout = 9;
    // Taken with malloc because the set owns the array from here on and releases it at scope end.
    int32_t* codes = static_cast<int32_t*>(malloc(3 * sizeof(int32_t)));
    codes[0] = -1, codes[1] = -2, codes[2] = -3;
    // The codes copied from the module go first, or overwriting the pointer would leak them.
    free(want.s.reconnect_errors);
    want.s.reconnect_errors = codes;
    want.s.reconnect_error_cnt = 3;
    expect_same(conn.s, want.s, "every key of the section");
}

TEST_F(SvcConf, CompressionNeedsACompressor)
{
    start("c1=(h:1)\nc0=(h:2)\n[c1]\nCOMPRESS_MSG=(1)\n[c0]\nCOMPRESS_MSG=(0)\n");
    const struct {
        uint8_t compressor;
        const char* svc;
        int32_t want;
        const char* why;
    } rows[] = {
        {RVI_MSGCPR_NONE, "c1", 0, "COMPRESS_MSG=(1) without a compression library"},
        {RVI_MSGCPR_ZLIB, "c1", 2, "COMPRESS_MSG=(1) with zlib"},
        {RVI_MSGCPR_SNAPPY, "c0", 0, "COMPRESS_MSG=(0)"},
    };
    // The compressor belongs to the module and not to a set, so it is put back after the loop.
    const uint8_t saved = rvi_mdl_get_msgcpr_fun_id();
    for (const auto& r : rows) {
        rvi_mdl_set_msgcpr_fun_id(r.compressor);
        // The module's switch follows the compressor. In the first row the set starts at 0 and the
        // section's 1 must not raise it; in the last row it starts with compression on and the
        // section's 0 must turn it off.
        rvi_mdl_set_compress_msg(r.compressor == RVI_MSGCPR_NONE ? 0 : 1);
        Set conn;
        ASSERT_EQ(apply(r.svc, &conn.s), 70000);
        EXPECT_EQ(conn.s.compress, r.want) << r.why;
    }
    rvi_mdl_set_msgcpr_fun_id(saved);
}

TEST_F(SvcConf, ReadWriteSeparationForcesPrimaryOnlyLoginMode)
{
    start("rw=(h:1)\nplain=(h:2)\n[rw]\nRW_SEPARATE=(1)\nLOGIN_MODE=(3)\n[plain]\nLOGIN_MODE=(3)\n");
    Set a, b;
    ASSERT_EQ(apply("rw", &a.s), 70000);
    // The adjustment is a step of its own after the section is applied, because it weighs two
    // settings against each other: with RW_SEPARATE 1 the login mode 3 becomes 1, without it the 3
    // stays.
    rvi_adjust_svc_set(&a.s);
    EXPECT_EQ(a.s.login_mode, 1);
    ASSERT_EQ(apply("plain", &b.s), 70000);
    rvi_adjust_svc_set(&b.s);
    EXPECT_EQ(b.s.login_mode, 3);
}

TEST_F(SvcConf, BackToTheModuleValuesAfterLogout)
{
    start(std::string(kGlobal) + "s=(h:1)\n[s]\nSWITCH_TIMES=(8)\nRECONNECTERRORS=(-9)\nIPV6_ZID_FLAG=(0)\n"
                                 "IPV6_ZID=(eth1)\n");
    Set base, conn;
    ASSERT_EQ(apply("s", &conn.s), 70000);
    EXPECT_EQ(conn.s.switch_times, 8);
    EXPECT_EQ(codes_of(conn.s), std::vector<int32_t>{-9});
    // The set points at the module's rules object and has no copy of it.
    EXPECT_EQ(conn.s.zid_adapt, rvi_mdl_get_zid_adapt("s")) << "the service's zone-id rules";
    EXPECT_NE(conn.s.zid_adapt, nullptr);
    // The second call on a set in use has to undo all the section did: switch_times goes from 8
    // back to 3, the codes from -9 back to the global two, and the zone-id pointer back to null.
    ASSERT_EQ(rvi_init_svc_set(&conn.s), 70000);
    expect_same(conn.s, base.s, "a later login to a plain address inherits nothing");
    // Service s leads to this very address, but a section is found by the service's name and never
    // by the address behind it.
    ASSERT_EQ(apply("h:1", &conn.s), 70000);
    expect_same(conn.s, base.s, "a plain address has no section");
}

// Stands in for the allocator of the code copies and fails for any size.
void* no_memory(size_t)
{
    return nullptr;
}

// Codes that cannot be copied: a service's leave the codes held before; a new start from
// the module leaves none, and frees the ones held (the leak checker sees them otherwise).
TEST_F(SvcConf, ReconnectCodesThatCannotBeCopied)
{
    start(std::string(kGlobal) + "s=(h:1)\n[s]\nRECONNECTERRORS=(-9)\n");
    // Built while the normal allocator is still in place, so it holds the two global codes before
    // the failures begin.
    Set conn;
    rvi::svc::set_codes_alloc_for_test(no_memory);
    EXPECT_EQ(svctest::apply_service("s", &conn.s), -70017);
    EXPECT_EQ(codes_of(conn.s), (std::vector<int32_t>{-6001, -6002})) << "the codes held stay";
    EXPECT_EQ(rvi_init_svc_set(&conn.s), -70017);
    // Takes the failing allocator out again, as it would otherwise stay in force for the tests
    // that follow.
    rvi::svc::set_codes_alloc_for_test(nullptr);
    // Pointer and count are cleared together, so a reader that goes by the count never follows the
    // null pointer.
    EXPECT_EQ(conn.s.reconnect_errors, nullptr);
    EXPECT_EQ(conn.s.reconnect_error_cnt, 0u);
    EXPECT_EQ(conn.s.switch_times, 3) << "the other values are still copied";
}

TEST_F(SvcConf, ReconnectCodesOutliveARefresh)
{
    start("s=(h:1)\n[s]\nRECONNECTERRORS=(-70019,-6001)\n");
    Set conn;
    ASSERT_EQ(apply("s", &conn.s), 70000);
    // The refresh frees the node the codes were read from; the walk still reads them.
    rewrite("s=(h:2)\n[s]\nRECONNECTERRORS=(-1)\n");
    // The refresh returns its lock held in shared mode, and the caller has to release it.
    os_rwlock_s_unlock(rvi_refresh_cfg_val());
    EXPECT_EQ(codes_of(conn.s), (std::vector<int32_t>{-70019, -6001}));
}

} // namespace

}  // namespace rvi_t_svc_conf_test
