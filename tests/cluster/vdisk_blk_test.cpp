// Group sectors and EP blocks of the voting disk: where they lie, what their bytes hold after a
// write, what a read decodes, and the defaults, guards and waits around them.
#include "cluster/vtdsk.h"
#include "vdisk_test_disk.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace rvi_t_vdisk_blk_test { // own names: the test programs are unity builds

using namespace vdisktest;
using vavtest::Bytes;

namespace {

// Tests call open_disk first: it builds the image, opens it and empties the I/O log, so that io()
// afterwards shows only what the test itself caused. sector reads the file's bytes directly, which
// checks a write without relying on the decoder under test.
class VdiskBlk : public VdiskTest {
  protected:
    void open_disk(uint32_t version = 4099, uint16_t n_group = 3)
    {
        // blk computes positions from this, so it must match the version the image is built with.
        version_ = version;
        build_vdisk(disk, version, n_group);
        ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
        clear_io();
    }
    Bytes sector(uint64_t pos) const { return disk.read(pos, 512); }
    uint64_t blk(uint32_t g, uint32_t i) const { return block_pos(version_, g, i); }
    uint32_t version_ = 4099;
};

TEST_F(VdiskBlk, PositionsWorkedOutByHand)
{
    // Group 2, EP 3: A = 8,388,608 + 1,024 + 2 x 135,168 = 8,659,968; E = A + 4,096 + 3 x 8,192.
    struct Row {
        uint32_t version;
        // First bytes of group 2's own sectors and of EP 3's block in that group. Version 4100 has
        // both 1 MiB further on.
        uint64_t a2, e23;
    } rows[] = {{4099, 8659968, 8688640}, {4100, 8659968 + 1048576, 8688640 + 1048576}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        open_disk(r.version);
        ASSERT_EQ(vtd_group_stas_flush(2, 0xA1, 0xA2), 0);
        ASSERT_EQ(vtd_blk_timestamp_flush(2, 3, 0x0102030405060708ull, 4, 169), 0);
        Bytes a = sector(r.a2 + 512);
        EXPECT_EQ(a[0], 0xA1);
        EXPECT_EQ(a[1], 0xA2);
        Bytes e = sector(r.e23 + 512);
        // The heartbeat is little-endian: its lowest byte, 08, comes first and its highest, 01, is
        // byte 7. The two status words follow at bytes 8 and 12.
        EXPECT_EQ(e[0], 0x08);
        EXPECT_EQ(e[7], 0x01);
        EXPECT_EQ(e[8], 4);
        EXPECT_EQ(e[12], 169);
        uint64_t ts = 0;
        ASSERT_EQ(vtd_blk_timestamp_read(2, 3, &ts), 0);
        EXPECT_EQ(ts, 0x0102030405060708ull);
        // The next row builds and opens an image of the other version, so this one must be closed
        // first.
        vtd_sys_close();
    }
}

// The group's 4,096 bytes and 16 blocks of 8,192 make 135,168, exactly the distance between
// groups, so an EP index of 16 would land on the next group's first sector. The checks come before
// any I/O, which is why both logs stay empty.
TEST_F(VdiskBlk, IndexesPastTheLayoutAreRefusedUnwritten)
{
    open_disk();
    uint64_t ts = 0;
    EXPECT_EQ(vtd_blk_timestamp_flush(0, 16, 1, 1, 1), -4702) << "EP 16 is group 1's EP-list sector";
    EXPECT_EQ(vtd_blk_timestamp_flush(20, 0, 1, 1, 1), -4702);
    EXPECT_EQ(vtd_blk_timestamp_read(0, 16, &ts), -4702);
    EXPECT_EQ(vtd_group_stas_flush(20, 1, 1), -4702);
    EXPECT_EQ(vtd_blk_mal_link_lost_flush(0, 0, 16, 1), -4702) << "peer 16 has no flag";
    // Of the peers above 15 only 255 has a meaning, to clear all flags; 254 is refused just like
    // 16.
    EXPECT_EQ(vtd_blk_mal_link_lost_flush(0, 0, 254, 1), -4702);
    vtd_grp_info grp;
    EXPECT_EQ(vtd_group_info_get(20, &grp), -4702);
    EXPECT_TRUE(io().writes.empty());
    EXPECT_TRUE(io().reads.empty());
}

// A null output turns off the check of that field. Type 1 with 4 EPs fails when the type is asked
// for, but the count alone can still be read. Types 2 to 4 and counts 1 to 16 are accepted. 0x0104
// is stored as 04 01, and its low byte 4 passes as the count.
TEST_F(VdiskBlk, BasicInfoChecksOnlyWhatIsAsked)
{
    struct Row {
        uint16_t type, n_ep;
        int32_t rc_both, rc_type_only, rc_n_only;
    } rows[] = {
        {2, 1, 0, 0, 0},           {4, 16, 0, 0, 0},          {1, 4, -14009, -14009, 0},
        {5, 4, -14009, -14009, 0}, {3, 0, -14009, 0, -14009}, {3, 17, -14009, 0, -14009},
        {3, 0x0104, 0, 0, 0}, // written as 16 bits, read as its low byte
    };
    open_disk();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << "/" << r.n_ep);
        // The sector is written straight to the file, so that values the reader refuses can be put
        // there.
        disk.write(area_pos(4099, 1) + 1024, binfo_sector(r.type, r.n_ep));
        uint16_t type = 77;
        uint8_t n = 77;
        EXPECT_EQ(vtd_group_binfo_read(1, &type, &n), r.rc_both);
        if (r.rc_both != 0) {
            // Both values are checked before either output is stored: with type 1 and count 4 the
            // count is valid, yet it is not handed out.
            EXPECT_EQ(type, 77) << "outputs untouched";
            EXPECT_EQ(n, 77);
        } else {
            EXPECT_EQ(type, r.type);
            EXPECT_EQ(n, static_cast<uint8_t>(r.n_ep));
        }
        EXPECT_EQ(vtd_group_binfo_read(1, &type, nullptr), r.rc_type_only);
        EXPECT_EQ(vtd_group_binfo_read(1, nullptr, &n), r.rc_n_only);
    }
    ASSERT_EQ(vtd_group_binfo_flush(1, 3, 5), 0);
    Bytes s = sector(area_pos(4099, 1) + 1024);
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 5);
    EXPECT_EQ(s[3], 0);
}

