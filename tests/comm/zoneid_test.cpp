/*
 * Checks how a text of IPv6 zone ids becomes a list and how that list completes server addresses.
 * The text is split and trimmed; with the flag set, the pieces are then matched against the
 * machine's interface names. A list also learns pairs of server and zone id, and a later search
 * for that server appends the zone id to the host text. The last part covers the one list shared
 * by the whole process, which tests have to free again. Checks that depend on real interfaces are
 * skipped where lo or eth0 does not exist.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "comm/zoneid.h"

namespace rvi_t_zoneid_test { // own names: the test programs are unity builds

namespace {

// The decoder is not told how large out is, so out must have COMM_ZID_MAX entries and the decoder
// has to stop there by itself.
std::vector<std::string> decode(const char* text, char sep = ',')
{
    comm_zid_t out[COMM_ZID_MAX];
    uint32_t n = comm_decode_str_by_seperator(text, out, sep);
    EXPECT_LE(n, (uint32_t)COMM_ZID_MAX);
    return std::vector<std::string>(out, out + n);
}

std::vector<std::string> ids_of(comm_zid_adapt* list)
{
    comm_zid_t out[COMM_ZID_MAX];
    uint32_t n = comm_zid_adapt_snapshot(list, out);
    return std::vector<std::string>(out, out + n);
}

std::vector<std::string> local_names()
{
    comm_zid_t out[COMM_ZID_MAX];
    uint32_t n = zv_vio_get_zid(out);
    return std::vector<std::string>(out, out + n);
}

// Compares exactly, case included, unlike the list functions tested below.
bool has_local(const char* name)
{
    for (const auto& n : local_names())
        if (n == name)
            return true;
    return false;
}

using V = std::vector<std::string>;

TEST(ZoneIdDecode, PiecesAreTrimmedAndEmptyOnesSkipped)
{
    // Tabs are trimmed like spaces, and a piece of nothing but blanks counts as empty.
    EXPECT_EQ(decode(" eth0 , ,lo,\t,\teth1 "), (V{"eth0", "lo", "eth1"}));
    EXPECT_EQ(decode(",,a,,"), (V{"a"}));
    EXPECT_EQ(decode("  abc  "), (V{"abc"}));
    EXPECT_EQ(decode(""), V{});
    EXPECT_EQ(decode("   "), V{});
    // Only the given separator splits, so the comma and the blanks around it stay inside the
    // second id.
    EXPECT_EQ(decode("a;b , c", ';'), (V{"a", "b , c"}));
    EXPECT_EQ(comm_decode_str_by_seperator(nullptr, nullptr, ','), 0u);

    // 128 characters is the longest id. One of 129 is dropped whole, not cut, and its neighbours
    // are kept wherever it stands.
    std::string id128(128, 'x'), id129(129, 'y');
    EXPECT_EQ(decode(id128.c_str()), V{id128});
    EXPECT_EQ(decode(id129.c_str()), V{});
    EXPECT_EQ(decode(("a," + id129 + ",b").c_str()), (V{"a", "b"}));
    EXPECT_EQ(decode(("a,b," + id129).c_str()), (V{"a", "b"}));
    /* blanks around an id do not count against its length */
    EXPECT_EQ(decode(("  " + id128 + "  ,z").c_str()), (V{id128, "z"}));

    // Of the 25 ids z0 to z24 the first 20 are kept, so the last one is z19; the surplus is
    // dropped without an error.
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "z" + std::to_string(i) + ",";
    V got = decode(many.c_str());
    ASSERT_EQ(got.size(), (size_t)COMM_ZID_MAX);
    EXPECT_EQ(got.front(), "z0");
    EXPECT_EQ(got.back(), "z19");
}

