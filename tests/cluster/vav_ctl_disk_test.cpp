// Registry contents and configuration: a configuration written onto a version-1 disk or a
// DCRV disk and read back, the bytes the writer lays down, the refusals of the readers, the
// stored credential, and a writer killed half-way.
#include "vav_cfg_test_host.h"
#include "vav_test_disk.h"
#include "vdisk3_dcrv_disk.h"

#include "cluster/vav_ctl.h"
#include "cluster/vav_sys.h"
#include "msgtab/errtab.h"
#include "os/file.h"
#include "support/killing_pwrite.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_vav_ctl_disk_test { // own names: the test programs are unity builds

namespace {

using vavcfgtest::dump;
using vavtest::Bytes;
using vavtest::Disk;
using vavtest::get32;
using vavtest::kMiB;
using vavtest::ref_checksum;

uint16_t u16(const Bytes& b, size_t off)
{
    return static_cast<uint16_t>(b[off] | b[off + 1] << 8);
}

uint64_t u64(const Bytes& b, size_t off)
{
    return get32(b, off) | static_cast<uint64_t>(get32(b, off + 4)) << 32;
}

bool all_zero(const Bytes& b)
{
    for (uint8_t c : b) {
        if (c != 0)
            return false;
    }
    return true;
}

class VavCtlTest : public vavcfgtest::VavCfgTest {
  protected:
    void SetUp() override
    {
        VavCfgTest::SetUp();
        rvi::cluster::set_sleep_for_test([](uint32_t) {});
    }
    void TearDown() override
    {
        vav_sys_destroy(nullptr);
        rvi::os::set_pwrite_for_test(nullptr);
        rvi::cluster::set_sleep_for_test(nullptr);
        VavCtlTest::VavCfgTest::TearDown();
    }
    // A version-1 disk with a valid disk header and an empty registry area.
    void blank_disk(Disk& d, uint32_t version)
    {
        d.create(version);
        d.write(0, vavtest::disk_header(126, version));
        if (version == 4100)
            d.write(kMiB, vavtest::disk_header(126, version));
        d.write(d.area(), vavtest::header_block(0x103, 0));
    }
    int32_t write_to(const std::string& path)
    {
        const char* paths[] = {path.c_str()};
        return vav_ctl_write_to_file(1, paths, vav_cfg_sys_get());
    }
    int32_t load_v1(const std::string& path)
    {
        char msg[VAV_MSG_LEN];
        uint32_t len = 0;
        uint32_t ver = 0;
        int32_t rc = vav_sys_init(nullptr, path.c_str(), &ver, msg, &len);
        vav_sys_destroy(nullptr);
        return rc;
    }
};

TEST_F(VavCtlTest, VersionOneDisksRoundTripWithTheBytesOfTheFormat)
{
    for (uint32_t version : {4099u, 4100u}) {
        Disk d;
        blank_disk(d, version);
        ASSERT_EQ(read_text(vavcfgtest::standard_text(), version), 0);
        std::string want = dump(*vav_cfg_sys_get());
        ASSERT_EQ(write_to(d.path()), 0) << version;

        Bytes hdr = d.read(d.area(), 4096);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdr.data()), 4), "RHvZ");
        EXPECT_EQ(u16(hdr, 4), 0x103);
        EXPECT_EQ(u16(hdr, 6), 3);
        EXPECT_STREQ(reinterpret_cast<const char*>(hdr.data() + 8), "/dev/raw/vtd1");
        EXPECT_EQ(u64(hdr, 266), 4503599627370497ull);
        EXPECT_EQ(hdr[274], 0xC0) << "the stored credential is kept as found";
        EXPECT_EQ(hdr[321], 0xC0 + 47);
        EXPECT_EQ(get32(hdr, 4092), ref_checksum(hdr.data(), 4092));

        Bytes g0 = d.read(d.group_pos(0), 4096);
        EXPECT_EQ(u16(g0, 0), 2);
        EXPECT_STREQ(reinterpret_cast<const char*>(g0.data() + 2), "GRP_CSS");
        EXPECT_EQ(g0[130], 2);
        EXPECT_EQ(g0[131], 0);
        EXPECT_EQ(g0[132], 1);
        EXPECT_EQ(get32(g0, 164), 30u);
        EXPECT_EQ(u64(g0, 176), 1u) << "the first write of a group";
        EXPECT_EQ(get32(g0, 4092), ref_checksum(g0.data(), 4092));
        Bytes g2 = d.read(d.group_pos(2), 4096);
        EXPECT_EQ(g2[131], 1) << "the DB array by EP sequence number";
        EXPECT_EQ(g2[147], 1);
        EXPECT_EQ(g2[148], 1);

        Bytes e = d.read(d.ep_pos(4, 1), 65536);
        EXPECT_EQ(u16(e, 0), 3) << "the owning group's sequence number";
        EXPECT_EQ(u16(e, 2), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(e.data() + 4), "ZV02");
        EXPECT_STREQ(reinterpret_cast<const char*>(e.data() + 512), "10.0.0.2");
        EXPECT_EQ(u16(e, 640), 5236);
        EXPECT_STREQ(reinterpret_cast<const char*>(e.data() + 644), "10.0.1.2");
        EXPECT_EQ(u16(e, 772), 9500);
        EXPECT_EQ(u64(e, 774), 1u);
        EXPECT_EQ(get32(e, 65532), ref_checksum(e.data(), 65532));
        Bytes a = d.read(d.ep_pos(3, 0), 65536);
        EXPECT_EQ(get32(a, 1024), 93360u);
        EXPECT_EQ(get32(a, 1028), 200u);
        EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 1536), "/dev/raw");
        EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 1792), "/bak/a0");

        // The registry itself loads what was written.
        EXPECT_EQ(load_v1(d.path()), 0) << version;

        vav_cfg_sys_destroy();
        ASSERT_EQ(vav_cfg_sys_init_from_vav(d.path().c_str(), 0), 0) << version;
        EXPECT_EQ(dump(*vav_cfg_sys_get()), want) << version;
        vav_cfg_grp* g = vav_grp_find_by_type(3);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->grp_seqno, 1) << "groups read back count from 0";
        EXPECT_EQ(g->timestamp, 1u);
        EXPECT_EQ(g->ep_head->kind, 3) << "EPs read back carry their group's type";
    }
}

