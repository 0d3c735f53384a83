// The sector checksum, the block layouts and the search for the registry area, against bytes
// laid out by hand.
#include "cluster/vav_fmt.h"
#include "os/file.h"
#include "os/file_checksum.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <random>

namespace rvi_t_vav_fmt_test { // own names: the test programs are unity builds

using namespace vavtest;

namespace {

uint32_t strict(const Bytes& b, size_t n)
{
    return os_file_calc_checksum_strict(b.data(), static_cast<uint32_t>(n));
}

TEST(VavChecksum, KnownValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(os_file_calc_checksum_strict(abc, 3), 0x80009618u);
    EXPECT_EQ(os_file_gen_checksum(abc, 3, 4), 0x80009618u);
    EXPECT_EQ(os_file_calc_checksum_strict(abc, 0), 0x80000000u) << "empty range";
}

TEST(VavChecksum, TrailingZerosKeepItLeadingZeroChangesIt)
{
    std::mt19937 rng(7);
    Bytes b(65532, 0);
    for (size_t i = 0; i < 4092; i++)
        b[i] = static_cast<uint8_t>(rng());
    // Why an EP record sealed over 65,532 bytes passes a reader that checks 4,092.
    EXPECT_EQ(strict(b, 65532), strict(b, 4092));
    Bytes shifted(4093, 0);
    memcpy(shifted.data() + 1, b.data(), 4092);
    EXPECT_NE(strict(shifted, 4093), strict(b, 4092));
}

TEST(VavChecksum, AgreesWithBitwiseReferenceOnRandomBlocks)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        Bytes b(rng() % 5000, 0);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng());
        ASSERT_EQ(strict(b, b.size()), ref_checksum(b.data(), b.size())) << "length " << b.size();
    }
}

TEST(VavChecksum, HandWorkedSectors)
{
    // Version-1 disk header: group 126, version 4099 at 8, magic at 12.
    Bytes h(512, 0);
    h[0] = 126;
    h[8] = 0x03, h[9] = 0x10;
    h[12] = 0x77, h[13] = 0x83, h[14] = 0x65, h[15] = 0x68;
    EXPECT_EQ(strict(h, 508), 0x8000B429u);
    EXPECT_EQ(ref_checksum(h.data(), 508), 0x8000B429u);
    seal(h, 508);
    EXPECT_EQ(h[508], 0x29);
    EXPECT_EQ(h[509], 0xb4);
    EXPECT_EQ(h[510], 0x00);
    EXPECT_EQ(h[511], 0x80);
    EXPECT_EQ(vav3_check_chksum(h.data(), 508), 1);
    h[8] = 0x04; // 4100
    EXPECT_EQ(strict(h, 508), 0x8000840Fu);
    EXPECT_EQ(vav3_check_chksum(h.data(), 508), 0) << "stored value is the 4099 one";

    // Header block "RHvZ", version 0x103, zeros.
    Bytes blk(4096, 0);
    const uint8_t start[] = {0x52, 0x48, 0x76, 0x5a, 0x03, 0x01};
    memcpy(blk.data(), start, sizeof(start));
    EXPECT_EQ(strict(blk, 4092), 0x80002E01u);
    EXPECT_EQ(vav_ctl_hdr_get_sig(blk.data()), 0x5A764852u);
    EXPECT_EQ(vav_ctl_hdr_get_ver(blk.data()), 0x103);
}

