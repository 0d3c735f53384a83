// Version-3 voting area over a copy set of three sparse files: header and group count, the
// fail-version sectors, group sectors and EP-block sectors, checked against bytes laid out by
// hand (sector version at 0, data from 8, kind at 504, checksum at 508).
#include "vdisk_pio_test_disk.h"

#include "cluster/vtd3_blk.h"
#include "support/le_bytes.h"

#include <signal.h>

namespace rvi_t_vdisk3_blk_test { // own names: the test programs are unity builds

using namespace piotest;

namespace {

// Three groups of 69,632 bytes end at 208,896, and 4,096 more gives 212,992. That is exactly where
// the first sector of a group numbered 3 would fall, which is why the tests below expect such a
// group to be refused.
constexpr uint64_t kFailVer = 212992;
constexpr uint64_t kPreFailVer = 213504;

// One group takes 69,632 bytes: 4,096 for its own eight sectors and 16 * 4,096 for the EP blocks.
// The result is a base, not the first sector of the group: group 0 gives 0, where the area header
// lies, and its own sectors start 4,096 further on.
uint64_t group_pos(uint16_t g)
{
    return g * 69632ull;
}

// The 8,192 skipped are the header-sized gap and the group's own sectors. Group 1, EP 2 gives
// 69,632 + 8,192 + 8,192 = 86,016. EP 15 of a group ends at base + 73,728, just where the next
// group's sectors begin.
uint64_t block_pos(uint16_t g, uint8_t ep)
{
    return group_pos(g) + 8192 + ep * 4096ull;
}

// A sector as the engine stores it: data bytes given, version, kind, sealed.
Bytes stored(uint64_t ver, uint32_t kind, std::initializer_list<std::pair<size_t, Bytes>> fields)
{
    Bytes b(512, 0);
    // Fields are copied without a bounds check, so each must lie within 8 to 503: one that reached
    // into the version, kind or checksum would be overwritten below, and one past 512 would run
    // off the buffer.
    for (auto& f : fields)
        std::copy(f.second.begin(), f.second.end(), b.begin() + f.first);
    vavtest::put64(b, 0, ver);
    vavtest::put32(b, 504, kind);
    // Sealing comes last because the checksum covers bytes 0 to 507, the version and kind
    // included.
    vavtest::seal(b, 508);
    return b;
}

using lebytes::le;

// The terminator is kept, so a comparison with a stored sector also covers the zero byte after the
// text.
Bytes text(const char* s)
{
    return Bytes(s, s + strlen(s) + 1);
}

// Each test starts with a fresh set of three copies and a known write version. Tests write through
// the vtd3 calls, wait in settled() and compare raw bytes of the copies, or plant sectors with
// put_all() and look at what the readers make of them.
class Vdisk3Blk : public ::testing::Test {
  protected:
    Vdisk3Blk() : cs(3)
    {
        g_vtd_sys.disk_version = VTD3_DCRV_VERSION;
        // The first versioned write then carries 42, the next 43 and so on; the expected sectors
        // below count on this, so an extra write in a test shifts their versions.
        g_vtd_sys.write_ver = 41;
    }
    void put_all(uint64_t pos, const Bytes& b)
    {
        for (int i = 0; i < 3; i++)
            cs.put(i, pos, b);
    }
    // To be asserted before the bytes of a copy are compared, since a copy may still have writes
    // pending when the call under test has returned.
    bool settled()
    {
        return wait_for([&] { return cs.pending(0) + cs.pending(1) + cs.pending(2) == 0; });
    }
    CopySet cs;
};

} // namespace

TEST_F(Vdisk3Blk, HeaderBytesAndChecksumAsWorkedOutByHand)
{
    // The count in the header comes from this global: it is looked for at byte 25 below.
    g_vtd_sys.n_group = 3;
    ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
    ASSERT_TRUE(settled());
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Bytes h = cs.get(i, 0, 4096);
        EXPECT_EQ(memcmp(h.data() + 8, "VTDSK", 5), 0);
        EXPECT_EQ(vavtest::get32(h, 13), 258u);
        EXPECT_EQ(h[25], 3);
        EXPECT_EQ(get64(h, 0), 0u) << "initialisation writes carry version 0";
        EXPECT_EQ(vavtest::get32(h, 504), 0u);
        // A literal rather than a result of ref_checksum(), so this one value also holds if the
        // test's own checksum code is changed.
        EXPECT_EQ(vavtest::get32(h, 508), 0x8000CB3Cu);
        // The header spans eight sectors, each with its own checksum. Over zeros the CRC stays 0
        // and only the top bit remains, so even an empty sector differs from a hole in the sparse
        // file.
        for (size_t s = 512; s < 4096; s += 512)
            EXPECT_EQ(vavtest::get32(h, s + 508), 0x80000000u) << "all-zero sector " << s;
    }
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
}