TEST_F(VavCtlTest, WritingClearsUnusedGroupAndEpSlots)
{
    Disk d;
    blank_disk(d, 4099);
    Bytes junk(65536, 0x5A);
    for (uint32_t i = 0; i < 256; i++)
        d.write(d.group_pos(i), Bytes(4096, 0x5A));
    for (uint32_t s = 0; s < 16; s++)
        d.write(d.ep_pos(2, s), junk);
    using namespace vavcfgtest;
    ASSERT_EQ(read_text(settings(2) + kCssGroup + kAsmGroup + kCssEps + kAsmEps, 4099), 0);
    ASSERT_EQ(write_to(d.path()), 0);
    EXPECT_FALSE(all_zero(d.read(d.group_pos(1), 4096)));
    for (uint32_t i = 2; i < 256; i++)
        ASSERT_TRUE(all_zero(d.read(d.group_pos(i), 4096))) << "group slot " << i;
    EXPECT_FALSE(all_zero(d.read(d.ep_pos(2, 1), 65536)));
    for (uint32_t s = 2; s < 16; s++)
        ASSERT_TRUE(all_zero(d.read(d.ep_pos(2, s), 65536))) << "CSS EP slot " << s;
    // The DB area had no group: it is left as it was.
    EXPECT_TRUE(all_zero(d.read(d.ep_pos(4, 0), 65536)));
}

