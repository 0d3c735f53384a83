// The check that every other node of this instance's database group has a REMOTE destination,
// over real cluster registries: version-1 registry disks laid out byte by byte and loaded the
// way the server loads them.
#include "arch_cfg_test_host.h"
#include "cluster/vav_test_disk.h"

#include "cluster/vav3_sys.h"
#include "msgtab/errtab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_arch_cfg_registry_test { // own names: the test programs are unity builds

namespace {

// The built-in text of the missing-REMOTE code is the same in every language: the tests put
// one in front of it that shows the argument and the language, so the message proves which
// EP number and language were passed.
zverr_inf g_other_node_text = {-8219,        "cn node %d", "tw node %d", "en node %d",
                               "cn node %d", "tw node %d", nullptr,      nullptr};

// The database group lists its EPs out of slot order, so a VAV sequence number (the slot of
// the EP record) and an EP number (the position in the group) differ for every EP:
//   VAV 2 -> EP 0 SELF1 (this instance), VAV 0 -> EP 1 NODE_B, VAV 1 -> EP 2 NODE_C (failed).
// A cluster-services group comes first, so the database group is not group 0 either.
const std::vector<vavtest::Group> kGroups = {{2, "GRP_CSS", {0}, {}}, {4, "GRP_DB", {2, 0, 1}, {1}}};
const std::vector<std::pair<uint16_t, vavtest::Ep>> kEps = {
    {2, {0, "CSS0", "10.0.0.1", 9341}},
    {4, {1, "NODE_B", "10.0.0.2"}},
    {4, {2, "NODE_C", "10.0.0.3"}},
    {4, {0, "SELF1", "10.0.0.1"}},
};

class ArchRegistryTest : public archtest::ArchTest {
  protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        own_table_ = zverr_sys_is_inited() == 0;
        if (own_table_)
            zverr_sys_init(0, 0);
        ASSERT_EQ(zverr_lookup(-8219)->code, -8219) << "the code has a built-in text";
        ASSERT_EQ(zverr_insert_one(&g_other_node_text), 0);
        ini_set_value(INI_P_QSC_NODE, 3);
    }
    void TearDown() override
    {
        vav3_sys_destroy(nullptr);
        if (own_table_)
            zverr_sys_deinit();
        ArchTest::TearDown();
    }
    void load_registry(const vavtest::Disk& disk)
    {
        ASSERT_EQ(vav3_sys_init(nullptr, disk.path().c_str(), 0, 0, nullptr, nullptr), 0);
    }
    // Runs the check in English with code and message primed, so an untouched output shows.
    int32_t check(int32_t lang = ZVERR_LANG_EN)
    {
        code_ = 12345;
        snprintf(msg_, sizeof msg_, "untouched");
        return arch_cfg_remote_all_other_ep_check(lang, &code_, msg_);
    }
    // A LOCAL destination and a REMOTE destination for each instance named.
    void configure(const std::vector<std::string>& remote_insts)
    {
        arch_cfg_sys_destroy();
        std::string text = local("L", "a");
        for (size_t i = 0; i < remote_insts.size(); i++)
            text +=
                remote(("R" + std::to_string(i)).c_str(), remote_insts[i].c_str(), "in" + std::to_string(i));
        load(text);
    }
    int32_t code_ = 0;
    char msg_[ZVERR_DESC_LEN] = "";
    bool own_table_ = false;
};

