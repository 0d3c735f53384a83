/*
 * Checks how MAC addresses and interface states are found, partly on fixed text and partly on the
 * running host. Address matching, the ARP table and ifconfig output are tested on literals, so
 * those results do not depend on the machine. The host tests can judge only the shape of a MAC or
 * compare one call with another, and they skip where the tool or the interfaces are missing. The
 * peer tests write an address into an initialised port with no connection behind it, then read the
 * MAC that the lookup left in the same port.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "comm/comm_mac.h"
#include "comm/comm_port.h"
#include "hang_guard.h"

namespace rvi_t_mac_test { // own names: the test programs are unity builds

namespace {

// Colons belong at positions 2, 5, 8, 11 and 14, where i % 3 is 2, and hex digits of either case
// everywhere else. The length is tested first so that the loop stays inside the text.
bool mac_shaped(const char* t)
{
    if (strlen(t) != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (i % 3 == 2 ? t[i] != ':' : !isxdigit((unsigned char)t[i]))
            return false;
    }
    return true;
}

bool have_ifconfig()
{
    return system("command -v ifconfig >/dev/null 2>&1") == 0;
}

TEST(PeerMac, InterfaceMatchIsAPrefixOfThreeNumbers)
{
    struct Row {
        const char* if_addr;
        const char* ip;
        bool match;
        int exact;
        const char* why;
    } rows[] = {
        {"10.1.1.5", "10.1.1.5", true, 1, "the interface's own address"},
        {"10.1.1.7", "10.1.1.5", true, 0, "same first three numbers"},
        {"110.1.1.5", "10.1.1.5", false, 0, "contains 10.1.1. but does not begin with it"},
        {"10.1.10.5", "10.1.1.5", false, 0, "10.1.1 is not 10.1.10"},
        {"10.1.1.5", "10.1", false, 0, "fewer than three numbers"},
    };
    for (const Row& r : rows) {
        // No row expects 9, so a call that leaves exact unwritten is caught, also on a mismatch,
        // where it must become 0.
        int32_t exact = 9;
        EXPECT_EQ(rvi::comm::eth_addr_matches(r.if_addr, r.ip, &exact), r.match) << r.why;
        EXPECT_EQ(exact, r.exact) << r.why;
    }
}

TEST(PeerMac, ArpTableLine)
{
    const char* table = "IP address       HW type     Flags       HW address            Mask     Device\n"
                        "192.0.2.11       0x1         0x2         02:fc:00:00:00:0b     *        eth0\n"
                        "192.0.2.1        0x1         0x2         02:fc:00:00:00:05     *        eth0\n"
                        "192.0.2.7        0x1         0x0         00:\n";
    char mac[COMM_MAC_TEXT_LEN];
    ASSERT_TRUE(rvi::comm::arp_table_mac(table, "192.0.2.1", mac));
    EXPECT_STREQ(mac, "02:fc:00:00:00:05") << "192.0.2.1 is not 192.0.2.11";
    EXPECT_FALSE(rvi::comm::arp_table_mac(table, "192.0.2.7", mac)) << "line too short for a MAC";
    EXPECT_FALSE(rvi::comm::arp_table_mac(table, "192.0.2.9", mac)) << "no line";
    // The first line is passed over as the heading even though it holds both the address and a
    // MAC.
    EXPECT_FALSE(rvi::comm::arp_table_mac("IP address 192.0.2.1 02:fc:00:00:00:05", "192.0.2.1", mac))
        << "the heading is not an entry";
}

TEST(NetCheck, BlocksOfBothOutputFormats)
{
    // Here a name ends with a colon, and the alias eth0:1, which is not running, also begins with
    // "eth0:". The answer for eth0 has to come from its own block.
    const char* current = "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1400\n"
                          "        inet 192.0.2.2  netmask 255.255.255.0\n"
                          "\n"
                          "ifb0: flags=130<BROADCAST,NOARP>  mtu 1500\n"
                          "        ether ea:a7:15:fa:cf:c7  txqueuelen 32  (Ethernet)\n"
                          "\n"
                          "eth0:1: flags=4098<BROADCAST,MULTICAST>  mtu 1500\n";
    const char* old = "eth1      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
                      "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
                      "\n"
                      "eth2      Link encap:Ethernet  HWaddr 00:11:22:33:44:56\n"
                      "          BROADCAST MULTICAST  MTU:1500  Metric:1\n";
    struct Row {
        const char* out;
        const char* name;
        bool want;
        const char* why;
    } rows[] = {
        {current, "eth0", true, "running, current format"},
        {current, "ifb0", false, "down"},
        {current, "eth", false, "a prefix of a name is not the name"},
        {old, "eth1", true, "running, old format"},
        {old, "eth2", false, "RUNNING of another block does not count"},
        {old, "eth9", false, "absent"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi::comm::ifconfig_says_running(r.out, r.name), r.want) << r.why;
}

TEST(NetCheck, ThisHost)
{
    if (!have_ifconfig())
        GTEST_SKIP() << "ifconfig (net-tools) is not installed";
    EXPECT_EQ(comm_net_check("lo"), 1);
    // An unknown interface gives plain 0, not a separate error value.
    EXPECT_EQ(comm_net_check("nosuchif0"), 0);
    char mac[4][COMM_MAC_TEXT_LEN];
    // n is the number of entries filled; with none, the loop has nothing to check.
    int32_t n = comm_get_mac_ex(4, mac, 1);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(mac_shaped(mac[i])) << mac[i];
    char buf[8];
    // Eight bytes hold seven characters and the ending zero, so ten printed characters are cut to
    // "abcdefg" and the call still returns 1.
    EXPECT_EQ(nsvr_popen("printf abcdefghij", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(nsvr_popen("true", buf, sizeof buf), 0) << "prints nothing";
}

TEST(PeerMac, OwnMacForLocalPeers)
{
    char own[2][COMM_MAC_SLOT_LEN];
    int32_t n = comm_get_mac(2, own);
    if (n == 0)
        GTEST_SKIP() << "no interfaces with addresses";
    EXPECT_TRUE(mac_shaped(own[0])) << own[0];
    char first[1][COMM_MAC_SLOT_LEN];
    ASSERT_EQ(comm_get_mac(1, first), 1);
    // With an all-zero first MAC, a request for one slot returns the second interface's. A local
    // peer must therefore match first[0], not own[0]. When n is 1 there is no second to compare
    // with.
    if (n == 2 && strcmp(own[0], "00:00:00:00:00:00") == 0)
        EXPECT_STREQ(first[0], own[1]) << "a zero first MAC gives way to the second";
    // Three spellings of this host: IPv4 loopback, IPv6 loopback, and IPv4 loopback mapped into
    // IPv6.
    for (const char* peer : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        comm_port p;
        comm_port_init(&p);
        snprintf(p.vio.peer_text, sizeof p.vio.peer_text, "%s", peer);
        zv_vio_get_mac(&p.vio);
        EXPECT_STREQ(p.vio.peer_mac, first[0]) << peer;
    }
    comm_port p;
    comm_port_init(&p);
    // This address lies in the IPv6 range reserved for documentation, so it does not pass for a
    // local peer.
    snprintf(p.vio.peer_text, sizeof p.vio.peer_text, "%s", "2001:db8::5");
    zv_vio_get_mac(&p.vio);
    EXPECT_STREQ(p.vio.peer_mac, "") << "IPv6 peers are not looked up";
}

} // namespace

}  // namespace rvi_t_mac_test
