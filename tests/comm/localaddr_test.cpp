/*
 * Exercises the answer to "is this address one of this host's own", first without a list and then
 * with one filled from the interfaces or by hand. Init creates the shared gbl_localhost, adds
 * collect entries in its building array, and comm_set_localhost publishes them as the active array
 * that lookups and copies read. Tests that need the no-list state assert a null gbl_localhost
 * first, so each init is paired with a destroy. Expectations about real interfaces are worked out
 * from getifaddrs at run time, because they differ from machine to machine.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "comm/localaddr.h"
#include "support/released_startup.h"

namespace rvi_t_localaddr_test { // own names: the test programs are unity builds

namespace {

/* First interface address of a family that the list would hold, or "". */
std::string an_interface_address(int family)
{
    std::string found;
    struct ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return found;
    for (struct ifaddrs* a = all; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family)
            continue;
        char text[INET6_ADDRSTRLEN];
        const void* src = family == AF_INET
                              ? (const void*)&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr
                              : (const void*)&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr;
        if (inet_ntop(family, src, text, sizeof text) == nullptr)
            continue;
        // The list leaves out IPv4 texts that this check refuses, such as loopback, so returning
        // one would make the caller expect an entry that cannot be there.
        if (family == AF_INET && !comm_check_local_ipv4(text))
            continue;
        // ::1 is answered as local even without a list, so finding it would prove nothing about
        // the interface walk.
        if (family == AF_INET6 && strcmp(text, "::1") == 0)
            continue;
        found = text;
    }
    freeifaddrs(all);
    return found;
}

// Compares texts, so the argument must be plain dotted IPv4 as inet_ntop writes it. A failed
// getifaddrs counts as not found.
bool on_this_host(const char* text)
{
    bool found = false;
    struct ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    for (struct ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, t, sizeof t);
        found |= strcmp(t, text) == 0;
    }
    freeifaddrs(all);
    return found;
}

TEST(LocalAddr, CheckLocalIpv4)
{
    // The last number decides most cases: 1 and 254 pass, while 0, 255 and 256 fail. Any 127
    // address fails too, as do an empty last part, a fourth digit, a trailing letter and a text
    // without dots.
    struct {
        const char* text;
        int expect;
    } cases[] = {
        {"10.0.0.1", 1},    {"10.0.0.254", 1}, {"192.0.2.2", 1},  {"10.0.0.255", 0},
        {"10.0.0.0", 0},    {"127.0.0.1", 0},  {"127.8.9.10", 0}, {"10.0.0.256", 0},
        {"10.0.0.1000", 0}, {"10.0.0.", 0},    {"nodots", 0},     {"10.0.0.7x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm_check_local_ipv4(c.text), c.expect) << c.text;
    EXPECT_EQ(comm_check_local_ipv4(nullptr), 0);
}

TEST(LocalAddr, FixedNamesNeedNoList)
{
    // With a list present, a yes below could come from an interface entry instead of the fixed
    // names.
    ASSERT_EQ(gbl_localhost, nullptr);
    for (const char* t : {"127.0.0.1", "::1", "0.0.0.0", "localhost", "LocalHost", "127.8.9.10",
                          "127.255.255.254", "127.0.0.1."})
        EXPECT_EQ(comm_is_local_ip(t), 1) << t;
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_EQ(comm_is_local_ip(host), 1);
    /* without a list nothing else is local */
    EXPECT_EQ(comm_is_local_ip("10.1.2.3"), 0);
    // Loopback is recognised with the dot after 127: a bare 127 and 1270.0.0.1 begin with the same
    // three digits but are not local.
    EXPECT_EQ(comm_is_local_ip("127"), 0);
    EXPECT_EQ(comm_is_local_ip("1270.0.0.1"), 0);
    EXPECT_EQ(comm_is_local_ip(""), 0);
    EXPECT_EQ(comm_is_local_ip(nullptr), 0);
}

TEST(LocalAddr, InitCountsAndTheLastDestroyFrees)
{
    ASSERT_EQ(gbl_localhost, nullptr);
    ASSERT_EQ(comm_localhost_init(), 0);
    comm_localhost* l = gbl_localhost;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->ref, 1);
    EXPECT_EQ(l->active_cap, (uint32_t)COMM_LOCALHOST_GROW);
    // Init has already published what its walk found, so the building array is empty again and
    // later tests can count their own adds from zero.
    EXPECT_EQ(l->building_count, 0u);
    ASSERT_EQ(comm_localhost_init(), 0);
    EXPECT_EQ(gbl_localhost, l);
    EXPECT_EQ(l->ref, 2);
    comm_localhost_destroy();
    // The first destroy only takes the count from 2 to 1; the same list must stay in place for the
    // remaining holder.
    EXPECT_EQ(gbl_localhost, l);
    EXPECT_EQ(l->ref, 1);
    comm_localhost_destroy();
    EXPECT_EQ(gbl_localhost, nullptr);
    comm_localhost_destroy(); /* nothing left: no effect */
    EXPECT_EQ(gbl_localhost, nullptr);
}

TEST(LocalAddr, InterfaceAddressesAreLocal)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    for (uint32_t i = 0; i < gbl_localhost->active_count; ++i) {
        const comm_local_ip& it = gbl_localhost->active[i];
        if (it.ipv4) {
            EXPECT_EQ(comm_check_local_ipv4(it.text), 1) << it.text;
        }
        // The ipv4 flag must agree with the text: 1 exactly when there is no colon.
        EXPECT_EQ(strchr(it.text, ':') == nullptr, it.ipv4 == 1) << it.text;
    }
    std::string v4 = an_interface_address(AF_INET);
    if (!v4.empty()) {
        EXPECT_EQ(comm_is_local_ip(v4.c_str()), 1) << v4;
        // The IPv4-mapped IPv6 spelling must match the plain IPv4 entry.
        EXPECT_EQ(comm_is_local_ip(("::ffff:" + v4).c_str()), 1) << v4;
    }
    std::string v6 = an_interface_address(AF_INET6);
    if (!v6.empty()) {
        EXPECT_EQ(comm_is_local_ip(v6.c_str()), 1) << v6;
    }
    if (!on_this_host("10.1.2.3")) {
        EXPECT_EQ(comm_is_local_ip("10.1.2.3"), 0);
    }
    comm_localhost_destroy();
    // GTEST_SKIP returns from the test, so the list is released before it.
    if (v4.empty() && v6.empty())
        GTEST_SKIP() << "no interface address besides loopback";
}

