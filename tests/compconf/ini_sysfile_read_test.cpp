// SYSTEM file reading: page-size search, copy choice, page-4 upgrades, keys, key files.
#include "params/params_host.h"

#include "compconf/ctl_file.h"
#include "compconf/ctl_image.h"
#include "compconf/ini_sysfile.h"
#include "os/file.h"
#include "os/storage.h"
#include "params/ini_read.h"
#include "params/ini_value.h"
#include "support/le_bytes.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace rvi::compconf {
// Declared by hand here. SysFileCtlTest calls it before and after each of its tests, so that
// control-file state kept outside the fixture does not pass from one test to the next.
void ctl_sys_reset_for_test();
}

namespace rvi_t_ini_sysfile_read_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;
using paramstest::VirtualClock;
using Bytes = std::vector<unsigned char>;

// Plain bitwise CRC-32 (reflected, 0xEDB88320), written apart from the product's table code.
uint32_t crc32_bitwise(const unsigned char* p, size_t n)
{
    // The register starts as all ones and is complemented at the end, so an empty input gives 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        // In the reflected form a byte enters at the low end and bits leave to the right. The mask
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put32(unsigned char* p, size_t off, uint32_t v)
{
    lebytes::put_u32(p + off, v);
}
void put16(unsigned char* p, size_t off, uint16_t v)
{
    lebytes::put_u16(p + off, v);
}
uint32_t get32(const unsigned char* p, size_t off)
{
    return lebytes::get_u32(p + off);
}

// Checksum at 24 over the page less its 8-byte tail, the field itself taken as zero.
void seal(unsigned char* page, uint32_t len)
{
    // The field lies inside the range being summed, so it has to be cleared first. Otherwise
    // sealing a page for the second time would mix the old checksum into the new one.
    put32(page, 24, 0);
    put32(page, 24, crc32_bitwise(page, len - 8));
}

bool sealed(const unsigned char* page, uint32_t len)
{
    // Works on a copy because the field must be zero while summing, and the caller's page has to
    // keep its stored checksum for the comparison.
    Bytes copy(page, page + len);
    put32(copy.data(), 24, 0);
    return get32(page, 24) == crc32_bitwise(copy.data(), len - 8);
}

// A SYSTEM file of six pages: page 0 with its header, page 4 already upgraded and with the
// security settings recorded, so that a normal start changes nothing unless a test says so.
struct SysFile {
    uint32_t ps;
    Bytes b;
    // The two sizes are separate so that a header can contradict the layout: SysFile(4096, 12288)
    // places its pages 4096 bytes apart but claims 12288 at offset 132. With header_ps left at 0
    // both agree.
    explicit SysFile(uint32_t page_size, uint32_t header_ps = 0) : ps(page_size), b(6u * page_size, 0)
    {
        put32(b.data(), 132, header_ps != 0 ? header_ps : page_size);
        put16(b.data(), 136, 16);
        put16(b.data(), 138, 512);
        // The values set below are distinct so that tests can recognise them: offset 47 comes back
        // as db_magic, 977 as pmnt_magic, 2389 as qpc_mode and 2390 as qpc_magic.
        unsigned char* p = page4();
        p[44] = 1;
        p[45] = 2;
        put32(p, 47, 0x11223344);
        p[516] = 1;
        put32(p, 977, 0x55667788);
        // 17 marks the layout as upgraded. Tests that want the upgrade to be due set this byte
        // back to 0.
        p[2373] = 17;
        // A value other than zero counts as security settings already recorded. With 0 here a
        // normal start rewrites page 4.
        p[2379] = 9;
        p[2389] = 2;
        put32(p, 2390, 0xABCD);
        // Bytes 340 to 371 hold 0xA0 to 0xBF, which is the block key a reader returns when the
        // keys are not wrapped.
        for (int i = 0; i < 32; i++)
            p[340 + i] = static_cast<unsigned char>(0xA0 + i);
        reseal();
    }
    // Points into b, so writes through it change the image directly. With 8192-byte pages it is
    // offset 32768.
    unsigned char* page4() { return b.data() + 4u * ps; }
    // Needed after every change meant to be valid, since a stale checksum makes the copy count as
    // damaged. Tests produce damage by changing a byte after this call. Only pages 0 and 4 are
    // sealed; the others stay zero.
    void reseal()
    {
        seal(b.data(), ps);
        seal(page4(), ps);
    }
    void write(const std::string& path) const
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// A file that cannot be opened yields an empty vector, not an error.
Bytes read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Trial lengths in call order, filled by the page_size_tried hook. It is global because
// record_trial has no object to write to; SetUp clears it, and so does any test that reads several
// files.
std::vector<uint32_t> g_tried;
void record_trial(uint32_t v)
{
    g_tried.push_back(v);
}

// Gives each test its own directory with paths for a SYSTEM file and a mirror, neither of which
// exists until the test writes it. read() runs the reader on the file and leaves the results in
// info and hdr.
class SysFileTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // Checksum mismatches are only refused by storage of the newer generation.
        saved_asm_ver_ = os_asm_sys_version;
        os_asm_sys_version = 0x3001;
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // TearDown still runs if the assertion below fails, which is why the storage version is
        // saved before it.
        char tmpl[] = "/dev/shm/rvi_sysfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/SYSTEM.DBF";
        mirror = dir + "/SYSTEM_M.DBF";
        g_tried.clear();
        env = exec_env{};
    }
    void TearDown() override
    {
        os_asm_sys_version = saved_asm_ver_;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ParamsTest::TearDown();
    }
    // modify 1 stands for a normal start, which may rewrite page 4; 0 only reads. An empty m means
    // there is no mirror.
    int32_t read(const std::string& m, int32_t modify = 0, uint32_t word_b = 0, uint32_t db_version = 0x7000B)
    {
        // Both results are cleared before each call, so values left by an earlier read cannot
        // satisfy a later expectation.
        memset(&info, 0, sizeof info);
        hdr = ini_sysinfo_hdr{};
        return ini_sysinfo_read(&env, file.c_str(), m.c_str(), &hdr, &info, modify, word_b, db_version);
    }
    exec_env env{};
    std::string dir, file, mirror;
    ini_sysinfo info{};
    ini_sysinfo_hdr hdr{};

  private:
    uint32_t saved_asm_ver_ = 0;
};