TEST_F(Vdisk3Blk, GroupCountIsRefusedBeyondThreeAndNothingIsWritten)
{
    struct {
        uint16_t count;
        int32_t rc;
        const char* why;
    } rows[] = {
        {0, -14008, "below one"},
        {4, -14008, "a fourth group would overlay the fail versions"},
        {20, -14008, "fits the header, not the area"},
        {21, -14008, "above the header's limit"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(vtd3_n_group_set(r.count), r.rc);
    }
    // Refusal must come before any write, and the cached count must stay as it was too.
    EXPECT_EQ(cs.st(0).writes + cs.st(1).writes + cs.st(2).writes, 0);
    EXPECT_EQ(g_vtd_sys.n_group, 0);

    ASSERT_EQ(vtd3_n_group_set(3), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cs.get(1, 25, 2), (Bytes{3, 0}));
    EXPECT_EQ(cs.get(1, 8, 5), Bytes(5, 0)) << "only the count is written";
    uint16_t n = 0;
    g_vtd_sys.n_group = 0; // not cached: read from the header
    ASSERT_EQ(vtd3_n_group_get(&n), 0);
    EXPECT_EQ(n, 3);
    // A null result pointer is accepted and still gives 0.
    EXPECT_EQ(vtd3_n_group_get(nullptr), 0);
}

TEST_F(Vdisk3Blk, HeaderCheck)
{
    struct {
        const char* sig;
        uint32_t version;
        uint16_t n_group;
        int32_t rc;
        const char* why;
    } rows[] = {
        {"VTDSK", 258, 3, 0, "a good header"},
        {"vtdSK", 258, 1, 0, "the signature is compared without case"},
        {"XTDSK", 258, 2, -13217, "wrong signature"},
        {"XTDSK", 257, 2, 0, "another version is not tested further"},
        {"VTDSK", 258, 0, -13217, "no groups"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes h =
            stored(0, 0, {{8, Bytes(r.sig, r.sig + 5)}, {13, le(r.version, 4)}, {25, le(r.n_group, 2)}});
        // The other seven sectors are sealed as well: in the sparse file they would read as plain
        // zeros, without the 0x80000000 that an empty sector carries at 508.
        put_all(0, h);
        for (uint64_t off = 512; off < 4096; off += 512)
            put_all(off, stored(0, 0, {}));
        EXPECT_EQ(vtd3_hdr_check_checksum(), r.rc);
    }
}

TEST_F(Vdisk3Blk, FailVersionsLieAfterTheThirdGroup)
{
    ASSERT_EQ(vtd3_other_info_init(), 0);
    // Set again after the init, so that the two writes below carry 42 and 43 whatever the init did
    // to the counter.
    g_vtd_sys.write_ver = 41;
    ASSERT_EQ(vtd3_grp_fail_ver_set(2, 0xDEADBEEF), 0);
    ASSERT_EQ(vtd3_grp_pre_fail_ver_set(0, 77), 0);
    ASSERT_TRUE(settled());
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // The u32 of group g lies at 8 + 4 * g, so group 2 is found at 16. Each of the two sectors
        // has a version of its own.
        EXPECT_EQ(cs.get(i, kFailVer, 512), stored(42, 0, {{16, le(0xDEADBEEF, 4)}}));
        EXPECT_EQ(cs.get(i, kPreFailVer, 512), stored(43, 0, {{8, le(77, 4)}}));
    }
    EXPECT_EQ(vtd3_grp_fail_ver_get(2), 0xDEADBEEFu);
    EXPECT_EQ(vtd3_grp_fail_ver_get(0), 0u);
    EXPECT_EQ(vtd3_grp_pre_fail_ver_get(0), 77u);
    // The last u32 that ends before the kind field, and the first that would not.
    EXPECT_EQ(vtd3_grp_fail_ver_set(123, 5), 0);
    EXPECT_EQ(vtd3_grp_fail_ver_get(123), 5u);
    // 8 + 124 * 4 is 504, the kind field itself; index 123 starts at 500 and ends right before it.
    // The getter answers 0 for the refused index.
    EXPECT_EQ(vtd3_grp_fail_ver_set(124, 5), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_grp_fail_ver_get(124), 0u);

    // Leaves a value other than 0 behind, so that the second init has something to clear.
    ASSERT_EQ(vtd3_grp_fail_ver_set(1, 3), 0);
    ASSERT_EQ(vtd3_other_info_init(), 0);
    ASSERT_TRUE(settled());
    Bytes zero = stored(0, 0, {});
    EXPECT_EQ(vavtest::get32(zero, 508), 0x80000000u);
    EXPECT_EQ(cs.get(2, kFailVer, 512), zero);
    EXPECT_EQ(cs.get(2, kPreFailVer, 512), zero);
}

TEST_F(Vdisk3Blk, FailVersionGetterAnswersZeroWhenNoCopyReads)
{
    ASSERT_EQ(vtd3_other_info_init(), 0);
    // With 9 stored, the 0 expected below can only come from the failed read, not from the sector.
    ASSERT_EQ(vtd3_grp_fail_ver_set(1, 9), 0);
    ASSERT_TRUE(settled());
    g_vtd_sys.tolerant = 1;
    for (int i = 0; i < 3; i++)
        cs.set_mode(i, kFailRead);
    EXPECT_EQ(vtd3_grp_fail_ver_get(1), 0u);
    // Only reads are made to fail here, yet the setter fails too: it needs the sector's present
    // content, which holds the values of the other groups.
    EXPECT_LT(vtd3_grp_fail_ver_set(1, 10), 0);
}

TEST_F(Vdisk3Blk, TimestampSectorHoldsTheWriteVersionNotTheGivenTs)
{
    // Starts at 1 so that the 0 expected below must have been stored by the read.
    uint64_t ts = 1;
    alignas(512) uint8_t fresh[4096] = {};
    ASSERT_EQ(vtd3_write_buf(block_pos(1, 2), fresh, sizeof fresh, 1, nullptr), 0);
    ASSERT_EQ(vtd3_blk_timestamp_read(1, 2, &ts, 0), 0);
    EXPECT_EQ(ts, 0u) << "a freshly initialised block";

    uint64_t ver = 0;
    // The given 999 appears nowhere in the sector; the caller gets back the version that was
    // really written.
    ASSERT_EQ(vtd3_blk_timestamp_flush(1, 2, 999, 4, 169, "up", &ver), 0);
    EXPECT_EQ(ver, 42u);
    ASSERT_TRUE(settled());
    Bytes want = stored(42, 16, {{8, le(4, 4)}, {12, le(169, 4)}, {16, text("up")}});
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cs.get(i, block_pos(1, 2) + 512, 512), want) << i;
    ASSERT_EQ(vtd3_blk_timestamp_read(1, 2, &ts, 1), 0);
    EXPECT_EQ(ts, 42u);

    // A refused index still shows the given ts first.
    ver = 0;
    // EP indexes run from 0 to 15 and groups from 0 to 2, so 16 here and group 3 below are the
    // first values refused.
    EXPECT_EQ(vtd3_blk_timestamp_flush(1, 16, 555, 4, 169, nullptr, &ver), VTD3_ERR_ARG);
    EXPECT_EQ(ver, 555u);
    EXPECT_EQ(vtd3_blk_timestamp_flush(3, 0, 555, 4, 169, nullptr, nullptr), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_blk_timestamp_read(1, 2, nullptr, 0), VTD3_ERR_ARG);
}