TEST(LocalAddr, AddRulesAndPublish)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    comm_localhost* l = gbl_localhost;
    ASSERT_EQ(l->building_count, 0u);
    // A refused address also returns 0, so only building_count shows that nothing was stored.
    EXPECT_EQ(comm_localhost_add_ip(1, "10.0.0.255"), 0);
    EXPECT_EQ(comm_localhost_add_ip(1, "10.0.0.0"), 0);
    EXPECT_EQ(comm_localhost_add_ip(1, "127.1.1.1"), 0);
    EXPECT_EQ(l->building_count, 0u);
    EXPECT_EQ(comm_localhost_add_ip(1, "10.0.0.7"), 0);
    EXPECT_EQ(comm_localhost_add_ip(1, "10.0.0.7"), 0);
    EXPECT_EQ(comm_localhost_add_ip(0, "FD00::AB"), 0);
    EXPECT_EQ(comm_localhost_add_ip(0, "fd00::ab"), 0);
    EXPECT_EQ(comm_localhost_add_ip(0, ""), 0);
    EXPECT_EQ(comm_localhost_add_ip(0, std::string(80, 'a').c_str()), 0);
    ASSERT_EQ(l->building_count, 2u);
    EXPECT_STREQ(l->building[0].text, "10.0.0.7");
    EXPECT_EQ(l->building[0].ipv4, 1);
    EXPECT_STREQ(l->building[1].text, "FD00::AB");
    EXPECT_EQ(l->building[1].ipv4, 0);

    // Publishing replaces the active entries from the interface walk, hence exactly 2 and not a
    // sum.
    comm_set_localhost();
    EXPECT_EQ(l->building_count, 0u);
    EXPECT_EQ(l->active_count, 2u);
    EXPECT_EQ(comm_is_local_ip("10.0.0.7"), 1);
    // IPv6 lookups compare the address and not its spelling: the written-out zeros and 00ab both
    // match the stored FD00::AB.
    EXPECT_EQ(comm_is_local_ip("fd00:0:0:0:0:0:0:ab"), 1);
    EXPECT_EQ(comm_is_local_ip("fd00::00ab"), 1);
    EXPECT_EQ(comm_is_local_ip("10.0.0.255"), 0);
    EXPECT_EQ(comm_is_local_ip("10.0.0.0"), 0);
    EXPECT_EQ(comm_is_local_ip("10.0.0.8"), 0);

    /* the walk refills and republishes */
    EXPECT_EQ(comm_get_local_ip_list(), 0);
    // The hand-added entry is gone after the walk unless an interface really has that address.
    EXPECT_EQ(comm_is_local_ip("10.0.0.7"), on_this_host("10.0.0.7") ? 1 : 0);
    comm_localhost_destroy();
}

