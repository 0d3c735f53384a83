// The version-1 registry over hand-built sparse disks: loading and its refusals, the block
// reloads with their pauses (recorded, never slept), lookups and failed-EP edits, and what a
// group write leaves on the disk.
#include "cluster/vav_sys.h"
#include "os/file.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

namespace rvi_t_vav_sys_test { // own names: the test programs are unity builds

using namespace vavtest;

namespace {

// Every pause asked for, in milliseconds and in order. The entries of 1000 are the reload pauses,
// which the tests count apart from other lengths.
std::vector<uint32_t> g_sleeps;
std::function<void(int)> g_on_pause; // called with the number of the pause (1-based)

void record_sleep(uint32_t ms)
{
    // Logged before the callback runs, so the first pause has number 1. The callback acts between
    // two reads of a block, which lets a test change the disk the way another node would.
    g_sleeps.push_back(ms);
    if (ms == 1000 && g_on_pause)
        g_on_pause(static_cast<int>(std::count(g_sleeps.begin(), g_sleeps.end(), 1000u)));
}

// Counts reads of one disk position and can make the one-sector read of a position fail
// (the image read of a version-4100 disk starts at the second header's position too).
long long g_watch_pos = -1;
// -1 switches the failure off, as no read starts at a negative offset.
long long g_fail_pos = -1;
int g_watch_reads = 0;
int g_failed_reads = 0;
int g_writes = 0;

// Passes reads on to the real pread except for the one chosen to fail. A failed read returns early
// and is not counted as a watched one.
long counting_pread(int fd, void* buf, unsigned long len, long long off)
{
    if (off == g_fail_pos && len == 512) {
        g_failed_reads++;
        errno = EIO;
        return -1;
    }
    // Only the start offset is compared, so a long read that merely covers the watched block does
    // not count.
    if (off == g_watch_pos)
        g_watch_reads++;
    return pread(fd, buf, len, off);
}

long counting_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    g_writes++;
    return pwrite(fd, buf, len, off);
}

// Puts the path in place of each %s and copies everything else as it is. With "/tmp/d", "Invalid
// file path[%s]" becomes "Invalid file path[/tmp/d]". The look at p[1] stays in bounds, because
// after a final % it is the terminator.
std::string fill_path(const char* fmt, const std::string& path)
{
    std::string out;
    for (const char* p = fmt; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            out += path;
            // Steps over the % here; the loop's own increment then steps over the s.
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

class VavSys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_sleeps.clear();
        g_on_pause = nullptr;
        // -1 matches no offset, so reads are neither counted nor failed until a test picks a
        // position.
        g_watch_pos = g_fail_pos = -1;
        g_watch_reads = g_writes = 0;
        rvi::cluster::set_sleep_for_test(record_sleep);
        rvi::os::set_pread_for_test(counting_pread);
        rvi::os::set_pwrite_for_test(counting_pwrite);
    }
    void TearDown() override
    {
        // Unloads first, while the recording hooks are still in place, and leaves nothing loaded
        // for the next test.
        vav_sys_destroy(nullptr);
        rvi::cluster::set_sleep_for_test(nullptr);
        rvi::os::set_pread_for_test(nullptr);
        rvi::os::set_pwrite_for_test(nullptr);
        g_on_pause = nullptr;
    }
    int32_t init(const char* path, std::string* msg = nullptr, uint32_t* version = nullptr)
    {
        char buf[VAV_MSG_LEN] = "x";
        // A deliberately wrong length: every load through this helper, good or refused, has to
        // store the length of its message, which is 0 on success.
        uint32_t len = 12345;
        uint32_t ver = 0;
        int32_t rc = vav_sys_init(nullptr, path, &ver, buf, &len);
        EXPECT_EQ(len, strlen(buf));
        if (msg != nullptr)
            *msg = buf;
        if (version != nullptr)
            *version = ver;
        return rc;
    }
    // Counts only the one-second pauses, so waits of another length do not disturb the retry
    // checks.
    int pauses() const { return static_cast<int>(std::count(g_sleeps.begin(), g_sleeps.end(), 1000u)); }
    Disk disk;
};

TEST_F(VavSys, InitRefusals)
{
    struct Row {
        const char* why;
        std::function<void(Disk&)> make;
        int32_t rc;
        const char* msg;
    } rows[] = {
        {"version 4098, wrong checksum",
         [](Disk& d) {
             // The disk is made with a version that loads, then its first header is replaced by
             // the one under test.
             d.create(4099);
             d.write(0, disk_header(126, 4098, 0x68658377u, false));
         },
         -13217, "Check vav disk:[%s] checksum failed\n"},
        {"version 4098, right checksum",
         [](Disk& d) {
             d.create(4099);
             // With a valid checksum, 4098 gets as far as the version test. The row above shows
             // that the checksum is tested first. 4098 appears in the message as 0x1002, and
             // 0x1004 is 4100.
             d.write(0, disk_header(126, 4098));
         },
         -13218,
         "Check vav disk:[%s] version mismatched, disk_version:(0x1002) cur_version:(0x1004), please reinit "
         "vav.\n"},
        {"version 4097 is not checksum-tested",
         [](Disk& d) {
             d.create(4099);
             // The checksum is wrong here too, yet the answer is the version refusal and not the
             // checksum one that 4098 gets.
             d.write(0, disk_header(126, 4097, 0x68658377u, false));
         },
         -13218,
         "Check vav disk:[%s] version mismatched, disk_version:(0x1001) cur_version:(0x1004), please reinit "
         "vav.\n"},
        {"voting-disk group id",
         [](Disk& d) {
             build_standard(d);
             d.write(0, disk_header(125, 4099));
         },
         -13217, "Check vav disk:[%s] group_id:[125] failed, expected id:[126]\n"},
        {"second header with another version",
         [](Disk& d) {
             build_standard(d, 4100);
             // This second header is well formed in itself. It is refused because it disagrees
             // with the first one, and the message is still the checksum one.
             d.write(kMiB, disk_header(126, 4099));
         },
         -13217, "Check vav disk:[%s] checksum failed\n"},
        {"second header with another magic",
         [](Disk& d) {
             build_standard(d, 4100);
             d.write(kMiB, disk_header(126, 4100, 0x12345678u));
         },
         -13217, "Check vav disk:[%s] checksum failed\n"},
        {"disk shorter than the image",
         [](Disk& d) {
             // The file ends at 8,388,608 bytes, which is where the registry area of a
             // version-4099 disk starts, so nothing of the image can be read.
             d.create(4099, 8 * kMiB);
             d.write(0, disk_header(126, 4099));
         },
         -4601, "CRS load VAV %s metadata fail.\n"},
        {"header block damaged",
         [](Disk& d) {
             build_standard(d);
             // One byte changes under a stored checksum that no longer fits. Unlike the disk
             // header refusals, this message names no path.
             d.write(d.area() + 100, Bytes{1});
         },
         -13217, "VAV disk check checksum failed, please check and try again."},
        {"registry version 0x104",
         [](Disk& d) {
             build_standard(d);
             // The block is sealed for its content, so it passes the checksum and is refused for
             // the version alone.
             d.write(d.area(), header_block(0x104, 3));
         },
         -11033,
         "VAV version mismatched, server version:0x103, vav version:0x104 please check and try again"},
        {"no signature",
         [](Disk& d) {
             build_standard(d);
             // Checksum and registry version are both right; only the signature differs, and that
             // gives the decode error.
             d.write(d.area(), header_block(0x103, 3, "/dev/vtd", 1, 0x11111111u));
         },
         -13306, "Decode VAV disk failed"},
        {"no such file", [](Disk&) {}, -4546, "Invalid file path[%s]\n"},
    };
    for (const auto& r : rows) {
        Disk d;
        r.make(d);
        std::string msg;
        EXPECT_EQ(init(d.path().c_str(), &msg), r.rc) << r.why;
        EXPECT_EQ(msg, fill_path(r.msg, d.path())) << r.why;
        // A refused load must not leave the registry marked as loaded, or the next row's load
        // would only answer 0.
        EXPECT_EQ(global_vav_sys.inited, 0u) << r.why;
    }
    std::string msg;
    std::string long_path = "/tmp/" + std::string(1000, 'q');
    // The path has 1,005 characters, more than a message may hold, so only the start of the text
    // can be compared.
    EXPECT_EQ(init(long_path.c_str(), &msg), -4546) << "too long to open";
    EXPECT_LT(msg.size(), 400u) << "messages stay below 400 bytes";
    EXPECT_EQ(msg.rfind("Invalid file path[/tmp/qqq", 0), 0u);
    EXPECT_EQ(init("", &msg), -13307);
    EXPECT_EQ(msg, "vav file path is empty\n");
    // Every output pointer may be null; the path is still checked and refused.
    EXPECT_EQ(vav_sys_init(nullptr, nullptr, nullptr, nullptr, nullptr), -13307);
    uint32_t len = 99;
    EXPECT_EQ(vav_sys_init(nullptr, "", nullptr, nullptr, &len), -13307);
    EXPECT_EQ(len, 0u) << "no buffer: length 0 on failure";

    // After all these failures a good disk still loads.
    build_standard(disk);
    // Shows that none of the refusals left a lock or a half-loaded state that would stop a later
    // load.
    EXPECT_EQ(init(disk.path().c_str(), &msg), 0);
    EXPECT_EQ(msg, "");
}

TEST_F(VavSys, InitLoads)
{
    struct Row {
        const char* why;
        uint32_t version;
        std::function<void(Disk&)> tweak;
    } rows[] = {
        {"version 4099", 4099, [](Disk&) {}},
        {"version 4100", 4100, [](Disk&) {}},
        {"version 4100, second header unreadable", 4100,
         [](Disk&) { g_fail_pos = static_cast<long long>(kMiB); }},
        {"registry 0x102 is not checksum-tested", 4099,
         [](Disk& d) {
             Bytes h = header_block(0x102, 3);
             // Spoils the checksum in the last four bytes of the 4,096-byte block. A 0x103 header
             // spoiled like this would be refused.
             put32(h, 4092, 0xDEADBEEF);
             d.write(d.area(), h);
         }},
    };
    for (const auto& r : rows) {
        Disk d;
        build_standard(d, r.version);
        // Cleared before tweak runs, since one row sets the position there; clearing it afterwards
        // would undo the row.
        g_fail_pos = -1;
        g_failed_reads = 0;
        r.tweak(d);
        std::string msg = "x";
        uint32_t ver = 0;
        ASSERT_EQ(init(d.path().c_str(), &msg, &ver), 0) << r.why << ": " << msg;
        EXPECT_EQ(msg, "") << r.why;
        EXPECT_EQ(ver, r.version) << r.why;
        // Checks the test's own set-up: a read has to fail in the row that asks for it and in no
        // other, otherwise that row would pass without proving anything.
        EXPECT_EQ(g_failed_reads > 0, g_fail_pos >= 0) << r.why;
        // A version-4100 disk is used from 1 MiB on, a version-4099 disk from 0.
        EXPECT_EQ(vav_get_disk_offset(), r.version == 4100 ? kMiB : 0u) << r.why;
        EXPECT_EQ(init(d.path().c_str()), 0) << "a second call only answers 0";
        vav_hdr_info hdr;
        EXPECT_EQ(vav_dll_get_hdr_info(&hdr), 0) << r.why;
        EXPECT_EQ(hdr.n_group, 3) << r.why;
        EXPECT_EQ(hdr.oguid, 0x1122334455667788ull) << r.why;
        EXPECT_STREQ(hdr.vtd_path, "/dev/vtd") << r.why;
        EXPECT_EQ(hdr.credential[47], 0xC0 + 47) << r.why;
        EXPECT_EQ(std::string(hdr.vav_path), d.path().substr(0, 128)) << r.why;
        char vtd[257];
        EXPECT_EQ(vav_dll_get_vtd_path(vtd), 0);
        EXPECT_STREQ(vtd, "/dev/vtd");
        vav_sys_destroy(nullptr);
        EXPECT_EQ(global_vav_sys.inited, 0u);
        vav_sys_destroy(nullptr); // harmless when not loaded
    }
}

TEST_F(VavSys, RegistryPathCopyIsTerminatedAt128Bytes)
{
    // The added dot and 150 letters take the path past 128 characters whatever the length of the
    // disk's own name.
    std::string sub = disk.path() + "." + std::string(150, 'p');
    build_standard(disk);
    // A hard link gives the same disk a second, longer name, so the load differs only in the path.
    ASSERT_EQ(link(disk.path().c_str(), sub.c_str()), 0);
    ASSERT_EQ(init(sub.c_str()), 0);
    vav_hdr_info hdr;
    // Filled with a non-zero byte so that the terminator after the 128 characters has to come from
    // the call and not from a zeroed struct.
    memset(&hdr, 'Z', sizeof(hdr));
    EXPECT_EQ(vav_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(strlen(hdr.vav_path), 128u);
    EXPECT_EQ(std::string(hdr.vav_path), sub.substr(0, 128));
    unlink(sub.c_str());
}

// Pins the absolute byte positions. The header block lies 8 MiB into a version-4099 disk and 9 MiB
// into a version-4100 one, with group 0 one 4,096-byte block after it.
TEST_F(VavSys, BlockPositions)
{
    struct Row {
        uint32_t version;
        uint64_t hdr_pos;
        uint64_t grp0_pos;
    } rows[] = {{4100, 9437184, 9441280}, {4099, 8388608, 8392704}};
    for (const auto& r : rows) {
        Disk d;
        d.create(r.version);
        d.write(0, disk_header(126, r.version));
        if (r.version == 4100)
            d.write(kMiB, disk_header(126, r.version));
        // The version goes into the path, and the position into the group name below, so data read
        // from the wrong place shows up as a wrong string.
        d.write(r.hdr_pos, header_block(0x103, 1, "/v" + std::to_string(r.version)));
        d.write(r.grp0_pos, group_block({4, "AT_" + std::to_string(r.grp0_pos), {0, 15}, {}}));
        // EP records at area + base + s x 65,536.
        d.write(r.hdr_pos + 0x101000 + 3 * 65536ull, ep_record({3, "CSS_S3", "h"}));
        // The bases for types 2, 3 and 4 are 0x101000, 0x201000 and 0x301000. They lie 1 MiB
        // apart, exactly 16 slots of 65,536 bytes. Slot 3 of type 2 on a version-4100 disk is thus
        // at 9,437,184 + 1,052,672 + 196,608 = 10,686,464.
        d.write(r.hdr_pos + 0x201000, ep_record({0, "ASM_S0", "h"}));
        d.write(r.hdr_pos + 0x301000 + 15 * 65536ull, ep_record({15, "DB_S15", "h"}));
        ASSERT_EQ(init(d.path().c_str()), 0) << r.version;
        char vtd[257];
        EXPECT_EQ(vav_dll_get_vtd_path(vtd), 0);
        EXPECT_EQ(std::string(vtd), "/v" + std::to_string(r.version));
        vav_grp_info grp;
        ASSERT_EQ(vav_dll_get_grp_info(0, &grp), 0);
        EXPECT_EQ(std::string(grp.grp_name), "AT_" + std::to_string(r.grp0_pos));
        vav_ep_info ep;
        ASSERT_EQ(vav_dll_get_ep_info_by_type(2, 3, &ep), 0);
        EXPECT_STREQ(ep.ep_name, "CSS_S3");
        ASSERT_EQ(vav_dll_get_ep_info_by_type(3, 0, &ep), 0);
        EXPECT_STREQ(ep.ep_name, "ASM_S0");
        // Slot 15 is the last one of its area.
        ASSERT_EQ(vav_dll_get_ep_info_by_type(4, 15, &ep), 0);
        EXPECT_STREQ(ep.ep_name, "DB_S15");
        EXPECT_EQ(ep.vav_seqno, 15);
        vav_sys_destroy(nullptr);
    }
}

TEST_F(VavSys, GroupChecksumZeroIsAcceptedWhateverTheContent)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    Bytes b = group_block({3, "CHANGED", {0, 1, 2}, {}});
    // Zero in the checksum field stands for an unsealed block, which is taken without a check.
    put32(b, 4092, 0);
    // Written after the load, so finding the new name also shows that a lookup reads the block
    // from the disk again and does not answer from the loaded image.
    disk.write(disk.group_pos(1), b);
    vav_grp_info grp;
    EXPECT_EQ(vav_dll_get_grp_info(1, &grp), 0);
    EXPECT_STREQ(grp.grp_name, "CHANGED");
    EXPECT_EQ(grp.n_ep, 3);
    EXPECT_EQ(pauses(), 0);
}

TEST_F(VavSys, BadGroupChecksumIsReadSixTimesWithFivePauses)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    disk.write(disk.group_pos(1) + 2, Bytes{'X'}); // content changed, stored checksum kept
    // Set only after the load, so the count covers the reads of the one lookup below.
    g_watch_pos = static_cast<long long>(disk.group_pos(1));
    g_sleeps.clear();
    vav_grp_info grp;
    EXPECT_EQ(vav_dll_get_grp_info(1, &grp), -13217);
    // One first read and five reloads, with a pause before each reload and none after the last.
    EXPECT_EQ(g_watch_reads, 6);
    EXPECT_EQ(pauses(), 5);
    EXPECT_EQ(g_sleeps.size(), 5u) << "only the one-second pauses";
    // The lock was given back: another call gets through (and fails the same way).
    EXPECT_EQ(vav_dll_group_err_ep_clear(1), -13217);
}

