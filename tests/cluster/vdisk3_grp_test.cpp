// Version-3 EP blocks and group records over a copy set of three sparse files: the 4 KiB
// block written from a record and read back, one request per group read, the re-initialised
// block of a starting EP and the defaults of a group record.
#include "vdisk_pio_test_disk.h"

#include "cluster/vtd3_blk.h"

#include <signal.h>

namespace rvi_t_vdisk3_grp_test { // own names: the test programs are unity builds

using namespace piotest;

namespace {

uint64_t group_pos(uint16_t g)
{
    return g * 69632ull;
}

// Group 0's sixteen blocks run from 8,192 to 73,728 and group 1's begin at 69,632 + 8,192 =
// 77,824, which leaves 4,096 bytes for the group's own sectors. The ull suffix keeps the sums in
// 64 bits.
uint64_t block_pos(uint16_t g, uint8_t ep)
{
    return group_pos(g) + 8192 + ep * 4096ull;
}

// The number also goes into the name and the GUID, so a block decoded from the wrong place is
// noticed: 2 gives "EP2" and a GUID ending in 2.
vtd_ep_info sample_ep(uint8_t seq)
{
    vtd_ep_info e{};
    e.ep_seqno = seq;
    e.ep_u8_1 = 0x42;
    snprintf(e.ep_name, sizeof e.ep_name, "EP%u", seq);
    e.ep_guid = 0xABCD000000000000ull + seq;
    e.ts = 999; // never stored: the write version takes its place
    e.sys_status = 4;
    e.vtd_status = 169;
    e.master_ep = 1;
    e.crash_over = 1;
    e.link_lost[3] = 1;
    e.link_lost_tail = 9; // written as 1 whatever the record holds
    e.work_status = 1;
    e.ep_host_word = 0x0706;
    return e;
}

class Vdisk3Grp : public ::testing::Test {
  protected:
    Vdisk3Grp() : cs(3)
    {
        g_vtd_sys.disk_version = VTD3_DCRV_VERSION;
        // The next write takes the following version, so the first write of a test carries 42 and
        // the second 43.
        g_vtd_sys.write_ver = 41;
        // Every sector of the three groups sealed and zero, as after formatting.
        std::vector<uint8_t> zero(3 * 69632, 0);
        for (size_t off = 0; off < zero.size(); off += 512)
            vavtest::put32(zero, off + 508, 0x80000000u);
        for (int i = 0; i < 3; i++)
            cs.put(i, 0, zero);
    }
    // Waits until none of the three copies has a request pending. Tests call it between a flush
    // and a direct look at a file, since a flush that returned 0 need not have reached every copy
    // yet.
    bool settled()
    {
        return wait_for([&] { return cs.pending(0) + cs.pending(1) + cs.pending(2) == 0; });
    }
    CopySet cs;
};

} // namespace

TEST_F(Vdisk3Grp, BlockFromARecordByHand)
{
    vtd_ep_info e = sample_ep(2);
    ASSERT_EQ(vtd3_blk_info_flush_low(1, 2, &e, 0), 0);
    ASSERT_TRUE(settled());
    Bytes b = cs.get(0, block_pos(1, 2), 4096);
    // Each of the eight sectors has its own version in bytes 0 to 7 and its own seal, so the
    // fields start at byte 8 of a sector.
    for (size_t s = 0; s < 4096; s += 512) {
        EXPECT_EQ(get64(b, s), 42u) << "one write, one version: " << s;
        EXPECT_TRUE(sealed_at(b, s)) << s;
    }
    EXPECT_EQ(b[8], 2);
    EXPECT_EQ(b[9], 0x42);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[10])), "EP2");
    EXPECT_EQ(get64(b, 138), 0xABCD000000000002ull);
    // Little-endian 16 bits: the year 2024, 0x07E8, is stored as E8 07.
    int year = b[146] | b[147] << 8;
    EXPECT_GE(year, 2020) << "time of the write";
    // Four bytes are fetched and the mask keeps the two at 154 and 155 that hold the host word.
    EXPECT_EQ(vavtest::get32(b, 154) & 0xFFFF, 0x0706u);
    EXPECT_TRUE(b[148] >= 1 && b[148] <= 12) << "month";
    EXPECT_EQ(b[153], 0) << "whole seconds: fraction bytes are zero";
    EXPECT_EQ(b[158], 0) << "whole seconds: fraction bytes are zero";
    EXPECT_EQ(vavtest::get32(b, 512 + 8), 4u);
    EXPECT_EQ(vavtest::get32(b, 512 + 12), 169u);
    EXPECT_EQ(b[512 + 16], 0) << "no status text";
    EXPECT_EQ(vavtest::get32(b, 512 + 504), 16u);
    EXPECT_EQ(get64(b, 1024 + 8), ~0ull);
    EXPECT_EQ(b[1024 + 26], 255);
    EXPECT_EQ(b[1024 + 27], 255);
    EXPECT_EQ(vavtest::get32(b, 1024 + 504), 17u);
    EXPECT_EQ(vavtest::get32(b, 1536 + 12), 100u);
    EXPECT_EQ(b[2048 + 8], 1);
    EXPECT_EQ(b[2560 + 8 + 3], 1);
    EXPECT_EQ(b[2560 + 24], 1);
    EXPECT_EQ(b[3072 + 8], 1);
    EXPECT_EQ(b[3584 + 8], 1);

    ASSERT_EQ(vtd3_blk_info_flush(1, 3, &e), 0);
    ASSERT_TRUE(settled());
    // Unlike the low-level writer above, which stamped 42, this one leaves version 0 in the block,
    // and the ts of 999 in the record is ignored as well. The third copy is read here, the first
    // one above.
    EXPECT_EQ(get64(cs.get(2, block_pos(1, 3), 512), 0), 0u) << "the record writer initialises";
}

