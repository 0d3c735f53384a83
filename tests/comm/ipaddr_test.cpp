/*
 * Runs the IP address text functions of comm/ipaddr.h against tables of inputs and expected
 * results, where 1 means accepted or matched and 0 refused. The tests go from validating single
 * texts, through the group walk and the IPv6 conversions, to matching an address against a
 * pattern, splitting into bytes and computing a broadcast address. Each test holds its own table
 * and shares no state with the others, so a row can be added or moved freely. Rows use EXPECT
 * where later rows stay meaningful, and ASSERT where a failed call would leave its outputs
 * unusable.
 */
#include <gtest/gtest.h>

#include <string>

#include "comm/ipaddr.h"

namespace rvi_t_ipaddr_test { // own names: the test programs are unity builds

namespace {

struct TextCase {
    const char* text;
    int expect;
};

// A mismatch does not end the loop, so one run reports each wrong row, labelled like the failing
// call, for example ip_validate("1.2.3").
void check_table(int32_t (*fn)(const char*), const char* name, const TextCase* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(fn(cases[i].text), cases[i].expect) << name << "(\"" << cases[i].text << "\")";
}

TEST(IpValidate, PlainIpv4Texts)
{
    static const TextCase cases[] = {
        {"1.2.3.4", 1},    {"1.2.3.4.", 1},  {"0.0.0.0", 1},   {"255.255.255.255", 1}, {"10.0.0.1", 1},
        {"01.2.3.4", 0},   {"1.2.3.256", 0}, {"1.2.3.4..", 0}, {"1.2.3", 0},           {"1.2.3.4.5", 0},
        {"1.2.3.a", 0},    {"1..2.3.4", 0},  {" 1.2.3.4", 0},  {"1.2.3.4 ", 0},        {"1.2.3.04", 0},
        {"1.2.3.1234", 0}, {"1.2.3.*", 0},   {"", 0},          {"1.2.3.", 0},          {"1.2.3.-4", 0},
        {"localhost", 0}, // a host name, not an address
    };
    check_table(ip_validate, "ip_validate", cases, std::size(cases));
    EXPECT_EQ(ip_validate(nullptr), 0);
    // 200 digits without a dot: far longer than an address can be, and still expected to come back
    // as a plain refusal.
    std::string long_text(200, '1');
    EXPECT_EQ(ip_validate(long_text.c_str()), 0);
}

TEST(IpValidate, Ipv4Patterns)
{
    // Wildcards must fill the end of the pattern without a gap, so "192.168.*.*" passes and
    // "192.*.1.*" does not. This check is stricter than ip_validate on plain addresses: a last
    // part of 255 and the trailing dot are both refused here.
    static const TextCase cases[] = {
        {"192.168.*.*", 1},  {"192.*.*.*", 1},  {"*.*.*.*", 1},   {"10.1.2.3", 1},      {"10.1.2.254", 1},
        {"192.*.1.*", 0},    {"10.1.2.255", 0}, {"192.168.*", 0}, {"192.168.*.*.*", 0}, {"192.168.**.*", 0},
        {"192.168.1.*x", 0}, {"1.2.3.4.", 0},   {"01.2.3.*", 0},  {"1.2.3", 0},
        {"1.2.3.4.5", 0}, // five numeric parts
    };
    check_table(ip_validate_ex, "ip_validate_ex", cases, std::size(cases));
    EXPECT_EQ(ip_validate_ex(nullptr), 0);
}

TEST(IpValidate, Ipv4TailsOfIpv6Texts)
{
    // The first two parts must be numbers, and one "*" may stand for both remaining parts, so
    // "10.20.*" passes with three parts. That short form still needs seven characters, which is
    // why "1.2.*" fails too.
    static const TextCase cases[] = {
        {"192.168.1.1", 1}, {"10.20.*.*", 1}, {"10.20.30.*", 1}, {"10.20.*", 1},
        {"10.*.*.*", 0},    {"1.2.*", 0},     {"10.20.*.5", 0},  {"10.20.*x", 0},
        {"1.2.3.255", 0},   {"1.2.3.4.", 0},  {"1.2.3", 0},      {"10.20.*.*.*", 0},
        {"10.2.*", 0},    // 6 characters: one short
        {"1.2.3.4.5", 0}, // five numeric parts
    };
    check_table(ip46_validate_ex, "ip46_validate_ex", cases, std::size(cases));
}

TEST(IpValidate, Ipv6GroupWalk)
{
    struct {
        const char* text;
        int ok, groups, dc;
    } cases[] = {
        {"fe80::1", 1, 2, 1},      {"1:2:3:4:5:6:7:8", 1, 8, 0}, {"::", 1, 0, 1},      {"::ffff:", 1, 1, 1},
        {"1:2:3:4:5:6:", 1, 6, 0}, {"12345::1", 0, 0, 0},        {"1::2::3", 0, 0, 0}, {"1:::2", 0, 0, 0},
        {":1:2", 0, 0, 0},         {"fe80::g", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1, which no row expects, shows up a call that succeeds without setting its
        // outputs.
        int32_t g = -1, dc = -1;
        ASSERT_EQ(ipv6_substr(c.text, &g, &dc), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(g, c.groups) << c.text;
            EXPECT_EQ(dc, c.dc) << c.text;
        }
    }
}

TEST(IpValidate, Ipv6TextsAndPatterns)
{
    // An IPv4 tail takes the room of two groups: six plain groups and a tail make eight, and with
    // "::" five and a tail make seven, leaving at least one for the "::" to fill.
    static const TextCase cases[] = {
        {"fe80::1", 1},
        {"fe80::1%eth0", 1},
        {"[fe80::1]", 1},
        {"[fe80::1%eth0]", 1},
        {"::1", 1},
        {"::", 1},
        {"1:2:3:4:5:6:7:8", 1},
        {"2001:db8::/32", 1},
        {"::ffff:192.168.1.1", 1},
        {"1:2:3:4:5:6:1.2.3.4", 1},
        {"::ffff:10.1.*.*", 1},
        {"fe80:0:0:0:0:0:0:*", 1},
        {"fe80::*", 1},
        /* group counts at their limits: with "::" 7 plain, 5 before a tail, 6 before "*";
           without it 8, 6 and 7 */
        {"1:2:3:4::5:6:7", 1},
        {"1:2:3:4::5:6:7:8", 0},
        {"1:2:3::5:6:1.2.3.4", 1},
        {"1:2:3:4::5:6:1.2.3.4", 0},
        {"1:2:3:4:5:6:7:1.2.3.4", 0},
        {"1:2:3:4:5::6:*", 1},
        {"1:2:3:4:5:6::7:*", 0},
        {"1:2:3:4:5:6:7:8:*", 0},
        {"fe80::1*", 0}, // "*" is a group of its own
        {"1::2::3", 0},
        {"1:2:3:4:5:6:7", 0},
        {"1:2:3:4:5:6:7:8:9", 0},
        {"1:2:3:4:5:6:7:8:", 0},
        {"[fe80::1", 0},
        {"fe80::1]", 0},
        {"*", 0},
        {"fe80::*:1", 0},
        {"fe80:*", 0},
        {"1.2.3.4", 0},
        {"1:2:3:4:5:1.2.3.4", 0},
        {"::ffff:1.2.3.256", 0},
        {"fe80::12345", 0},
        {"", 0},
        {"[]", 0},
        {"%eth0", 0},
    };
    check_table(ipv6_validate, "ipv6_validate", cases, std::size(cases));
    EXPECT_EQ(ipv6_validate(nullptr), 0);
    // 145 characters in all, with one group of 140 zeros: its value would be 0, but a group may
    // not have more than four digits.
    std::string long_text = "1:" + std::string(140, '0') + "::1";
    EXPECT_EQ(ipv6_validate(long_text.c_str()), 0);
}

TEST(IpConvert, Ipv4TailBecomesTwoGroups)
{
    // Each pair of tail bytes becomes one group of four hex digits: 192.168 gives c0a8 and 1.1
    // gives 0101, zeros kept. A pair of wildcards becomes a single "*" group. The rest of the text
    // keeps its case, and a text without a mixed tail comes out unchanged.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"::ffff:192.168.1.1", "::ffff:c0a8:0101"},
        {"::FFFF:10.1.2.3", "::FFFF:0a01:0203"},
        {"::ffff:10.1.*.*", "::ffff:0a01:*"},
        {"fe80::1", "fe80::1"},
        {"10.1.2.3", "10.1.2.3"},
    };
    for (const auto& c : cases) {
        char out[IP_ADDR_OUT_LEN];
        ASSERT_EQ(ip46_to_ip6(c.in, out), 1) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char out[IP_ADDR_OUT_LEN];
    // A wildcard for the last byte alone would cover half a group, which "*" cannot express, so
    // the conversion fails.
    EXPECT_EQ(ip46_to_ip6("::ffff:1.2.3.*", out), 0);
    EXPECT_EQ(ip46_to_ip6("::ffff:1.2.x.4", out), 0);
    EXPECT_EQ(ip46_to_ip6("::ffff:1.2.3.256", out), 0);
}

TEST(IpConvert, DoubleColonExpandsToEightGroups)
{
    // The "::" is replaced by as many 0 groups as are lacking from eight: "fe80::1" has two, so
    // six are put in. Written groups are copied as they are, "0101" included, and a colon after
    // the seventh group yields a final 0.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"fe80::1", "fe80:0:0:0:0:0:0:1"},
        {"::1", "0:0:0:0:0:0:0:1"},
        {"::", "0:0:0:0:0:0:0:0"},
        {"fe80::", "fe80:0:0:0:0:0:0:0"},
        {"::ffff:c0a8:0101", "0:0:0:0:0:ffff:c0a8:0101"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"fe80::*", "fe80:0:0:0:0:0:0:*"},
        {"1:2:3:4:5:6:7:", "1:2:3:4:5:6:7:0"},
    };
    for (const auto& c : cases) {
        char out[IP_ADDR_OUT_LEN];
        uint32_t len = 0;
        ASSERT_EQ(simple_format_ipv6_str(c.in, out, &len), 1) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
        // The reported length leaves out the terminating null.
        EXPECT_EQ(len, strlen(c.out)) << c.in;
    }
    char out[IP_ADDR_OUT_LEN];
    uint32_t len;
    // Nine groups are too many with or without a "::".
    EXPECT_EQ(simple_format_ipv6_str("1:2:3:4:5:6:7:8:9", out, &len), 0);
    EXPECT_EQ(simple_format_ipv6_str("1:2:3:4::5:6:7:8:9", out, &len), 0);
}

TEST(IpInclude, PatternsAndAddresses)
{
    struct {
        const char* addr;
        const char* pattern;
        int expect;
    } cases[] = {
        {"10.1.2.3", "10.*.*.*", 1},
        {"10.1.2.3", "10.1.*.*", 1},
        {"10.1.2.3", "10.1.2.3", 1},
        {"10.1.2.3", "10.1.2.4", 0},
        {"10.1.2.3", "11.*.*.*", 0},
        {"10.1.2.3.", "10.1.2.3", 1},
        {"10.1.2.3", "10.1.2", 0},
        {"10.1.2.3", "10.1.2.3.9", 0}, // a five-part pattern
        {"01.1.2.3", "01.1.2.3", 0},
        {"fe80::1", "fe80:0:0:0:0:0:0:*", 1},
        {"fe80::1", "FE80::1", 1},
        {"fe80::1", "fe80::2", 0},
        {"fe80:0:0:0:0:0:0:1", "fe80::1", 1},
        {"fe80::1", "fe80::*", 1},
        {"fe81::1", "fe80::*", 0},
        {"::ffff:10.1.2.3", "10.1.2.3", 1},
        {"::ffff:0a01:0203", "10.1.2.3", 1},
        {"10.1.2.3", "::ffff:10.1.2.3", 1},
        {"10.1.2.3", "::ffff:10.1.*.*", 1},
        {"10.2.2.3", "::ffff:10.1.*.*", 0},
        {"::ffff:10.1.2.3", "10.1.2.4", 0},
        {"1::2::3", "1::2::3", 0},
        /* groups differing only in leading zeros name the same address */
        {"fe80:0000::0001", "fe80::1", 1},
        {"fe80::1", "FE80:0000:0000:0000:0000:0000:0000:0001", 1},
        {"fe80:0000:0:0:0:0:0:5", "fe80:0:0:0:0:0:0:*", 1},
        {"2001:db8::00ab", "2001:db8::ab", 1},
        {"2001:db8::0abc", "2001:db8::abd", 0},
        {"10.1.2.3", "10.01.*.*", 1},
        {"10.1.2.3", "010.001.002.003", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ip_is_included(c.addr, c.pattern), c.expect) << c.addr << " in " << c.pattern;
    EXPECT_EQ(ip_is_included(nullptr, "10.*.*.*"), 0);
    EXPECT_EQ(ip_is_included("10.1.2.3", nullptr), 0);
    EXPECT_EQ(ipv4_is_included("10.1.2.3", "10.*.*.*"), 1);
    EXPECT_EQ(ipv6_is_included("fe80::1", "fe80:0:0:0:0:0:0:*"), 1);
    // Seven groups without "::" are no complete address, so the pattern matches nothing, not even
    // as a prefix.
    EXPECT_EQ(ipv6_is_included("fe80::1", "fe80:0:0:0:0:0:0"), 0);
}

TEST(IpSplit, FourPartsAsBytes)
{
    uint8_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(ipv4_addr_split("192.168.1.77", &a, &b, &c, &d), 1);
    EXPECT_EQ(a, 192);
    EXPECT_EQ(b, 168);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d, 77);
    EXPECT_EQ(ipv4_addr_split("1.2.3", &a, &b, &c, &d), 0);
    EXPECT_EQ(ipv4_addr_split(nullptr, &a, &b, &c, &d), 0);
}

TEST(IpBroadcast, MaskTrailingZerosBecomeOnes)
{
    struct {
        const char* addr;
        const char* mask;
        const char* out;
    } cases[] = {
        {"192.168.1.77", "255.255.255.0", "192.168.1.255"},
        {"192.168.1.77", "255.255.254.0", "192.168.1.255"},
        {"192.168.2.77", "255.255.254.0", "192.168.3.255"},
        {"10.9.8.7", "255.0.0.0", "10.255.255.255"},
        {"10.9.8.7", "0.0.0.0", "255.255.255.255"},
        {"10.9.8.7", "255.255.255.255", "10.9.8.7"},
        {"10.9.8.7", "255.255.255.252", "10.9.8.7"},
        {"10.9.8.4", "255.255.255.252", "10.9.8.7"},
    };
    for (const auto& c : cases) {
        char out[IPV4_TEXT_LEN] = "";
        ASSERT_EQ(ipv4_get_broadcast_address(c.addr, c.mask, out), 1) << c.addr << "/" << c.mask;
        EXPECT_STREQ(out, c.out) << c.addr << "/" << c.mask;
    }
    char out[IPV4_TEXT_LEN];
    // A bad address and an incomplete mask are each enough to make the call fail.
    EXPECT_EQ(ipv4_get_broadcast_address("1.2.3.256", "255.0.0.0", out), 0);
    EXPECT_EQ(ipv4_get_broadcast_address("1.2.3.4", "255.0.0", out), 0);
}

} // namespace

}  // namespace rvi_t_ipaddr_test