TEST_F(Vdisk3Blk, TimestampCheck)
{
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 5, 0, 3, 160, nullptr, nullptr), 0); // version 42
    ASSERT_TRUE(settled());
    // The answer is 1 when version and both statuses match the sector. A match on the first read
    // ends the check without a pause.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 5, 42, 3, 160), 1);
    EXPECT_EQ(sleeps().other, 0);
    struct {
        uint64_t ts;
        uint32_t sys, vtd;
        const char* why;
    } differ[] = {
        {41, 3, 160, "older ts"}, {42, 4, 160, "other EP status"}, {42, 3, 169, "other disk status"}};
    for (auto& r : differ) {
        SCOPED_TRACE(r.why);
        // Reset for each row, since the pauses add up. Three reads have two pauses between them.
        sleeps().other = 0;
        EXPECT_EQ(vtd3_blk_timestamp_check(0, 5, r.ts, r.sys, r.vtd), 0);
        EXPECT_EQ(sleeps().other, 2) << "three reads, 200 ms apart";
    }
    // Copies behind on the heartbeat: the newest version counts, not the majority.
    cs.put(1, block_pos(0, 5) + 512, stored(51, 16, {{8, le(3, 4)}, {12, le(160, 4)}}));
    // Only copy 1 holds version 51, the other two still hold 42, and yet 51 must match.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 5, 51, 3, 160), 1);
    // A read that fails gives its code, never a comparison against a buffer not read.
    g_vtd_sys.tolerant = 1;
    for (int i = 0; i < 3; i++)
        cs.set_mode(i, kFailRead);
    EXPECT_LT(vtd3_blk_timestamp_check(0, 5, 42, 3, 160), 0);
    // A version-1 disk has no such check.
    g_vtd_sys.disk_version = 4100;
    // All copies still fail their reads at this point, so the 1 cannot come from a sector.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 5, 42, 3, 160), 1);
}

