// Discovery of a DCRV copy set holding a registry, the check of its open members with the
// election of a source, and the probe of one path, over sparse "*.asm" members.
#include "vav3_test_set.h"

#include "params/params_host.h"

#include "cluster/vav3_dcrv.h"
#include "cluster/vav3_sys.h"

#include <fcntl.h>
#include <unistd.h>

namespace rvi_t_vav3_dcrv_test { // own names: the test programs are unity builds

using namespace vav3test;

namespace {

// Exercises three entry points on sparse member files: the scan of a directory, the check of
// members that are already open, and the probe of one path. Scan tests go through load into a
// Found, whose destructor closes the handles it was given. Check tests open the members themselves
// with open_all, pass them to check and must call close_all. A test builds its files first and
// then damages them by writing a few bytes at a known place, so the damage has to come before the
// scan or check that should see it.
struct Found {
    int32_t rc = 0;
    os_file_handle h[5] = {-1, -1, -1, -1, -1};
    char paths[5][257] = {};
    uint16_t opened = 0;
    uint16_t n_copy = 0;
    uint32_t seq = 0;
    ~Found()
    {
        for (os_file_handle x : h)
            if (x != -1)
                close(x);
    }
};

// Without handles the scan gets a null array, so f.h keeps its -1 entries and the destructor
// closes nothing. Use a new Found for each call: loading twice into one would overwrite open
// handles before they were closed.
void load(const std::string& dir, Found& f, bool with_handles = true)
{
    f.rc =
        vav3_dll_load_disks(dir.c_str(), with_handles ? f.h : nullptr, f.paths, &f.opened, &f.n_copy, &f.seq);
}

class Vav3Dcrv : public ::testing::Test {
  protected:
    DcrvSet set;
};

} // namespace

TEST_F(Vav3Dcrv, WholeSetIsFoundInCopyOrderWithItsHandles)
{
    build_set(set, 3);
    Found f;
    load(set.dir(), f);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.n_copy, 3);
    EXPECT_EQ(f.opened, 3);
    EXPECT_EQ(f.seq, 1u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(std::string(f.paths[k]), set.path_of(names(3)[k]));
        EXPECT_NE(f.h[k], -1);
        // The scan also fills the global copy table, so a later load in the same test replaces
        // what is checked here.
        EXPECT_EQ(global_vav3_sys.copies[k].copy_no, k);
    }
    // Places from n_copy up to the fifth must read as unused: handle -1 and an empty path.
    EXPECT_EQ(f.h[3], -1);
    EXPECT_EQ(f.paths[3][0], '\0');
}

TEST_F(Vav3Dcrv, MajorityOfNamedMembersIsNeeded)
{
    // Copy 0 is missing: copies 1 and 2 move down and keep their copy numbers.
    build_set(set, 3, {false, true, true});
    {
        Found f;
        load(set.dir(), f);
        ASSERT_EQ(f.rc, 0);
        // The count and the indexes differ here: two members were opened, yet d1.asm sits at index
        // 1 because index 0 is kept for the absent d0.asm.
        EXPECT_EQ(f.opened, 2);
        EXPECT_EQ(f.h[0], -1) << "the missing copy keeps its place, without a handle";
        EXPECT_EQ(std::string(f.paths[0]), set.path_of("d0.asm"));
        EXPECT_EQ(std::string(f.paths[1]), set.path_of("d1.asm"));
        EXPECT_NE(f.h[1], -1);
    }
    // Now only d2.asm is left of three named members. One is not more than 3 / 2 = 1, so the load
    // fails, though it still reports the one member it had opened.
    unlink(set.path_of("d1.asm").c_str());
    paramstest::EventLogCapture log;
    // The handles of the first load are gone by now, because its Found ended with the inner block.
    // Counted any earlier, the figure would include them and the comparison below would not hold.
    int before = open_fds();
    Found f;
    load(set.dir(), f);
    EXPECT_EQ(f.rc, -11061);
    EXPECT_EQ(f.opened, 1);
    EXPECT_EQ(open_fds(), before) << "every handle is closed on failure";
    EXPECT_TRUE(has_line(log.lines(), "vav3 load disks load 1 fail 2 copy 3."));
}