TEST_F(VavSys, GroupReloadSeesTheWriterFinish)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    Bytes good = group_block({3, "REWRITTEN", {0, 1}, {}});
    Bytes torn = good;
    // New content under the checksum of the old block, as a reader would see it while another
    // node's write is half done.
    put32(torn, 4092, get32(group_block({3, "GRP_ASM", {0, 1}, {}}), 4092));
    disk.write(disk.group_pos(1), torn);
    g_on_pause = [&](int n) {
        // The first read and the one after pause 1 both see the torn block. The good one is put in
        // place during pause 2, so the third read succeeds and there are two pauses.
        if (n == 2)
            disk.write(disk.group_pos(1), good);
    };
    g_sleeps.clear();
    vav_grp_info grp;
    EXPECT_EQ(vav_dll_get_grp_info(1, &grp), 0);
    EXPECT_STREQ(grp.grp_name, "REWRITTEN");
    EXPECT_EQ(pauses(), 2);
}

TEST_F(VavSys, EpRecordChecks)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    vav_ep_info ep;
    // Sealed over 65,532 bytes by the writer, checked over 4,092 here.
    ASSERT_EQ(vav_dll_get_ep_info_by_type(4, 0, &ep), 0);
    EXPECT_EQ(ep.vav_seqno, 0);
    EXPECT_EQ(ep.ep_seqno, 0);
    EXPECT_STREQ(ep.ep_name, "EP01");
    EXPECT_STREQ(ep.ep_host, "10.0.0.1");
    EXPECT_EQ(ep.lsnr_port, 5236);
    EXPECT_STREQ(ep.vip, "10.0.1.1");
    EXPECT_EQ(ep.check_port, 9000);
    EXPECT_EQ(ep.shm_key, 0x1234u);
    EXPECT_EQ(ep.shm_size, 64u);
    EXPECT_STREQ(ep.asm_load_path, "/asm/load");
    EXPECT_STREQ(ep.bak_path, "/bak");

    Bytes rec = ep_record({5, "UNSEALED", "h"});
    // The checksum of an EP record is in the last four bytes of its 65,536.
    put32(rec, 65532, 0);
    disk.write(disk.ep_pos(3, 1), rec);
    ASSERT_EQ(vav_dll_get_ep_info_by_type(3, 1, &ep), 0) << "checksum 0 is not checked";
    EXPECT_STREQ(ep.ep_name, "UNSEALED");

    // Changes the content while the stored checksum is still 0; the lines below then store a
    // non-zero one that does not fit, which turns the check on.
    disk.write(disk.ep_pos(3, 1) + 4, Bytes{'Y'});
    put32(rec, 65532, 0x80001234);
    // Only the four checksum bytes are written, so the changed byte above stays on the disk.
    disk.write(disk.ep_pos(3, 1) + 65532, Bytes(rec.begin() + 65532, rec.end()));
    g_sleeps.clear();
    EXPECT_EQ(vav_dll_get_ep_info_by_type(3, 1, &ep), -13217);
    EXPECT_EQ(pauses(), 0) << "EP records are not retried";

    // The types looked up successfully in these tests are 2, 3 and 4; type 5 has no records to
    // read.
    EXPECT_EQ(vav_dll_get_ep_info_by_type(5, 0, &ep), -13209) << "no EP area";
    EXPECT_EQ(vav_dll_get_ep_info_by_type(4, 16, &ep), -13209) << "past the 16 slots";
}