// One call writes the EP list, the status bytes and the basic info, one sector each. The first is
// compared byte by byte, the other two through their readers.
TEST_F(VdiskBlk, GroupHeaderFlushWritesItsThreeSectors)
{
    open_disk();
    vtd_grp_info grp{};
    grp.grp_seq = 2;
    grp.group_type = 4;
    grp.n_ep = 3;
    grp.eps_u8_0 = 0x11;
    grp.eps_u8_1 = 0x22;
    grp.eps_u8_2 = 0x33;
    grp.eps_word = 0x8877665544332211ull;
    for (int k = 0; k < 16; k++)
        grp.eps_map[k] = static_cast<uint8_t>(0xE0 + k);
    grp.stas_u8_0 = 1;
    grp.stas_u8_1 = 9;
    ASSERT_EQ(vtd_group_hdr_flush(&grp), 0);
    EXPECT_EQ(io().writes.size(), 3u);

    Bytes eps = sector(area_pos(4099, 2));
    Bytes want(512, 0);
    want[0] = 0x11;
    want[1] = 0x22;
    want[2] = 0x33;
    // The word fills bytes 3 to 10 with its lowest byte first: 0x11, 0x22 and so on up to 0x88.
    // The map follows at 11 to 26.
    for (int k = 0; k < 8; k++)
        want[3 + k] = static_cast<uint8_t>(0x11 * (k + 1));
    for (int k = 0; k < 16; k++)
        want[11 + k] = static_cast<uint8_t>(0xE0 + k);
    // Comparing the whole sector also shows that the bytes after the map are zero.
    EXPECT_EQ(eps, want);

    uint8_t a, b, c, map[16];
    uint64_t word;
    ASSERT_EQ(vtd_group_eps_read(2, &a, &b, map, &c, &word), 0);
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22);
    EXPECT_EQ(c, 0x33);
    EXPECT_EQ(word, grp.eps_word);
    EXPECT_EQ(memcmp(map, grp.eps_map, 16), 0);
    // Reading and writing differ here: the flush accepts a null map, the read does not.
    EXPECT_EQ(vtd_group_eps_read(2, &a, &b, nullptr, &c, &word), -4702) << "every output is required";
    uint8_t s0 = 0, s1 = 0;
    ASSERT_EQ(vtd_group_stas_read(2, &s0, &s1), 0);
    EXPECT_EQ(s0, 1);
    EXPECT_EQ(s1, 9);
    uint16_t type = 0;
    uint8_t n = 0;
    ASSERT_EQ(vtd_group_binfo_read(2, &type, &n), 0);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(n, 3);

    // Without a map its bytes are written as zero.
    ASSERT_EQ(vtd_group_eps_flush(2, 1, 2, nullptr, 3, 4), 0);
    Bytes none = sector(area_pos(4099, 2));
    EXPECT_TRUE(std::all_of(none.begin() + 11, none.begin() + 27, [](uint8_t x) { return x == 0; }));
}