// Three writes hit the same block before it is read: the whole block takes version 42, the
// timestamp flush 43. The crash-over flush after them leaves the timestamp sector alone, so ts
// reads 43 with status 3 and 160 in place of the record's 4 and 169.
TEST_F(Vdisk3Grp, BlockReadBack)
{
    vtd_ep_info e = sample_ep(5);
    ASSERT_EQ(vtd3_blk_info_flush_low(0, 5, &e, 0), 0);
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 5, 0, 3, 160, "resyncing", nullptr), 0);
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 5, 2), 0);
    vtd_ep_info r{};
    ASSERT_EQ(vtd3_blk_info_get(0, 5, &r), 0);
    EXPECT_EQ(r.ep_seqno, 5);
    EXPECT_STREQ(r.ep_name, "EP5");
    EXPECT_EQ(r.ep_guid, e.ep_guid);
    EXPECT_EQ(r.ep_host_word, 0x0706);
    EXPECT_GE(r.ep_time.year, 2020);
    EXPECT_EQ(r.ts, 43u);
    EXPECT_EQ(r.sys_status, 3u);
    EXPECT_EQ(r.vtd_status, 160u);
    EXPECT_STREQ(r.status_text, "resyncing");
    EXPECT_EQ(r.crash_over, 0) << "2 reads as not set";
    EXPECT_EQ(r.link_lost[3], 1);
    EXPECT_EQ(r.link_lost_tail, 1);
    EXPECT_EQ(r.master_ep, 1);

    // Flags above 1 read as 0; a status text without a terminator stops at 256 bytes.
    alignas(512) uint8_t blk[4096] = {};
    blk[2560 + 8] = 2;
    // The text begins at byte 528 and 300 bytes are filled, 44 more than the record takes, with no
    // zero among the first 256. The block carries no seals, yet decoding returns 0: the low-level
    // reader takes the bytes as given.
    memset(blk + 512 + 16, 'q', 300);
    ASSERT_EQ(vtd3_blk_info_get_low(blk, &r), 0);
    EXPECT_EQ(r.link_lost[0], 0);
    EXPECT_EQ(strlen(r.status_text), 256u);
    // Valid EP indexes are 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(vtd3_blk_info_get(0, 16, &r), VTD3_ERR_ARG);
}

// vtd3_group_info_get takes the EP count from the caller's record and does not fill it in, whereas
// vtd3_group_info_get_ex obtains it from the disk. Three blocks are written for a record that
// names two, so decoding one too many would show.
TEST_F(Vdisk3Grp, GroupReadDecodesOnlyTheEpsTheRecordNames)
{
    vtd_grp_info grp{};
    grp.grp_seq = 2;
    grp.group_type = 4;
    grp.n_ep = 2;
    grp.eps_u8_0 = 7;
    grp.stas_u8_1 = 5;
    ASSERT_EQ(vtd3_group_hdr_flush(&grp), 0);
    for (uint8_t i = 0; i < 3; i++) {
        vtd_ep_info e = sample_ep(i);
        ASSERT_EQ(vtd3_blk_info_flush(2, i, &e), 0);
    }
    ASSERT_TRUE(settled());

    vtd_grp_info r{};
    // 0xEE is a marker: it survives only if this entry is not decoded.
    r.eps[0].ep_seqno = 0xEE;
    ASSERT_EQ(vtd3_group_info_get(2, &r), 0);
    EXPECT_EQ(r.eps_u8_0, 7);
    EXPECT_EQ(r.stas_u8_1, 5);
    EXPECT_EQ(r.grp_seq, 2);
    EXPECT_EQ(r.eps[0].ep_seqno, 0xEE) << "n_ep never filled: no EP decoded";

    r.n_ep = 2;
    r.eps[2].ep_seqno = 0xEE;
    ASSERT_EQ(vtd3_group_info_get(2, &r), 0);
    EXPECT_STREQ(r.eps[0].ep_name, "EP0");
    EXPECT_STREQ(r.eps[1].ep_name, "EP1");
    EXPECT_EQ(r.eps[2].ep_seqno, 0xEE);

    vtd_grp_info x{};
    uint8_t reread = 1;
    ASSERT_EQ(vtd3_group_info_get_ex(2, &x, &reread), 0);
    EXPECT_EQ(reread, 0);
    EXPECT_EQ(x.group_type, 4);
    EXPECT_EQ(x.n_ep, 2);
    EXPECT_STREQ(x.eps[1].ep_name, "EP1");

    // A count above 16 is refused before it can run past the record's EP array. The next call has
    // a valid count of 2, so there the group index 3 is what is refused.
    r.n_ep = 17;
    EXPECT_EQ(vtd3_group_info_get(2, &r), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_group_info_get(3, &x), VTD3_ERR_ARG);
}