TEST_F(SysFileTest, PageSizeSearchFindsEachSizeAndRestoresState)
{
    // The search starts at 32768 and halves the length until the checksum fits, so smaller pages
    // take more trials.
    struct Row {
        uint32_t ps;
        std::vector<uint32_t> tried;
    } rows[] = {
        {32768, {32768}},
        {16384, {32768, 16384}},
        {8192, {32768, 16384, 8192}}, // found by the third trial length
        {4096, {32768, 16384, 8192, 4096}},
    };
    global_cfg_hook.page_size_tried = record_trial;
    // Set to 0 so that the last check of the loop can show the search left the parameter as it
    // found it.
    ini_set_value(INI_P_ENABLE_PAGE_CHECK, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ps);
        g_tried.clear();
        SysFile(r.ps).write(file);
        ASSERT_EQ(read(""), 0);
        EXPECT_EQ(hdr.page_size, r.ps);
        EXPECT_EQ(hdr.extent_size, 16);
        EXPECT_EQ(hdr.log_page_size, 512);
        // For 8192 the full expected sequence is 32768, 16384, 8192, 0, 8192.
        std::vector<uint32_t> want = r.tried;
        want.push_back(0);    // the kept page-read flag handed back
        want.push_back(r.ps); // then the size found, before page 4
        EXPECT_EQ(g_tried, want);
        EXPECT_EQ(info.db_magic, 0x11223344);
        EXPECT_EQ(ini_get_value_ex(INI_P_ENABLE_PAGE_CHECK, 0), 0);
    }
}

TEST_F(SysFileTest, HostCheckWordDecidesTheTrialAndIsPutBack)
{
    // An arbitrary value that is neither zero nor likely by accident, so the check after the read
    // shows the word was restored and not merely cleared.
    uint32_t word = 0x1234;
    rvi::params::set_page_check_word(&word);
    SysFile(8192).write(file);
    // No host storage layer clears the word: every trial is refused, the last read succeeded,
    // and the header still decides.
    EXPECT_EQ(read(""), 0);
    EXPECT_EQ(word, 0x1234u);
    // The registered pointer refers to a local variable and must be withdrawn before the test
    // returns. The checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    rvi::params::set_page_check_word(nullptr);
}

TEST_F(SysFileTest, InvalidPageSizeAndMissingFile)
{
    // The pages are sealed and laid out at 4096, so the checksum search succeeds and only the size
    // claimed by the header is wrong.
    SysFile s(4096, 12288);
    s.write(file);
    paramstest::ConsoleCapture cap;
    EXPECT_EQ(read(""), -128);
    EXPECT_NE(cap.text().find("System information is invalid,please check " + file + " or its mirror file\n"),
              std::string::npos);
    EXPECT_EQ(read("", 0), -128);
    std::string gone = dir + "/none.DBF";
    memset(&info, 0, sizeof info);
    EXPECT_EQ(ini_sysinfo_read(&env, gone.c_str(), "", &hdr, &info, 0, 0, 0), -124);
    // Starts at 1 so that the 0 expected below proves the output is cleared on failure.
    uint32_t ps = 1;
    EXPECT_EQ(ini_get_sys_page_size(&env, gone.c_str(), &ps), -124);
    EXPECT_EQ(ps, 0u);
    // The same file gives -122 here but -128 from the full read above, while a missing file gives
    // -124 from both.
    EXPECT_EQ(ini_get_sys_page_size(&env, file.c_str(), &ps), -122); // 12,288 is no page size
    SysFile(16384).write(file);
    EXPECT_EQ(ini_get_sys_page_size(&env, file.c_str(), &ps), 0);
    EXPECT_EQ(ps, 16384u);
}