TEST(LocalAddr, BuildingArrayGrows)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    comm_localhost* l = gbl_localhost;
    // The texts run from fd00::1 to fd00::5dc, as 1500 is 5dc in hex; all differ, so none is
    // dropped as a duplicate.
    for (int i = 0; i < 1500; ++i) {
        char text[64];
        snprintf(text, sizeof text, "fd00::%x", i + 1);
        ASSERT_EQ(comm_localhost_add_ip(0, text), 0);
    }
    EXPECT_EQ(l->building_count, 1500u);
    EXPECT_EQ(l->building_cap, 2u * COMM_LOCALHOST_GROW);
    EXPECT_STREQ(l->building[1499].text, "fd00::5dc");
    // A direct call adds one more step of capacity, whatever the fill level.
    EXPECT_EQ(comm_localhost_extend_buf(), 0);
    EXPECT_EQ(l->building_cap, 3u * COMM_LOCALHOST_GROW);
    comm_set_localhost();
    EXPECT_EQ(comm_is_local_ip("fd00::5dc"), 1);
    comm_localhost_destroy();
    EXPECT_EQ(comm_localhost_add_ip(1, "10.0.0.7"), 0); /* no list: nothing to do */
}

} // namespace

namespace {
int g_node_allocs = 0, g_node_limit = 0;
// Stands in for a memory object's alloc and succeeds g_node_limit times. Refused calls are not
// counted, so it keeps failing until the counter is reset.
void* limited_alloc(void* env, void* target, uint32_t len, const char* file, int32_t line)
{
    if (g_node_allocs >= g_node_limit)
        return nullptr;
    ++g_node_allocs;
    return rt_mem_heap_alloc(env, target, len, file, line);
}
} // namespace

TEST(LocalAddr, CopiesOfTheActiveListArePushedAtTheHead)
{
    EXPECT_EQ(sizeof(comm_local_ip_node), 88u);
    rt_memobj* mo = rt_memobj_heap_create_ex(nullptr, nullptr, 4096, __FILE__, __LINE__);
    ASSERT_NE(mo, nullptr);
    comm_local_ip_list list{};
    /* no list of this host: nothing copied */
    ASSERT_EQ(gbl_localhost, nullptr);
    EXPECT_EQ(comm_set_local_ip_list(nullptr, &list, mo), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);

    ASSERT_EQ(comm_localhost_init(), 0);
    // The flag is derived from the text: no colon gives 1 for IPv4. Init must come first, since an
    // add without a list stores nothing.
    for (const char* t : {"10.0.0.7", "fd00::ab", "192.0.2.9"})
        ASSERT_EQ(comm_localhost_add_ip(strchr(t, ':') == nullptr, t), 0);
    comm_set_localhost();
    ASSERT_EQ(gbl_localhost->active_count, 3u);

    EXPECT_EQ(comm_set_local_ip_list(nullptr, &list, mo), 0);
    ASSERT_EQ(list.count, 3u);
    const char* expect[] = {"192.0.2.9", "fd00::ab", "10.0.0.7"}; /* last copied first */
    const int ipv4[] = {1, 0, 1};
    comm_local_ip_node* n = list.head;
    comm_local_ip_node* prev = nullptr;
    // prev trails n by one node, so each back link can be checked, and after the loop it holds the
    // last node for the tail check.
    for (int i = 0; i < 3; ++i, prev = n, n = n->next) {
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->ip.text, expect[i]);
        EXPECT_EQ(n->ip.ipv4, ipv4[i]);
        EXPECT_EQ(n->prev, prev);
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(list.tail, prev);

    /* a second call adds to what is there */
    EXPECT_EQ(comm_set_local_ip_list(nullptr, &list, mo), 0);
    EXPECT_EQ(list.count, 6u);
    // The second copy goes in front of the first, so the tail is still the first node ever pushed.
    EXPECT_STREQ(list.tail->ip.text, "10.0.0.7");

    /* short of memory after one node: -503, the node made stays counted */
    rt_memobj limited = *mo;
    limited.alloc = limited_alloc;
    g_node_allocs = 0;
    g_node_limit = 1;
    comm_local_ip_list part{};
    EXPECT_EQ(comm_set_local_ip_list(nullptr, &part, &limited), COMM_ERR_NO_MEMORY);
    EXPECT_EQ(part.count, 1u);
    ASSERT_NE(part.head, nullptr);
    EXPECT_EQ(part.head, part.tail);
    EXPECT_STREQ(part.head->ip.text, "10.0.0.7");
    EXPECT_EQ(comm_set_local_ip_list(nullptr, nullptr, mo), COMM_ERR_NO_MEMORY);

    comm_localhost_destroy();
    ASSERT_EQ(gbl_localhost, nullptr);
    rt_memobj_destroy(nullptr, mo);
}

}  // namespace rvi_t_localaddr_test