TEST_F(Vdisk3Grp, StartingEpGetsANewGuidAndAFreshBlock)
{
    vtd_ep_info e = sample_ep(4);
    e.master_ep = 2;
    e.crash_over = 0;
    ASSERT_EQ(vtd3_blk_info_flush(1, 4, &e), 0);
    uint64_t guid = 0;
    // Slot 5 is still zero from the fixture and so holds number 0, not 5. On this refusal the GUID
    // output becomes all ones.
    EXPECT_EQ(vtd3_blk_info_init(1, 5, &guid, 1, 4, 0), -14009) << "the block holds another EP's number";
    EXPECT_EQ(guid, ~0ull);

    ASSERT_EQ(vtd3_blk_info_init(1, 4, &guid, 1, 4, 0x0A0B), 0);
    EXPECT_NE(guid, e.ep_guid);
    EXPECT_NE(guid, 0u);
    EXPECT_EQ(sleeps().other, 0);
    vtd_ep_info r{};
    ASSERT_EQ(vtd3_blk_info_get(1, 4, &r), 0);
    EXPECT_EQ(r.ep_guid, guid);
    EXPECT_EQ(r.ep_host_word, 0x0A0B);
    EXPECT_EQ(r.sys_status, 1u);
    EXPECT_EQ(r.master_ep, 255);
    EXPECT_EQ(r.work_status, 0);
    EXPECT_EQ(r.crash_over, 1) << "for every group type";
    EXPECT_EQ(r.link_lost[3], 0);
    EXPECT_GT(r.ts, 0u) << "an ordinary write";

    // The pause depends on what the block's former holder left behind: status 172 leads to one
    // pause, and so does work status 1 when the group type is 2.
    struct {
        uint32_t vtd_status;
        uint8_t work;
        uint16_t type;
        int pauses;
        const char* why;
    } rows[] = {
        {172, 0, 4, 1, "a holder that halted"},
        {169, 1, 2, 1, "a CSS holder still at work"},
        {169, 1, 3, 0, "work status matters for CSS only"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.why);
        e.vtd_status = row.vtd_status;
        e.work_status = row.work;
        // The block is written again for each row because the initialisation before it has cleared
        // the work status.
        ASSERT_EQ(vtd3_blk_info_flush(1, 4, &e), 0);
        sleeps().other = 0;
        ASSERT_EQ(vtd3_blk_info_init(1, 4, &guid, 1, row.type, 0), 0);
        EXPECT_EQ(sleeps().other, row.pauses);
    }
}

TEST_F(Vdisk3Grp, GroupDefaultsAndHalts)
{
    // A fork carries over only the calling thread. The threadsafe style runs the test program anew
    // for the child instead of going on from the forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_vtd_sys.n_group = 2;
    vtd_grp_info grp{};
    ASSERT_EQ(vtd3_group_binfo_flush(1, 3, 4), 0);
    ASSERT_EQ(vtd3_group_init(1, &grp, 1), 0);
    EXPECT_EQ(grp.grp_seq, 1);
    EXPECT_EQ(grp.group_type, 3);
    EXPECT_EQ(grp.n_ep, 4);
    EXPECT_EQ(grp.eps_u8_0, 255);
    EXPECT_EQ(grp.eps_map[15], 255);
    EXPECT_EQ(grp.stas_u8_0, 1);
    EXPECT_EQ(grp.eps[15].sys_status, 6u);
    // With a count of 2 the valid indexes are 0 and 1. Index 2 aborts the process rather than
    // returning a code, hence the separate process.
    EXPECT_EXIT(vtd3_group_init(2, &grp, 0), testing::KilledBySignal(SIGABRT), "")
        << "index not below the count";
}

}  // namespace rvi_t_vdisk3_grp_test
