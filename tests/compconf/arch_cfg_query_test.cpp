// Queries over the archive destinations, on configurations read from small files.
#include "arch_cfg_test_host.h"

#include "compconf/arch_cfg.h"
#include "mem/mem2_pool.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_arch_cfg_query_test { // own names: the test programs are unity builds

namespace {

// Every test writes a small configuration, loads it into the global arch_cfg_sys and compares what
// the query functions report with the text it came from. Lookups return pointers into the loaded
// list, whereas the list and path-array queries allocate results that the test frees itself. Other
// queries fill buffers supplied by the test; the forms that take a capacity either fill everything
// or write no entry. Outputs are often primed with odd values first, so that an untouched one can
// be told from one that was written.
class ArchQueryTest : public archtest::ArchTest {};

TEST_F(ArchQueryTest, CountsAndFinds)
{
    // The order matters to later tests as well as this one: destinations are kept in the order of
    // the text, and a destination such as x1/x2 lists several instances separated by slashes.
    load(local("L1", "a") + local("L2", "b") + typed("R", "REALTIME", "ins2") + typed("T", "ASYNC", "x1/x2") +
         remote("M", "ins9", "in9") + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n");
    EXPECT_EQ(arch_cfg_get_local_cnt(), 2);
    EXPECT_EQ(arch_cfg_get_realtime_cnt(), 1);
    EXPECT_EQ(arch_cfg_get_async_cnt(), 1);
    EXPECT_EQ(arch_cfg_get_remote_cnt(), 1);
    EXPECT_EQ(arch_cfg_get_sync_cnt(), 0);
    EXPECT_EQ(arch_cfg_get_timely_cnt(), 0);
    EXPECT_EQ(arch_cfg_get_cnt_by_type(ARCH_TYPE_SUBSCRIBE), 1);
    // LOCAL destinations alone are enough here, as the SYNC count above is 0.
    EXPECT_EQ(arch_cfg_has_local_or_sync(), 1);

    const arch_cfg* r = arch_cfg_find_by_dest_low("INS2");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "R");
    EXPECT_EQ(arch_cfg_find_by_dest("a/ins2", 0), r) << "the parts are tried in order";
    EXPECT_EQ(arch_cfg_find_by_dest("x2", 0)->type, ARCH_TYPE_ASYNC) << "any listed instance";
    EXPECT_EQ(arch_cfg_find_by_dest("zz/yy", 0), nullptr);
    // The second part, ins2, would match on its own, but the 129-character part before it stops
    // the search first.
    EXPECT_EQ(arch_cfg_find_by_dest((std::string(129, 'q') + "/ins2").c_str(), 0), nullptr)
        << "an over-long part ends the search";
    // With the flag set and no name given, the subscriber is found by its type; the next line
    // shows that its destination text does not lead to it.
    EXPECT_EQ(arch_cfg_find_by_dest(nullptr, 1)->type, ARCH_TYPE_SUBSCRIBE);
    EXPECT_EQ(arch_cfg_find_by_dest_low("u/p@localhost"), nullptr) << "a subscriber never matches";
    EXPECT_STREQ(arch_cfg_find_remote_by_inst_name("Ins9")->name, "M");
    EXPECT_EQ(arch_cfg_find_by_dest_low((dir_ + "/A").c_str())->type, ARCH_TYPE_LOCAL) << "case ignored";

    EXPECT_EQ(arch_cfg_has_qsc_arch_dest(), 0) << "inactive";
    arch_cfg_sys.active = 1;
    EXPECT_EQ(arch_cfg_has_qsc_arch_dest(), 1) << "the ASYNC destination lists two instances";
}

TEST_F(ArchQueryTest, DestIdByName)
{
    // Each helper ends inside its own section, so the ARCH_DEST_ID line appended after it belongs
    // to that destination: 4 to P and 6 to Q.
    load("RAFT_SELF_ID = 0x10\n" + local("L", "a") + typed("P", "RAFT", "peer1") + "ARCH_DEST_ID = 4\n" +
         typed("Q", "LEARNER", "peer2") + "ARCH_DEST_ID = 6\n");
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("PEER2"), 6);
    // 0xFFFF is the answer for a name that matches nothing, so a caller has to test for it before
    // using the result as an id.
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("nobody"), 0xFFFF);
    // A consensus destination that names this instance cannot be read; put one in by hand.
    arch_cfg_set_dest(arch_cfg_sys.head->next, "self1");
    // The name now fits both this instance, whose id is 0x10 = 16, and destination P with id 4.
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("SELF1"), 16) << "this instance's own id comes first";
}