TEST_F(VavSys, HostNameBrackets)
{
    // Brackets come off around the IPv6 addresses but stay around a plain name and when there is
    // nothing inside.
    struct Row {
        const char* stored;
        const char* returned;
    } rows[] = {
        {"[::1]", "::1"},   {"[fe80::1:2]", "fe80::1:2"}, {"::1", "::1"}, {"192.168.1.1", "192.168.1.1"},
        {"node1", "node1"}, {"[node1]", "[node1]"},       {"[]", "[]"},
    };
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    for (const auto& r : rows) {
        // Rewrites slot 0 while the registry stays loaded; each lookup reads the record again, so
        // one load serves all rows.
        disk.write(disk.ep_pos(4, 0), ep_record({0, "EP01", r.stored}));
        vav_ep_info ep;
        ASSERT_EQ(vav_dll_get_ep_info_by_type(4, 0, &ep), 0) << r.stored;
        EXPECT_STREQ(ep.ep_host, r.returned) << r.stored;
    }
}

TEST_F(VavSys, Lookups)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    EXPECT_EQ(vav_dll_find_group_seqno(4, 2), 2);
    EXPECT_EQ(vav_dll_find_group_seqno(3, 1), 1);
    // 0xFFFF is the answer for not found.
    EXPECT_EQ(vav_dll_find_group_seqno(2, 5), 0xFFFF);

    vav_ep_info ep;
    EXPECT_EQ(vav_dll_get_ep_info_by_name(4, "ep02", &ep), 0);
    // The sequence number stored in the record is 7 although it lies in slot 1, so the two numbers
    // must not be taken for each other.
    EXPECT_EQ(ep.ep_seqno, 7);
    EXPECT_EQ(ep.vav_seqno, 1);
    EXPECT_STREQ(ep.ep_host, "::1");
    EXPECT_EQ(vav_dll_get_ep_info_by_name(3, "ASM1", &ep), 0);
    EXPECT_EQ(vav_dll_get_ep_info_by_name(4, "nobody", &ep), -13209);
    EXPECT_EQ(vav_dll_get_ep_info_by_name(5, "EP01", &ep), -13209);

    struct Row {
        uint16_t type;
        const char* name;
        int32_t rc;
        uint16_t vav, epno, index;
        const char* why;
    } rows[] = {
        {4, "Ep03", 0, 2, 2, 2, "DB EP by name, any case"},
        {4, "EP02", 0, 1, 7, 2, "EP sequence number differs from the slot"},
        {4, "nobody", -13203, 0xAAAA, 0xAAAA, 0xFFFF, "no DB EP has the name"},
        {4, nullptr, 0, 0xAAAA, 0xAAAA, 2, "no name: the first DB group"},
        {3, "whatever", 0, 0xAAAA, 0xAAAA, 1, "a name is only looked at for DB groups"},
        {2, nullptr, 0, 0xAAAA, 0xAAAA, 0, "CSS group"},
        {5, nullptr, -13203, 0xAAAA, 0xAAAA, 0xFFFF, "no group of the type"},
    };
    for (const auto& r : rows) {
        // Preset to 0xAAAA, so a row that expects 0xAAAA says the call left that output alone. The
        // index is different: on failure it is set to 0xFFFF.
        uint16_t vav = 0xAAAA, epno = 0xAAAA, index = 0xAAAA;
        EXPECT_EQ(vav_dll_get_group_seq_by_type(r.type, r.name, &vav, &epno, &index), r.rc) << r.why;
        EXPECT_EQ(vav, r.vav) << r.why;
        EXPECT_EQ(epno, r.epno) << r.why;
        EXPECT_EQ(index, r.index) << r.why;
    }

    uint8_t idx = 0;
    EXPECT_EQ(vav_dll_get_group_seq_by_name("grp_asm", &idx), 0);
    EXPECT_EQ(idx, 1);
    // The beginning of a group name is not a match, though case is ignored as shown above.
    EXPECT_EQ(vav_dll_get_group_seq_by_name("GRP", &idx), -13211);
    EXPECT_EQ(vav_dll_get_n_group(2), 1);
    EXPECT_EQ(vav_dll_get_n_group(4), 1);
    EXPECT_EQ(vav_dll_get_n_group(5), 0);

    uint8_t n = 99, err[16], map[16];
    // A filler that is no valid position, so bytes the call did not write can be told apart.
    memset(err, 0xAA, 16);
    EXPECT_EQ(vav_dll_group_get_err_ep_arr(2, &n, err, map), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(err[0], 1);
    // The DB group has EPs 0, 1 and 2; the other 13 of the 16 entries are 0xFF.
    const uint8_t map_db[16] = {0,    1,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(map, map_db, 16), 0);
    memset(err, 0xAA, 16);
    EXPECT_EQ(vav_dll_group_get_err_ep_arr(0, &n, err, map), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err[0], 0xAA) << "the array is copied only when the count is not 0";

    uint8_t n_ep = 0, ok_n = 0, ok[16] = {0}, eps[16];
    EXPECT_EQ(vav_dll_group_get_ok_ep_arr_ex(2, &n_ep, &ok_n, ok, eps, map), 0);
    EXPECT_EQ(n_ep, 3);
    // EP 1 is on the failed list, so of the three EPs 0 and 2 remain, closed up without a gap.
    ASSERT_EQ(ok_n, 2);
    EXPECT_EQ(ok[0], 0);
    EXPECT_EQ(ok[1], 2);
    EXPECT_EQ(eps[2], 2);
    ok_n = 0;
    EXPECT_EQ(vav_dll_group_get_ok_ep_arr(0, &ok_n, ok, map), 0);
    EXPECT_EQ(ok_n, 2);

    EXPECT_EQ(vav_dll_get_version(), 0x103);
    const uint8_t table[16] = {9, 8, 7, 6};
    // 257 mod 256 is 1, and entry 1 of the table is 8.
    EXPECT_EQ(vav_dll_get_vav_seqno_by_ep_seqno(257, table), 8) << "the number is taken mod 256";
    EXPECT_EQ(vav_dll_get_ep_seqno_by_vav_seqno(2, table), 7);
    EXPECT_EQ(vav_dll_get_ep_seqno_by_vav_seqno(40, table), 0xFF) << "past the 16 entries";
}

