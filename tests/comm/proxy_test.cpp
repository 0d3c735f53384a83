/*
 * Checks how comm_proxy_protocol strips a PROXY header, text or binary, from the front of received
 * bytes and which senders may supply one. Most cases go through run(), which plays a header, a
 * frame or both into a fresh port and returns the result code, the bytes left over, the source
 * text and the final state. No socket is involved: the sender's address is written straight into
 * the port. The list of trusted senders is set outside any port, so a guard object installs it for
 * a call and clears it again, and one check relies on it being cleared.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_proxy.h"
#include "mem/mem2_pool.h"

namespace rvi_t_proxy_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// A 64-byte frame header with the body length at 6, then the body.
Bytes frame(const Bytes& body)
{
    Bytes f(64, '\0');
    f[4] = 0x01;
    // Copies the length in host byte order, so bytes 6 to 9 hold it low byte first on a
    // little-endian machine.
    uint32_t n = (uint32_t)body.size();
    memcpy(&f[6], &n, 4);
    return f + body;
}

const Bytes kV1Tcp4 = "PROXY TCP4 10.0.0.1 10.0.0.2 5000 5236\r\n";
// Worked out by hand: signature, 0x21 (version 2, PROXY), 0x11 (TCP over
// IPv4), block length 00 0C, 10.0.0.1, 10.0.0.2, ports 5000 (13 88) and
// 5236 (14 74).
const Bytes kV2Tcp4("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A\x21\x11\x00\x0C"
                    "\x0A\x00\x00\x01\x0A\x00\x00\x02\x13\x88\x14\x74",
                    28);

// What one call left behind. rc is 0 when the data is ready to use, with or without a header, 1
// when more bytes are needed and -1 when the header is refused.
struct Parsed {
    int32_t rc;
    Bytes rest;
    Bytes source;
    int32_t state;
};

// The balancer of these tests; its headers are believed.
constexpr const char* kBalancer = "192.0.2.50";

// Scope guard for the trusted list: the destructor clears it, so a test that needs an empty list
// gets one after run() has returned.
struct TrustBalancer {
    TrustBalancer() { comm_proxy_set_trusted("10.9.9.*, 192.0.2.50"); }
    ~TrustBalancer() { comm_proxy_set_trusted(nullptr); }
};

// Builds a port that expects a header, as if `sender` had connected, and copies everything out
// before the port is released.
Parsed run(const Bytes& in, const char* sender = kBalancer)
{
    TrustBalancer trust;
    comm_port port;
    comm_port_init(&port);
    snprintf(port.vio.peer_text, sizeof port.vio.peer_text, "%s", sender);
    port.proxy_state = COMM_PROXY_EXPECTED;
    std::vector<uint8_t> buf(in.begin(), in.end());
    // A spare byte past the data, not counted in len; it also keeps the buffer non-empty when the
    // input is, as for cut 0 in the prefix test.
    buf.push_back(0);
    uint32_t len = (uint32_t)in.size();
    Parsed p;
    p.rc = comm_proxy_protocol(nullptr, nullptr, &port, buf.data(), &len);
    // The call edits the buffer in place and updates len, so only the first len bytes are the
    // remainder.
    p.rest.assign(reinterpret_cast<char*>(buf.data()), len);
    // Copied here because comm_port_deinit frees the text; a null text is reported as an empty
    // string.
    p.source = port.proxy_text != nullptr ? port.proxy_text : "";
    p.state = port.proxy_state;
    comm_port_deinit(nullptr, &port);
    return p;
}

TEST(ProxyHeader, ProbeTellsTheFormsApart)
{
    struct Row {
        Bytes data;
        int32_t want;
        const char* why;
    } rows[] = {
        {"PROXY TCP4 1.2", COMM_PROXY_VER_MORE, "14 bytes cannot tell yet"},
        {"PROXY TCP4 1.2.", COMM_PROXY_VER_1, "text form"},
        {kV2Tcp4, COMM_PROXY_VER_2, "binary form"},
        {Bytes(kV2Tcp4).replace(12, 1, "\x11"), COMM_PROXY_VER_NONE, "signature but version 1 nibble"},
        {frame("abc"), COMM_PROXY_VER_NONE, "an ordinary frame"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(
            comm_proxy_get_version(reinterpret_cast<const uint8_t*>(r.data.data()), (uint32_t)r.data.size()),
            r.want)
            << r.why;
}

TEST(ProxyHeader, AcceptedHeadersLeaveExactlyTheFrame)
{
    const Bytes f = frame("payload");
    Bytes v2_tlv = kV2Tcp4;
    // The length must cover addresses and extension: 12 + 4 = 16. If it stayed at 12, the four
    // extra bytes would count as the start of the frame.
    v2_tlv[15] = 0x10; // block of 16: four bytes of extension follow the ports
    v2_tlv += Bytes("\x04\x00\x01\x00", 4);
    // 0x21 TCP over IPv6: ::1 to ::2, ports 1 and 2.
    Bytes v2_tcp6 = Bytes("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A\x21\x21\x00\x24", 16) +
                    Bytes(15, '\0') + "\x01" + Bytes(15, '\0') + "\x02" + Bytes("\x00\x01\x00\x02", 4);
    struct Row {
        Bytes header;
        const char* source;
        const char* why;
    } rows[] = {
        {kV1Tcp4, "10.0.0.1", "text TCP4"},
        {"PROXY TCP6 fe80::1 2001:db8::2 1 65535\r\n", "fe80::1", "text TCP6"},
        {"PROXY UNKNOWN\r\n", "UNKNOWN", "unknown origin"},
        {"PROXY UNKNOWN ff:: 1.2.3.4 x y\r\n", "UNKNOWN", "unknown: the rest is ignored"},
        {"PROXY UNKNOWN " + Bytes(107 - 16, 'u') + "\r\n", "UNKNOWN", "a text line of exactly 107 bytes"},
        {kV2Tcp4, "10.0.0.1", "binary IPv4"},
        {v2_tlv, "10.0.0.1", "binary IPv4 with an extension"},
        {v2_tcp6, "::1", "binary IPv6"},
    };
    for (const Row& r : rows) {
        Parsed p = run(r.header + f);
        EXPECT_EQ(p.rc, 0) << r.why;
        // Comparing the whole remainder catches a header cut one byte short as well as one byte
        // too long.
        EXPECT_EQ(p.rest, f) << r.why;
        EXPECT_EQ(p.source, r.source) << r.why;
        EXPECT_EQ(p.state, COMM_PROXY_DONE) << r.why;
    }
}

TEST(ProxyHeader, RefusedHeaders)
{
    // Each binary variant changes one field of the valid header, so a refusal can only come from
    // that field: byte 12 is version and command, 13 family and protocol, 15 the low byte of the
    // block length.
    Bytes local = kV2Tcp4;
    local[12] = 0x20;
    Bytes empty_block = Bytes(kV2Tcp4, 0, 16);
    empty_block[15] = 0;
    Bytes short_block = kV2Tcp4;
    short_block[15] = 0x0B;
    Bytes v6_with_v4_block = kV2Tcp4;
    v6_with_v4_block[13] = 0x21;
    Bytes udp = kV2Tcp4;
    udp[13] = 0x12;
    Bytes cmd2 = kV2Tcp4;
    cmd2[12] = 0x22;
    // 38 characters of valid fields plus 80 blanks make 118 bytes, so no CR turns up within the
    // 107-byte limit.
    const Bytes no_crlf = "PROXY TCP4 10.0.0.1 10.0.0.2 5000 5236" + Bytes(80, ' ');
    struct Row {
        Bytes header;
        const char* why;
    } rows[] = {
        {local, "LOCAL command"},
        {cmd2, "unknown command"},
        {empty_block, "IPv4 family with an empty address block"},
        {short_block, "IPv4 block one byte short"},
        {v6_with_v4_block, "IPv6 family with a 12-byte block"},
        {udp, "datagram protocol"},
        {no_crlf + "\r\n", "text line longer than 107 bytes"},
        {no_crlf, "107 bytes without CR: refused, not waited for"},
        {"PROXY UNKNOWN " + Bytes(108 - 16, 'u') + "\r\n", "a text line of 108 bytes, one more than the limit"},
        {"PROXY TCP4 10.0.0.1 10.0.0.2 5000 5236\rX", "CR without LF"},
        {"PROXY TCP4 host.example 10.0.0.2 5000 5236\r\n", "source is a name"},
        {"PROXY TCP4 ::1 ::2 5000 5236\r\n", "IPv6 source under TCP4"},
        {"PROXY TCP6 10.0.0.1 10.0.0.2 5000 5236\r\n", "IPv4 source under TCP6"},
        {"PROXY TCP4 10.0.0.1 10.0.0.2 5000\r\n", "a field missing"},
        {"PROXY TCP4 10.0.0.1 10.0.0.2 5000 5236 7\r\n", "a field too many"},
        {"PROXY TCP4 10.0.0.1 10.0.0.2 5000 65536\r\n", "port out of range"},
        {"PROXY TCP4 10.0.0.1  10.0.0.2 5000 5236\r\n", "double blank"},
        {"PROXY TCP5 10.0.0.1 10.0.0.2 5000 5236\r\n", "unknown protocol"},
        {"PROXY UNKNOWNX\r\n", "unknown protocol beginning UNKNOWN"},
        {"PROXYTCP4 10.0.0.1 10.0.0.2 5000 5236\r\n", "no blank after PROXY"},
    };
    for (const Row& r : rows) {
        Parsed p = run(r.header + frame("x"));
        EXPECT_EQ(p.rc, -1) << r.why;
        EXPECT_NE(p.state, COMM_PROXY_DONE) << r.why;
    }
}

// Without its CR a text line is waited for up to the limit and refused from there on: the
// last length that may still grow into a line asks for more, the first that cannot is
// refused.
TEST(ProxyHeader, TextLineWithoutItsEndAtTheLimit)
{
    // The head is 14 bytes, so 91 fillers give 105; CR LF would bring that to exactly 107. One
    // filler more would end at 108.
    const Bytes head = "PROXY UNKNOWN ";
    EXPECT_EQ(run(head + Bytes(105 - head.size(), 'u')).rc, 1) << "105 bytes: a CR may still come";
    EXPECT_EQ(run(head + Bytes(106 - head.size(), 'u')).rc, -1) << "106 bytes: no room for CR LF";
}

TEST(ProxyHeader, OnlyTrustedSendersMayNameTheClient)
{
    const Bytes f = frame("x");
    struct Row {
        const char* sender;
        int32_t rc;
        const char* why;
    } rows[] = {
        {"192.0.2.50", 0, "listed balancer"},
        {"10.9.9.200", 0, "listed by pattern"},
        {"192.0.2.51", -1, "any other peer"},
        {"", -1, "peer unknown (no socket)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(kV1Tcp4 + f, r.sender).rc, r.rc) << r.why;
        EXPECT_EQ(run(kV2Tcp4 + f, r.sender).rc, r.rc) << r.why;
        // Trust matters only once a header is present: the same unlisted sender gets its plain
        // frame through untouched.
        Parsed plain = run(f, r.sender);
        EXPECT_EQ(plain.rc, 0) << r.why << ": a plain frame is every peer's";
        EXPECT_EQ(plain.rest, f) << r.why;
    }
    // with no list nobody is believed
    comm_port port;
    // Set up by hand because run() would install the trusted list; the guards of the earlier calls
    // have already cleared it.
    comm_port_init(&port);
    snprintf(port.vio.peer_text, sizeof port.vio.peer_text, "%s", kBalancer);
    port.proxy_state = COMM_PROXY_EXPECTED;
    Bytes in = kV1Tcp4 + f;
    uint32_t len = (uint32_t)in.size();
    EXPECT_EQ(comm_proxy_protocol(nullptr, nullptr, &port, reinterpret_cast<uint8_t*>(&in[0]), &len), -1);
    comm_port_deinit(nullptr, &port);
    // A list one character over the limit is refused with -1.
    EXPECT_EQ(comm_proxy_set_trusted(Bytes(COMM_PROXY_TRUSTED_MAX + 1, '1').c_str()), -1);
}

TEST(ProxyHeader, NoHeaderMarksDoneAndKeepsTheData)
{
    const Bytes f = frame("abcdef");
    Parsed p = run(f);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.state, COMM_PROXY_DONE);
    EXPECT_EQ(p.rest, f);
    EXPECT_EQ(p.source, "");
}

// Every cut of a header asks for more until the header is whole, and the
// whole header then parses.
TEST(ProxyHeader, EveryPrefixOfAHeaderNeedsMore)
{
    for (const Bytes& h : {kV1Tcp4, kV2Tcp4}) {
        for (size_t cut = 0; cut < h.size(); ++cut) {
            // Each cut starts on a fresh port, so nothing carries over from a shorter one; the
            // remainder must keep its full length because the caller will append to it.
            Parsed p = run(h.substr(0, cut));
            EXPECT_EQ(p.rc, 1) << "cut " << cut << " of a " << h.size() << "-byte header";
            EXPECT_EQ(p.rest.size(), cut);
        }
        EXPECT_EQ(run(h).rc, 0);
    }
}

TEST(ProxyHeader, SourceTextIsReusedAcrossHeaders)
{
    // Must outlive both calls, since each header is checked against the list.
    TrustBalancer trust;
    comm_port port;
    comm_port_init(&port);
    snprintf(port.vio.peer_text, sizeof port.vio.peer_text, "%s", kBalancer);
    for (const Bytes& h : {kV1Tcp4, Bytes("PROXY UNKNOWN\r\n")}) {
        // The first header leaves the state at done, so it is set back for the second to be parsed
        // on the same port.
        port.proxy_state = COMM_PROXY_EXPECTED;
        Bytes in = h;
        uint32_t len = (uint32_t)in.size();
        ASSERT_EQ(comm_proxy_protocol(nullptr, nullptr, &port, reinterpret_cast<uint8_t*>(&in[0]), &len), 0);
        // The input was a header and nothing else, so no bytes remain.
        EXPECT_EQ(len, 0u);
    }
    EXPECT_STREQ(port.proxy_text, "UNKNOWN");
    comm_port_deinit(nullptr, &port); // frees the one text: the leak checker sees no second
}

} // namespace

}  // namespace rvi_t_proxy_test