// The third argument asks for instance names and the fourth chooses the LOCAL destinations: 1
// takes the first, 2 takes every one. The REMOTE destinations are listed either way, in
// configuration order.
TEST_F(ArchQueryTest, LocalAndRemoteLists)
{
    load(local("L1", "a") + typed("R", "REALTIME", "ins2") + remote("M", "ins3", "in3") + local("L2", "b"));
    arch_node_list list{};
    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(nullptr, &list, 1, 1), 0);
    ASSERT_EQ(list.count, 2) << "first LOCAL only";
    // The list holds untyped pointers, so the node type depends on the function that filled it:
    // arch_path_node here, arch_remote_node for the REMOTE-only list.
    auto* n = static_cast<arch_path_node*>(list.first);
    EXPECT_EQ(std::string(n->path), dir_ + "/a");
    EXPECT_STREQ(n->name, "SELF1");
    EXPECT_EQ(std::string(n->next->path), dir_ + "/in3");
    EXPECT_STREQ(n->next->name, "INS3");
    // The last argument must fit the node type, 0 for path nodes and 1 for remote nodes. Freeing
    // also clears first, and the same list variable is then filled again.
    arch_cfg_free_dest_list(nullptr, &list, 0);
    EXPECT_EQ(list.first, nullptr);

    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(nullptr, &list, 0, 2), 0);
    ASSERT_EQ(list.count, 3) << "every LOCAL";
    n = static_cast<arch_path_node*>(list.last);
    EXPECT_EQ(std::string(n->path), dir_ + "/b");
    // A null name marks a list built without names, so code that walks such a list must not read
    // it as a string.
    EXPECT_EQ(n->name, nullptr) << "without names";
    arch_cfg_free_dest_list(nullptr, &list, 0);

    ASSERT_EQ(arch_cfg_get_all_remote_dest(nullptr, &list), 0);
    ASSERT_EQ(list.count, 1);
    auto* r = static_cast<arch_remote_node*>(list.first);
    EXPECT_EQ(std::string(r->path), dir_ + "/in3");
    EXPECT_STREQ(r->name, "INS3");
    arch_cfg_free_dest_list(nullptr, &list, 1);

    uint32_t count = 0;
    char* arr = nullptr;
    ASSERT_EQ(rarch_cfg_arch_path_get(nullptr, &count, &arr), 0);
    ASSERT_EQ(count, 2u) << "the first LOCAL and every REMOTE";
    // The result is one block of fixed-size entries, so entry i starts at i * ARCH_PATH_ENTRY
    // whatever the length of the paths, and a single mem_free releases it all.
    EXPECT_EQ(std::string(arr), dir_ + "/a");
    EXPECT_EQ(std::string(arr + ARCH_PATH_ENTRY), dir_ + "/in3");
    mem_free(nullptr, arr);
}

TEST_F(ArchQueryTest, PathArrayGrowsAndNoPathIsAnError)
{
    // Starting from no array and zero capacity, the fill function allocates on the first call and
    // grows when the block is full: 40 paths need capacities of 16, 32 and then 48.
    uint32_t cap = 0;
    uint32_t count = 0;
    char* arr = nullptr;
    for (int i = 0; i < 40; i++) {
        std::string p = "/p" + std::to_string(i);
        ASSERT_EQ(rarch_cfg_arch_path_arr_fill(nullptr, &cap, &count, &arr, p.c_str()), 0);
    }
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(cap, 48u) << "grown 16 entries at a time";
    // The first entry has been through every growth, so finding it intact shows that earlier paths
    // are carried over.
    EXPECT_STREQ(arr + 0 * ARCH_PATH_ENTRY, "/p0");
    EXPECT_STREQ(arr + 39 * ARCH_PATH_ENTRY, "/p39");
    mem_free(nullptr, arr);

    load(typed("R", "REALTIME", "ins2"));
    // count still holds 40 and arr still points to the freed block at this point; the failing call
    // has to reset both, or a caller that frees arr on error would free it twice.
    EXPECT_EQ(rarch_cfg_arch_path_get(nullptr, &count, &arr), -715);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(arr, nullptr);
}