TEST_F(VdiskBlk, GroupInitDefaults)
{
    open_disk(4099, 2);
    disk.write(area_pos(4099, 1) + 1024, binfo_sector(3, 2));
    vtd_grp_info grp;
    // Filled with 0x5A first, so that a field the function forgets to set cannot pass for a
    // default.
    memset(&grp, 0x5A, sizeof grp);
    // The type and the EP count come from the basic info on disk, 3 and 2; the other fields get
    // fixed defaults. The last argument decides about a bad basic info: 0 accepts it, 1 halts the
    // process.
    ASSERT_EQ(vtd_group_init(1, &grp, 1), 0);
    EXPECT_EQ(grp.grp_seq, 1);
    EXPECT_EQ(grp.group_type, 3);
    EXPECT_EQ(grp.n_ep, 2);
    EXPECT_EQ(grp.eps_u8_0, 255);
    EXPECT_EQ(grp.eps_u8_1, 0);
    EXPECT_EQ(grp.eps_u8_2, 255);
    EXPECT_EQ(grp.eps_word, 0u);
    for (uint8_t m : grp.eps_map)
        EXPECT_EQ(m, 0xFF);
    EXPECT_EQ(grp.stas_u8_0, 1) << "ASM group";
    EXPECT_EQ(grp.stas_u8_1, 0);
    for (const vtd_ep_info& ep : grp.eps) {
        EXPECT_EQ(ep.ep_seqno, 255);
        EXPECT_EQ(ep.ep_u8_1, 255);
        EXPECT_STREQ(ep.ep_name, "");
        EXPECT_EQ(ep.sys_status, 6u);
        EXPECT_EQ(ep.master_ep, 255);
        EXPECT_EQ(ep.crash_over, 0);
        EXPECT_EQ(ep.ts, 0u);
        EXPECT_EQ(ep.ep_guid, 0u);
        EXPECT_EQ(ep.vtd_status, 0u);
        EXPECT_EQ(ep.link_lost_tail, 0);
    }
    EXPECT_TRUE(io().writes.empty()) << "nothing is written";

    // A CSS group keeps its first status byte 0; a bad basic info with another flag still
    // gets the defaults.
    disk.write(area_pos(4099, 0) + 1024, binfo_sector(2, 1));
    ASSERT_EQ(vtd_group_init(0, &grp, 1), 0);
    EXPECT_EQ(grp.stas_u8_0, 0);
    disk.write(area_pos(4099, 0) + 1024, binfo_sector(9, 1));
    ASSERT_EQ(vtd_group_init(0, &grp, 0), 0);
    // Type 9 is not taken over. The record still held type 2 from the call before, so this 0 was
    // written by the function.
    EXPECT_EQ(grp.group_type, 0);
    EXPECT_EQ(grp.eps_u8_0, 255);
    EXPECT_EQ(grp.eps[15].sys_status, 6u);
}