TEST_F(VavCtlTest, WriteRefusesPathsThatAreNoRegistryDisk)
{
    ASSERT_EQ(read_text(vavcfgtest::standard_text(), 4099), 0);
    std::string none = dir_ + "/none";
    EXPECT_EQ(write_to(none), -2191);
    std::string small = write("small", "not a disk");
    EXPECT_EQ(write_to(small), -2191);
    Disk d;
    d.create(4099);
    d.write(0, vavtest::disk_header(125, 4099)); // a voting disk's group id
    EXPECT_EQ(write_to(d.path()), -2191);
    EXPECT_EQ(vav_ctl_write_to_file(0, nullptr, vav_cfg_sys_get()), -2191);
}

TEST_F(VavCtlTest, BadChecksumsAreRefusedAboveVersion0x101)
{
    struct Case {
        uint16_t version;
        int32_t rc;
    };
    for (const Case& c : {Case{0x101, 0}, Case{0x102, -13210}, Case{0x103, -13210}}) {
        Disk d;
        blank_disk(d, 4099);
        vav_cfg_sys_destroy();
        ASSERT_EQ(read_text(vavcfgtest::standard_text(), 4099), 0);
        ASSERT_EQ(write_to(d.path()), 0);
        Bytes hdr = d.read(d.area(), 4096);
        vavtest::put16(hdr, 4, c.version);
        vavtest::seal(hdr, 4092);
        d.write(d.area(), hdr);
        Bytes g1 = d.read(d.group_pos(1), 4096);
        g1[2] ^= 0x20; // "grp_ASM": the stored checksum no longer matches
        d.write(d.group_pos(1), g1);
        EXPECT_EQ(vav_cfg_sys_init_from_vav(d.path().c_str(), 0), c.rc) << std::hex << c.version;
        if (c.rc != 0) {
            EXPECT_EQ(vav_cfg_sys_get()->grp_head, nullptr);
        } else {
            EXPECT_NE(vav_grp_find_by_name("grp_asm"), nullptr);
        }
    }
}

TEST_F(VavCtlTest, HeaderRefusals)
{
    Disk d;
    blank_disk(d, 4100);
    ASSERT_EQ(read_text(vavcfgtest::standard_text(), 4100), 0);
    ASSERT_EQ(write_to(d.path()), 0);
    Bytes hdr = d.read(d.area(), 4096);
    struct Case {
        size_t off;
        uint8_t value;
        bool reseal;
        int32_t rc;
        const char* why;
    };
    const Case cases[] = {
        {6, 0, true, -13210, "no groups"},
        {7, 1, true, -13210, "257 groups past the 256 slots"},
        {300, 1, false, -13210, "the header checksum"},
        {0, 0, true, -13210, "no signature: the block at the disk base is taken and has no groups"},
    };
    for (const Case& c : cases) {
        Bytes b = hdr;
        b[c.off] = c.value;
        if (c.off == 7)
            b[6] = 1;
        if (c.reseal)
            vavtest::seal(b, 4092);
        d.write(d.area(), b);
        EXPECT_EQ(vav_cfg_sys_init_from_vav(d.path().c_str(), 0), c.rc) << c.why;
    }
    d.write(d.area(), hdr);
    Bytes g = d.read(d.group_pos(0), 4096);
    g[131] = 16; // an EP number past the 16 records
    vavtest::seal(g, 4092);
    d.write(d.group_pos(0), g);
    EXPECT_EQ(vav_cfg_sys_init_from_vav(d.path().c_str(), 0), -13210);
    g[131] = 0;
    g[130] = 17;
    vavtest::seal(g, 4092);
    d.write(d.group_pos(0), g);
    EXPECT_EQ(vav_cfg_sys_init_from_vav(d.path().c_str(), 0), -13210);
    std::string none = dir_ + "/none";
    EXPECT_EQ(vav_cfg_sys_init_from_vav(none.c_str(), 0), -2191);
}