// All outputs start at 99 or at a recognisable text. The first call may change only active; the
// second, after the flag is raised, fills the same variables with the loaded values.
TEST_F(ArchQueryTest, InfoCopyWritesOnlyTheFlagWhileInactive)
{
    load("XMAL_IP = 10.1.1.1\nXMAL_PORT = 900\nRAFT_SELF_ID = 7\nSELF_CENTER_ID = 3\n" + local("L", "a"));
    uint32_t active = 99, wait = 99, xhb = 99, rhb = 99, vote = 99, reserve = 99, share = 99,
             share_check = 99, learner = 99;
    uint16_t count = 99, changing = 99, xport = 99, rcount = 99, striping = 99, center = 99;
    uint8_t self_id = 99, mirror = 99;
    char ip[ARCH_IP_MAX + 2] = "untouched";
    auto get = [&] {
        arch_cfg_sys_get_info(&active, &count, &wait, &changing, &self_id, ip, &xport, &xhb, &rhb, &vote,
                              &rcount, &reserve, &share, &share_check, &learner, &mirror, &striping, &center);
    };
    get();
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(count, 99);
    EXPECT_STREQ(ip, "untouched");
    arch_cfg_sys.active = 1;
    get();
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(ip, "10.1.1.1");
    EXPECT_EQ(xport, 900);
    EXPECT_EQ(self_id, 7);
    EXPECT_EQ(center, 3);
    // Neither this value nor the striping value below is in the configuration text; unset ones are
    // reported with all bits set.
    EXPECT_EQ(vote, 0xFFFFFFFFu);
    EXPECT_EQ(striping, 0xFFFF);
}

// Waiting requires an ASYNC destination with standby apply. With flag 0, a REALTIME destination
// beside it turns the answer to 0; flag 1 lifts that restriction but does not replace the standby
// apply setting.
TEST_F(ArchQueryTest, StandbyWait)
{
    struct {
        const char* why;
        std::string text;
        int32_t flag;
        int32_t want;
    } rows[] = {
        {"ASYNC with standby apply", local("L", "a") + typed("A", "ASYNC", "i2") + "ARCH_STANDBY_APPLY = 1\n",
         0, 1},
        {"a REALTIME destination beside it",
         local("L", "a") + typed("A", "ASYNC", "i2") + "ARCH_STANDBY_APPLY = 1\n" +
             typed("R", "REALTIME", "i3"),
         0, 0},
        {"the flag overrides the types",
         local("L", "a") + typed("A", "ASYNC", "i2") + "ARCH_STANDBY_APPLY = 1\n" +
             typed("R", "REALTIME", "i3"),
         1, 1},
        {"no standby apply anywhere", local("L", "a") + typed("A", "ASYNC", "i2"), 1, 0},
        {"TIMELY with standby apply, no ASYNC",
         local("L", "a") + typed("T", "TIMELY", "i2") + "ARCH_STANDBY_APPLY = 1\n", 0, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        load(r.text);
        EXPECT_EQ(arch_cfg_check_standby_wait(r.flag), r.want);
        // Each row loads its own text, so the destinations of the previous row have to go first or
        // they would take part in the next answer.
        arch_cfg_sys_destroy();
    }
}

TEST_F(ArchQueryTest, ArrayByTypeCopiesWholeTexts)
{
    // The length of the directory, one slash and the filler add up to 256 for any dir_ of up to
    // 255 characters; a longer one would wrap the unsigned subtraction.
    std::string longest = dir_ + "/" + std::string(255 - dir_.size(), 'z');
    ASSERT_EQ(longest.size(), 256u);
    load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + longest + "\n" + local("L2", "b") +
         typed("R", "REALTIME", "i2"));
    std::vector<char> arr(3 * ARCH_ARR_ENTRY, 'X');
    uint32_t count = 0;
    EXPECT_EQ(
        arch_cfg_get_arch_arr_by_type_ex(ARCH_TYPE_LOCAL, &count, arr.data(), UINT32_MAX, ARCH_ARR_ENTRY), 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(arr.data()), longest) << "a 256-character text is copied whole";
    EXPECT_EQ(std::string(arr.data() + ARCH_ARR_ENTRY), dir_ + "/b");

    // With its capacity: exactly full is filled, one entry short is refused whole.
    std::vector<char> two(2 * ARCH_ARR_ENTRY, 'X');
    count = 0;
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type_ex(ARCH_TYPE_LOCAL, &count, two.data(), 2, ARCH_ARR_ENTRY), 2);
    EXPECT_EQ(std::string(two.data() + ARCH_ARR_ENTRY), dir_ + "/b");
    std::vector<char> one(ARCH_ARR_ENTRY, 'X');
    count = 0;
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type_ex(ARCH_TYPE_LOCAL, &count, one.data(), 1, ARCH_ARR_ENTRY),
              ARCH_ERR_RANGE);
    // The refusal still reports the number needed, so a caller can allocate two entries and call
    // again.
    EXPECT_EQ(count, 2u) << "the entries it takes";
    EXPECT_EQ(one, std::vector<char>(ARCH_ARR_ENTRY, 'X')) << "nothing written";
    // Primed with 7 to show that 0 is written even when nothing matches; in that case a null array
    // with capacity 0 is accepted.
    count = 7;
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type_ex(ARCH_TYPE_SYNC, &count, nullptr, 0, ARCH_ARR_ENTRY), 0);
    EXPECT_EQ(count, 0u) << "no destination of the type needs no room";

    // The documented form writes entries of 129 bytes: the 256-character path does not fit
    // one, so nothing is written; the instance names of the REALTIME destination do.
    std::vector<char> named(2 * (ARCH_NAME_MAX + 1), 'X');
    count = 0;
    // One path that is too long refuses the whole call, including the L2 entry, and the buffer
    // stays as it was.
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type(ARCH_TYPE_LOCAL, &count, named.data()), ARCH_ERR_RANGE);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(named, std::vector<char>(2 * (ARCH_NAME_MAX + 1), 'X'));
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type(ARCH_TYPE_REALTIME, &count, named.data()), 1);
    EXPECT_STREQ(named.data(), "I2") << "instance names are kept upper-case";
}