TEST_F(Vdisk3Blk, CommandSectorsByHand)
{
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(
        vtd3_blk_req_cmd_flush(2, 0x1122334455667788ull, 15, 34, 0xA0B0C0D0E0F00102ull, 7, 9, data, "add"),
        0);
    ASSERT_EQ(vtd3_blk_res_cmd_flush(2, 15, 0x0102, 0x0304, 100), 0);
    ASSERT_TRUE(settled());
    // Fields are packed without alignment: the 8-byte argument starts at 18, right after the
    // 2-byte command, and the text at 44 follows the 16 data bytes.
    EXPECT_EQ(cs.get(0, block_pos(2, 15) + 1024, 512), stored(42, 17,
                                                              {{8, le(0x1122334455667788ull, 8)},
                                                               {16, le(34, 2)},
                                                               {18, le(0xA0B0C0D0E0F00102ull, 8)},
                                                               {26, Bytes{7, 9}},
                                                               {28, Bytes(data, data + 16)},
                                                               {44, text("add")}}));
    EXPECT_EQ(cs.get(0, block_pos(2, 15) + 1536, 512),
              stored(43, 0, {{8, le(0x0102, 2)}, {10, le(0x0304, 2)}, {12, le(100, 4)}}));

    uint64_t id = 0, arg = 0;
    uint16_t cmd = 0;
    uint8_t u0 = 0, u1 = 0, d[16] = {};
    char t[257];
    // Filled with x so that a missing terminator would show. The buffer needs 257 bytes: 256 of
    // text and the terminator.
    memset(t, 'x', sizeof t);
    ASSERT_EQ(vtd3_blk_req_cmd_read(2, 15, &id, &cmd, &arg, &u0, &u1, d, t), 0);
    EXPECT_EQ(id, 0x1122334455667788ull);
    EXPECT_EQ(cmd, 34);
    EXPECT_EQ(arg, 0xA0B0C0D0E0F00102ull);
    EXPECT_EQ(u0, 7);
    EXPECT_EQ(u1, 9);
    EXPECT_EQ(memcmp(d, data, 16), 0);
    EXPECT_STREQ(t, "add");
    uint16_t r0 = 0, r1 = 0;
    uint32_t r32 = 0;
    ASSERT_EQ(vtd3_blk_res_cmd_read(2, 15, &r0, &r1, &r32), 0);
    EXPECT_EQ(r0, 0x0102);
    EXPECT_EQ(r1, 0x0304);
    EXPECT_EQ(r32, 100u);

    // A stored text with no terminator is cut at 256 bytes and terminated.
    put_all(block_pos(2, 15) + 1024, stored(60, 17, {{44, Bytes(300, 'z')}}));
    ASSERT_EQ(vtd3_blk_req_cmd_read(2, 15, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, t), 0);
    EXPECT_EQ(strlen(t), 256u);
}