// Both cases end in an abort and not in a return code. Index 2 is refused even with the last
// argument 0, whereas the bad basic info halts only with 1.
TEST_F(VdiskBlk, GroupInitHaltsOnAGroupItCannotStandOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    open_disk(4099, 2);
    disk.write(area_pos(4099, 1) + 1024, binfo_sector(9, 2));
    vtd_grp_info grp;
    EXPECT_EXIT(vtd_group_init(2, &grp, 0), testing::KilledBySignal(SIGABRT), "")
        << "index not below the count";
    EXPECT_EXIT(vtd_group_init(1, &grp, 1), testing::KilledBySignal(SIGABRT), "") << "bad basic info";
}

// A hand-built EP block: every field a distinct value.
Bytes ep_block(uint8_t seq)
{
    // One block is sixteen sectors. The name takes bytes 2 to 129, so the GUID follows it directly
    // at 130 and the host word at 138.
    Bytes b(8192, 0);
    b[0] = seq;
    b[1] = 0x42;
    std::string name = "EP" + std::to_string(seq);
    vavtest::put_text(b, 2, name);
    vavtest::put64(b, 130, 0xABCD000000000000ull + seq);
    vavtest::put16(b, 138, 0x0700 + seq);
    vavtest::put64(b, 512, 1000 + seq);
    vavtest::put32(b, 520, 4);
    vavtest::put32(b, 524, 169);
    b[2048] = 2; // neither 0 nor 1: reads as 0
    // The pattern 0, 1, 2 repeats, so flags 1, 4, 7, 10 and 13 are the ones that must read as set.
    for (int k = 0; k < 16; k++)
        b[2560 + k] = static_cast<uint8_t>(k % 3); // 2 reads as 0
    // The byte after the sixteen flags is handed out as it is, here 7, and not reduced to 0 or 1.
    b[2576] = 7;
    b[3072] = 1;
    b[3584] = 5;
    return b;
}

TEST_F(VdiskBlk, GroupInfoOfSixteenEpsReadsTheWholeArea)
{
    open_disk(4100, 3);
    uint64_t a = area_pos(4100, 1);
    Bytes hdr(4096, 0);
    hdr[0] = 0x01;
    hdr[1] = 0x02;
    hdr[2] = 0x03;
    vavtest::put64(hdr, 3, 0x55);
    // The map runs backwards, 15 down to 0, so a map that was left out or replaced by plain
    // indexes would be noticed.
    for (int k = 0; k < 16; k++)
        hdr[11 + k] = static_cast<uint8_t>(15 - k);
    hdr[512] = 1;
    hdr[513] = 4;
    vavtest::put16(hdr, 1024, 4);
    vavtest::put16(hdr, 1026, 16);
    disk.write(a, hdr);
    for (uint8_t i = 0; i < 16; i++)
        disk.write(a + 4096 + i * 8192ull, ep_block(i));

    vtd_grp_info grp{};
    ASSERT_EQ(vtd_group_info_get(1, &grp), 0);
    ASSERT_FALSE(io().reads.empty());
    // 4,096 + 16 x 8,192 = 135,168: the group sectors and all blocks come in a single request.
    // Only the last read is compared, so smaller reads may go before it.
    EXPECT_EQ(io().reads.back(), std::make_pair(static_cast<long long>(a), 135168ul));
    EXPECT_EQ(grp.grp_seq, 1);
    EXPECT_EQ(grp.group_type, 4);
    EXPECT_EQ(grp.n_ep, 16);
    EXPECT_EQ(grp.eps_u8_0, 1);
    EXPECT_EQ(grp.eps_u8_1, 2);
    EXPECT_EQ(grp.eps_u8_2, 3);
    EXPECT_EQ(grp.eps_word, 0x55u);
    EXPECT_EQ(grp.eps_map[0], 15);
    EXPECT_EQ(grp.stas_u8_0, 1);
    EXPECT_EQ(grp.stas_u8_1, 4);
    for (uint8_t i = 0; i < 16; i++) {
        SCOPED_TRACE(static_cast<int>(i));
        const vtd_ep_info& ep = grp.eps[i];
        EXPECT_EQ(ep.ep_seqno, i);
        EXPECT_EQ(ep.ep_u8_1, 0x42);
        EXPECT_EQ(std::string(ep.ep_name), "EP" + std::to_string(i));
        EXPECT_EQ(ep.ep_guid, 0xABCD000000000000ull + i);
        EXPECT_EQ(ep.ep_host_word, 0x0700 + i);
        EXPECT_EQ(ep.ts, 1000u + i);
        EXPECT_EQ(ep.sys_status, 4u);
        EXPECT_EQ(ep.vtd_status, 169u);
        EXPECT_EQ(ep.crash_over, 0);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(ep.link_lost[k], k % 3 == 1 ? 1 : 0) << k;
        EXPECT_EQ(ep.link_lost_tail, 7);
        EXPECT_EQ(ep.master_ep, 1);
        EXPECT_EQ(ep.work_status, 5);
    }

    // Two EPs: only the group sectors and two blocks are read.
    vavtest::put16(hdr, 1026, 2);
    disk.write(a, hdr);
    ASSERT_EQ(vtd_group_info_get(1, &grp), 0);
    EXPECT_EQ(io().reads.back(), std::make_pair(static_cast<long long>(a), 4096ul + 2 * 8192));

    // A 128-byte name has no terminator on the disk and gets one in the record.
    Bytes full = ep_block(0);
    // The name now fills its field up to the GUID at byte 130. Without a limit of 128 bytes the
    // decoded name would run on into the GUID.
    memset(full.data() + 2, 'N', 128);
    vtd_ep_info ep{};
    ASSERT_EQ(vtd_blk_info_get_low(full.data(), &ep), 0);
    EXPECT_EQ(std::string(ep.ep_name), std::string(128, 'N'));
}