TEST_F(VavSys, AppendAlreadyFailedAndRemoveAbsentWriteNothing)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    Bytes before = disk.whole();
    // Reset after the load, so only writes made by the three edits count.
    g_writes = 0;
    EXPECT_EQ(vav_dll_group_append_err_ep(2, 1), 0) << "EP 1 of the DB group is already failed";
    EXPECT_EQ(vav_dll_group_remove_err_ep(0, 0), 0) << "CSS group has no failed EP";
    EXPECT_EQ(vav_dll_group_remove_err_ep(2, 0), 0) << "EP 0 is not failed";
    EXPECT_EQ(g_writes, 0);
    // The count shows that no write was tried; comparing the whole disk shows that no byte changed
    // by another way.
    EXPECT_TRUE(disk.whole() == before);
}

TEST_F(VavSys, ErrorListEditsOnDisk)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    const Group base{4, "GRP_DB", {0, 1, 2}, {}, 120};
    // Builds the full block the disk should hold and compares all 4,096 bytes, so the checksum and
    // the untouched fields are tested along with the list.
    auto expect_block = [&](std::vector<uint8_t> errs, const char* why) {
        Group gexp = base;
        gexp.err_eps = std::move(errs);
        EXPECT_TRUE(disk.read(disk.group_pos(2), 4096) == group_block(gexp)) << why;
    };
    // The group starts with EP 1 failed. The steps take the list from {1} to {1, 2}, {1, 2, 0},
    // {1, 0} and then to empty; each one builds on the block the last one wrote.
    EXPECT_EQ(vav_dll_group_append_err_ep(2, 2), 0);
    expect_block({1, 2}, "appended after EP 1");
    EXPECT_EQ(vav_dll_group_append_err_ep(2, 0), 0);
    expect_block({1, 2, 0}, "appended last");
    EXPECT_EQ(vav_dll_group_remove_err_ep(2, 2), 0);
    // The later entries move down; the last slot (0xFF here) keeps its byte.
    expect_block({1, 0}, "removed from the middle");
    EXPECT_EQ(vav_dll_group_err_ep_clear(2), 0);
    expect_block({}, "cleared");

    // Valid positions are 0 to 15, and an EP out of range gives another code than a group out of
    // range.
    EXPECT_EQ(vav_dll_group_append_err_ep(2, 16), -13209) << "position past the EP array";
    EXPECT_EQ(vav_dll_group_append_err_ep(256, 0), -13203) << "past the group slots";
    vav_grp_info grp;
    EXPECT_EQ(vav_dll_get_grp_info(256, &grp), -13203);
}