// Every status and command text the writers take reads back as it was; a text the
// terminated 256-byte field cannot hold whole is refused, not cut.
TEST_F(Vdisk3Blk, EveryTextTheWritersTakeReadsBack)
{
    struct Row {
        std::string text;
        bool taken;
    } rows[] = {{"", true}, {"up", true}, {std::string(255, 's'), true}, {std::string(256, 's'), false}};
    alignas(512) uint8_t fresh[4096] = {};
    ASSERT_EQ(vtd3_write_buf(block_pos(1, 3), fresh, sizeof fresh, 1, nullptr), 0);
    ASSERT_TRUE(settled());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.size());
        EXPECT_EQ(vtd3_blk_timestamp_flush(1, 3, 7, 4, 169, r.text.c_str(), nullptr), r.taken ? 0 : VTD3_ERR_ARG);
        // The request writer takes the id before the EP, so 9 is the id and 3 the EP, the same
        // block as in the status write above.
        EXPECT_EQ(vtd3_blk_req_cmd_flush(1, 9, 3, 34, 0, 0, 0, nullptr, r.text.c_str()),
                  r.taken ? 0 : VTD3_ERR_ARG);
        // After a refusal the sectors still hold the text of an earlier row, so there is nothing
        // to read back.
        if (!r.taken)
            continue;
        ASSERT_TRUE(settled());
        char t[257];
        ASSERT_EQ(vtd3_blk_req_cmd_read(1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, t), 0);
        EXPECT_EQ(std::string(t), r.text);
        vtd_ep_info info{};
        ASSERT_EQ(vtd3_blk_info_get(1, 3, &info), 0);
        EXPECT_EQ(std::string(info.status_text), r.text);
    }
}