// Writing an EP block replaces all 8,192 bytes, the command sectors included. The record has no
// fields for commands, so those sectors get fixed starting values and whatever request or response
// stood there is gone.
TEST_F(VdiskBlk, EpBlockFlushWritesFreshCommandSectors)
{
    open_disk();
    // Commands left over from an earlier life of the EP.
    ASSERT_EQ(vtd_blk_req_cmd_flush(1, 77, 2, 8, 5, 1, 2, nullptr), 0);
    ASSERT_EQ(vtd_blk_res_cmd_flush(1, 2, 3, 4, 5), 0);

    vtd_ep_info ep{};
    ep.ep_seqno = 2;
    ep.ep_u8_1 = 9;
    strcpy(ep.ep_name, "EP02");
    ep.ep_guid = 0x1122334455667788ull;
    ep.ep_host_word = 0xBEEF;
    ep.ts = 0x0A0B0C0D;
    ep.sys_status = 4;
    ep.vtd_status = 169;
    ep.crash_over = 1;
    ep.link_lost[3] = 1;
    ep.link_lost_tail = 0; // written as 1 all the same
    ep.master_ep = 0;
    ep.work_status = 3;
    // Drops the two command writes above from the log, so that the one write counted next is the
    // block's.
    clear_io();
    ASSERT_EQ(vtd_blk_info_flush(1, 2, &ep), 0);
    ASSERT_EQ(io().writes.size(), 1u);
    // The block goes out in one request, not sector by sector. Position: 8,388,608 + 1,024 +
    // 135,168 + 4,096 + 2 x 8,192 = 8,545,280.
    EXPECT_EQ(io().writes[0], std::make_pair(static_cast<long long>(blk(1, 2)), 8192ul));

    Bytes want(8192, 0);
    want[0] = 2;
    want[1] = 9;
    vavtest::put_text(want, 2, "EP02");
    vavtest::put64(want, 130, 0x1122334455667788ull);
    vavtest::put16(want, 138, 0xBEEF);
    vavtest::put64(want, 512, 0x0A0B0C0D);
    vavtest::put32(want, 520, 4);
    vavtest::put32(want, 524, 169);
    // A fresh request has an id of all ones, command 0, argument 0 and 255 in bytes 18 and 19. A
    // fresh response has 100 in its last word.
    vavtest::put64(want, 1024, ~0ull);
    want[1024 + 18] = 255;
    want[1024 + 19] = 255;
    vavtest::put32(want, 1536 + 4, 100);
    want[2048] = 1;
    want[2560 + 3] = 1;
    want[2560 + 16] = 1;
    want[3072] = 0;
    want[3584] = 3;
    // The whole block is compared, so a remainder of request 77 or of the response 3, 4, 5 would
    // fail here.
    EXPECT_EQ(disk.read(blk(1, 2), 8192), want);

    // Field by field through the readers.
    uint64_t id = 0, arg = 9;
    uint16_t cmd = 9;
    uint8_t u0 = 0, u1 = 0, data[16];
    // A non-zero fill, so that the zeros found later must have come from the disk.
    memset(data, 0xEE, sizeof data);
    ASSERT_EQ(vtd_blk_req_cmd_read(1, 2, &id, &cmd, &arg, &u0, &u1, data), 0);
    EXPECT_EQ(id, ~0ull);
    EXPECT_EQ(cmd, 0);
    EXPECT_EQ(arg, 0u);
    EXPECT_EQ(u0, 255);
    EXPECT_EQ(u1, 255);
    EXPECT_TRUE(std::all_of(data, data + 16, [](uint8_t x) { return x == 0; }));
    uint16_t r0 = 1, r1 = 1;
    uint32_t r2 = 0;
    ASSERT_EQ(vtd_blk_res_cmd_read(1, 2, &r0, &r1, &r2), 0);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 100u);
    int32_t crash = 0;
    ASSERT_EQ(vtd_blk_crash_over_read(1, 2, &crash), 0);
    EXPECT_EQ(crash, 1);
    uint8_t master = 9;
    ASSERT_EQ(vtd_blk_master_ep_read(1, 2, &master), 0);
    EXPECT_EQ(master, 0);
    uint64_t ts = 0;
    ASSERT_EQ(vtd_blk_timestamp_read(1, 2, &ts), 0);
    EXPECT_EQ(ts, 0x0A0B0C0Du);
    vtd_ep_info back{};
    ASSERT_EQ(vtd_blk_info_get(1, 2, &back), 0);
    EXPECT_STREQ(back.ep_name, "EP02");
    EXPECT_EQ(back.ep_guid, ep.ep_guid);
    EXPECT_EQ(back.ep_host_word, 0xBEEF);
    EXPECT_EQ(back.link_lost[3], 1);
    EXPECT_EQ(back.link_lost_tail, 1);
    EXPECT_EQ(back.work_status, 3);
}