TEST_F(Vav3Dcrv, ProbeWithoutHandlesReturnsFoundPathsOnly)
{
    build_set(set, 3, {true, false, true});
    int before = open_fds();
    Found f;
    // Without handles the paths are packed: d2.asm moves to index 1 because d1.asm is absent. With
    // handles an absent member would have kept its place.
    load(set.dir(), f, false);
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.opened, 2);
    EXPECT_EQ(std::string(f.paths[0]), set.path_of("d0.asm"));
    EXPECT_EQ(std::string(f.paths[1]), set.path_of("d2.asm"));
    EXPECT_EQ(f.paths[2][0], '\0');
    EXPECT_EQ(open_fds(), before);
}

TEST_F(Vav3Dcrv, HigherSequenceOfOneGenerationIsAdoptedAndTheOlderClosed)
{
    // Two one-member sets of generation 1; b.asm has the higher sequence whatever the scan order.
    Member a = members(1, 1, 1)[0];
    Member b = members(1, 1, 2)[0];
    set.add(a, "a.asm");
    set.add(b, "b.asm");
    int before = open_fds();
    Found f;
    load(set.dir(), f);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.seq, 2u);
    EXPECT_EQ(std::string(f.paths[0]), set.path_of("b.asm"));
    // The extra descriptor is the one f still owns for b.asm. The handle of a.asm, whose sequence
    // 1 lost to 2, must have been closed whichever file was scanned first.
    EXPECT_EQ(open_fds(), before + 1) << "only the adopted member stays open";
    // A newer generation wins over a higher sequence.
    Member c = members(1, 2, 1)[0];
    set.add(c, "c.asm");
    // A second Found is needed since f holds its handle until the test ends. Generation 2 with
    // sequence 1 now beats generation 1 with sequence 2, so the generation is compared first.
    Found g;
    load(set.dir(), g);
    ASSERT_EQ(g.rc, 0);
    EXPECT_EQ(std::string(g.paths[0]), set.path_of("c.asm"));
}

TEST_F(Vav3Dcrv, DiskWhoseOwnSlotNamesAnotherPathIsIgnored)
{
    build_set(set, 1);
    Member m = members(1, 5, 1)[0]; // newer, but registered under another name
    std::string p = set.add(m, "alias.asm");
    // The path has 20 characters and is copied without a terminator; the zeros of the 512-byte
    // slot end it. Only the directory differs from the real path, so the whole path has to be
    // compared and not just the file name.
    Bytes slot(512, 0);
    memcpy(slot.data(), "/elsewhere/alias.asm", 20);
    DcrvSet::write(p, kMiB + 1024, slot);
    Found f;
    load(set.dir(), f);
    ASSERT_EQ(f.rc, 0);
    // Generation 5 would have made alias.asm win, so finding d0.asm proves that the disk was
    // dropped before generations were compared.
    EXPECT_EQ(std::string(f.paths[0]), set.path_of("d0.asm"));
}

TEST_F(Vav3Dcrv, TwoDisksClaimingOneCopyConflict)
{
    build_set(set, 2);
    // The duplicate carries the copy number of d1.asm under another file name. Neither disk is
    // preferred: the load refuses the set with -11055 and closes what it had opened.
    Member dup = members(2)[1];
    std::string p = set.add(dup, "e.asm");
    int before = open_fds();
    Found f;
    load(set.dir(), f);
    EXPECT_EQ(f.rc, -11055);
    EXPECT_EQ(open_fds(), before);
}

TEST_F(Vav3Dcrv, DirectoryNamesAreChecked)
{
    build_set(set, 1);
    std::string file = set.path_of("d0.asm");
    std::string dir_slash = set.dir() + "/";
    // With the slash put in front this makes 301 characters, over the limit of 256.
    std::string long_dir(300, 'x');
    struct Case {
        std::string dir;
        int32_t rc;
        const char* why;
    } cases[] = {
        {"", -11002, "empty"},
        {file, -11002, "a file"},
        {"+DG/x", -11002, "storage-manager path"},
        {"/" + long_dir, -11002, "longer than 256"},
        {dir_slash, 0, "one trailing slash scans the same files"},
        {"/", -4601, "the root stays the root and holds no member"},
    };
    // Two kinds of failure are kept apart: -11002 means the name itself was refused, while -4601
    // means the directory was scanned and gave no member. The root must therefore not lose its
    // only slash, or it would turn into the empty name.
    for (const Case& c : cases) {
        Found f;
        load(c.dir, f);
        EXPECT_EQ(f.rc, c.rc) << c.why;
        // The expected path has a single slash before the file name, so the trailing slash of the
        // directory must not be doubled when the two are joined.
        if (c.rc == 0)
            EXPECT_EQ(std::string(f.paths[0]), file) << c.why;
    }
}