TEST_F(Vdisk3Blk, OneByteSectorsAndLinkLostFlags)
{
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 1, 2), 0);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 4), 0);
    ASSERT_EQ(vtd3_blk_work_sta_flush(0, 1, 12345, 1), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cs.get(2, block_pos(0, 1) + 2048, 512), stored(42, 0, {{8, Bytes{2}}}));
    EXPECT_EQ(cs.get(2, block_pos(0, 1) + 3072, 512), stored(43, 0, {{8, Bytes{4}}}));
    // The 12345 passed to the writer leaves no trace in the sector; only the flag does.
    EXPECT_EQ(cs.get(2, block_pos(0, 1) + 3584, 512), stored(44, 0, {{8, Bytes{1}}}));
    int32_t crash = -1;
    uint8_t master = 0;
    ASSERT_EQ(vtd3_blk_crash_over_read(0, 1, &crash), 0);
    EXPECT_EQ(crash, 0) << "only 1 reads as set";
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 1, 1), 0);
    ASSERT_EQ(vtd3_blk_crash_over_read(0, 1, &crash), 0);
    EXPECT_EQ(crash, 1);
    ASSERT_EQ(vtd3_blk_master_ep_read(0, 1, &master), 0);
    EXPECT_EQ(master, 4);

    // A never-written sector of 255s is cleared before the peer's flag is set.
    put_all(block_pos(0, 1) + 2560, stored(0, 0, {{8, Bytes(17, 255)}}));
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 1, 3, 1), 0);
    // The peer picks the flag byte, 8 + 9 = 17 here, which is set to 1. The last argument goes to
    // byte 24, so the 2 replaces the 1 of the call before, while the flag of peer 3 stays.
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 1, 9, 2), 0);
    ASSERT_TRUE(settled());
    Bytes flags(16, 0);
    flags[3] = flags[9] = 1;
    Bytes got = cs.get(0, block_pos(0, 1) + 2560, 512);
    EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 24), flags);
    EXPECT_EQ(got[24], 2);
    // 255 names no peer: it clears all sixteen flags at once. 16 is refused below.
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 1, 255, 1), 0);
    ASSERT_TRUE(settled());
    got = cs.get(0, block_pos(0, 1) + 2560, 512);
    EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 24), Bytes(16, 0));
    EXPECT_EQ(vtd3_blk_mal_link_lost_flush(0, 1, 16, 1), VTD3_ERR_ARG);
}

TEST_F(Vdisk3Blk, GroupSectorsByHandAndNoFourthGroup)
{
    vtd_grp_info grp{};
    grp.grp_seq = 1;
    grp.group_type = 3;
    grp.n_ep = 5;
    grp.eps_u8_0 = 0x11;
    grp.eps_u8_1 = 0x22;
    grp.eps_u8_2 = 0x33;
    grp.eps_word = 0x0102030405060708ull;
    for (int i = 0; i < 16; i++)
        grp.eps_map[i] = static_cast<uint8_t>(i + 100);
    grp.stas_u8_0 = 6;
    grp.stas_u8_1 = 7;
    // Junk in the five sectors after the basic info shows that the flush really writes them as
    // sealed empty sectors.
    put_all(group_pos(1) + 5632, Bytes(2560, 0xEE));
    ASSERT_EQ(vtd3_group_hdr_flush(&grp), 0);
    ASSERT_TRUE(settled());
    Bytes map(grp.eps_map, grp.eps_map + 16);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            cs.get(i, group_pos(1) + 4096, 512),
            stored(0, 0, {{8, Bytes{0x11, 0x22, 0x33}}, {11, le(0x0102030405060708ull, 8)}, {19, map}}));
        EXPECT_EQ(cs.get(i, group_pos(1) + 4608, 512), stored(0, 0, {{8, Bytes{6, 7}}}));
        EXPECT_EQ(cs.get(i, group_pos(1) + 5120, 512), stored(0, 0, {{8, le(3, 2)}, {10, le(5, 2)}}));
        Bytes z = cs.get(i, group_pos(1) + 5632, 2560);
        for (size_t s = 0; s < 2560; s += 512)
            EXPECT_EQ(Bytes(z.begin() + s, z.begin() + s + 512), stored(0, 0, {}));
    }
    uint16_t type = 0;
    uint8_t n = 0, a = 0, b = 0, c = 0, m[16] = {};
    uint64_t w = 0;
    ASSERT_EQ(vtd3_group_binfo_read(1, &type, &n, 0), 0);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(n, 5);
    // The map comes before the third byte in the reader's arguments, unlike on disk, where the
    // three bytes stand together from 8 to 10.
    ASSERT_EQ(vtd3_group_eps_read(1, &a, &b, m, &c, &w), 0);
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22);
    EXPECT_EQ(c, 0x33);
    EXPECT_EQ(w, 0x0102030405060708ull);
    EXPECT_EQ(memcmp(m, grp.eps_map, 16), 0);
    ASSERT_EQ(vtd3_group_stas_flush(1, 8, 9), 0);
    ASSERT_EQ(vtd3_group_stas_read(1, 0, &a, &b), 0);
    EXPECT_EQ(a, 8);
    EXPECT_EQ(b, 9);

    int before = cs.st(0).writes;
    grp.grp_seq = 3;
    EXPECT_EQ(vtd3_group_hdr_flush(&grp), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_group_binfo_flush(3, 2, 1), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_group_stas_flush(3, 1, 1), VTD3_ERR_ARG);
    EXPECT_EQ(vtd3_blk_master_ep_flush(3, 0, 1), VTD3_ERR_ARG);
    EXPECT_EQ(cs.st(0).writes, before) << "nothing written over the fail versions";
}