TEST_F(VavSys, GroupWriteKeepsWhatOthersWrote)
{
    build_standard(disk);
    ASSERT_EQ(init(disk.path().c_str()), 0);
    // Another node changes group 1 after this process loaded the image.
    Bytes theirs = group_block({3, "THEIR_ASM", {0, 1, 2}, {2}});
    disk.write(disk.group_pos(1), theirs);
    // Taken after the other node's change, so that the change belongs to the expected state.
    Bytes before = disk.whole();

    vav_grp_info mine;
    ASSERT_EQ(vav_dll_get_grp_info(0, &mine), 0);
    // Seven bytes: the six letters and the terminator that cuts off the old name.
    memcpy(mine.grp_name, "MY_CSS\0", 7);
    // The image in memory still holds the old group 1. Writing more than group block 0 from it
    // would undo the other node's change.
    ASSERT_EQ(vav_dll_set_grp_info(0, &mine), 0);

    Bytes after = disk.whole();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(disk.read(disk.group_pos(1), 4096) == theirs) << "the other node's change survives";
    Group gexp{2, "MY_CSS", {0, 1}, {}};
    // The expected block is sealed, so the write has to compute a new checksum for the new name.
    EXPECT_TRUE(disk.read(disk.group_pos(0), 4096) == group_block(gexp));
    // Only group block 0 differs: the header sector and every other block are untouched.
    size_t first = disk.group_pos(0), last = first + 4096;
    // Stops at the first wrong byte, as one report is enough and a misplaced write could give
    // thousands.
    for (size_t i = 0; i < after.size(); i++) {
        if ((i < first || i >= last) && after[i] != before[i]) {
            ADD_FAILURE() << "byte " << i << " changed";
            break;
        }
    }
}