TEST_F(Vav3Dcrv, DirectoriesUnderDevAreScannedForRawDevicesOnly)
{
    // A sound member file in a directory under /dev is no raw device and is not taken.
    std::string tmpl = "/dev/shm/rvi_dcrv_dev_XXXXXX";
    // mkdtemp replaces the X characters inside the string itself, so paths may be built from it
    // only after this call.
    if (mkdtemp(tmpl.data()) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    std::string p = tmpl + "/d0.asm";
    {
        int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(dcrvtest::kMemberLen)), 0);
        close(fd);
        Member m = members(1)[0];
        // Header, descriptor and the member's own path are all written as for a good member. That
        // leaves the kind of file as the reason for passing it over.
        DcrvSet::write(p, 0, dcrvtest::dcrv_header(m));
        DcrvSet::write(p, kMiB, dcrvtest::dcrv_descriptor(m));
        Bytes slot(512, 0);
        memcpy(slot.data(), p.c_str(), p.size());
        DcrvSet::write(p, kMiB + 1024, slot);
    }
    Found f;
    load(tmpl, f);
    EXPECT_EQ(f.rc, -4601);
    // The directory lies outside the DcrvSet, so the test removes it by itself, the file first
    // because rmdir needs an empty directory.
    unlink(p.c_str());
    rmdir(tmpl.c_str());
}

TEST_F(Vav3Dcrv, ScanTakesOnlyAsmFilesWithSoundStructures)
{
    // Every member below is damaged in one place and passed over; nothing is adopted.
    struct Case {
        const char* why;
        Member m;
        std::string name;
    };
    // Each case is a complete one-member set that differs from this base in one field or in its
    // file name. If one of the tests in the scan were dropped, that member would be adopted and
    // the result would no longer be -4601.
    Member base = members(1)[0];
    Member bad_au = base, bad_group = base, bad_copy = base, bad_ver = base;
    bad_au.au_mib = 2;
    bad_group.group_id = 125;
    // A set has five places, numbered 0 to 4, so 5 is the first number out of range.
    bad_copy.copy_no = 5;
    bad_ver.version = 12290;
    Case cases[] = {{"not .asm", base, "d.img"},
                    {"AU of 2 MiB", bad_au, "a.asm"},
                    {"group 125", bad_group, "b.asm"},
                    {"copy number 5", bad_copy, "c.asm"},
                    {"version 12290", bad_ver, "v.asm"}};
    for (const Case& c : cases)
        set.add(c.m, c.name);
    Found f;
    load(set.dir(), f);
    EXPECT_EQ(f.rc, -4601);
}

// ---- the check of open members ----

namespace {

// Handles come back in member order, which makes the vector index the member number that the
// election reports. A failed open leaves -1 in its place, and the caller closes the handles.
std::vector<os_file_handle> open_all(const DcrvSet& set, int n)
{
    std::vector<os_file_handle> h;
    for (int i = 0; i < n; i++)
        h.push_back(open(set.path_of(names(n)[i]).c_str(), O_RDWR));
    return h;
}

void close_all(std::vector<os_file_handle>& h)
{
    for (os_file_handle x : h)
        close(x);
    // Emptying the vector lets a test push new handles into it without passing closed ones on.
    h.clear();
}

// Changes one byte of the registry area of a member, so its area differs from the others.
void touch_area(const std::string& p, uint64_t off = 3000)
{
    // The byte and the default offset are fixed, so members touched this way differ from the
    // untouched ones but are still identical to each other. The election tests build their second
    // camp from this.
    DcrvSet::write(p, kArea + off, Bytes{0x5A});
}

// 0xEEEE is a value that no test expects, so an output the call never wrote is easy to tell from a
// real copy number or source index.
struct Checked {
    int32_t rc;
    int64_t starts[5];
    uint16_t copy_no = 0xEEEE;
    uint32_t seq = 0;
    uint32_t version = 0;
    uint32_t au = 0;
    uint16_t src = 0xEEEE;
};

// The count passed on is the size of the vector, which must not exceed five because starts has
// five places. With compare set to 0 the areas are not compared with each other.
Checked check(std::vector<os_file_handle>& h, int32_t compare = 1)
{
    Checked c{};
    c.rc = vav3_dcrv_check_and_get(static_cast<uint16_t>(h.size()), h.data(), c.starts, &c.copy_no, &c.seq,
                                   &c.version, &c.au, compare, &c.src);
    return c;
}

} // namespace