TEST(ZoneIdList, RulesForLocalInterfaces)
{
    comm_zid_t out[COMM_ZID_MAX];
    /* flag off: the text's pieces, whatever the machine has */
    EXPECT_EQ(comm_zid_adapt_get_arr(0, "nosuch0, nosuch1", out), 2u);
    EXPECT_STREQ(out[1], "nosuch1");
    EXPECT_EQ(comm_zid_adapt_get_arr(0, "", out), 0u);
    EXPECT_EQ(comm_zid_adapt_get_arr(0, nullptr, out), 0u);

    V local = local_names();
    if (!has_local("lo"))
        GTEST_SKIP() << "interface lo is missing on this machine";
    // An empty text with the flag set gives all local names, but only on a machine with at least
    // two interfaces. With a single one there is nothing to choose between and the result is
    // empty.
    uint32_t n = comm_zid_adapt_get_arr(1, "", out);
    if (local.size() >= 2) {
        EXPECT_EQ(V(out, out + n), local);
    } else {
        EXPECT_EQ(n, 0u);
    }

    /* only unknown names: all local interface names instead */
    n = comm_zid_adapt_get_arr(1, "nosuch0,nosuch1", out);
    EXPECT_EQ(V(out, out + n), local);

    /* known names are kept (any case), unknown ones dropped */
    n = comm_zid_adapt_get_arr(1, "nosuch0, LO", out);
    // The id keeps the spelling of the text, LO, not that of the interface.
    EXPECT_EQ(V(out, out + n), V{"LO"});
    if (!has_local("eth0"))
        GTEST_SKIP() << "interface eth0 is missing on this machine";
    n = comm_zid_adapt_get_arr(1, "eth0,nosuch,lo", out);
    // The ids come in the order of the text, which need not be the machine's.
    EXPECT_EQ(V(out, out + n), (V{"eth0", "lo"}));
}

TEST(ZoneIdList, CreateChangeAndFree)
{
    // A text without ids yields no list at all, so callers must expect null here.
    EXPECT_EQ(comm_zid_adapt_create(nullptr, 0, ""), nullptr);
    EXPECT_EQ(comm_zid_adapt_create(nullptr, 0, " , "), nullptr);
    comm_zid_adapt_free(nullptr, nullptr);

    comm_zid_adapt* list = comm_zid_adapt_create(nullptr, 0, "eth0, eth1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 2u);
    EXPECT_EQ(list->learned_count, 0);
    EXPECT_EQ(ids_of(list), (V{"eth0", "eth1"}));

    ASSERT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::1", "eth1", list), 1);
    // ETH0 is matched against eth0 without regard to case.
    ASSERT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::2", "ETH0", list), 1);
    EXPECT_EQ(list->learned_count, 2);

    /* new ids: the learned pairs are dropped, the list itself stays */
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "eth2", list), list);
    EXPECT_EQ(ids_of(list), V{"eth2"});
    EXPECT_EQ(list->learned_count, 0);
    EXPECT_EQ(list->head, nullptr);
    // The search rewrites this buffer in place, so it has to be writable and have room for the
    // zone id as well.
    char host[COMM_ZID_LEN + 1] = "fe80::1";
    EXPECT_EQ(comm_search_zid_from_lst(list, host, "fe80::1"), 0);

    /* a text that yields no ids empties the list */
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "", list), list);
    // An emptied list is still allocated: it refuses new pairs, because no zone id can match, and
    // has to be freed as usual.
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::1", "eth2", list), 0);
    comm_zid_adapt_free(nullptr, list);

    /* without a list the new one is returned */
    comm_zid_adapt* fresh = comm_zid_adapt_para_change(nullptr, 0, "a,b", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ids_of(fresh), (V{"a", "b"}));
    comm_zid_adapt_free(nullptr, fresh);
}