TEST(VavDiskHeader, OldDiskCheck)
{
    struct Row {
        Bytes hdr;
        int32_t rc;
        int64_t area;
        const char* why;
    } rows[] = {
        {disk_header(126, 4099), 100, 8388608, "version 4099: area 8 MiB in"},
        {disk_header(126, 4100), 100, 9437184, "version 4100: 1 MiB later"},
        {disk_header(126, 4098), -13218, -1, "other version"},
        {disk_header(126, 4099, 0x68658377u, false), -13217, -1, "bad checksum"},
        {disk_header(125, 4099), -13217, -1, "a voting disk's group id"},
    };
    for (const auto& r : rows) {
        int64_t area = -1;
        uint32_t ver = 0;
        EXPECT_EQ(vav3_old_vav_check_and_get(r.hdr.data(), &area, &ver), r.rc) << r.why;
        EXPECT_EQ(area, r.area) << r.why;
        if (r.rc == 100)
            EXPECT_EQ(ver, get32(r.hdr, 8)) << r.why;
    }
    EXPECT_EQ(vav3_get_old_disk_offset(4100), 1048576u);
    EXPECT_EQ(vav3_get_old_disk_offset(4099), 0u);
    EXPECT_EQ(vav3_get_old_disk_offset(12289), 0u);
}

TEST(VavBlocks, GroupAccessorsMatchHandLaidBytes)
{
    Group g{4, "GRP_DB", {3, 0, 7}, {7}, 120};
    Bytes hand = group_block(g);
    put64(hand, 176, 0x0102030405060708ull);
    put32(hand, 4092, 0);
    put32(hand, 4092, ref_checksum(hand.data(), 4092));

    EXPECT_EQ(vav_grp_get_group_type(hand.data()), 4);
    EXPECT_EQ(vav_grp_get_n_ep(hand.data()), 3);
    EXPECT_EQ(vav_grp_get_err_n_ep(hand.data()), 1);
    EXPECT_EQ(vav_grp_get_disk_check_err_count(hand.data()), 120u);
    EXPECT_EQ(vav3_grp_get_timestamp(hand.data()), 0x0102030405060708ull);
    EXPECT_EQ(vav_grp_get_checksum(hand.data()), ref_checksum(hand.data(), 4092));
    char name[128];
    vav3_grp_get_grp_name(hand.data(), name);
    EXPECT_STREQ(name, "GRP_DB");

    // The setters lay out the same bytes.
    Bytes built(4096, 0);
    char name128[128] = {0};
    strcpy(name128, "GRP_DB");
    uint8_t eps[16] = {3, 0, 7};
    uint8_t errs[16];
    memset(errs, 0xFF, 16);
    errs[0] = 7;
    vav_grp_set_group_type(built.data(), 4);
    vav_grp_set_grp_name(built.data(), name128);
    vav3_grp_set_n_ep(built.data(), 3);
    vav_grp_set_ep_arr(built.data(), eps);
    vav_grp_set_err_n_ep(built.data(), 1);
    vav3_grp_set_err_ep_arr(built.data(), errs);
    vav_grp_set_disk_check_err_count(built.data(), 120);
    vav3_grp_set_timestamp(built.data(), 0x0102030405060708ull);
    vav_grp_set_checksum(built.data(), os_file_calc_checksum_strict(built.data(), 4092));
    EXPECT_EQ(built, hand);

    vav_grp_info info;
    rvi::cluster::decode_grp(hand.data(), 9, true, &info);
    EXPECT_EQ(info.grp_index, 9);
    const uint8_t map[16] = {1,    0xFF, 0xFF, 0,    0xFF, 0xFF, 0xFF, 2,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(info.ep_map, map, 16), 0);
    EXPECT_EQ(info.timestamp, 0x0102030405060708ull);
}

TEST(VavBlocks, HostileCountsAndEntriesStayInside)
{
    Bytes b(4096, 0);
    b[130] = 200;                     // EP count far past 16
    memset(b.data() + 131, 0xEE, 16); // entries past the map
    b[131] = 5;
    b[147] = 99;
    vav_grp_info info;
    rvi::cluster::decode_grp(b.data(), 0, false, &info);
    EXPECT_EQ(info.n_ep, 16);
    EXPECT_EQ(info.err_n_ep, 16);
    EXPECT_EQ(info.ep_map[5], 0);
    for (int s = 0; s < 16; s++) {
        if (s != 5)
            EXPECT_EQ(info.ep_map[s], 0xFF) << s;
    }
}