TEST_F(Vav3Dcrv, SoundSetGivesAreaStartVersionAndSequence)
{
    // The last two arguments are the generation and the sequence, so 9 must come back as the
    // sequence below.
    build_set(set, 3, {}, 4, 9);
    auto h = open_all(set, 3);
    Checked c = check(h);
    EXPECT_EQ(c.rc, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(c.starts[i], static_cast<int64_t>(kArea));
    EXPECT_EQ(c.version, 12289u);
    EXPECT_EQ(c.au, kMiB);
    EXPECT_EQ(c.seq, 9u);
    EXPECT_EQ(c.copy_no, 2) << "the last member's copy number";
    EXPECT_EQ(c.src, 0);
    close_all(h);
}

TEST_F(Vav3Dcrv, ElectionNeedsAStrictMajorityOfIdenticalAreas)
{
    // A, B, A, B, A: member 0 is backed by members 2 and 4 (3 > 5 / 2).
    build_set(set, 5);
    touch_area(set.path_of("d1.asm"));
    touch_area(set.path_of("d3.asm"));
    {
        paramstest::EventLogCapture log;
        auto h = open_all(set, 5);
        Checked c = check(h);
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.src, 0);
        auto lines = log.lines();
        // The lines name the elected source and each member that differs from it. Members 1 and 3
        // were touched; member 2 equals the source and must not be reported.
        EXPECT_TRUE(has_line(lines, "vav metadata check fail src_disk_id:0 dst_disk_id:1"));
        EXPECT_TRUE(has_line(lines, "vav metadata check fail src_disk_id:0 dst_disk_id:3"));
        EXPECT_FALSE(has_line(lines, "dst_disk_id:2"));
        close_all(h);
    }
    // B, B, A, A, A: member 0 finds one ally only; member 2 is then backed by 3 and 4.
    touch_area(set.path_of("d0.asm"));                             // now as member 1
    DcrvSet::write(set.path_of("d3.asm"), kArea + 3000, Bytes{0}); // back to A
    auto h = open_all(set, 5);
    Checked c = check(h);
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.src, 2);
    close_all(h);
}

TEST_F(Vav3Dcrv, NoMajorityAndSingleMemberCases)
{
    build_set(set, 2);
    touch_area(set.path_of("d1.asm"));
    auto h = open_all(set, 2);
    // Each member is backed only by itself, and 1 is not more than 2 / 2 = 1, so no source can be
    // elected.
    EXPECT_EQ(check(h).rc, -13217) << "two members that differ";
    EXPECT_EQ(check(h, 0).rc, 0) << "no comparison asked";
    close_all(h);
    h.push_back(open(set.path_of("d1.asm").c_str(), O_RDWR));
    Checked one = check(h);
    EXPECT_EQ(one.rc, 0) << "a single member is not compared";
    // The number comes from the disk and not from its place in the array: d1.asm is at index 0
    // here and still answers 1.
    EXPECT_EQ(one.copy_no, 1);
    close_all(h);
}

TEST_F(Vav3Dcrv, SingleVersionOneDiskGivesHundred)
{
    for (uint32_t version : {4099u, 4100u}) {
        vavtest::Disk d;
        vavtest::build_standard(d, version);
        os_file_handle h = open(d.path().c_str(), O_RDWR);
        int64_t start = 0;
        uint32_t ver = 0;
        // The result 100 tells the caller that this is a version-1 disk, so success is not only 0.
        // Outputs that are not wanted may be null.
        EXPECT_EQ(vav3_dcrv_check_and_get(1, &h, &start, nullptr, nullptr, &ver, nullptr, 1, nullptr), 100);
        EXPECT_EQ(start, static_cast<int64_t>(d.area()));
        EXPECT_EQ(ver, version);
        // Beside a DCRV member a version-1 disk spoils the set.
        build_set(set, 1);
        // The handle of the version-1 disk is used again as the second member. It therefore stays
        // open until after this check and is closed once, at the end of the round.
        os_file_handle two[2] = {open(set.path_of("d0.asm").c_str(), O_RDWR), h};
        int64_t starts[2];
        EXPECT_EQ(vav3_dcrv_check_and_get(2, two, starts, nullptr, nullptr, nullptr, nullptr, 1, nullptr),
                  -13217);
        close(two[0]);
        close(h);
    }
}

