// The registry lookups of the configuration host hooks over a hand-built copy set.
#include "vav3_test_set.h"

#include "params/params_host.h"

#include "cluster/vav3_lookup.h"
#include "cluster/vav3_sys.h"
#include "cluster/zvdcr_cfg.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace rvi_t_vav3_lookup_test { // own names: the test programs are unity builds

using namespace vav3test;

namespace {

rvi::cluster::dcr_settings g_settings;

void test_settings(rvi::cluster::dcr_settings* out)
{
    *out = g_settings;
}

class Vav3Lookup : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The defaults stand for no registry path, no EP number and no ASM port of its own. A test
        // that needs one of them sets it after this.
        g_settings = {false, 0xFF, 0};
        rvi::cluster::set_dcr_settings_source(test_settings);
    }
    void TearDown() override
    {
        vav3_sys_destroy(nullptr);
        rvi::cluster::set_dcr_settings_source(nullptr);
    }
    void load()
    {
        build_set(set, 3);
        // ASM EP 1 is damaged on every copy.
        Bytes bad = vavtest::ep_record({1, "ASM1", "10.0.0.2", 9350});
        // The bit is flipped after the record was built, and the same bytes go to all three
        // copies. The copies therefore agree, and none has a sound record to fall back on.
        bad[600] ^= 1;
        for (const std::string& n : names(3))
            DcrvSet::write(set.path_of(n), ep_pos(3, 1), bad);
        ASSERT_EQ(vav3_sys_init(nullptr, set.dir().c_str(), 0, 0, nullptr, nullptr), 0);
    }
    DcrvSet set;
};

} // namespace

TEST_F(Vav3Lookup, AsmHostWithoutAnAsmGroup)
{
    paramstest::EventLogCapture log;
    // Each output starts with a value the lookup must replace, which proves that the outputs are
    // reset even when nothing is found. A missing group is no error: the result is 0 with found at
    // 0.
    int32_t found = 7;
    char host[129] = "stale";
    uint16_t port = 1;
    // The EP number is cut to its low byte, so 0x105 is logged as 5.
    EXPECT_EQ(cfg_get_asm_host_from_vav(nullptr, "asm0", 0x105, &found, host, &port, nullptr, nullptr), 0);
    EXPECT_EQ(found, 0);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(port, 0xFFFF);
    EXPECT_TRUE(has_line(log.lines(), "cfg_get_asm_host_from_crs(5,asm0): "));
}

TEST_F(Vav3Lookup, AsmHostAndPort)
{
    load();
    int32_t found = 0;
    char host[129];
    uint16_t port = 0;
    char err[512] = "";
    int32_t code = 0;
    ASSERT_EQ(cfg_get_asm_host_from_vav(nullptr, "x", 0, &found, host, &port, err, &code), 0);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(host, "::1") << "without brackets";
    EXPECT_EQ(port, 9349) << "the EP's listener port";
    g_settings.asm_port = 6000;
    ASSERT_EQ(cfg_get_asm_host_from_vav(nullptr, "x", 0, &found, host, &port, err, &code), 0);
    EXPECT_EQ(port, 6000) << "ZVDCR_ASM_PORT wins when set";

    // EP 1 is the damaged record. The group itself was found, so found stays 1 while the result
    // and the code report the fault.
    EXPECT_EQ(cfg_get_asm_host_from_vav(nullptr, "x", 1, &found, host, &port, err, &code), -13217);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(code, -13217);
    EXPECT_NE(err[0], '\0');
}

