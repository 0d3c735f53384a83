// The wallet reader: the typed header against hand-made bytes, the checks of every field of a
// wallet built by a test-only writer over the real libcrypto, the file-permission rule, code-page
// conversion, and a login whose empty credentials come from the wallet.

#include "rvi/mkstore.h"
#include "msgtab/mout.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "text/charset.h"
#include "util/crc.h"

#include "login_walk_util.h"
#include "rvi_test_util.h"
#include "wallet_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <string>

namespace rvi_t_wallet_test { // own names: the test programs are unity builds

namespace {

using wallettest::Bytes;
using wallettest::Entry;
using wallettest::Spec;

// Fixtures skip rather than fail when this is false. The peer-side check alone is not enough: the
// test writer also needs a non-null key from wallettest::key() before a wallet can be built.
bool have_crypto()
{
    return logintest::have_crypto() && wallettest::key() != nullptr;
}

Spec two_entries()
{
    Spec s;
    s.entries = {{"Svc_A", "alice", "pa ss 1"}, {"127.0.0.1:5236", "SYSDBA", "pass word 9"}};
    return s;
}

// Runs the reader over an image in memory, with no file or permission rule involved, and returns
// its code. When keep is given, the control structure passes to the caller by plain assignment and
// is not destroyed here, so the caller must call mkstore_ctl_info_destroy once on its copy.
int32_t read_bytes(const Bytes& file, int32_t client_cp = PG_UTF8, mkstore_ctl_info* keep = nullptr,
                   std::string* why = nullptr)
{
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(&ctl);
    ctl.client_cp = client_cp;
    const int32_t r = mkstore_ctl_read_from_bytes(&ctl, file.data(), static_cast<uint32_t>(file.size()));
    // Taken as a string of its own before the structure it comes from is destroyed below.
    if (why != nullptr)
        *why = ctl.why;
    if (keep != nullptr)
        *keep = ctl;
    else
        mkstore_ctl_info_destroy(&ctl);
    return r;
}

// ---- the typed header ----

// Worked out by hand: "ZVFILE", type 0x63000006, version 1.2.3.4, 2024-05-06 07:08:09, 39 zero
// bytes, CRC-32 of bytes 0..59.
Bytes hand_header()
{
    // Multi-byte fields are stored low byte first: the type at offset 6 is 06 00 00 63, the
    // version at 10 is 04 03 02 01, and the year at 14 is E8 07, which is 0x07E8 = 2024. Month,
    // day, hour, minute and second take one byte each, so the zeros begin at offset 21.
    Bytes h = {'Z', 'V', 'F', 'I', 'L', 'E', 0x06, 0x00, 0x00, 0x63, 0x04, 0x03, 0x02, 0x01,
               0xE8, 0x07, 5, 6, 7, 8, 9};
    h.resize(60, 0);
    const Bytes crc = {0xCC, 0xCF, 0x75, 0x02}; // 0x0275CFCC
    h.insert(h.end(), crc.begin(), crc.end());
    return h;
}

// The expected bytes and CRC are literals, not output of the library's own builder, so a builder
// and a checker that were wrong in the same way could not hide each other.
TEST(TypedHeader, HandMadeBytesAreValidAndResolve)
{
    Bytes h = hand_header();
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(utl_calc_crc32(h.data(), 60), 0x0275CFCCu);
    EXPECT_EQ(zvf_file_is_valid(h.data(), ZVF_TYPE_WALLET), 1);
    EXPECT_EQ(zvf_file_is_valid(h.data(), 0x63000005u), 0) << "another expected type";
    uint32_t type = 0, version = 0;
    char text[20];
    zvf_resolve_head_info(h.data(), &type, &version, text);
    EXPECT_EQ(type, ZVF_TYPE_WALLET);
    EXPECT_EQ(version, 0x01020304u);
    EXPECT_STREQ(text, "2024-05-06 07:08:09");

    struct Case {
        size_t at;
        uint8_t value;
        const char* why;
    } cases[] = {{0, 'z', "magic"}, {30, 1, "a reserved byte under the CRC"}, {61, 0, "the CRC itself"}};
    // Each case changes a fresh copy, so exactly one byte differs from the valid header. Offset 30
    // lies in the zero area 21..59 and offset 61 is the second byte of the stored CRC, 0xCF.
    for (const Case& c : cases) {
        Bytes bad = h;
        bad[c.at] = c.value;
        EXPECT_EQ(zvf_file_is_valid(bad.data(), ZVF_TYPE_WALLET), 0) << c.why;
    }
    // a type outside the range with a correct CRC
    Bytes t = h;
    // Offset 6 is the low byte of the type, so this makes it 0x63000007, one past the last type
    // allowed. With the CRC recomputed and the same value passed as the expected type, the range
    // check is the one left to refuse it.
    t[6] = 0x07;
    wallettest::set32(t.data() + 60, utl_calc_crc32(t.data(), 60));
    EXPECT_EQ(zvf_file_is_valid(t.data(), 0x63000007u), 0);
}

// The table takes both edges of the range: 0x63000000 and 0x63000006 pass, while their outer
// neighbours fail. A built header is then checked field by field.
TEST(TypedHeader, TypeRangeAndBuiltHeader)
{
    const struct {
        uint32_t type;
        int32_t ok;
    } types[] = {{0x62FFFFFFu, 0}, {0x63000000u, 1}, {0x63000006u, 1}, {0x63000007u, 0}, {0, 0}};
    for (const auto& t : types)
        EXPECT_EQ(zvf_file_type_is_valid(t.type), t.ok) << std::hex << t.type;

    uint8_t h[ZVF_HEAD_LEN];
    // Filled with a non-zero pattern so that a reserved byte the builder does not write shows up
    // as 0xAA in the loop over 21..59.
    memset(h, 0xAA, sizeof h);
    // Taken before the build, and only year and month are compared below, so the seconds that may
    // pass between the two clock readings do not matter.
    const time_t before = time(nullptr);
    zvf_build_head(h, 0x63000003u);
    EXPECT_EQ(memcmp(h, "ZVFILE", 6), 0);
    EXPECT_EQ(zvf_file_is_valid(h, 0x63000003u), 1);
    for (int i = 21; i < 60; i++)
        EXPECT_EQ(h[i], 0) << i;
    struct tm t;
    localtime_r(&before, &t);
    // tm_year counts from 1900 and tm_mon from 0, while the header holds the full year, low byte
    // first, and a month from 1 to 12.
    EXPECT_EQ(h[14] | h[15] << 8, t.tm_year + 1900);
    EXPECT_EQ(h[16], t.tm_mon + 1);
    uint32_t version = 0;
    // The type and text outputs may be null when the caller wants only the version.
    zvf_resolve_head_info(h, nullptr, &version, nullptr);
    // Each part of the version takes one byte, the major part highest: 8, 1, 3 and 12 give
    // 0x0801030C.
    EXPECT_EQ(version, 0x08010300u | 12u) << "the library's own version text V8.1.3.12";
}

// ---- the reader over bytes ----

class WalletBytes : public testing::Test {
  protected:
    // GTEST_SKIP returns from this function only. The test body is then not run, but a derived
    // SetUp that calls this one carries on unless it asks IsSkipped itself.
    void SetUp() override
    {
        if (!have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no wallet";
    }
};

// The third entry repeats the first name in another case and the lookup uses a third spelling, so
// one search shows both that case is ignored and that the earliest record wins. The record found
// is read before ctl, which this test owns, is destroyed.
TEST_F(WalletBytes, AGoodWalletIsReadInFileOrder)
{
    mkstore_ctl_info ctl;
    Spec s = two_entries();
    s.entries.push_back({"svc_a", "second", "x"});
    ASSERT_EQ(read_bytes(wallettest::build(s), PG_UTF8, &ctl), 0);
    EXPECT_EQ(ctl.n_creds, 3u);
    const mkstore_cred* c = mkstore_find_service_by_name(&ctl, "SVC_a");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->user, "alice") << "the first record of a name present twice";
    EXPECT_STREQ(c->pwd, "pa ss 1");
    EXPECT_EQ(mkstore_find_service_by_name(&ctl, "nothing"), nullptr);
    mkstore_ctl_info_destroy(&ctl);
}

// Each case is a wallet with one thing wrong, or a variant that must pass (code 0). Faults are
// made either through the Spec, so that the writer computes the checksums around them, or by
// changing bytes of the finished image. In the second form a checksum covering the byte must be
// recomputed whenever a later check is the one meant to fail. The edits use this layout: typed
// header up to 63, head up to 119, stored body from 120 on.
TEST_F(WalletBytes, EveryFaultHasItsCode)
{
    const Bytes good = wallettest::build(two_entries());
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        Bytes file;
        int32_t code;
        // Left empty where only the code matters: the search for an empty text succeeds in
        // whatever reason the reader gives.
        const char* why = ""; // what the refusal's reason says (a part of it)
    };
    std::vector<Case> cases;
    // Starts from a new two_entries() on each call, so an edit made for one case does not reach
    // the next.
    auto spec = [](auto f) {
        Spec s = two_entries();
        f(s);
        return wallettest::build(s);
    };
    {
        Bytes b = good; // one stored byte changed: the stored CRC, before any decryption
        b.back() ^= 1;
        cases.push_back({"stored byte", b, MKSTORE_ERR_CHECK, "check of its stored body (CRC-32) fails"});
    }
    cases.push_back({"version 2", spec([](Spec& s) { s.version = 2; }), MKSTORE_ERR_CHECK, "format version is 2, not 1"});
    cases.push_back({"name of 300", spec([](Spec& s) { s.entries[0].name.assign(300, 'n'); }), MKSTORE_ERR_CHECK,
                     "service name is longer than 256 bytes"});
    cases.push_back({"user of 257", spec([](Spec& s) { s.entries[1].user.assign(257, 'u'); }), MKSTORE_ERR_CHECK,
                     "the user of the credential for 127.0.0.1:5236 is longer than 256 bytes"});
    // 256 bytes is the longest name taken; the case of 300 above and the user of 257 lie past that
    // limit.
    cases.push_back({"name of 256", spec([](Spec& s) { s.entries[0].name.assign(256, 'n'); }), 0});
    // The count says 3 with two records present, so the reader looks for a third where the body
    // has ended.
    cases.push_back({"count too high", spec([](Spec& s) { s.count_delta = 1; }), MKSTORE_ERR_CHECK, "runs past the body"});
    // 2 + 0x7FFFFFF0 is 0x7FFFFFF2, still positive as a signed 32-bit number, so a test for
    // negative counts alone would not stop it.
    cases.push_back({"count huge", spec([](Spec& s) { s.count_delta = 0x7FFFFFF0; }), MKSTORE_ERR_CHECK});
    // 2 - 10 gives the -8 quoted in the reason.
    cases.push_back({"count negative", spec([](Spec& s) { s.count_delta = -10; }), MKSTORE_ERR_CHECK,
                     "count of credentials (-8) does not fit the body"});
    cases.push_back({"bytes left over", spec([](Spec& s) { s.trailer = "xyz"; }), MKSTORE_ERR_CHECK,
                     "3 bytes follow its last credential"});
    // The block is 276 bytes long in these wallets; 4 extra bytes make the 280 the reason reports.
    cases.push_back({"password block size", spec([](Spec& s) { s.block_extra = 4; }), MKSTORE_ERR_CHECK,
                     "the password of the credential for Svc_A is 280 bytes, not 276"});
    // Here the block has the right size and the checksums hold, so the fault comes out as
    // MKSTORE_ERR_DIGEST and not as the general MKSTORE_ERR_CHECK.
    cases.push_back({"password digest", spec([](Spec& s) { s.bad_pwd_digest = true; }), MKSTORE_ERR_DIGEST,
                     "the password of the credential for Svc_A fails its digest check"});
    {
        Bytes b = good; // the body cipher id names a hash (head bytes 96..99 are under no CRC)
        // The reason prints both ids. The second 4608 is the digest the wallet already had; only
        // the cipher id is changed here.
        wallettest::set32(b.data() + 96, 4608);
        cases.push_back({"digest as cipher", b, MKSTORE_ERR_MODULE, "body cipher 4608 or digest 4608 is not one"});
    }
    // The opposite mix-up: 2050 is accepted as a body cipher two cases below, but it is no digest.
    cases.push_back({"cipher as digest", spec([](Spec& s) { s.digest = 2050; }), MKSTORE_ERR_MODULE});
    cases.push_back({"code page 99", spec([](Spec& s) { s.code_page = 99; }), MKSTORE_ERR_CHECK, "code page 99 is unknown"});
    cases.push_back({"AES body", spec([](Spec& s) { s.cipher = 2050; }), 0});
    // A SHA-256 digest has 32 bytes where the default one here has 20, so the reader must take the
    // digest's length from its id and not from a constant.
    cases.push_back({"SHA-256 digests", spec([](Spec& s) { s.digest = 2304; }), 0});
    {
        Bytes b = good; // file longer than the head says
        b.push_back(0);
        cases.push_back({"file size", b, MKSTORE_ERR_CHECK, "is not the 120-byte head and the"});
    }
    {
        Bytes b = good; // plain CRC in the head wrong, header CRC untouched (bytes 104..107)
        // These bytes lie outside both the header CRC (0..59) and the stored CRC (from 120 on), so
        // the mismatch appears only once the body has been decrypted and its plain CRC compared.
        b[104] ^= 1;
        cases.push_back({"plain CRC", b, MKSTORE_ERR_CHECK, "check of its plain body (CRC-32) fails"});
    }
    {
        Bytes b = good; // a creation month of 13
        // This month belongs to the head's own time stamp, not to the typed header's, whose month
        // is at offset 16. It lies past byte 59, so no CRC has to be put right for the range check
        // to see it.
        b[74] = 13;
        cases.push_back({"creation time", b, MKSTORE_ERR_CHECK, "time stamp of its head is not a valid"});
    }
    {
        Bytes b = good; // a typed-header byte: its CRC fails
        b[20] ^= 1;
        cases.push_back({"typed header", b, MKSTORE_ERR_CHECK, "check of its header (CRC-32 of bytes 0 to 59) fails"});
    }
    {
        Bytes b = good; // the digest length word in the clear (stored CRC fixed up)
        // Byte 120 is the low byte of the length word that opens the stored body; 20 becomes 19.
        b[120] = 19;
        // The CRC at 112 covers everything from byte 120 to the end. Without this update the
        // stored-body check would refuse the file first and the length check would not be reached.
        wallettest::set32(b.data() + 112, utl_calc_crc32(b.data() + 120, static_cast<uint32_t>(b.size() - 120)));
        cases.push_back({"digest length", b, MKSTORE_ERR_CHECK, "password digest is not 20 bytes long"});
    }
    {
        Bytes b = good; // the wallet-password digest (stored CRC fixed up): another body key,
        // The length word takes 120..123 and the digest starts at 124, so this is the digest's
        // second byte.
        b[125] ^= 1;    // the stream cipher gives bytes of the right length, the plain CRC fails
        wallettest::set32(b.data() + 112, utl_calc_crc32(b.data() + 120, static_cast<uint32_t>(b.size() - 120)));
        cases.push_back({"body key", b, MKSTORE_ERR_CHECK, "check of its plain body (CRC-32) fails"});
    }
    {
        Bytes b(good.begin(), good.begin() + 120);
        cases.push_back({"head only", b, MKSTORE_ERR_CHECK, "shorter than a wallet's head and a body"});
    }
    {
        // The last password block's length word 4 bytes beyond the body: the body ends 4 bytes
        // into the block's digest (head lengths and CRCs follow the shorter body).
        Bytes plain = wallettest::plain_body(two_entries());
        // Keeps the unsigned subtraction below from wrapping round to a huge size.
        ASSERT_GT(plain.size(), 4u);
        plain.resize(plain.size() - 4);
        cases.push_back({"password block past the body by 4", wallettest::build(two_entries(), plain),
                         MKSTORE_ERR_CHECK});
    }
    {
        // A key blob length 4 beyond the body: no credentials, the blob's length word raised
        // by 4 and the count taken away, so the blob would end 4 bytes past the last byte.
        Spec none;
        // Without credentials the plain body is the digest length, the digest, the blob length,
        // the blob and a count of 0. Dropping the last 4 bytes therefore removes just the count
        // and leaves the blob at the very end.
        Bytes plain = wallettest::plain_body(none);
        ASSERT_GT(plain.size(), 8u);
        plain.resize(plain.size() - 4);
        // Skips the digest's length word and the digest: with a 20-byte digest the blob's length
        // word is at 24 and the blob starts at 28.
        const uint32_t at = 4 + wallettest::digest_len(none.digest);
        const uint32_t blob =
            plain[at] | plain[at + 1] << 8 | plain[at + 2] << 16 | static_cast<uint32_t>(plain[at + 3]) << 24;
        // Pins the layout the case relies on. If the blob did not end exactly at the shortened
        // body, raising its length by 4 would no longer mean 4 bytes too far.
        ASSERT_EQ(at + 4 + blob, plain.size());
        wallettest::set32(plain.data() + at, blob + 4);
        cases.push_back({"key blob past the body by 4", wallettest::build(none, plain), MKSTORE_ERR_CHECK});
    }
    for (const Case& c : cases) {
        // An empty image could be refused as well, so a wallet that failed to build must not pass
        // for a fault detected.
        ASSERT_FALSE(c.file.empty()) << c.what;
        // In a block of exactly the file's length: no read past it goes unseen.
        std::string why;
        EXPECT_EQ(read_bytes(Bytes(c.file.begin(), c.file.end()), PG_UTF8, nullptr, &why), c.code) << c.what;
        // An accepted wallet must leave no reason behind; a refused one must give a reason
        // containing the case's text.
        if (c.code == 0)
            EXPECT_EQ(why, "") << c.what;
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

// Reading only notes that the code pages differ (cvt is 1). The conversion itself is then tried
// directly, in both directions: two characters take 4 bytes in GB18030 and 6 in UTF-8.
TEST_F(WalletBytes, Gb18030WalletOnAUtf8Client)
{
    const std::string gb_name = "\xca\xfd\xbe\xdd";  // GB18030 of the name "数据"
    const std::string gb_user = "\xd3\xc3\xbb\xa7";  // "用户"
    // The literal is split before the 9 because a hex escape takes in every hex digit that
    // follows: "\xeb9" would be read as one escape too large for a char.
    const std::string gb_pwd = "\xc3\xdc\xc2\xeb" "9"; // "密码9"
    Spec s;
    s.code_page = PG_GB18030;
    s.entries = {{gb_name, gb_user, gb_pwd}};
    mkstore_ctl_info ctl;
    ASSERT_EQ(read_bytes(wallettest::build(s), PG_UTF8, &ctl), 0);
    EXPECT_EQ(ctl.cvt, 1);
    mkstore_ctl_info_destroy(&ctl);

    char out[MKSTORE_TEXT_MAX + 1];
    ASSERT_EQ(mkstore_ctl_data_cvt(PG_GB18030, PG_UTF8, gb_user.data(), 4, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), "\xe7\x94\xa8\xe6\x88\xb7");
    ASSERT_EQ(mkstore_ctl_data_cvt(PG_UTF8, PG_GBK, "\xe6\x95\xb0\xe6\x8d\xae", 6, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), gb_name);
    // The room is checked even when both code pages are the same: 6 bytes do not fit in 4, and the
    // call fails instead of cutting the text.
    EXPECT_EQ(mkstore_ctl_data_cvt(PG_UTF8, PG_UTF8, "abcdef", 6, out, 4), MKSTORE_ERR_CONVERT) << "too long";
}

// ---- the file, its permissions, the lookup ----

class WalletFile : public WalletBytes {
  protected:
    void SetUp() override
    {
        WalletBytes::SetUp();
        // The base SetUp may have skipped the test, and its return does not end this function.
        // Leaving here keeps dir_ empty, which TearDown relies on.
        if (IsSkipped())
            return;
        dir_ = rvi_test::make_temp_dir("wallet");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, when there is no directory to remove.
        if (!dir_.empty()) {
            unlink(path().c_str());
            // rmdir removes only an empty directory, so a test that puts another file beside the
            // wallet must delete it itself.
            rmdir(dir_.c_str());
        }
    }
    std::string path() const { return dir_ + "/" MKSTORE_FILE_NAME; }
    void write(const Bytes& b, mode_t mode = 0600)
    {
        // Each call makes a new file: the old one may be read-only, owned by another user or a
        // symbolic link, and O_EXCL below refuses a name that still exists. unlink removes a link
        // itself, not its target.
        unlink(path().c_str());
        int fd = open(path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        close(fd);
        // Set separately because the mode given to open is narrowed by the umask, while chmod
        // gives exactly the bits the case asks for. A failed assertion in here ends only this
        // helper, not the test that called it.
        ASSERT_EQ(chmod(path().c_str(), mode), 0);
    }
    int32_t find(const char* svc, std::string* user, std::string* pwd, int32_t cp = PG_UTF8)
    {
        // Both buffers start as "x", so an empty result proves that the lookup cleared them and
        // did not merely leave them alone.
        char u[MKSTORE_TEXT_MAX + 1] = "x", p[MKSTORE_TEXT_MAX + 1] = "x";
        const int32_t r = mkstore_file_find_service(nullptr, cp, dir_.c_str(), svc, u, p);
        *user = u;
        *pwd = p;
        return r;
    }
    std::string dir_;
};

// The return value says whether the wallet could be used, not whether the name was found: an
// absent entry gives 1 with both texts empty.
TEST_F(WalletFile, LookupFindsFirstCaseInsensitiveOrLeavesEmpty)
{
    Spec s = two_entries();
    s.entries.push_back({"SVC_A", "later", "y"});
    write(wallettest::build(s));
    std::string u, p;
    EXPECT_EQ(find("svc_a", &u, &p), 1);
    EXPECT_EQ(u, "alice");
    EXPECT_EQ(p, "pa ss 1");
    EXPECT_EQ(find("other", &u, &p), 1) << "a wallet without the entry is not a failure";
    EXPECT_EQ(u, "");
    EXPECT_EQ(p, "");
    // a trailing separator on the directory is taken off
    char uu[257], pp[257];
    EXPECT_EQ(mkstore_file_find_service(nullptr, PG_UTF8, (dir_ + "/").c_str(), "Svc_A", uu, pp), 1);
    EXPECT_STREQ(uu, "alice");
}

TEST_F(WalletFile, PermissionsDecideWhetherTheWalletIsUsed)
{
    const Bytes w = wallettest::build(two_entries());
    // Group write, others' read and others' write each appear alone (0620, 0604, 0602), so each
    // must be enough for a refusal. The owner can still read the file in all of these cases; it is
    // the mode that rules it out.
    const struct {
        mode_t mode;
        int32_t used;
    } cases[] = {{0600, 1}, {0400, 1}, {0644, 0}, {0660, 0}, {0604, 0}, {0602, 0}, {0620, 0}};
    for (const auto& c : cases) {
        write(w, c.mode);
        std::string u, p;
        EXPECT_EQ(find("svc_a", &u, &p), c.used) << std::oct << c.mode;
        EXPECT_EQ(u, c.used ? "alice" : "") << std::oct << c.mode;
    }
    // owned by another user: only root can hand the file over
    write(w, 0600);
    // The cases above have already run by now, and a failure among them still counts although the
    // rest is skipped.
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: the other-owner case needs chown";
    }
    // The process stays root and could still open the file, so the refusal must come from
    // comparing the owner.
    ASSERT_EQ(chown(path().c_str(), 65534, 65534), 0);
    std::string u, p;
    EXPECT_EQ(find("svc_a", &u, &p), 0) << "a wallet of another user";
    EXPECT_EQ(u, "");
}

// First lookups with no usable file in place, then the directory argument by itself. Setting the
// directory checks its length but not the disk: "/no/such/dir" is accepted and fails only when the
// file is read.
TEST_F(WalletFile, MissingOrBadPlacesFail)
{
    std::string u, p;
    EXPECT_EQ(find("svc_a", &u, &p), 0) << "no file";
    mkdir(path().c_str(), 0700); // a directory in the file's place
    EXPECT_EQ(find("svc_a", &u, &p), 0);
    rmdir(path().c_str());
    symlink("/etc/hostname", path().c_str()); // a link is never followed
    EXPECT_EQ(find("svc_a", &u, &p), 0);
    unlink(path().c_str());

    mkstore_ctl_info ctl;
    const struct {
        std::string dir;
        int32_t code;
    } dirs[] = {{"", MKSTORE_ERR_DIR_LEN},
                {std::string(240, 'd'), MKSTORE_ERR_DIR_LEN},
                {"/no/such/dir", 0},
                {"rel/dir/", 0}};
    for (const auto& d : dirs) {
        // Each directory needs a fresh structure, since a second one on the same structure is
        // refused with MKSTORE_ERR_TWICE once the first was accepted.
        mkstore_ctl_info_init(&ctl);
        EXPECT_EQ(mkstore_parse_cmd_wrl(&ctl, d.dir.c_str()), d.code) << d.dir;
        if (d.code == 0)
            EXPECT_EQ(mkstore_parse_cmd_wrl(&ctl, d.dir.c_str()), MKSTORE_ERR_TWICE);
        mkstore_ctl_info_destroy(&ctl);
    }
    mkstore_ctl_info_init(&ctl);
    ASSERT_EQ(mkstore_parse_cmd_wrl(&ctl, "rel/dir/"), 0);
    // The separator already present is not doubled.
    EXPECT_STREQ(ctl.path, "rel/dir/zvwallet.prikey");
    mkstore_ctl_info_destroy(&ctl);
    mkstore_ctl_info_init(&ctl);
    ASSERT_EQ(mkstore_parse_cmd_wrl(&ctl, "/no/such/dir"), 0);
    EXPECT_EQ(mkstore_ctl_read_from_file(&ctl), MKSTORE_ERR_DIR);
    mkstore_ctl_info_destroy(&ctl);
}

// The service name arrives in the client's code page and must match an entry held in the wallet's,
// then user and password come back in the client's. With a GBK client all the bytes pass through
// as stored.
TEST_F(WalletFile, Gb18030WalletLookupConvertsBothWays)
{
    Spec s;
    s.code_page = PG_GB18030;
    s.entries = {{"\xca\xfd\xbe\xdd", "\xd3\xc3\xbb\xa7", "\xc3\xdc\xc2\xeb" "9"}};
    write(wallettest::build(s));
    std::string u, p;
    ASSERT_EQ(find("\xe6\x95\xb0\xe6\x8d\xae", &u, &p, PG_UTF8), 1);
    EXPECT_EQ(u, "\xe7\x94\xa8\xe6\x88\xb7");
    EXPECT_EQ(p, "\xe5\xaf\x86\xe7\xa0\x81" "9");
    ASSERT_EQ(find("\xca\xfd\xbe\xdd", &u, &p, PG_GBK), 1) << "GBK counts as GB18030: no conversion";
    EXPECT_EQ(u, "\xd3\xc3\xbb\xa7");
}

// ---- the login ----

class WalletLogin : public WalletFile {
  protected:
    void SetUp() override
    {
        WalletFile::SetUp();
        if (IsSkipped())
            return;
        // The wallet directory is a setting of the whole module, shared with later tests, so the
        // old value is copied into a buffer of the fixture's own. saved_ stays null when SetUp was
        // skipped, and TearDown then leaves the setting alone.
        saved_ = rvi_mdl_get_wallet_dir(saved_buf_);
        ASSERT_TRUE(h_.open());
        rvi_mdl_set_wallet_dir(dir_.c_str());
    }
    void TearDown() override
    {
        h_.close();
        if (saved_ != nullptr)
            rvi_mdl_set_wallet_dir(saved_buf_);
        // Last, because it deletes the directory the module pointed to until the line above.
        WalletFile::TearDown();
    }
    rvi_con* con() { return static_cast<rvi_con*>(h_.con); }
    char saved_buf_[RVI_MDL_WALLET_MAX + 1] = {0};
    const char* saved_ = nullptr;
    rvitest::EnvCon h_;
};

// Empty user and password make rvi_login look up the server string it was given, so the entry's
// name is that same string, with the port the peer got. The one connection handle serves all three
// attempts.
TEST_F(WalletLogin, EmptyCredentialsComeFromTheWallet)
{
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = logintest::addr(peer.port());
    Spec s;
    s.entries = {{server, "SYSDBA", "pass word 9"}};
    write(wallettest::build(s));
    ASSERT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_SUCCESS) << logintest::diag_text(con());
    rvi_logout(h_.con);

    write(wallettest::build(s), 0644); // readable by others: not used
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_ERROR);
    EXPECT_EQ(logintest::diag_code(con()), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(logintest::diag_text(con()), "Wallet " + path() +
                                               " not used: it has mode 0644: group or others may read or write "
                                               "it (-86516)");

    write(wallettest::build(s));
    // The wallet holds the right password for this server, so this login would succeed if the
    // typed one were replaced. The different code below shows that the refusal is not a wallet
    // error.
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "SYSDBA", "wrong"), RVSQL_ERROR)
        << "typed credentials are never replaced";
    EXPECT_NE(logintest::diag_code(con()), RVI_ERR_PARAMETER_VALUE);
}