TEST(ZoneIdList, LearnedPairs)
{
    comm_zid_adapt* list = comm_zid_adapt_create(nullptr, 0, "eth0,lo");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::1", "eth0", list), 1);
    /* a second pair for the same server (any case) is not added */
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "FE80::1", "lo", list), 0);
    /* nor a zone id the list does not hold */
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::9", "eth7", list), 0);
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "fe80::2", "lo", list), 1);
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, nullptr, "lo", list), 0);
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, "x", "lo", nullptr), 0);
    std::string long_server(129, 'f');
    EXPECT_EQ(comm_add_ipv6_zid_lst(nullptr, long_server.c_str(), "lo", list), 0);
    // Two of the seven calls were accepted; a refused call must leave the count alone.
    EXPECT_EQ(list->learned_count, 2);

    /* in order of learning, linked both ways */
    ASSERT_NE(list->head, nullptr);
    EXPECT_STREQ(list->head->server, "fe80::1");
    EXPECT_STREQ(list->tail->server, "fe80::2");
    EXPECT_EQ(list->head->next, list->tail);
    EXPECT_EQ(list->tail->prev, list->head);

    // The match ignores case, but the result keeps the caller's spelling and only gains the
    // suffix.
    char host[COMM_ZID_LEN + 1] = "FE80::1";
    ASSERT_EQ(comm_search_zid_from_lst(list, host, "FE80::1"), 1);
    EXPECT_STREQ(host, "FE80::1%eth0");
    // A failed search must leave the host text as it was, so it can still be used.
    strcpy(host, "fe80::3");
    EXPECT_EQ(comm_search_zid_from_lst(list, host, "fe80::3"), 0);
    EXPECT_STREQ(host, "fe80::3");
    EXPECT_EQ(comm_search_zid_from_lst(nullptr, host, "fe80::3"), 0);
    EXPECT_EQ(comm_search_zid_from_lst_low(list, "fe80::2"), list->tail);

    /* the rewritten text never passes 128 characters */
    std::string server(128, 'a');
    // With the suffix the text would be 128 + 5 = 133 characters. It is cut back to 128, so
    // nothing of %eth0 remains, yet the search still reports a hit.
    ASSERT_EQ(comm_add_ipv6_zid_lst(nullptr, server.c_str(), "eth0", list), 1);
    strcpy(host, server.c_str());
    ASSERT_EQ(comm_search_zid_from_lst(list, host, server.c_str()), 1);
    EXPECT_EQ(strlen(host), 128u);
    EXPECT_EQ(std::string(host), server);
    comm_zid_adapt_free(nullptr, list);
}

TEST(ZoneIdList, InArray)
{
    comm_zid_t ids[2] = {"eth0", "lo"};
    EXPECT_EQ(comm_zid_in_arr(ids, 2, "ETH0"), 1);
    EXPECT_EQ(comm_zid_in_arr(ids, 2, "lo"), 1);
    // Only the first count entries are looked at, so lo in the second place is not found.
    EXPECT_EQ(comm_zid_in_arr(ids, 1, "lo"), 0);
    // The whole id has to match; a prefix is not enough.
    EXPECT_EQ(comm_zid_in_arr(ids, 2, "eth"), 0);
    EXPECT_EQ(comm_zid_in_arr(nullptr, 2, "lo"), 0);
}

TEST(ZoneIdList, ProcessWideList)
{
    // Starts from a known state, since a list left by another test in the program would be kept by
    // the init below.
    comm_global_zid_adapt_free(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
    EXPECT_EQ(comm_global_zid_adapt_init(nullptr, 0, ""), nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);

    comm_zid_adapt* list = comm_global_zid_adapt_init(nullptr, 0, "eth0");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), list);
    EXPECT_EQ(global_comm_zid_adapt, list);
    /* an existing list is kept */
    EXPECT_EQ(comm_global_zid_adapt_init(nullptr, 0, "eth1"), list);
    EXPECT_EQ(ids_of(list), V{"eth0"});

    // The ids change inside the existing list, so pointers already handed out stay valid.
    EXPECT_EQ(comm_global_zid_adapt_para_change(nullptr, 0, "eth1,eth2"), list);
    EXPECT_EQ(ids_of(list), (V{"eth1", "eth2"}));
    comm_global_zid_adapt_free(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);

    /* a change with no list creates one */
    list = comm_global_zid_adapt_para_change(nullptr, 0, "eth3");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), list);
    comm_global_zid_adapt_free(nullptr);
    // A second free finds no list and must do nothing.
    comm_global_zid_adapt_free(nullptr);
}

TEST(ZoneIdList, LocalInterfaceNames)
{
    V local = local_names();
    if (!has_local("lo"))
        GTEST_SKIP() << "interface lo is missing on this machine";
    EXPECT_LE(local.size(), (size_t)COMM_ZID_MAX);
    for (const auto& n : local)
        EXPECT_FALSE(n.empty());
    // Without an output array the count is 0, not the number of interfaces.
    EXPECT_EQ(zv_vio_get_zid(nullptr), 0u);
}

} // namespace

}  // namespace rvi_t_zoneid_test