TEST_F(VavCtlTest, CredentialMovesOnVersionOneDisksWithoutARegistryLoaded)
{
    uint8_t cred[48];
    for (int i = 0; i < 48; i++)
        cred[i] = static_cast<uint8_t>(0x30 + i * 5);
    for (uint32_t version : {4099u, 4100u}) {
        Disk d;
        blank_disk(d, version);
        vav_cfg_sys_destroy();
        ASSERT_EQ(read_text(vavcfgtest::standard_text(), version), 0);
        ASSERT_EQ(write_to(d.path()), 0);
        int32_t code = 1;
        char msg[ZVERR_DESC_LEN] = "";
        ASSERT_EQ(vav_ctl_write_enc_pwd(d.path().c_str(), 8 * kMiB, cred, &code, msg), 0);
        Bytes hdr = d.read(d.area(), 4096);
        EXPECT_EQ(memcmp(hdr.data() + 274, cred, 48), 0) << version;
        EXPECT_EQ(get32(hdr, 4092), ref_checksum(hdr.data(), 4092));
        uint8_t back[48] = {};
        ASSERT_EQ(vav_ctl_read_enc_pwd(d.path().c_str(), 8 * kMiB, back, &code, msg), 0);
        EXPECT_EQ(memcmp(back, cred, 48), 0) << version;
        // The registry reader still takes the header, credential included.
        char lmsg[VAV_MSG_LEN];
        uint32_t len = 0;
        uint32_t ver = 0;
        ASSERT_EQ(vav_sys_init(nullptr, d.path().c_str(), &ver, lmsg, &len), 0) << lmsg;
        vav_hdr_info info;
        EXPECT_EQ(vav_dll_get_hdr_info(&info), 0);
        EXPECT_EQ(memcmp(info.credential, cred, 48), 0);
        vav_sys_destroy(nullptr);
    }
    int32_t code = 0;
    char msg[ZVERR_DESC_LEN] = "";
    std::string none = dir_ + "/none";
    ASSERT_EQ(zverr_sys_init(0, 0), 0); // as a host has it: the texts of the codes
    EXPECT_EQ(vav_ctl_read_enc_pwd(none.c_str(), 8 * kMiB, cred, &code, msg), -2191);
    EXPECT_EQ(code, -2191);
    EXPECT_EQ(std::string(msg), "Invalid file path[" + none + "]");
    std::string small = write("small", "short");
    EXPECT_EQ(vav_ctl_write_enc_pwd(small.c_str(), 8 * kMiB, cred, &code, msg), -4601);
    EXPECT_EQ(code, -4601);
    zverr_sys_deinit();
}

// One DCRV member whose registry file (file 8) starts at AU 10.
class VavCtlDcrvTest : public VavCtlTest {
  protected:
    std::string member(uint16_t file_no = 8)
    {
        dcrvtest::Member m;
        m.n_copy = 1;
        m.file_no = file_no;
        m.first_au = kAu;
        return set_.add(m, "m0.asm");
    }
    static constexpr uint32_t kAu = 10;
    dcrvtest::DcrvSet set_;
};