TEST(VavBlocks, HeaderAndEpAccessors)
{
    Bytes h = header_block(0x103, 3, "/data/vtd.disk", 0xA1B2C3D4E5F60718ull);
    EXPECT_EQ(vav3_ctl_hdr_get_n_group(h.data()), 3);
    EXPECT_EQ(vav_ctl_hdr_get_oguid(h.data()), 0xA1B2C3D4E5F60718ull) << "unaligned at 266";
    EXPECT_EQ(vav_ctl_hdr_get_checksum(h.data()), ref_checksum(h.data(), 4092));
    char vtd[256];
    vav_hdr_get_vtd_path(h.data(), vtd);
    EXPECT_STREQ(vtd, "/data/vtd.disk");

    Bytes e = ep_record({7, "EP02", "node2", 5237, "10.1.1.1", 9001, 0xBEEF, 0x4000, "/asm", "/bak"});
    put64(e, 774, 42);
    EXPECT_EQ(vav_ep_get_ep_seqno(e.data()), 7);
    EXPECT_EQ(vav3_ep_get_ep_lsnr_port(e.data()), 5237);
    EXPECT_EQ(vav_ep_get_ep_check_port(e.data()), 9001);
    EXPECT_EQ(vav_ep_get_ep_shm_key(e.data()), 0xBEEFu);
    EXPECT_EQ(vav_ep_get_ep_shm_size(e.data()), 0x4000u);
    EXPECT_EQ(vav3_ep_get_timestamp(e.data()), 42u);
    vav_ep_info info;
    rvi::cluster::decode_ep(e.data(), 3, &info);
    EXPECT_EQ(info.vav_seqno, 3);
    EXPECT_EQ(info.ep_seqno, 7);
    EXPECT_STREQ(info.ep_name, "EP02");
    EXPECT_STREQ(info.ep_host, "node2");
    EXPECT_STREQ(info.vip, "10.1.1.1");
    EXPECT_STREQ(info.asm_load_path, "/asm");
    EXPECT_STREQ(info.bak_path, "/bak");

    // A name filling its whole width still comes back terminated.
    Bytes full = ep_record({0, std::string(128, 'N'), std::string(128, 'H')});
    rvi::cluster::decode_ep(full.data(), 0, &info);
    EXPECT_EQ(strlen(info.ep_name), 128u);
    EXPECT_EQ(strlen(info.ep_host), 128u);
}

TEST(VavPositions, EpAreas)
{
    EXPECT_EQ(rvi::cluster::ep_area_offset(2, 0), 0x101000u);
    EXPECT_EQ(rvi::cluster::ep_area_offset(3, 1), 0x201000u + 65536u);
    EXPECT_EQ(rvi::cluster::ep_area_offset(4, 15), 0x301000u + 15u * 65536u);
    EXPECT_EQ(rvi::cluster::ep_area_offset(5, 0), 0u) << "no EP area for other types";
}