TEST_F(Vav3Dcrv, MembersThatDoNotFitTheSetAreRefused)
{
    struct Case {
        const char* why;
        int32_t rc;
        void (*spoil)(std::vector<Member>& ms);
    } cases[] = {
        {"sound", 0, [](std::vector<Member>&) {}},
        {"copy number used twice", -11055, [](std::vector<Member>& ms) { ms[2].copy_no = 1; }},
        {"copy number none", -11055, [](std::vector<Member>& ms) { ms[1].copy_no = 0xFFFF; }},
        {"copy number 5", -11009, [](std::vector<Member>& ms) { ms[1].copy_no = 5; }},
        {"another group", -11009, [](std::vector<Member>& ms) { ms[1].group_id = 125; }},
        {"disk state 0", -11009, [](std::vector<Member>& ms) { ms[2].state = 0; }},
        {"another sequence", -11009, [](std::vector<Member>& ms) { ms[1].seq = 2; }},
        {"another version", -13217, [](std::vector<Member>& ms) { ms[1].version = 12290; }},
        {"no registry file", -13217, [](std::vector<Member>& ms) { ms[0].file_no = 13; }},
    };
    for (const Case& c : cases) {
        DcrvSet s;
        std::vector<Member> ms = members(3);
        // Members are spoiled before their files are written, so each file is built from the wrong
        // value and not patched afterwards. Sharing a number or having none gives -11055, while a
        // number out of range gives -11009.
        c.spoil(ms);
        for (int i = 0; i < 3; i++) {
            std::string p = s.add(ms[i], names(3)[i]);
            // Only member 0 of the last case goes without the registry file; the other two are
            // complete, and the set is still refused.
            if (std::string(c.why) != "no registry file" || i != 0)
                add_registry_file(p);
            write_registry(p);
        }
        std::vector<os_file_handle> h;
        for (int i = 0; i < 3; i++)
            h.push_back(open(s.path_of(names(3)[i]).c_str(), O_RDWR));
        EXPECT_EQ(check(h).rc, c.rc) << c.why;
        close_all(h);
    }
}

TEST_F(Vav3Dcrv, DamagedDescriptorSectorFailsItsChecksum)
{
    build_set(set, 2);
    // The byte changes after the sector was written, so the stored checksum no longer matches its
    // contents.
    DcrvSet::write(set.path_of("d1.asm"), kMiB + 100, Bytes{0x77});
    auto h = open_all(set, 2);
    EXPECT_EQ(check(h).rc, -13217);
    close_all(h);
}

// ---- probing one path ----

TEST_F(Vav3Dcrv, ProbeLooksOnlyAtLargeFilesAndDevices)
{
    build_set(set, 3, {}, 6, 1);
    uint32_t gen = 0;
    uint16_t n = 0;
    EXPECT_EQ(vav3_dll_is_dcrv_asmdisk(set.path_of("d1.asm").c_str(), &gen, &n), 1);
    EXPECT_EQ(gen, 6u);
    EXPECT_EQ(n, 3);
    // The same header in files of 33,554,431 and 33,554,432 bytes.
    for (auto [len, want] : {std::pair<off_t, int32_t>{33554431, 0}, {33554432, 1}}) {
        std::string p = set.path_of("sized.img");
        Member m = members(1)[0];
        int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(ftruncate(fd, len), 0);
        close(fd);
        DcrvSet::write(p, 0, dcrvtest::dcrv_header(m));
        DcrvSet::write(p, kMiB, dcrvtest::dcrv_descriptor(m));
        // The name ends in .img and is accepted all the same: the probe does not ask for the .asm
        // ending that the directory scan needs.
        EXPECT_EQ(vav3_dll_is_dcrv_asmdisk(p.c_str(), nullptr, &n), want) << len;
        unlink(p.c_str());
    }
    EXPECT_EQ(vav3_dll_is_dcrv_asmdisk("+DG/d1.asm", nullptr, &n), 0);
    EXPECT_EQ(vav3_dll_is_dcrv_asmdisk(set.path_of("none.asm").c_str(), nullptr, &n), 0);
}

TEST(Vav3PathCmp, ExactCaseSensitiveMatch)
{
    // The result is 1 for a match, the reverse of strcmp. Longer and shorter names are both tried,
    // so a comparison that stops at the end of either string would be caught.
    char slot[257] = "/dcrv/d0.asm";
    EXPECT_EQ(vav3_path_cmp(slot, "/dcrv/d0.asm"), 1);
    EXPECT_EQ(vav3_path_cmp(slot, "/dcrv/D0.asm"), 0);
    EXPECT_EQ(vav3_path_cmp(slot, "/dcrv/d0.asm2"), 0);
    EXPECT_EQ(vav3_path_cmp(slot, "/dcrv/d0"), 0);
}

}  // namespace rvi_t_vav3_dcrv_test