// The state of one copy on disk. The two Bad states have one byte flipped after sealing, so the
// contents are nearly intact but the checksum no longer matches.
enum class Copy { Sound, Page0Bad, Page4Bad, Missing };

TEST_F(SysFileTest, CopyMatrixChoosesTheSoundCopy)
{
    struct Row {
        Copy f, m;
        int32_t rc;
        int32_t hdr_from; // 1 file, 2 mirror: the header copy
        int32_t magic;    // the page-4 copy
        const char* why;
    } rows[] = {
        // Header and page 4 are chosen apart: a sound page 4 of the file is still used.
        {Copy::Page0Bad, Copy::Sound, 0, 2, 1, "damaged header, sound mirror"},
        {Copy::Page4Bad, Copy::Sound, 0, 1, 2, "damaged page 4, sound mirror"},
        {Copy::Sound, Copy::Page0Bad, 0, 1, 1, "sound file, damaged mirror"},
        {Copy::Sound, Copy::Page4Bad, 0, 1, 1, "sound file, damaged mirror page 4"},
        {Copy::Sound, Copy::Missing, 0, 1, 1, "mirror cannot be opened"},
        {Copy::Page0Bad, Copy::Page0Bad, -128, 0, 0, "both headers damaged"},
        {Copy::Page0Bad, Copy::Missing, -128, 0, 0, "damaged file alone"},
        {Copy::Page4Bad, Copy::Missing, -128, 0, 0, "damaged page 4 alone"},
        {Copy::Page4Bad, Copy::Page4Bad, -128, 0, 0, "both pages 4 damaged"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto make = [](Copy c, int32_t magic, const std::string& path) {
            // Removes what the previous row left; otherwise Missing would find an old file.
            std::filesystem::remove(path);
            if (c == Copy::Missing)
                return;
            SysFile s(8192);
            // The copy's number is stored twice, once per page, to tell which copy each part came
            // from. The file has pmnt_magic 1 and extent size 16, the mirror 2 and 32. In the
            // first row the result is therefore extent size 32 with magic 1.
            put32(s.page4(), 977, static_cast<uint32_t>(magic));
            put16(s.b.data(), 136, static_cast<uint16_t>(16 * magic));
            s.reseal();
            if (c == Copy::Page0Bad)
                s.b[200] ^= 0x5A;
            if (c == Copy::Page4Bad)
                s.page4()[3000] ^= 0x5A;
            s.write(path);
        };
        make(r.f, 1, file);
        make(r.m, 2, mirror);
        ASSERT_EQ(read(mirror), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(hdr.extent_size, 16 * r.hdr_from);
            EXPECT_EQ(info.pmnt_magic, r.magic);
        }
    }
}

TEST_F(SysFileTest, SecuritySettingsRecordedOnNormalStartOnly)
{
    SysFile s(8192);
    // Marks the settings as not yet recorded, so the normal start below has something to write.
    s.page4()[2379] = 0;
    s.reseal();
    s.write(file);
    s.write(mirror);
    // The four values differ from what the page holds; they are expected at bytes 2378, 2379, 2388
    // and 2418.
    ini_set_value(INI_P_PWD_POLICY, 3);
    ini_set_value(INI_P_PWD_MIN_LEN, 12);
    ini_set_value(INI_P_SEC_PRIV_MODE, 1);
    ini_set_value(INI_P_ENABLE_SVI, 1);

    ASSERT_EQ(read(mirror, 0), 0);
    // The settings are due at this point, so an unchanged file shows that the modify flag alone
    // prevents the write.
    EXPECT_EQ(read_all(file), s.b) << "modify flag 0 writes nothing";

    ASSERT_EQ(read(mirror, 1), 0);
    for (const std::string& p : {file, mirror}) {
        Bytes got = read_all(p);
        const unsigned char* p4 = got.data() + 4 * 8192;
        EXPECT_EQ(p4[2378], 3);
        EXPECT_EQ(p4[2379], 12);
        EXPECT_EQ(p4[2388], 1);
        EXPECT_EQ(p4[2418], 1);
        EXPECT_TRUE(sealed(p4, 8192)) << p;
        // Everything else of the page stays as it was.
        Bytes want(s.page4(), s.page4() + 8192);
        // Takes over the four checksum bytes and the four setting bytes from the result. The
        // comparison that follows then fails on a change to any other byte of the page.
        for (size_t i : {24u, 25u, 26u, 27u, 2378u, 2379u, 2388u, 2418u})
            want[i] = p4[i];
        EXPECT_EQ(Bytes(p4, p4 + 8192), want);
    }
    EXPECT_EQ(info.secini[1], 12);
    EXPECT_EQ(sysinfo_load_assert, 1);
    EXPECT_EQ(read(mirror, 1), 0) << "the rewritten page reads back";
}

TEST_F(SysFileTest, LayoutUpgradeMovesTheKeyBlock)
{
    // Turns page 4 into one that is due for the upgrade: no layout mark, a key block of 5 bytes
    // with its length at 2020 and data at 2022, and nonzero bytes in places the upgrade must
    // clear.
    auto older = [](SysFile& s) {
        unsigned char* p = s.page4();
        p[2373] = 0;
        put16(p, 2020, 5);
        memcpy(p + 2022, "\x01\x02\x03\x04\x05", 5);
        p[2170] = 7;
        p[982] = 1;
        p[1000] = 1;
        p[1500] = 1;
        p[3000] = 1;
        s.reseal();
    };
    SysFile s(8192);
    older(s);
    s.write(file);
    ASSERT_EQ(read("", 1, 1), 0);
    Bytes got = read_all(file);
    const unsigned char* p = got.data() + 4 * 8192;
    EXPECT_EQ(p[2373], 17);
    // The length and its data both move down by 128 bytes, from 2020 to 1892 and from 2022 to
    // 1894. Byte 1899 is the first after the five data bytes and must be zero.
    EXPECT_EQ(p[1892] | (p[1893] << 8), 5);
    EXPECT_EQ(memcmp(p + 1894, "\x01\x02\x03\x04\x05", 5), 0);
    EXPECT_EQ(p[1899], 0);
    EXPECT_EQ(p[2043], 7) << "system word B 1 takes byte 2170";
    EXPECT_EQ(p[982] + p[1000] + p[1500] + p[3000] + p[2170], 0);
    EXPECT_TRUE(sealed(p, 8192));

    struct Row {
        uint32_t word_b;
        bool upgraded_before;
        // Two reasons to leave the page alone: a system word B of 4, even with the mark missing,
        // and a mark of 17, even with old contents in place.
        const char* why;
    } none[] = {{4, false, "system word B 4"}, {0, true, "already upgraded"}};
    for (const Row& r : none) {
        SCOPED_TRACE(r.why);
        SysFile t(8192);
        older(t);
        if (r.upgraded_before) {
            t.page4()[2373] = 17;
            t.reseal();
        }
        t.write(file);
        ASSERT_EQ(read("", 1, r.word_b), 0);
        EXPECT_EQ(read_all(file), t.b);
    }

    SysFile big(8192);
    older(big);
    // One above the largest accepted length of 148. The read must fail before anything is written,
    // so the file is compared afterwards.
    put16(big.page4(), 2020, 149);
    big.reseal();
    big.write(file);
    EXPECT_EQ(read("", 1, 0), -128) << "a key block above 148 bytes";
    EXPECT_EQ(read_all(file), big.b);
}

TEST_F(SysFileTest, OldLayoutBytesAreCleared)
{
    SysFile s(4096);
    s.page4()[51] = 34;
    // The two 9s stand on either side of a boundary: byte 371 has to be cleared and byte 372 has
    // to survive.
    s.page4()[371] = 9;
    s.page4()[372] = 9;
    s.reseal();
    s.write(file);
    ASSERT_EQ(read("", 1), 0);
    Bytes got = read_all(file);
    const unsigned char* p = got.data() + 4 * 4096;
    EXPECT_EQ(p[51], 0);
    EXPECT_EQ(p[371], 0);
    EXPECT_EQ(p[372], 9);
    EXPECT_TRUE(sealed(p, 4096));
}

TEST_F(SysFileTest, FirstStartCheckByVersion)
{
    SysFile s(8192);
    // With this byte set, a normal start is refused for version 0x7000A and accepted for 0x7000B.
    // The refusal must leave the file untouched.
    s.page4()[981] = 1;
    s.reseal();
    s.write(file);
    paramstest::ConsoleCapture cap;
    EXPECT_EQ(read("", 1, 0, 0x7000A), -1);
    EXPECT_EQ(read_all(file), s.b);
    EXPECT_EQ(read("", 1, 0, 0x7000B), 0);
    EXPECT_EQ(read("", 0, 0, 0x7000A), 0) << "only a normal start checks";
}

TEST_F(SysFileTest, OtherNodeWaitsForUpgradeAtMostOneMinute)
{
    VirtualClock clock;
    SysFile s(8192);
    s.page4()[2373] = 0;
    s.reseal();
    s.write(file);
    // A nonzero sequence number makes this a node that waits for the upgrade instead of doing it.
    // Nobody upgrades the file here, so the pauses must add up to the whole limit before the read
    // fails.
    ini_set_value(INI_P_QSC_SEQNO, 1);
    EXPECT_EQ(read("", 1, 0), -128);
    EXPECT_EQ(VirtualClock::slept.load(), rvi::params::kSysfileUpgradeWaitMs);
    EXPECT_EQ(read_all(file), s.b);
}

// Fake key host: slot n succeeds unless it is the failing one; each key is its slot number
// repeated, and slot 13 checks that it got slot 12's key.
int g_fail_slot = -1;
// One bit per slot called, so calls to 12, 13 and 14 give 0x7000. It shows which slots were
// reached, not in what order; the order is checked through in_key.
int g_calls = 0;
int32_t fake_unwrap(int slot, const void* material, void* out)
{
    // Recorded before the failure test, so the slot that fails counts as called too.
    g_calls |= 1 << slot;
    if (slot == g_fail_slot)
        return 0;
    // Slots above 12 need a 16-byte input key. If the reader skipped slot 12 or did not pass its
    // key on, they report failure.
    auto* req = static_cast<const ini_sysinfo_key_req*>(material);
    if (slot > 12 && (req->in_key == nullptr || req->in_key_len != 16))
        return 0;
    auto* o = static_cast<ini_sysinfo_key_out*>(out);
    // Filling with the slot number lets a test tell from any byte which slot made a key.
    memset(o->key, slot, 16);
    o->len = 16;
    return 1;
}
// The hook's signature carries no slot number, so each slot gets its own small wrapper.
int32_t k12(void*, const void* m, uint32_t, void* o)
{
    return fake_unwrap(12, m, o);
}
int32_t k13(void*, const void* m, uint32_t, void* o)
{
    return fake_unwrap(13, m, o);
}
int32_t k14(void*, const void* m, uint32_t, void* o)
{
    return fake_unwrap(14, m, o);
}
int32_t k15(void*, const void* m, uint32_t, void* o)
{
    return fake_unwrap(15, m, o);
}
// Reports success with a length of 129 and writes no key, so the refusal has to come from the
// reader's own length check.
int32_t k_oversize(void*, const void*, uint32_t, void* o)
{
    static_cast<ini_sysinfo_key_out*>(o)->len = 129;
    return 1;
}

TEST_F(SysFileTest, WrappedKeysGoThroughTheHostInOrder)
{
    global_cfg_hook.key_unwrap[0] = k12;
    global_cfg_hook.key_unwrap[1] = k13;
    global_cfg_hook.key_unwrap[2] = k14;
    global_cfg_hook.key_unwrap[3] = k15;
    SysFile s(8192);
    // The value 1 at 671 marks the keys as wrapped. Left at 0, the reader takes the block key
    // directly from page 4 and does not need the host.
    put16(s.page4(), 671, 1);
    s.reseal();
    s.write(file);

    g_fail_slot = -1;
    g_calls = 0;
    ASSERT_EQ(read(""), 0);
    EXPECT_EQ(info.svr_key_len, 16);
    // The first byte shows the block key came from slot 14, and the next check shows the same for
    // the log key and slot 15.
    EXPECT_EQ(info.block_key[0], 14);
    EXPECT_EQ(info.rlog_key[15], 15);

    g_fail_slot = 14;
    g_calls = 0;
    paramstest::ConsoleCapture cap;
    EXPECT_EQ(read(""), -128);
    // Bit 15 is absent: the read stops at the first slot that fails and does not go on to the
    // next.
    EXPECT_EQ(g_calls, (1 << 12) | (1 << 13) | (1 << 14));
    EXPECT_NE(cap.text().find("Global DB block key decrypt failed!!\nServer exit!!\n"), std::string::npos);

    global_cfg_hook.key_unwrap[0] = k_oversize;
    EXPECT_EQ(read(""), -128) << "a key longer than its field";
    EXPECT_NE(cap.text().find("Server key decrypt failed!!\n"), std::string::npos);
    // The variable is global, so it goes back to the value that makes no slot fail.
    g_fail_slot = -1;
}

TEST_F(SysFileTest, UnwrappedBlockKeyAndFieldsFromPage4)
{
    SysFile s(8192);
    unsigned char* p = s.page4();
    // A length byte followed by the characters, with no terminator stored as part of the count.
    p[1247] = 3;
    memcpy(p + 1248, "abc", 3);
    put32(p, 1239, 7);
    p[69] = 0;
    p[70] = 0;
    s.reseal();
    s.write(file);
    ASSERT_EQ(read(""), 0);
    // Nothing set offset 671, so bytes 340 to 371 are returned as they stand, and block_key_len
    // stays 0.
    EXPECT_EQ(info.block_key[0], 0xA0);
    EXPECT_EQ(info.block_key[31], 0xA0 + 31);
    EXPECT_EQ(info.block_key_len, 0);
    EXPECT_STREQ(info.external_crypto_name, "abc");
    EXPECT_STREQ(ini_get_str_value(INI_P_EXTERNAL_CRYPTO_NAME), "abc");
    EXPECT_EQ(ini_get_value_ex(INI_P_EXTERNAL_CIPHER_ID, 0), 7);
    EXPECT_EQ(info.page_tail_size, 8);
    EXPECT_EQ(info.case_sensitive, 1);
    EXPECT_EQ(info.charset, 2);
    EXPECT_EQ(info.qpc_mode, 2);
    EXPECT_EQ(info.qpc_magic, 0xABCD);

    // Both offsets hold a length byte, and 129 is too long for either field. Each is tested on a
    // fresh image so that one refusal cannot hide the other.
    for (uint32_t off : {1247u, 380u}) {
        SCOPED_TRACE(off);
        SysFile t(8192);
        t.page4()[off] = 129;
        t.reseal();
        t.write(file);
        EXPECT_EQ(read(""), -128);
    }
}

TEST_F(SysFileTest, MagicAndSizeReadersTakeTheChosenCopy)
{
    SysFile s(16384);
    s.write(file);
    uint32_t ps = 0;
    uint16_t ext = 0, lps = 0;
    ASSERT_EQ(ini_sysinfo_bp_size_read(&env, file.c_str(), "", &ps, &ext, &lps), 0);
    EXPECT_EQ(ps, 16384u);
    EXPECT_EQ(ext, 16);
    EXPECT_EQ(lps, 512);
    int32_t pm = 0, dm = 0;
    uint8_t qm = 0, a = 0, b = 0, pc = 0;
    // Unlike the size reader above, the magic readers are told the page size by the caller, so it
    // has to match the file.
    ASSERT_EQ(ini_sysinfo_bp_magic_read(&env, file.c_str(), "", 16384, &pm, &dm, &qm, &a, &b, &pc), 0);
    EXPECT_EQ(pm, 0x55667788);
    EXPECT_EQ(dm, 0x11223344);
    EXPECT_EQ(qm, 2);
    EXPECT_EQ(pc, 1);
    int32_t qmagic = 0;
    ASSERT_EQ(ini_sysinfo_mp_magic_read(&env, file.c_str(), "", 16384, &qm, &qmagic), 0);
    EXPECT_EQ(qmagic, 0xABCD);
    SysFile bad(8192, 12288);
    bad.write(file);
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env, file.c_str(), "", &ps, &ext, &lps), -128);
    // ps still held 16384 from the first call, so the 0 shows that a failed read clears it.
    EXPECT_EQ(ps, 0u);
}