TEST_F(ArchRegistryTest, EveryOtherWorkingOrFailedNodeNeedsARemoteDestination)
{
    vavtest::Disk disk;
    disk.build(4099, kGroups, kEps);
    load_registry(disk);
    struct Row {
        std::vector<std::string> remotes;
        int32_t rc;
        const char* msg;
        const char* why;
    } rows[] = {
        {{"NODE_B", "NODE_C"}, 0, "untouched", "both other nodes have one; this instance needs none"},
        {{"node_c", "node_b"}, 0, "untouched", "instance names compare ignoring case"},
        {{"NODE_C"}, -8219, "en node 1", "the working NODE_B (VAV 0) is EP 1"},
        {{"NODE_B"}, -8219, "en node 2", "the failed NODE_C (VAV 1) is EP 2"},
        {{}, -8219, "en node 1", "the working EPs are walked before the failed ones"},
    };
    for (const Row& r : rows) {
        configure(r.remotes);
        EXPECT_EQ(check(), r.rc) << r.why;
        EXPECT_EQ(code_, r.rc == 0 ? 12345 : r.rc) << r.why;
        EXPECT_STREQ(msg_, r.msg) << r.why;
    }
    configure({"NODE_C"});
    EXPECT_EQ(check(ZVERR_LANG_CN), -8219);
    EXPECT_STREQ(msg_, "cn node 1") << "the caller's language";
    EXPECT_EQ(check(ZVERR_LANG_TW), -8219);
    EXPECT_STREQ(msg_, "tw node 1");
}

TEST_F(ArchRegistryTest, SingleNodeAndSharedFileSystemNeedNoRegistry)
{
    configure({});
    struct Row {
        int32_t qsc_node;
        int32_t dfs_ini;
        int32_t rc;
        const char* why;
    } rows[] = {
        {0, 0, 0, "no cluster"},
        {1, 0, 0, "a single node"},
        {0x10001, 0, 0, "the node count is read as 16 bits"},
        {3, 1, 0, "the shared file system archives for every node"},
        {3, 0, -13203, "three nodes and no registry loaded: the group lookup fails"},
    };
    for (const Row& r : rows) {
        ini_set_value(INI_P_QSC_NODE, r.qsc_node);
        ini_set_value(INI_P_DFS_INI, r.dfs_ini);
        EXPECT_EQ(check(), r.rc) << r.why;
        EXPECT_EQ(code_, r.rc == 0 ? 12345 : r.rc) << r.why;
        if (r.rc == 0)
            EXPECT_STREQ(msg_, "untouched") << r.why;
    }
}

TEST_F(ArchRegistryTest, AFailingRegistryLookupEndsTheCheckWithItsCode)
{
    configure({"NODE_B", "NODE_C"});
    char expected[ZVERR_DESC_LEN];
    {
        // This instance is in no database group.
        vavtest::Disk disk;
        disk.build(4099, {{2, "GRP_CSS", {0}, {}}, {4, "GRP_DB", {0, 1}, {}}},
                   {{2, {0, "CSS0", "10.0.0.1", 9341}}, {4, {0, "NODE_B", "h"}}, {4, {1, "NODE_C", "h"}}});
        load_registry(disk);
        EXPECT_EQ(check(), -13203);
        EXPECT_EQ(code_, -13203);
        zverr_get_err_desc_with_langage(-13203, ZVERR_LANG_EN, nullptr, expected, 0);
        EXPECT_STREQ(msg_, expected) << "the lookup's own text";
        vav3_sys_destroy(nullptr);
    }
    {
        // The failed NODE_C's record no longer passes its checksum; the group lookup stops at
        // this instance before reaching it.
        vavtest::Disk disk;
        disk.build(4099, kGroups, kEps);
        vavtest::Bytes bad = vavtest::ep_record({2, "NODE_C", "10.0.0.3"});
        bad[600] ^= 1;
        disk.write(disk.ep_pos(4, 1), bad);
        load_registry(disk);
        EXPECT_EQ(check(), -13217);
        EXPECT_EQ(code_, -13217);
        vav3_sys_destroy(nullptr);
    }
    {
        // A damaged failed-EP list names VAV 16: no EP of the group and no record to read.
        vavtest::Disk disk;
        disk.build(4099, {{2, "GRP_CSS", {0}, {}}, {4, "GRP_DB", {2, 0, 1}, {16}}}, kEps);
        load_registry(disk);
        EXPECT_EQ(check(), -13209);
        EXPECT_EQ(code_, -13209);
    }
}

} // namespace

} // namespace rvi_t_arch_cfg_registry_test