// A wallet the login cannot use is refused with -70023, as the login has always answered, and
// a record that names the file and the check that failed.
TEST_F(WalletLogin, ARefusedWalletIsNamedWithTheCheckThatFailed)
{
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = logintest::addr(peer.port());
    Spec s;
    s.entries = {{server, "SYSDBA", "pass word 9"}};
    const Bytes good = wallettest::build(s);
    ASSERT_FALSE(good.empty());
    // Flips one bit in a copy, leaving the good image for the other cases. Offset 8 is in the type
    // field, under the header CRC. Offset 64 is the first byte after the typed header, outside
    // that CRC, so the version check sees it: 1 ^ 0x10 = 17.
    auto flipped = [&](size_t at) {
        Bytes b = good;
        b[at] ^= 0x10;
        return b;
    };
    const struct {
        const char* what;
        Bytes file;
        mode_t mode;
        const char* why;
    } cases[] = {
        {"group and others may read", good, 0644, "it has mode 0644: group or others may read or write it"},
        {"the group may read", good, 0640, "it has mode 0640: group or others may read or write it"},
        {"cut", Bytes(good.begin(), good.end() - 10), 0600, "bytes) is not the 120-byte head and the"},
        {"a byte of the typed header flipped", flipped(8), 0600, "check of its header (CRC-32 of bytes 0 to 59) fails"},
        {"a byte of the version flipped", flipped(64), 0600, "its format version is 17, not 1"},
        {"a byte of the body flipped", flipped(good.size() - 1), 0600, "check of its stored body (CRC-32) fails"},
    };
    for (const auto& c : cases) {
        write(c.file, c.mode);
        EXPECT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_ERROR) << c.what;
        EXPECT_EQ(logintest::diag_code(con()), RVI_ERR_PARAMETER_VALUE) << c.what;
        const std::string text = logintest::diag_text(con());
        // rfind with position 0 matches only at the start, so the record must begin with the
        // file's full path; the failed check may stand anywhere after it.
        EXPECT_EQ(text.rfind("Wallet " + path() + " not used: ", 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << c.what << ": " << text;
    }
    // Reached through a link, or not there at all.
    unlink(path().c_str());
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_ERROR);
    EXPECT_EQ(logintest::diag_text(con()), "Wallet " + path() + " not used: there is no such file (-86506)");
    const std::string real = dir_ + "/real.prikey";
    {
        // The link's target is a good wallet with the right owner and mode, which leaves the link
        // itself as the only cause for refusal.
        const int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, good.data(), good.size()), static_cast<ssize_t>(good.size()));
        close(fd);
    }
    ASSERT_EQ(symlink(real.c_str(), path().c_str()), 0);
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_ERROR);
    EXPECT_EQ(logintest::diag_text(con()), "Wallet " + path() + " not used: it is a symbolic link (-86516)");
    // Removed before the possible skip below, since TearDown deletes only the wallet's own name
    // and rmdir needs an empty directory. The link left dangling goes with the next write() or in
    // TearDown.
    unlink(real.c_str());
    // Owned by another user: only root can hand the file over.
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the other-owner case needs chown";
    write(good, 0600);
    // Ownership of the file changes but the process stays root, hence "user 0" in the expected
    // text.
    ASSERT_EQ(chown(path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(rvi_login(h_.con, server.c_str(), "", ""), RVSQL_ERROR);
    EXPECT_EQ(logintest::diag_text(con()),
              "Wallet " + path() + " not used: it is owned by user 65534, not by this process's user 0 (-86516)");
}

// ---- the message table ----

struct MsgCase {
    int32_t code;
    int32_t lang;
    int32_t cp;
    const char* arg;
    // Room the function is told it has, terminator included: 7 holds the 6 letters of "Failed".
    uint32_t cap;
    const char* want;
};

TEST(WalletMessages, TextByCodeLanguageAndCodePage)
{
    const MsgCase cases[] = {
        // English
        {-86529, MOUT_LANG_EN, PG_UTF8, nullptr, 600, "Failed to check file."},
        {-86504, MOUT_LANG_EN, PG_UTF8, "/w/x", 600, "/w/x (No such directory)"},
        {-86531, MOUT_LANG_EN, PG_GB18030, nullptr, 600, "Invalid MAC for Wallet. Wallet verification failed."},
        // the Chinese languages: rows without their text give the English one
        {-86538, MOUT_LANG_CN, PG_UTF8, nullptr, 600, "Failed to convert coding"},
        {-86516, MOUT_LANG_CN, PG_GB18030, "/w", 600, "Unable to open file./w"},
        {-86513, MOUT_LANG_TW, PG_UTF8, nullptr, 600, "Out of memory"},
        {-86528, MOUT_LANG_TW, PG_GB18030, "/w/f", 600, "Unable to close file./w/f"},
        // unknown codes: an empty row, outside the table on both sides, another family
        {-86500, MOUT_LANG_EN, PG_UTF8, nullptr, 600, "Error -86500"},
        {-86539, MOUT_LANG_CN, PG_UTF8, nullptr, 600, "Error -86539"},
        {-86540, MOUT_LANG_EN, PG_UTF8, nullptr, 600, "Error -86540"},
        {-86499, MOUT_LANG_TW, PG_UTF8, nullptr, 600, "Error -86499"},
        {-70017, MOUT_LANG_EN, PG_UTF8, nullptr, 600, "Error -70017"},
        // cut to the room given, always terminated
        {-86529, MOUT_LANG_EN, PG_UTF8, nullptr, 7, "Failed"},
        {-86504, MOUT_LANG_EN, PG_UTF8, "/a/long/dir", 5, "/a/l"},
    };
    for (const MsgCase& c : cases) {
        // The buffer is larger than the smallest cap values and full of 'x', so a missing
        // terminator makes the string comparison fail.
        char out[600];
        memset(out, 'x', sizeof out);
        const uint32_t n = mkstore_msg_text(c.code, c.lang, c.cp, c.arg, out, c.cap);
        EXPECT_STREQ(out, c.want) << c.code << " lang " << c.lang;
        // The count is that of the text actually written, after any cut and without the
        // terminator: 4 for "/a/l" with room for 5.
        EXPECT_EQ(n, strlen(c.want)) << c.code;
    }
    char one = 'x';
    // With no room at all nothing is written, not even a terminator.
    EXPECT_EQ(mkstore_msg_text(-86529, MOUT_LANG_EN, PG_UTF8, nullptr, &one, 0), 0u);
    EXPECT_EQ(one, 'x');
}

TEST(WalletMessages, EveryCodeTheReaderReturnsHasAText)
{
    // This list is kept by hand: a code newly returned by the reader is covered only once it is
    // added here.
    const int32_t used[] = {MKSTORE_ERR_DIR,    MKSTORE_ERR_DIR_LEN, MKSTORE_ERR_NO_FILE, MKSTORE_ERR_MEMORY,
                            MKSTORE_ERR_OPEN,   MKSTORE_ERR_GEN_DIGEST, MKSTORE_ERR_DIGEST, MKSTORE_ERR_DECRYPT,
                            MKSTORE_ERR_TWICE,  MKSTORE_ERR_CLOSE,  MKSTORE_ERR_CHECK,  MKSTORE_ERR_MODULE,
                            MKSTORE_ERR_MAC,    MKSTORE_ERR_CONVERT};
    for (int32_t code : used)
        for (int32_t lang : {MOUT_LANG_CN, MOUT_LANG_EN, MOUT_LANG_TW}) {
            char out[600];
            mkstore_msg_text(code, lang, PG_UTF8, "a", out, sizeof out);
            // A code without a text comes out as "Error <code>", so a text that begins this way
            // means its row is empty.
            EXPECT_NE(std::string(out).rfind("Error ", 0), 0u) << code << " lang " << lang;
        }
}

// The language is taken from the module when the structure is initialised, so it has to be set
// before mkstore_ctl_info_init. Output to stderr depends on ctl.report, while the code passed in
// is returned either way.
TEST(WalletMessages, PrintedOnlyWithTheReportSwitchInTheModuleLanguage)
{
    const int32_t saved = rvi_mdl_get_langid();
    rvi_mdl_set_langid(MOUT_LANG_TW);
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(&ctl);
    EXPECT_EQ(ctl.lang, MOUT_LANG_TW);
    rvi_mdl_set_langid(MOUT_LANG_EN);
    mkstore_ctl_info_init(&ctl);
    EXPECT_EQ(ctl.lang, MOUT_LANG_EN);
    // Restored before the printing checks; ctl keeps the English it took at its initialisation, so
    // the texts below do not depend on the saved language.
    rvi_mdl_set_langid(saved);

    testing::internal::CaptureStderr();
    EXPECT_EQ(mkstore_set_errinfo(&ctl, -86506, "/no/zvwallet.prikey"), -86506); // report off (login)
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ctl.report = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkstore_report_error(&ctl, -86506, "/no/zvwallet.prikey"), -86506);
    EXPECT_EQ(mkstore_report_info(&ctl, -86537, nullptr), -86537);
    EXPECT_EQ(mkstore_print(&ctl, -86506, "/x"), -86506);
    // The two report calls put "mkstore" and the code in front, the dash being the code's own
    // minus sign; mkstore_print writes the text alone. -86537 has no text and shows the fallback.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mkstore-86506: /no/zvwallet.prikey (No such file)\nmkstore-86537: Error -86537\n"
              "/x (No such file)\n");
    ctl.report = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkstore_print(&ctl, -86506, "/x"), -86506);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the login lookup prints nothing";
    mkstore_ctl_info_destroy(&ctl);
}

} // namespace

} // namespace rvi_t_wallet_test
