// Finding the version-3 voting area on a DCRV copy set: the member checks in the order they
// are made, and the directory search for the voting file, over sparse member files.
#include "vdisk3_dcrv_disk.h"

#include "cluster/vtd3_blk.h"

#include <fcntl.h>
#include <unistd.h>

namespace rvi_t_vdisk3_dcrv_test { // own names: the test programs are unity builds

using namespace dcrvtest;

namespace {

// Opens each path read-write in the given order, so fds[i] belongs to paths[i]. A failed open
// keeps its slot as -1, which the destructor skips, so the count and the order of the handles stay
// those of the paths.
struct Handles {
    explicit Handles(const std::vector<std::string>& paths)
    {
        for (auto& p : paths)
            fds.push_back(open(p.c_str(), O_RDWR));
    }
    ~Handles()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    std::vector<os_file_handle> fds;
};

// Three members that differ only in copy number, 0 to 2, with Member's defaults elsewhere. A test
// that then changes one field has exactly one deviation from a set that passes.
std::vector<Member> three()
{
    std::vector<Member> m(3);
    for (uint16_t i = 0; i < 3; i++)
        m[i].copy_no = i;
    return m;
}

// Writes the members to files, opens them and returns just the result code. The base array is
// passed along with the handles; the four outputs after it may be null. File names follow the
// index, so handle order equals member order.
int32_t check(const std::vector<Member>& members)
{
    DcrvSet set;
    for (size_t i = 0; i < members.size(); i++)
        set.add(members[i], "m" + std::to_string(i) + ".asm");
    Handles h(set.paths);
    uint64_t bases[5] = {};
    return vtdsk3_dcrv_check_and_get(static_cast<uint16_t>(h.fds.size()), h.fds.data(), bases, nullptr,
                                     nullptr, nullptr, nullptr);
}

} // namespace

TEST(Vdisk3Dcrv, BuilderStructuresMatchTheFiguresWorkedOutByHand)
{
    Member m;
    Bytes h = dcrv_header(m);
    EXPECT_EQ(vavtest::get32(h, 252), 0x80007BFFu);
    EXPECT_EQ(vavtest::get32(dcrv_descriptor(m), 508), 0x80006450u);
    Bytes x = xdesc(13);
    // The shift binds tighter than the OR: byte 31 is the high half, so 0xBC then 0xA7 on disk
    // gives 0xA7BC.
    EXPECT_EQ(x[30] | x[31] << 8, 0xA7BC);
    EXPECT_EQ(vtdsk3_check_chksum(h.data(), 252), 1);
    // One flipped bit inside the 252 bytes before the stored checksum must turn the answer from 1
    // to 0.
    h[100] ^= 1;
    EXPECT_EQ(vtdsk3_check_chksum(h.data(), 252), 0);
}

TEST(Vdisk3Dcrv, ThreeMembersGiveTheAreaOfTheVotingFile)
{
    DcrvSet set;
    std::vector<Member> m = three();
    for (auto& x : m)
        x.seq = 7;
    // Handle order differs from copy order: copy numbers come back in handle order.
    set.add(m[2], "c.asm");
    set.add(m[0], "a.asm");
    set.add(m[1], "b.asm");
    Handles h(set.paths);
    uint64_t bases[5] = {};
    // 9 cannot be mistaken for a copy number, as values above 4 are refused, so an entry left
    // unwritten shows up.
    uint16_t copies[5] = {9, 9, 9, 9, 9};
    uint32_t seq = 0, au = 0;
    int32_t version = 0;
    ASSERT_EQ(vtdsk3_dcrv_check_and_get(3, h.fds.data(), bases, copies, &seq, &version, &au), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(bases[i], 20 * kMiB);
    EXPECT_EQ(copies[0], 2);
    EXPECT_EQ(copies[1], 0);
    EXPECT_EQ(copies[2], 1);
    EXPECT_EQ(seq, 7u);
    EXPECT_EQ(version, 12289);
    EXPECT_EQ(au, kMiB);

    // A lone member is a valid set, and the voting file is found under other numbers than 13. 17
    // is the last number searched; AU 33 of 1 MiB puts the area at byte 34,603,008.
    for (uint16_t k : {15, 17}) {
        DcrvSet s2;
        Member one;
        one.file_no = k;
        one.first_au = 33;
        s2.add(one, "x.asm");
        Handles h2(s2.paths);
        ASSERT_EQ(vtdsk3_dcrv_check_and_get(1, h2.fds.data(), bases, nullptr, nullptr, nullptr, nullptr), 0)
            << k;
        EXPECT_EQ(bases[0], 33 * kMiB);
    }
}

// One spoiled member fails the whole set, whatever its place. Copy number 0xFFFF is also above 4
// yet gives -11055, while 5 gives -11009, so the test for a disk of no copy set comes before the
// range test.
TEST(Vdisk3Dcrv, MemberFaults)
{
    struct Row {
        int member;
        void (*spoil)(Member&);
        int32_t rc;
        const char* why;
    } rows[] = {
        {1, [](Member& m) { m.copy_no = 0xFFFF; }, -11055, "a disk of no copy set"},
        {2, [](Member& m) { m.copy_no = 0; }, -11055, "copy number seen twice"},
        {1, [](Member& m) { m.copy_no = 5; }, -11009, "copy number above 4"},
        {1, [](Member& m) { m.group_id = 125; }, -11009, "another group id"},
        {0, [](Member& m) { m.state = 2; }, -11009, "first disk not usable"},
        {2, [](Member& m) { m.state = 0; }, -11009, "later disk not usable"},
        {1, [](Member& m) { m.au_mib = 2; }, -11009, "another AU size"},
        {2, [](Member& m) { m.seq = 2; }, -11009, "another copy-set sequence"},
        {1, [](Member& m) { m.version = 4100; }, -13217, "not a DCRV disk"},
        {0, [](Member& m) { m.file_no = 12; }, -13217, "no voting file among 13 to 17"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<Member> m = three();
        r.spoil(m[r.member]);
        EXPECT_EQ(check(m), r.rc);
    }
}

TEST(Vdisk3Dcrv, StructureFaults)
{
    struct Row {
        uint64_t pos;
        Bytes bytes;
        int32_t rc;
        const char* why;
    } rows[] = {
        {100, Bytes{0x55}, -13217, "header checksum"},
        {kMiB + 10, Bytes{3, 0}, -11009, "descriptor of another kind"},
        {kMiB + 2, Bytes{9}, -11009, "descriptor of another generation"},
        {kMiB + 200, Bytes{1}, -13217, "descriptor checksum"},
        {20 * 32 + 5, Bytes{1}, -13217, "extent descriptor check"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        DcrvSet set;
        Member m;
        std::string p = set.add(m, "only.asm");
        // The sector is rebuilt, patched and sealed last, so its checksum holds and the field
        // check itself is reached. The row at byte 200 is left out because its stale checksum is
        // the fault it tests.
        if (r.pos >= kMiB && r.pos < kMiB + 512 && r.pos != kMiB + 200) {
            // A field change that keeps the sector sealed.
            Bytes d = dcrv_descriptor(m);
            std::copy(r.bytes.begin(), r.bytes.end(), d.begin() + (r.pos - kMiB));
            vavtest::seal(d, 508);
            DcrvSet::write(p, kMiB, d);
        } else {
            DcrvSet::write(p, r.pos, r.bytes);
        }
        Handles h(set.paths);
        uint64_t bases[5] = {};
        EXPECT_EQ(vtdsk3_dcrv_check_and_get(1, h.fds.data(), bases, nullptr, nullptr, nullptr, nullptr),
                  r.rc);
    }
    // An extent descriptor past the end of the member cannot be read.
    DcrvSet set;
    set.add(Member{}, "short.asm");
    Handles h(set.paths);
    alignas(512) uint8_t buf[512];
    uint8_t* d = nullptr;
    EXPECT_EQ(vtdsk3_read_xdesc_on_disk(h.fds[0], 40000, buf, &d, kMiB), -4601);
    ASSERT_EQ(vtdsk3_read_xdesc_on_disk(h.fds[0], kVoteAu, buf, &d, kMiB), 0);
    // Descriptors are 32 bytes each: number 20 starts at byte 640, in the sector read from 512, so
    // it lies at 640 % 512 = 128. The result points into the caller's buffer and is good only
    // while that lives.
    EXPECT_EQ(d, buf + 20 * 32 % 512);
    EXPECT_EQ(d[24], 13);
}

}  // namespace rvi_t_vdisk3_dcrv_test