// Points the system path at the test's directory, where the key file readers then look for their
// files.
class SysKeyFileTest : public SysFileTest {
  protected:
    void SetUp() override
    {
        SysFileTest::SetUp();
        ini_set_str_value(INI_P_SYSTEM_PATH, dir.c_str());
    }
    void put_file(const std::string& name, const Bytes& b)
    {
        std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    void put_external(uint32_t stored_len, size_t data_len)
    {
        // The length is at 1024 and the key data starts at 1028. Stored and real length are
        // separate arguments so that a file can claim more than it holds, such as 100 with only 10
        // bytes present.
        Bytes b(1028 + data_len, 0x33);
        put32(b.data(), 1024, stored_len);
        put_file("zv_external.config", b);
    }
};

TEST_F(SysKeyFileTest, UsbKeyMeansNoFile)
{
    ini_set_value(INI_P_USBKEY_FLAG, 1);
    unsigned char buf[16];
    memset(buf, 'x', sizeof buf);
    uint32_t len = sizeof buf;
    // A return of 0 with an empty buffer means no key was needed. The untouched len shows the call
    // ended before any file was read.
    EXPECT_EQ(ini_sysinfo_get_svrkey_file(&env, buf, &len), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(len, sizeof buf) << "no file was read";
}

TEST_F(SysKeyFileTest, ExternalConfigLengthRules)
{
    struct Row {
        uint32_t stored;
        size_t data;
        uint32_t buf_len;
        int32_t ok;
        const char* why;
    } rows[] = {
        {8187, 8187, 9000, 1, "largest length"},
        {8188, 8188, 9000, 0, "one above the largest"},
        {100, 100, 99, 0, "above the buffer"},
        {100, 10, 200, 0, "file shorter than its length"},
    };
    // Larger than the longest accepted length, so the 8188 row fails because of the length rule
    // and not for lack of room.
    std::vector<unsigned char> buf(9000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        put_external(r.stored, r.data);
        uint32_t len = r.buf_len;
        EXPECT_EQ(ini_get_dbctrl_svr_key_external_cipher(buf.data(), &len), r.ok);
        if (r.ok) {
            EXPECT_EQ(len, r.stored);
            EXPECT_EQ(buf[0], 0x33);
        }
    }
    // With a cipher name set, ini_sysinfo_get_svrkey_file goes to the external file. Its result is
    // coded differently: the reader's 1 and 0 become 0 and -128.
    ini_set_str_value(INI_P_EXTERNAL_CRYPTO_NAME, "ext");
    put_external(8188, 8188);
    uint32_t len = 9000;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file(&env, buf.data(), &len), -128);
    put_external(4, 4);
    EXPECT_EQ(ini_sysinfo_get_svrkey_file(&env, buf.data(), &len), 0);
    EXPECT_EQ(len, 4u);
}

TEST_F(SysKeyFileTest, ServicePrikeyMustFitTheBuffer)
{
    Bytes key(300);
    for (size_t i = 0; i < key.size(); i++)
        key[i] = static_cast<unsigned char>(i);
    put_file("zv_service.prikey", key);
    std::vector<unsigned char> buf(300);
    // One byte less than the key. The call has to refuse and leave len alone instead of returning
    // a shortened key.
    uint32_t len = 299;
    uint16_t copies = 9;
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(buf.data(), &len, &copies, 0), 0);
    EXPECT_EQ(len, 299u);
    EXPECT_EQ(ini_sysinfo_get_svrkey_file(&env, buf.data(), &len), -128);
    // len is the capacity on entry and the key length on return, so it is set again before each
    // call that needs a different capacity.
    len = 300;
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(buf.data(), &len, &copies, 0), 1);
    EXPECT_EQ(len, 300u);
    EXPECT_EQ(buf, key);
    // A directory whose file path passes 256 bytes is refused, not cut short.
    ini_set_str_value(INI_P_SYSTEM_PATH, std::string(250, 'd').c_str());
    // The 17-character file name brings the path to at least 267 characters. The buffer is large
    // enough again, so only the path can cause the refusal.
    len = 300;
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(buf.data(), &len, &copies, 0), 0);
}