TEST_F(VavCtlDcrvTest, MemberRoundTripKeepsTheVotingPathInEveryEp)
{
    std::string p = member();
    ASSERT_EQ(read_text(vavcfgtest::standard_text(), 12289), 0);
    std::string want = dump(*vav_cfg_sys_get(), false);
    ASSERT_EQ(write_to(p), 0);
    Bytes hdr = dcrvtest::DcrvSet::read(p, kAu * kMiB, 4096);
    EXPECT_EQ(get32(hdr, 0), 0x5A764852u);
    Bytes a = dcrvtest::DcrvSet::read(p, kAu * kMiB + 0x201000, 65536);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 1536), "/dev/raw/vtd1");

    os_file_handle h = os_file_open_real(p.c_str(), 4, 0, __FILE__, __LINE__);
    ASSERT_NE(h, OS_FILE_INVALID_HANDLE);
    vav_cfg_rec cfg{};
    int64_t area = -1;
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &cfg, &area), 0);
    EXPECT_EQ(area, static_cast<int64_t>(kAu * kMiB));
    EXPECT_EQ(dump(cfg, false), want);
    EXPECT_STREQ(vav_grp_find_by_type_low(&cfg, 3)->ep_head->asm_load_path, "/dev/raw/vtd1");

    // The one-handle writer lays down the same content, one write later.
    ASSERT_EQ(vav_ctl_write_to_file_low(h, area, &cfg), 0);
    vav_cfg_rec again{};
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &again, nullptr), 0);
    EXPECT_EQ(dump(again, false), want);
    EXPECT_EQ(again.grp_head->timestamp, 2u);

    // The single-disk reader takes the member too.
    EXPECT_EQ(vav_cfg_sys_init_from_vav(p.c_str(), 0), 0);
    EXPECT_EQ(dump(*vav_cfg_sys_get(), false), want);

    uint8_t cred[48];
    for (int i = 0; i < 48; i++)
        cred[i] = static_cast<uint8_t>(255 - i);
    int32_t code = 0;
    char msg[ZVERR_DESC_LEN];
    ASSERT_EQ(vav_ctl_write_enc_pwd(p.c_str(), area, cred, &code, msg), 0);
    uint8_t back[48] = {};
    ASSERT_EQ(vav_ctl_read_enc_pwd(p.c_str(), area, back, &code, msg), 0);
    EXPECT_EQ(memcmp(back, cred, 48), 0);
    vav_cfg_rec after{};
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &after, nullptr), 0) << "the header checksum still passes";
    vav_cfg_sys_destroy_low(&cfg);
    vav_cfg_sys_destroy_low(&again);
    vav_cfg_sys_destroy_low(&after);
    os_file_close(h);
}

TEST_F(VavCtlDcrvTest, CopySetIsWrittenOnEveryMember)
{
    std::vector<dcrvtest::Member> ms(3);
    for (uint16_t k = 0; k < 3; k++) {
        ms[k].copy_no = k;
        ms[k].file_no = 8;
        ms[k].first_au = kAu;
    }
    set_.add_set(ms, {"a.asm", "b.asm", "c.asm"}, {true, true, true});
    std::vector<std::string> paths = {set_.path_of("a.asm"), set_.path_of("b.asm"), set_.path_of("c.asm")};
    // Junk in group slots 3 and 255 and CSS EP slot 15, which the write must clear on every
    // member.
    for (const auto& p : paths) {
        dcrvtest::DcrvSet::write(p, kAu * kMiB + 4096 * 4ull, Bytes(4096, 0x5A));
        dcrvtest::DcrvSet::write(p, kAu * kMiB + 4096 * 256ull, Bytes(4096, 0x5A));
        dcrvtest::DcrvSet::write(p, kAu * kMiB + 0x101000 + 15 * 65536ull, Bytes(65536, 0x5A));
    }
    ASSERT_EQ(read_text(vavcfgtest::standard_text(), 12289), 0);
    std::string want = dump(*vav_cfg_sys_get(), false);
    const char* cp[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    ASSERT_EQ(vav_ctl_write_to_file(3, cp, vav_cfg_sys_get()), 0);
    for (const auto& p : paths) {
        EXPECT_TRUE(all_zero(dcrvtest::DcrvSet::read(p, kAu * kMiB + 4096 * 4ull, 4096))) << p;
        EXPECT_TRUE(all_zero(dcrvtest::DcrvSet::read(p, kAu * kMiB + 4096 * 256ull, 4096))) << p;
        EXPECT_TRUE(all_zero(dcrvtest::DcrvSet::read(p, kAu * kMiB + 0x101000 + 15 * 65536ull, 65536))) << p;
        os_file_handle h = os_file_open_real(p.c_str(), 4, 0, __FILE__, __LINE__);
        ASSERT_NE(h, OS_FILE_INVALID_HANDLE);
        vav_cfg_rec cfg{};
        EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &cfg, nullptr), 0) << p;
        EXPECT_EQ(dump(cfg, false), want) << p;
        EXPECT_STREQ(vav_grp_find_by_type_low(&cfg, 2)->ep_tail->asm_load_path, "/dev/raw/vtd1");
        vav_cfg_sys_destroy_low(&cfg);
        os_file_close(h);
    }
    // Members of one set hold the same bytes.
    EXPECT_EQ(dcrvtest::DcrvSet::read(paths[0], kAu * kMiB, 0x401000),
              dcrvtest::DcrvSet::read(paths[2], kAu * kMiB, 0x401000));

    // A member of another sequence does not belong to the set: nothing is written.
    dcrvtest::Member odd = ms[2];
    odd.seq = 2;
    set_.add(odd, "c.asm");
    Bytes before = dcrvtest::DcrvSet::read(paths[0], kAu * kMiB, 4096);
    vav_cfg_sys_get()->oguid = 99;
    EXPECT_EQ(vav_ctl_write_to_file(3, cp, vav_cfg_sys_get()), -2191);
    EXPECT_EQ(dcrvtest::DcrvSet::read(paths[0], kAu * kMiB, 4096), before);
}