TEST_F(ArchQueryTest, ArrayByTypeDocumentedEntries)
{
    load(local("L1", "a") + local("L2", "b"));
    std::vector<char> arr(2 * (ARCH_NAME_MAX + 1), 'X');
    uint32_t count = 0;
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type(ARCH_TYPE_LOCAL, &count, arr.data()), 2);
    EXPECT_EQ(count, 2u);
    // Both paths have to fit into 128 characters plus the NUL, which makes this test depend on a
    // short dir_.
    EXPECT_EQ(std::string(arr.data()), dir_ + "/a");
    EXPECT_EQ(std::string(arr.data() + ARCH_NAME_MAX + 1), dir_ + "/b") << "the second entry at 129";
}

TEST_F(ArchQueryTest, InstanceGroupsAndCompare)
{
    load(local("L", "a") + typed("R", "REALTIME", "i1/i2") + remote("M", "i3", "in"));
    std::vector<arch_inst_group> groups(4);
    for (auto& g : groups)
        g.count = 0;
    // Filling starts at the index passed in, so group 0 stays empty. R takes group 1 and M group
    // 2, and the index comes back as 3, the next free position.
    uint16_t index = 1;
    arch_cfg_collect_inst_name(&index, groups.data());
    EXPECT_EQ(index, 3) << "one group per destination that is not LOCAL";
    EXPECT_EQ(groups[0].count, 0);
    ASSERT_EQ(groups[1].count, 2);
    EXPECT_STREQ(groups[1].names[1], "I2");
    ASSERT_EQ(groups[2].count, 1);
    EXPECT_STREQ(groups[2].names[0], "I3");

    // With the number of groups: exactly enough is filled, one short is refused whole.
    std::vector<arch_inst_group> three(3);
    // The counts are set to zero by the caller before each collection, and the checks rely on that
    // for groups that are not filled.
    for (auto& g : three)
        g.count = 0;
    index = 1;
    EXPECT_EQ(arch_cfg_collect_inst_name_ex(&index, three.data(), 3), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(three[2].count, 1);
    std::vector<arch_inst_group> two(2);
    for (auto& g : two)
        g.count = 0;
    index = 1;
    // Starting at 1, two destinations need three groups, so an array of two is refused before the
    // first one is written.
    EXPECT_EQ(arch_cfg_collect_inst_name_ex(&index, two.data(), 2), ARCH_ERR_RANGE);
    EXPECT_EQ(index, 1) << "index unchanged";
    EXPECT_EQ(two[1].count, 0) << "nothing written";

    // head->next is the REALTIME destination R. Changes go to the copy, so the loaded
    // configuration stays intact while 1 means equal and 0 different.
    arch_cfg copy = *arch_cfg_sys.head->next;
    EXPECT_EQ(arch_cfg_cmp(&copy, arch_cfg_sys.head->next), 1);
    copy.wait_apply = 1;
    EXPECT_EQ(arch_cfg_cmp(&copy, arch_cfg_sys.head->next), 1) << "not a compared field";
    copy.send_delay = 1;
    EXPECT_EQ(arch_cfg_cmp(&copy, arch_cfg_sys.head->next), 0);

    EXPECT_STREQ(arch_get_name_by_status(0), "VALID");
    EXPECT_STREQ(arch_cfg_get_stat_str(2), "ASYNC_SEND");
    EXPECT_STREQ(arch_get_name_by_status(3), "UNKNOWN");
}

} // namespace

} // namespace rvi_t_arch_cfg_query_test