TEST_F(SysFileTest, SystemPathFromControlImage)
{
    ctl_info* image = ctl_info_create();
    ASSERT_NE(image, nullptr);
    // Room for 256 characters and the terminator.
    char path[257], mpath[257];
    EXPECT_EQ(ini_sysinfo_get_system_path(&env, image, path, mpath), -124);
    // The caller's image is still the caller's: adding to it works after the failure.
    ASSERT_EQ(ctl_add_table_space(image, 0, 0, "SYSTEM", "", "", nullptr, 0, 0), 0);
    ASSERT_EQ(ctl_add_file(image, 0, 0, file.c_str(), mirror.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(ini_sysinfo_get_system_path(&env, image, path, mpath), 0);
    EXPECT_EQ(std::string(path), file);
    EXPECT_EQ(std::string(mpath), mirror);
    ctl_info_destory(image);
}

} // namespace

namespace {

class SysFileCtlTest : public SysFileTest {
  protected:
    void SetUp() override
    {
        SysFileTest::SetUp();
        // Clears the old state before initialising; TearDown clears it again before the base class
        // removes the directory holding the control file.
        rvi::compconf::ctl_sys_reset_for_test();
        ctl_sys_init();
    }
    void TearDown() override
    {
        rvi::compconf::ctl_sys_reset_for_test();
        SysFileTest::TearDown();
    }
    // A control file naming the SYSTEM file (table space 0, file 0) and its mirror.
    void write_ctl(bool with_system)
    {
        // Builds the image, writes it, reads it back and only then registers the path. The
        // assertions leave this helper alone, not the calling test. With with_system false the
        // table space exists but has no file.
        ctl_info* image = ctl_info_create();
        ASSERT_NE(image, nullptr);
        image->global_version = 1;
        image->sys_word_b = 1;
        image->db_version = 0x7000B;
        zvtime t{};
        t.year = 2025;
        t.month = 12;
        t.day = 31;
        t.tz = 1000;
        ASSERT_EQ(ctl_add_table_space_low(image, 0, 0, 0, 0, "SYSTEM", "", nullptr, nullptr, 0, t, t, 0), 0);
        if (with_system)
            ASSERT_EQ(ctl_add_file_low(image, 0, 0, 0, file.c_str(), mirror.c_str(), 0, 0, 0, t, t), 0);
        std::string ctl = dir + "/zv.ctl";
        ASSERT_EQ(ctl_write_to_file(ctl.c_str(), image), 0);
        ctl_info_destory(image);
        // The image read back is a second object owned here. It only proves that the file can be
        // parsed, and is freed before the path is registered.
        ctl_info* back = nullptr;
        ASSERT_EQ(ctl_read_from_file(ctl.c_str(), &back, 0), 0);
        ctl_info_destory(back);
        ctl_sys_add_file(ctl.c_str(), 0);
        ASSERT_EQ(global_ctl_sys.n_path, 1);
    }
};

TEST_F(SysFileCtlTest, StartUpReadFindsTheFileThroughTheControlFile)
{
    SysFile s(16384);
    s.page4()[2379] = 0;
    s.reseal();
    s.b[300] ^= 1; // file header damaged: the mirror's is taken
    s.write(file);
    // Flipping the same bit again restores the sound image, so the mirror is written undamaged
    // from the same buffer.
    s.b[300] ^= 1;
    s.write(mirror);
    write_ctl(true);
    ini_sysinfo rec;
    // No path is passed in; the reader gets both names from the registered control file.
    ASSERT_EQ(ini_sysinfo_read_and_check(&env, 1, &rec), 0);
    EXPECT_EQ(rec.db_magic, 0x11223344);
    // The byte was 0 in both copies, so this normal start had to record the password length, and
    // it did so in the mirror as well.
    EXPECT_EQ(read_all(mirror)[4 * 16384 + 2379], ini_get_value_ex(INI_P_PWD_MIN_LEN, 0));
    EXPECT_EQ(ini_get_value_ex(INI_P_GLOBAL_PAGE_SIZE, 0), 16384) << "the record was applied";
    EXPECT_EQ(ini_sysinfo_read_and_check(&env, 0, nullptr), 0);
}

TEST_F(SysFileCtlTest, ControlFileWithoutSystemFile)
{
    write_ctl(false);
    paramstest::ConsoleCapture cap;
    EXPECT_EQ(ini_sysinfo_read_and_check(&env, 1, nullptr), -124);
    EXPECT_NE(cap.text().find("FIL_TS_SYSTEM_ID can not find in ctl file.\n"), std::string::npos);
}

} // namespace

namespace {

// Writes the first 512-byte sector (with the new checksum, without the new security bytes at
// 2378) and dies, as a crash in the middle of the rewrite.
long torn_pwrite(int fd, const void* buf, unsigned long len, long long offset)
{
    // The checksum at 24 falls in the part that is written and the settings from 2378 on do not,
    // so the page ends up with a new checksum over old contents.
    if (pwrite(fd, buf, len < 512 ? len : 512, offset) < 0)
        _exit(3);
    // SIGKILL cannot be caught, so the process ends with no cleanup and no further write. Exit
    // code 3 above is kept apart from this, since the parent expects death by signal.
    raise(SIGKILL);
    return -1;
}

TEST_F(SysFileTest, PageTornByACrashDuringTheRewriteIsNeverUsed)
{
    struct Row {
        bool with_mirror;
        int32_t rc;
        const char* why;
    } rows[] = {{true, 0, "the mirror still holds the old page"}, {false, -128, "no sound copy is left"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        SysFile s(8192);
        unsigned char* p = s.page4();
        // Makes the rewrite due. Without it the child would write nothing and leave through
        // _exit(0), which the parent reports as a failure.
        p[2379] = 0;
        s.reseal();
        ini_set_value(INI_P_PWD_MIN_LEN, 12);
        s.write(file);
        s.write(mirror);
        std::string m = r.with_mirror ? mirror : "";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Installed after the fork, so only the child's writes are cut short.
            rvi::os::set_pwrite_for_test(torn_pwrite);
            ini_sysinfo rec{};
            ini_sysinfo_hdr h{};
            exec_env e{};
            ini_sysinfo_read(&e, file.c_str(), m.c_str(), &h, &rec, 1, 0, 0x7000B);
            // Uses _exit so that the child does not run the parent's test cleanup, such as
            // removing the shared directory.
            _exit(0);
        }
        int status = paramstest::wait_child(pid, 30);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        Bytes torn = read_all(file);
        ASSERT_FALSE(sealed(torn.data() + 4 * 8192, 8192)) << "the file's page 4 is torn";
        // Read with modify 0, so the outcome depends only on what the crash left on disk. The
        // child died on its first write, which went to the file, so the mirror is intact.
        EXPECT_EQ(read(m, 0), r.rc);
        if (r.rc == 0)
            EXPECT_EQ(info.secini[1], 0) << "the old page of the mirror, not the torn one";
    }
}

} // namespace

namespace {

// Node 0's upgrade lands on disk while the other node sleeps its third pause.
std::string g_upgrade_path;
Bytes g_upgraded;
int g_pauses = 0;
void upgrade_during_sleep(uint32_t)
{
    // Acts on the third pause only. Two pauses pass with the old page still in place, which shows
    // that the reader looks again after each one.
    if (++g_pauses == 3) {
        std::ofstream f(g_upgrade_path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(g_upgraded.data()),
                static_cast<std::streamsize>(g_upgraded.size()));
    }
}

TEST_F(SysFileTest, OtherNodeTakesNodeZerosUpgradedPage)
{
    SysFile older(8192);
    older.page4()[2373] = 0;
    older.reseal();
    older.write(file);
    SysFile upgraded(8192);
    // A magic found only in the upgraded image, so the record shows whether the reader took the
    // new page or kept the one it had read before waiting.
    put32(upgraded.page4(), 977, 0x600D);
    upgraded.reseal();
    g_upgrade_path = file;
    g_upgraded = upgraded.b;
    g_pauses = 0;
    rvi::params::set_clock_for_test(upgrade_during_sleep, nullptr);
    ini_set_value(INI_P_QSC_SEQNO, 2);
    EXPECT_EQ(read("", 1, 0), 0);
    // Puts the real clock back before the checks, so later tests do not pause through this
    // function.
    rvi::params::set_clock_for_test(nullptr, nullptr);
    // The wait ends as soon as the upgraded page is seen, not at the time limit.
    EXPECT_EQ(g_pauses, 3);
    EXPECT_EQ(info.pmnt_magic, 0x600D) << "the record comes from the page node 0 wrote";
    EXPECT_EQ(read_all(file), upgraded.b) << "this node writes nothing";
}

} // namespace

} // namespace rvi_t_ini_sysfile_read_test