// The sectors are compared whole with bytes placed by hand, and the test values have a different
// digit in each byte, so swapped byte order or swapped arguments would show.
TEST_F(VdiskBlk, CommandSectorsByHand)
{
    open_disk();
    uint8_t data[16];
    for (int k = 0; k < 16; k++)
        data[k] = static_cast<uint8_t>(0xD0 + k);
    // Argument order: group, request id, EP.
    ASSERT_EQ(vtd_blk_req_cmd_flush(2, 0x0102030405060708ull, 5, 18, 0x1112131415161718ull, 7, 8, data), 0);
    Bytes want(512, 0);
    vavtest::put64(want, 0, 0x0102030405060708ull);
    vavtest::put16(want, 8, 18);
    // The argument starts at byte 10, right after the 16-bit command, with no padding, so it is
    // not aligned to 8 bytes.
    vavtest::put64(want, 10, 0x1112131415161718ull);
    want[18] = 7;
    want[19] = 8;
    for (int k = 0; k < 16; k++)
        want[20 + k] = static_cast<uint8_t>(0xD0 + k);
    EXPECT_EQ(sector(blk(2, 5) + 1024), want);
    uint16_t cmd = 0;
    // The outputs of this read are optional: null for the ones not wanted.
    ASSERT_EQ(vtd_blk_req_cmd_read(2, 5, nullptr, &cmd, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cmd, 18);

    ASSERT_EQ(vtd_blk_res_cmd_flush(2, 5, 0x0102, 0x0304, 0x05060708), 0);
    Bytes res(512, 0);
    vavtest::put16(res, 0, 0x0102);
    vavtest::put16(res, 2, 0x0304);
    vavtest::put32(res, 4, 0x05060708);
    EXPECT_EQ(sector(blk(2, 5) + 1536), res);

    // One-byte sectors.
    ASSERT_EQ(vtd_blk_crash_over_flush(2, 5, 2), 0);
    ASSERT_EQ(vtd_blk_master_ep_flush(2, 5, 3), 0);
    ASSERT_EQ(vtd_blk_work_sta_flush(2, 5, 12345, 4), 0);
    EXPECT_EQ(sector(blk(2, 5) + 2048)[0], 2);
    EXPECT_EQ(sector(blk(2, 5) + 3072)[0], 3);
    EXPECT_EQ(sector(blk(2, 5) + 3584)[0], 4);
    // Starts at 9, so the 0 below must have been stored by the read. The flush keeps the 2 on disk
    // as given; only reading turns it into 0.
    int32_t crash = 9;
    ASSERT_EQ(vtd_blk_crash_over_read(2, 5, &crash), 0);
    EXPECT_EQ(crash, 0) << "only 1 counts as set";
}

// The flush reads the sector, changes one flag and writes it back, so flags from earlier calls
// survive. The last argument replaces byte 16 each time: 9, then 2, then 3.
TEST_F(VdiskBlk, MailLinkLost)
{
    open_disk();
    uint64_t pos = blk(0, 1) + 2560;
    // Never written: 255s throughout; cleared before the peer's flag is set.
    disk.write(pos, Bytes(512, 0xFF));
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(0, 1, 4, 9), 0);
    Bytes s = sector(pos);
    // All sixteen flags were 255 before the call. Only peer 4 may be set now, which shows that the
    // other fifteen were cleared.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(s[k], k == 4 ? 1 : 0) << k;
    EXPECT_EQ(s[16], 9);

    // Set flags are kept and the next one added.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(0, 1, 15, 2), 0);
    s = sector(pos);
    EXPECT_EQ(s[4], 1);
    EXPECT_EQ(s[15], 1);
    EXPECT_EQ(s[16], 2);

    // Peer 255 clears them all.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(0, 1, 255, 3), 0);
    s = sector(pos);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(s[k], 0) << k;
    EXPECT_EQ(s[16], 3);
}