TEST_F(VavCtlDcrvTest, NoRegistryFileInAuZero)
{
    std::string p = member(13); // only the voting file
    os_file_handle h = os_file_open_real(p.c_str(), 4, 0, __FILE__, __LINE__);
    ASSERT_NE(h, OS_FILE_INVALID_HANDLE);
    vav_cfg_rec cfg{};
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &cfg, nullptr), -11009);
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, 287, &cfg, nullptr), -11009);
    // A registry file whose header was never written.
    dcrvtest::DcrvSet::write(p, kAu * 32, dcrvtest::xdesc(9));
    EXPECT_EQ(vav_cfg_init_from_dcrv(h, kMiB, &cfg, nullptr), -13210);
    os_file_close(h);
}

// A writer killed at its n-th disk write: afterwards both readers refuse the disk, unless
// nothing was written yet, when the old content is still whole.
TEST_F(VavCtlTest, KilledWriterLeavesADiskThatReadersRefuse)
{
    const std::string next = vavcfgtest::standard_text();
    std::string old_text = next;
    old_text.replace(old_text.find("4503599627370497"), 16, "77");
    // 1 unsigned header, 3 x 16 EP slots, 3 groups, 253 cleared slots, 1 signed header.
    const long kWrites = 306;
    for (long k : {1L, 2L, 17L, 49L, 52L, 100L, kWrites, kWrites + 1}) {
        Disk d;
        blank_disk(d, 4100);
        vav_cfg_sys_destroy();
        ASSERT_EQ(read_text(old_text, 4100), 0);
        ASSERT_EQ(write_to(d.path()), 0);
        std::string old_dump = dump(*vav_cfg_sys_get());
        ASSERT_EQ(read_text(next, 4100), 0);
        std::string new_dump = dump(*vav_cfg_sys_get());
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rvi_test::killing_pwrite::at_write(k);
            _exit(write_to(d.path()) == 0 ? 0 : 1);
        }
        int status = vavtest::wait_child(pid);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_EQ(killed, k <= kWrites) << "write " << k;
        int32_t rc = vav_cfg_sys_init_from_vav(d.path().c_str(), 0);
        if (k == 1) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(dump(*vav_cfg_sys_get()), old_dump);
            EXPECT_EQ(load_v1(d.path()), 0);
        } else if (k > kWrites) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(dump(*vav_cfg_sys_get()), new_dump);
            EXPECT_EQ(load_v1(d.path()), 0);
        } else {
            EXPECT_NE(rc, 0) << "write " << k;
            EXPECT_NE(load_v1(d.path()), 0) << "write " << k;
        }
    }
}

} // namespace

}  // namespace rvi_t_vav_ctl_disk_test