// pwrite seam of the child: half the block reaches the disk, then the process dies.
long torn_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    (void)pwrite(fd, buf, len / 2, off);
    // SIGKILL cannot be caught, so no clean-up code in the child gets a chance to finish or repair
    // the block.
    raise(SIGKILL);
    return -1;
}

TEST_F(VavSys, KilledMidWriteTearsOnlyThatBlock)
{
    build_standard(disk);
    Bytes before = disk.whole();
    // The parent has nothing loaded yet, so the child does its own load and the parent's later one
    // starts fresh.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set after the fork, so only the child's writes are torn; the parent keeps its counting
        // seam.
        rvi::os::set_pwrite_for_test(torn_pwrite);
        if (vav_sys_init(nullptr, disk.path().c_str(), nullptr, nullptr, nullptr) != 0)
            _exit(3);
        vav_dll_group_append_err_ep(0, 1);
        // _exit skips the destructors and exit handlers the child took over from the parent. Codes
        // 3 and 4 tell a failed load from a write that never reached the seam.
        _exit(4); // not reached when the seam fires
    }
    int status = wait_child(pid);
    ASSERT_NE(status, -1) << "child did not finish";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    Bytes after = disk.whole();
    ASSERT_EQ(after.size(), before.size());
    size_t first = disk.group_pos(0), last = first + 4096;
    EXPECT_NE(memcmp(after.data() + first, before.data() + first, 4096), 0) << "the write began";
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + first, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + last, after.end(), before.begin() + last));

    // A damaged group block does not stop the load; it is found when that group is looked up.
    ASSERT_EQ(init(disk.path().c_str()), 0);
    vav_grp_info grp;
    // The new first half lies under the old checksum at offset 4092, so the check fails on every
    // reload. The pauses in between are only recorded.
    EXPECT_EQ(vav_dll_get_grp_info(0, &grp), -13217);
    // The neighbouring group can still be read.
    EXPECT_EQ(vav_dll_get_grp_info(1, &grp), 0);
}

} // namespace

}  // namespace rvi_t_vav_sys_test