// Starts the same EP three times in a row, once for each group type. The heartbeat, flags and
// commands begin afresh, while the name and the vtd status are carried over from the block on
// disk.
TEST_F(VdiskBlk, EpBlockInitForAStartingEp)
{
    open_disk();
    vtd_ep_info ep{};
    ep.ep_seqno = 1;
    strcpy(ep.ep_name, "EP01");
    ep.ep_guid = 0x77;
    ep.vtd_status = 172; // halted in its earlier life
    ep.master_ep = 0;
    ep.work_status = 2;
    ep.link_lost[0] = 1;
    ASSERT_EQ(vtd_blk_info_flush(0, 1, &ep), 0);
    ASSERT_EQ(vtd_blk_req_cmd_flush(0, 5, 1, 7, 0, 0, 0, nullptr), 0);

    // The crash-over flag depends on the group type here: set for types 2 and 3, clear for type 4.
    struct Row {
        uint16_t type;
        uint8_t crash;
    } rows[] = {{2, 1}, {3, 1}, {4, 0}};
    // Begins with the GUID written above and then follows each new one, so every start has to
    // produce a value different from the one before.
    uint64_t prev = 0x77;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Emptied for each row, as the expected list is the single pause of that start.
        io().sleeps.clear();
        uint64_t guid = 0;
        ASSERT_EQ(vtd_blk_info_init(0, 1, &guid, 1, r.type, 0x0A0B), 0);
        EXPECT_NE(guid, prev);
        EXPECT_NE(guid, ~0ull);
        EXPECT_NE(guid, 0u);
        vtd_ep_info back{};
        ASSERT_EQ(vtd_blk_info_get(0, 1, &back), 0);
        EXPECT_EQ(back.ep_guid, guid);
        // The new GUID also serves as the first heartbeat value, so two starts of the EP do not
        // begin with the same heartbeat.
        EXPECT_EQ(back.ts, guid);
        EXPECT_EQ(back.sys_status, 1u);
        // Because 172 stays in the block, the next row finds a halted holder again and has to
        // pause as well.
        EXPECT_EQ(back.vtd_status, 172u) << "kept";
        EXPECT_EQ(back.ep_host_word, 0x0A0B);
        EXPECT_STREQ(back.ep_name, "EP01");
        EXPECT_EQ(back.master_ep, 255);
        EXPECT_EQ(back.work_status, 0);
        EXPECT_EQ(back.link_lost[0], 0);
        EXPECT_EQ(back.crash_over, r.crash);
        EXPECT_EQ(io().sleeps, (std::vector<uint32_t>{2000})) << "a halted holder gets 2 s";
        uint16_t cmd = 9;
        ASSERT_EQ(vtd_blk_req_cmd_read(0, 1, nullptr, &cmd, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(cmd, 0) << "the request is cleared";
        prev = guid;
    }

    // Another status: no pause.
    ASSERT_EQ(vtd_blk_timestamp_flush(0, 1, 1, 1, 169), 0);
    io().sleeps.clear();
    uint64_t guid = 0;
    ASSERT_EQ(vtd_blk_info_init(0, 1, &guid, 1, 2, 0), 0);
    EXPECT_TRUE(io().sleeps.empty());

    // A block that belongs to another EP index is refused and left alone.
    Bytes before = disk.read(blk(0, 2), 8192);
    // Set to 5 so that the all-ones value below must have come from the call that failed.
    guid = 5;
    EXPECT_EQ(vtd_blk_info_init(0, 2, &guid, 1, 2, 0), -14009);
    EXPECT_EQ(guid, ~0ull);
    EXPECT_EQ(disk.read(blk(0, 2), 8192), before);
}

// The check compares the heartbeat on disk over several pauses: if it moves, somebody else is
// running as this EP and the result is 1. Nothing here writes the heartbeat except the hook on the
// pauses.
TEST_F(VdiskBlk, SelfStartedWatchesTheHeartbeat)
{
    open_disk();
    ASSERT_EQ(vtd_blk_timestamp_flush(1, 3, 500, 4, 169), 0);

    // Still: three looks, 1.6 s in all, and no other holder.
    int32_t err = 0;
    // The EP comes first and the group second, the reverse of the flush above: this is EP 3 of
    // group 1.
    EXPECT_EQ(vtd_check_self_started(3, 1, &err), 0);
    // One long pause of 1,000 ms and then one of 200 for each look, 1,600 ms together. An EP that
    // is free therefore always costs the full time.
    EXPECT_EQ(io().sleeps, (std::vector<uint32_t>{1000, 200, 200, 200}));
    EXPECT_EQ(err, 0);

    // A heartbeat that moves during the second pause.
    int pauses = 0;
    io().sleeps.clear();
    io().on_sleep = [&](uint32_t) {
        // The second pause is the first short one, so the look right after it sees 501 instead of
        // 500 and the remaining two are skipped.
        if (++pauses == 2)
            vtd_blk_timestamp_flush(1, 3, 501, 4, 169);
    };
    EXPECT_EQ(vtd_check_self_started(3, 1, &err), 1);
    EXPECT_EQ(io().sleeps, (std::vector<uint32_t>{1000, 200}));
    // The hook refers to a local variable of this test, so it must be gone before the test ends.
    io().on_sleep = nullptr;

    // No disk: the read's code, and no holder.
    vtd_sys_close();
    io().sleeps.clear();
    // 0 is also the answer when the heartbeat could not be read. A caller has to look at the error
    // output to tell this from an EP that is free; the failed first read also ends the check
    // before any pause.
    EXPECT_EQ(vtd_check_self_started(3, 1, &err), 0);
    EXPECT_EQ(err, -14001);
    EXPECT_TRUE(io().sleeps.empty());
}

} // namespace

}  // namespace rvi_t_vdisk_blk_test