TEST_F(Vav3Lookup, AsmHostTakesTheRoomOfTheCallersBuffer)
{
    load();
    struct Row {
        size_t cap;
        int32_t rc;
        const char* host;
        const char* why;
    } rows[] = {
        {129, 0, "::1", "the room the lookup always assumed"},
        {4, 0, "::1", "exactly full with the terminator"},
        {3, -6108, "", "one byte short: refused, not cut"},
        {0, -6108, "stale", "no room at all: nothing written"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Eight spare bytes leave room for "stale" and its terminator, six bytes in all, even when
        // the stated room is 0.
        std::vector<char> host(r.cap + 8, 'Q');
        strcpy(host.data(), "stale");
        int32_t found = 7, code = 0;
        uint16_t port = 0;
        char err[512] = "";
        EXPECT_EQ(cfg_get_asm_host_from_vav_ex(nullptr, "x", 0, &found, host.data(), r.cap, &port, err, &code),
                  r.rc);
        EXPECT_STREQ(host.data(), r.host);
        // The strcpy above has overwritten bytes 0 to 5, so the byte just past the room still
        // holds its 'Q' only when the room is 6 or more.
        if (r.cap >= 6)
            EXPECT_EQ(host[r.cap], 'Q') << "nothing past the room";
        if (r.rc != 0)
            EXPECT_EQ(code, r.rc);
    }
}

TEST_F(Vav3Lookup, DatabaseGroupOfThisNode)
{
    load();
    uint16_t n_ep = 0, pos = 0;
    char err[512] = "";
    int32_t code = 0;
    // With no registry path set, the answer is a single EP at position 0, although a registry with
    // a group of three is loaded.
    ASSERT_EQ(cfg_get_db_from_vav_by_instname(nullptr, &n_ep, &pos, err, &code), 0);
    EXPECT_EQ(n_ep, 1) << "no registry path configured";
    EXPECT_EQ(pos, 0);

    g_settings = {true, 2, 0};
    ASSERT_EQ(cfg_get_db_from_vav_by_instname(nullptr, &n_ep, &pos, err, &code), 0);
    EXPECT_EQ(n_ep, 3);
    EXPECT_EQ(pos, 2);

    // The group has EPs 0 to 2, so number 9 is not found and gives an error instead of the
    // single-EP answer.
    g_settings.seqno = 9;
    EXPECT_EQ(cfg_get_db_from_vav_by_instname(nullptr, &n_ep, &pos, err, &code), -13209);
    EXPECT_EQ(code, -13209);
    EXPECT_NE(err[0], '\0');
}

TEST_F(Vav3Lookup, SettingsComeFromTheRegistryDaemonFile)
{
    load();
    // Without a source function the lookups use the values read by zvdcr_cfg_sys_init, so the test
    // goes through the real file.
    rvi::cluster::set_dcr_settings_source(nullptr);
    std::string path = set.dir() + "/zvdcr.ini";
    {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("ZVDCR_PATH = /dev/raw/vav\nZVDCR_SEQNO = 2\nZVDCR_ASM_PORT = 6001\n", f);
        fclose(f);
    }
    ASSERT_EQ(zvdcr_cfg_sys_init(nullptr, path.c_str()), 0);
    uint16_t n_ep = 0, pos = 0;
    char err[512] = "";
    int32_t code = 0;
    ASSERT_EQ(cfg_get_db_from_vav_by_instname(nullptr, &n_ep, &pos, err, &code), 0);
    EXPECT_EQ(n_ep, 3) << "ZVDCR_PATH set: the group is looked up";
    EXPECT_EQ(pos, 2) << "ZVDCR_SEQNO";
    int32_t found = 0;
    char host[129];
    uint16_t port = 0;
    ASSERT_EQ(cfg_get_asm_host_from_vav(nullptr, "x", 0, &found, host, &port, err, &code), 0);
    EXPECT_EQ(port, 6001) << "ZVDCR_ASM_PORT";
    // Dropping the file settings takes the path away while the registry stays loaded, so the next
    // lookup falls back to one EP.
    zvdcr_cfg_sys_destroy();
    ASSERT_EQ(cfg_get_db_from_vav_by_instname(nullptr, &n_ep, &pos, err, &code), 0);
    EXPECT_EQ(n_ep, 1) << "no registry-daemon file: no registry path";
}

}  // namespace rvi_t_vav3_lookup_test