// A DCRV disk with 1-MiB AUs: descriptor sector in AU 1, directory in AU 2, registry file 8
// starting at AU 20 (the descriptors of AUs below 16 would share sector 0 with the disk header).
class DcrvDisk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        disk.create(12289, 32 * kMiB);
        Bytes h(512, 0);
        put16(h, 0, 1); // AU size in MiB
        put16(h, 2, 0); // copy number
        put32(h, 8, 12289);
        put32(h, 12, 0x21352811);
        put16(h, 16, 126);
        put32(h, 18, 7);  // generation, unaligned
        put16(h, 110, 1); // usable
        seal(h, 252);
        disk.write(0, h);

        Bytes d(512, 0);
        put16(d, 0, 126);
        put32(d, 2, 7);
        put32(d, 6, 1);
        put16(d, 10, 2);
        put16(d, 44, 1);
        put16(d, 52, 1);
        put32(d, 58, 2); // directory AU
        seal(d, 508);
        disk.write(kMiB, d);

        write_dir_entry(8, 8, 20);
        write_xdesc(20, 8, 0);
    }
    void write_dir_entry(uint32_t k, uint16_t file_no, uint32_t first_au)
    {
        Bytes e(512, 0);
        put16(e, 0, file_no);
        put32(e, 265, first_au);
        seal(e, 508);
        disk.write(2 * kMiB + 3584 + (k - 8) * 512, e);
    }
    // Descriptor of AU n (all in AU 0 here), with its check worked out by the reference CRC.
    void write_xdesc(uint32_t n, uint16_t file_no, uint8_t ext0)
    {
        Bytes x(32, 0);
        put16(x, 24, file_no);
        x[26] = ext0;
        put16(x, 30, static_cast<uint16_t>((ref_checksum(x.data(), 30) & 0xFFFF) + 0x1111));
        disk.write(n * 32ull, x);
    }
    int32_t find(int64_t* area, uint32_t* au)
    {
        os_file_handle h = os_file_open_normal(disk.path().c_str());
        EXPECT_GT(h, 2);
        int32_t rc = rvi::cluster::dcrv_find_registry_area(h, area, au);
        os_file_close(h);
        return rc;
    }
    Disk disk;
};

TEST_F(DcrvDisk, ExtentDescriptorCheck)
{
    Bytes x(32, 0);
    put16(x, 24, 8);
    EXPECT_EQ(((ref_checksum(x.data(), 30) & 0xFFFF) + 0x1111) & 0xFFFF, 0x5BBBu) << "worked out by hand";

    os_file_handle h = os_file_open_normal(disk.path().c_str());
    ASSERT_GT(h, 2);
    alignas(512) uint8_t buf[512];
    uint8_t* desc = nullptr;
    EXPECT_EQ(vav3_read_xdesc_on_disk(h, 20, buf, &desc, 1048576), 0);
    ASSERT_EQ(desc, buf + (640 - 512));
    EXPECT_EQ(desc[30], 0xBB);
    EXPECT_EQ(desc[31], 0x5B);
    // An all-zero descriptor expects 0x1111 and fails.
    EXPECT_EQ(vav3_read_xdesc_on_disk(h, 22, buf, &desc, 1048576), -13217);
    os_file_close(h);
}

TEST_F(DcrvDisk, FindsRegistryArea)
{
    int64_t area = -1;
    uint32_t au = 0;
    EXPECT_EQ(find(&area, &au), 0);
    EXPECT_EQ(area, static_cast<int64_t>(20 * kMiB));
    EXPECT_EQ(au, kMiB);
}

TEST_F(DcrvDisk, SkipsEntryNamingAnotherFileAndTakesTheNext)
{
    write_dir_entry(8, 9, 20); // entry 8 names file 9: not a candidate
    write_dir_entry(9, 9, 21);
    write_xdesc(21, 9, 0);
    int64_t area = -1;
    uint32_t au = 0;
    EXPECT_EQ(find(&area, &au), 0);
    EXPECT_EQ(area, static_cast<int64_t>(21 * kMiB));
}

TEST_F(DcrvDisk, Refusals)
{
    int64_t area = -1;
    uint32_t au = 0;
    write_xdesc(20, 8, 1); // not a first extent
    EXPECT_EQ(find(&area, &au), -13217);
    write_xdesc(20, 8, 0);
    disk.write(20 * 32, Bytes(32, 0)); // descriptor fails its check: the search stops
    EXPECT_EQ(find(&area, &au), -13217);

    // A version-1 disk is recognised by its magic and gives 100 with its area start.
    disk.write(0, disk_header(126, 4100));
    EXPECT_EQ(find(&area, &au), 100);
    EXPECT_EQ(area, 9437184);
}

} // namespace

}  // namespace rvi_t_vav_fmt_test