TEST_F(Vdisk3Blk, BasicInfoOutOfRange)
{
    struct {
        uint16_t type, n_ep;
        bool ask_type, ask_n;
        int32_t rc;
        const char* why;
    } rows[] = {
        {5, 3, true, true, -14009, "type above DB"},
        {1, 3, true, false, -14009, "type below CSS"},
        {1, 3, false, true, 0, "the type is not checked when not asked for"},
        {2, 0, true, true, -14009, "no EP"},
        {4, 17, true, true, -14009, "more than sixteen EPs"},
        {4, 0x0110, true, true, 0, "the count is the low byte"},
    };
    // Each sector planted here has a good checksum, so a failure comes from the values alone.
    // 0x0110 is 272, whose low byte 16 is still an allowed count.
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        put_all(group_pos(2) + 5120, stored(0, 0, {{8, le(r.type, 2)}, {10, le(r.n_ep, 2)}}));
        uint16_t type = 0;
        uint8_t n = 0;
        EXPECT_EQ(vtd3_group_binfo_read(2, r.ask_type ? &type : nullptr, r.ask_n ? &n : nullptr, 0), r.rc);
        if (r.ask_type)
            EXPECT_EQ(type, r.type) << "stored value given even when it fails";
        if (r.ask_n)
            EXPECT_EQ(n, r.n_ep & 0xFF);
    }
    EXPECT_EQ(sleeps().other, 0) << "no retries without the halt flag";
}

TEST_F(Vdisk3Blk, BasicInfoWithHaltFlagTriesSixTimesThenStops)
{
    // In this style the child starts the test program anew and runs this test from its beginning,
    // rather than going on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    put_all(group_pos(0) + 5120, stored(0, 0, {{8, le(5, 2)}, {10, le(2, 2)}}));
    EXPECT_EXIT(
        {
            uint16_t type = 0;
            vtd3_group_binfo_read(0, &type, nullptr, 1);
        },
        testing::KilledBySignal(SIGABRT), "");
    // Six tries are five pauses: a sixth pause would end the child another way.
    EXPECT_EXIT(
        {
            uint16_t type = 0;
            rvi::cluster::set_sleep_for_test([](uint32_t ms) {
                // The count lives in the child process, so it starts at 0 there. The fifth pause
                // prints the text that the parent matches on stderr; a sixth would exit with code
                // 3, which is not death by SIGABRT, and fewer than five would leave the text out.
                static int pauses = 0;
                if (ms == 200 && ++pauses == 5)
                    fprintf(stderr, "five pauses\n");
                if (pauses == 6)
                    _exit(3);
                virtual_sleep(ms);
            });
            vtd3_group_binfo_read(0, &type, nullptr, 1);
        },
        testing::KilledBySignal(SIGABRT), "five pauses");
}

}  // namespace rvi_t_vdisk3_blk_test
