/*
 * Encrypts record fields and column values under different column descriptors, decrypts them again
 * and checks sizes, layout and failures. A descriptor from column selects the key mode; encrypt
 * and decrypt wrap the record calls, and a host hook lends the session key kept in file-level
 * globals. SetUp restores those globals and starts the cipher module before a test makes its first
 * cipher call. A record field holds the cipher text, then the digest if the column has one, then
 * the key id in manual mode. A column value has a hash of its plain text, the fold, ahead of the
 * key id.
 */
#include "types/nrec_cyt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto_bytes.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_enc.h"
#include "types/dop_rec.h"
#include "types/dop_samples.h"

namespace rvi_t_nrec_cyt_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::DtaHost;
using dtatest::hexs;
using dtatest::nt;
using std::string;

constexpr uint32_t kAesCbc = 514;  // AES128_CBC
constexpr uint32_t kAesCfb = 516;  // AES128_CFB
constexpr uint32_t kSha256 = 2304; // 32-byte digest

// The hook reads both globals at the time of the call, so a test that changes one alters the next
// key lookup. Within a test the old value must be put back by hand; SetUp does it between tests.
nrec_rec_key g_session_key{};
bool g_has_session = true;

// Null stands for a host without a session. Otherwise the pointer leads to the global itself, so a
// changed key_id is seen by the next call.
const nrec_rec_key* host_session_key(exec_env*, int64_t)
{
    return g_has_session ? &g_session_key : nullptr;
}

// Record field encryption against the machine's libcrypto, with a test
// host that lends a session record key through hook slot 6.
class NrecCyt : public dtatest::DtaTest {
  protected:
    void SetUp() override
    {
        DtaTest::SetUp();
        cryptotest::reset_module();
        RVI_NEED_LIBCRYPTO();
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
        // Static because g_session_key keeps referring to these bytes after SetUp has returned.
        static const uint8_t session[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        g_session_key = nrec_rec_key{0x5E55, session, 16};
        g_has_session = true;
        install(DtaHost{}.set(DTA_HOOK_SESS_KEY, host_session_key));
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        DtaTest::TearDown();
    }

    // A column of the mode: 'C' column key, 'M' manual with its own key,
    // 'S' manual with the session's key, 'U' user key (flag set).
    static cyt_col_desc column(char mode, bool digest, uint32_t algo = kAesCbc)
    {
        cyt_col_desc cd{};
        cd.algo_id = algo;
        // 'S' is a label of this test and turns into CYT_KEY_MANUAL, while the other letters are
        // used as the mode value itself. What sets 'S' apart from 'M' is the missing own key:
        // key_len stays 0, and the session's key is taken instead.
        cd.key_mode = mode == 'S' ? CYT_KEY_MANUAL : static_cast<int8_t>(mode);
        if (mode != 'S') {
            // Bytes 0x40 to 0x4F have nothing in common with the session key, so using the wrong
            // source changes the cipher text.
            for (int i = 0; i < 16; i++)
                cd.key[i] = static_cast<uint8_t>(0x40 + i);
            cd.key_len = 16;
        }
        // A manual column with its own key stores this id. With the session's key the stored id is
        // 0x5E55 instead.
        cd.key_id = 0x1D;
        cd.hash_id = digest ? kSha256 : CYT_NO_HASH;
        cd.digest_len = digest ? 32 : 0;
        // Set in all modes, so a test of the missing user key has to clear it.
        cd.user_key = 1;
        return cd;
    }
    Bytes encrypt(const cyt_col_desc& cd, const ntype* t, const Bytes& plain)
    {
        // NREC_CYT_EXTRA leaves room for what the stored form adds to the plain bytes, such as
        // padding, digest and key id.
        Bytes out(plain.size() + NREC_CYT_EXTRA, 0xEE);
        uint16_t n = 0;
        nrec_encrypt_it(&env, &cd, t, plain.data(), static_cast<uint16_t>(plain.size()), out.data(), &n);
        // The length is the one sign of failure here, as no code is returned. Callers of this
        // helper see a failure as an empty vector.
        if (n == NREC_CYT_FAILED)
            return {};
        out.resize(n);
        return out;
    }
    // The plain bytes back, or the failure code and length as a marker.
    int32_t decrypt(const cyt_col_desc& cd, const ntype* t, const Bytes& stored, Bytes* plain, uint16_t cap = 4096)
    {
        // Exactly sized: a read past the stored bytes shows under ASan.
        std::vector<uint8_t> in(stored.begin(), stored.end());
        plain->assign(cap, 0xEE);
        // Goes in as the capacity of the output and comes out as the plain length.
        uint16_t n = cap;
        const int32_t rc = nrec_decrypt_it_with_length(&env, &cd, t, in.empty() ? nullptr : in.data(),
                                                       static_cast<uint16_t>(in.size()), &n,
                                                       cap == 0 ? nullptr : plain->data());
        // A failure must also set the length to NREC_CYT_NULL. Checking it here covers the whole
        // table of failures below.
        if (rc == 0)
            plain->resize(n);
        else
            EXPECT_EQ(n, NREC_CYT_NULL);
        return rc;
    }
};

Bytes lob_kind1(const string& data)
{
    // Kind 1 and the id 5 in eight bytes, low byte first. With the 4-byte length that follows, the
    // head is 13 bytes.
    Bytes f = dtatest::hexb("01 05 00 00 00 00 00 00 00");
    const uint32_t n = static_cast<uint32_t>(data.size());
    f.insert(f.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST_F(NrecCyt, RecordFieldsRoundTripInEveryKeyMode)
{
    const ntype t_int = nt(NTYPE_INT), t_vc = nt(NTYPE_VARCHAR, 50), t_text = nt(NTYPE_TEXT);
    const Bytes i4 = dtatest::hexb("78 56 34 12");
    const Bytes vc(reinterpret_cast<const uint8_t*>("hello, stored world"),
                   reinterpret_cast<const uint8_t*>("hello, stored world") + 19);
    const Bytes k1 = lob_kind1("in-row LOB data");
    Bytes k2 = dtatest::hexb("02 07 00 00 00 00 00 00 00");
    // Fills the 9 bytes of kind and id up to the 21 of a reference field.
    k2.resize(21, 0x33);
    // Four modes, two digest settings and four fields make 32 round trips.
    for (char mode : {'C', 'M', 'S', 'U'}) {
        for (bool digest : {false, true}) {
            const cyt_col_desc cd = column(mode, digest);
            // Covers 'S' as well as 'M', since column gives both the manual mode. The flag adds
            // the key id to the expected sizes.
            const uint8_t flag = cd.key_mode == CYT_KEY_MANUAL ? 'M' : 0;
            struct Case {
                const ntype* t;
                const Bytes* plain;
                uint32_t size;
            };
            // The sizes are computed apart from the encryption, so the two must agree. A reference
            // stays at 21 bytes with or without a digest column and gains just the 4-byte key id
            // in manual mode, giving 25.
            const Case cases[] = {
                {&t_int, &i4, cyt_get_cipher_hash_col_size(cd.algo_id, cd.hash_id, 4, flag)},
                {&t_vc, &vc, cyt_get_cipher_hash_col_size(cd.algo_id, cd.hash_id, 19, flag)},
                {&t_text, &k1, cyt_get_lob_size(cd.algo_id, cd.hash_id, static_cast<uint32_t>(k1.size()), k1.data(), flag)},
                {&t_text, &k2, flag == 'M' ? 25u : 21u},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " digest " << digest << " type " << c.t->type
                                                << " plain " << c.plain->size());
                const Bytes stored = encrypt(cd, c.t, *c.plain);
                ASSERT_FALSE(stored.empty());
                EXPECT_EQ(stored.size(), c.size) << "the cipher layer's size";
                if (flag == 'M') {
                    // The id shows which key was used: the session's or the column's own.
                    const uint32_t id = mode == 'S' ? 0x5E55 : 0x1D;
                    EXPECT_EQ(hexs(stored.data() + stored.size() - 4, 4),
                              hexs(reinterpret_cast<const uint8_t*>(&id), 4))
                        << "manual mode ends with the key id";
                }
                if (c.plain == &k1) {
                    EXPECT_EQ(hexs(stored.data(), 13), hexs(k1.data(), 13)) << "the LOB head stays in the clear";
                }
                if (c.plain == &k2) {
                    EXPECT_EQ(hexs(stored.data(), 21), hexs(k2)) << "a reference is not encrypted";
                }
                Bytes back;
                ASSERT_EQ(decrypt(cd, c.t, stored, &back), 0);
                EXPECT_EQ(hexs(back), hexs(*c.plain));
            }
        }
    }
}

TEST_F(NrecCyt, WithoutDigestOutsideManualModeTheFieldIsTheCipherText)
{
    const cyt_col_desc cd = column('C', false);
    const Bytes plain = dtatest::hexb("01 02 03 04");
    const Bytes stored = encrypt(cd, nullptr, plain);
    // Four plain bytes are padded to one 16-byte block. Equality with the direct call shows that
    // nothing stands before or after the cipher text.
    Bytes direct(16);
    ASSERT_EQ(cyt_do_encrypt(nullptr, kAesCbc, cd.key, 16, plain.data(), 4, direct.data(), 16), 16);
    EXPECT_EQ(hexs(stored), hexs(direct));
}

TEST_F(NrecCyt, PreparedKeySetsGiveTheSameBytes)
{
    cyt_col_desc cd = column('C', true);
    const Bytes plain(reinterpret_cast<const uint8_t*>("prepared"), reinterpret_cast<const uint8_t*>("prepared") + 8);
    // Made from the raw key, before the prepared sets are attached, so it can serve as the
    // yardstick for both directions.
    const Bytes plain_stored = encrypt(cd, nullptr, plain);
    cyt_key_set enc{}, dec{};
    ASSERT_EQ(cyt_encrypt_init(nullptr, kAesCbc, cd.key, 16, &enc, 0), 1);
    ASSERT_EQ(cyt_decrypt_init(nullptr, kAesCbc, cd.key, 16, &dec, 0), 1);
    cyt_cache_info info{};
    info.id = kAesCbc;
    info.digest_id = kSha256;
    info.enc_set = &enc;
    info.dec_set = &dec;
    // The descriptor points at info, and info at the two key sets, so all three must stay alive
    // during the calls below.
    cd.enc_info = &info;
    cd.dec_info = &info;
    EXPECT_EQ(hexs(encrypt(cd, nullptr, plain)), hexs(plain_stored));
    Bytes back;
    ASSERT_EQ(decrypt(cd, nullptr, plain_stored, &back), 0);
    EXPECT_EQ(hexs(back), hexs(plain));
}

TEST_F(NrecCyt, DecryptionFailures)
{
    const ntype t_int = nt(NTYPE_INT), t_date = nt(NTYPE_DATE);
    const Bytes i4 = dtatest::hexb("01 00 00 00");
    // Rows are functions because many of them need a good field first and then change one thing
    // before decrypting. They capture locals by reference and must run inside this test.
    struct Row {
        const char* why;
        std::function<int32_t()> run;
    };
    Bytes back;
    const Row rows[] = {
        {"another key id (own key)",
         [&] {
             cyt_col_desc cd = column('M', false);
             const Bytes s = encrypt(cd, &t_int, i4);
             // The key bytes stay the same, so the stored id 0x1D against the expected 0x1E is the
             // sole reason to refuse.
             cd.key_id = 0x1E;
             return decrypt(cd, &t_int, s, &back);
         }},
        {"another key id (session key)",
         [&] {
             const cyt_col_desc cd = column('S', false);
             const Bytes s = encrypt(cd, &t_int, i4);
             g_session_key.key_id = 0x5E56;
             const int32_t rc = decrypt(cd, &t_int, s, &back);
             // Put back at once, because the rows that follow share the global.
             g_session_key.key_id = 0x5E55;
             return rc;
         }},
        {"no session",
         [&] {
             const cyt_col_desc cd = column('S', false);
             const Bytes s = encrypt(cd, &t_int, i4);
             // Switched off after encrypting, so that the failure comes from decryption and not
             // from an empty field.
             g_has_session = false;
             const int32_t rc = decrypt(cd, &t_int, s, &back);
             g_has_session = true;
             return rc;
         }},
        {"user flag clear",
         [&] {
             cyt_col_desc cd = column('U', false);
             const Bytes s = encrypt(cd, &t_int, i4);
             cd.user_key = 0;
             return decrypt(cd, &t_int, s, &back);
         }},
        {"digest mismatch",
         [&] {
             const cyt_col_desc cd = column('C', true);
             Bytes s = encrypt(cd, &t_int, i4);
             // A 'C' column stores no key id, so the last byte belongs to the digest.
             s.back() ^= 1;
             return decrypt(cd, &t_int, s, &back);
         }},
        {"a DATE of 4 bytes in manual mode",
         [&] {
             const cyt_col_desc cd = column('M', false);
             // Encryption accepts the 4 bytes without looking at the type. The value is checked
             // against DATE, which takes 3 bytes, after decryption.
             const Bytes s = encrypt(cd, &t_date, i4);
             return decrypt(cd, &t_date, s, &back);
         }},
        {"a DATE of month 15 in manual mode",
         [&] {
             const cyt_col_desc cd = column('M', false);
             // The length is right for a DATE this time, so the refusal has to come from the value
             // itself.
             const Bytes s = encrypt(cd, &t_date, dtatest::hexb("E8 87 EF"));
             return decrypt(cd, &t_date, s, &back);
         }},
        {"field shorter than its digest",
         [&] { return decrypt(column('C', true), &t_int, dtatest::hexb("01 02 03 04 05"), &back); }},
        {"field shorter than its key id",
         [&] { return decrypt(column('M', false), &t_int, dtatest::hexb("1D 00"), &back); }},
        {"empty field (padded cipher)", [&] { return decrypt(column('C', false), &t_int, Bytes{}, &back); }},
        {"capacity 0",
         [&] {
             const cyt_col_desc cd = column('C', false);
             // With capacity 0 the helper also passes a null output pointer.
             return decrypt(cd, &t_int, encrypt(cd, &t_int, i4), &back, 0);
         }},
        {"plain text longer than the capacity",
         [&] {
             // CFB needs no padding, so the 4 plain bytes give 4 bytes of cipher text and a
             // capacity of 3 is one short.
             const cyt_col_desc cd = column('C', false, kAesCfb);
             return decrypt(cd, &t_int, encrypt(cd, &t_int, i4), &back, 3);
         }},
        {"kind-1 LOB shorter than its head",
         [&] {
             const ntype t = nt(NTYPE_BLOB);
             return decrypt(column('C', false), &t, dtatest::hexb("01 02 03"), &back);
         }},
        {"kind-1 LOB with a capacity below its head",
         [&] {
             const ntype t = nt(NTYPE_BLOB);
             const cyt_col_desc cd = column('C', false);
             // The head alone takes 13 bytes, so 12 cannot even hold the part that is stored in
             // the clear.
             return decrypt(cd, &t, encrypt(cd, &t, lob_kind1("abc")), &back, 12);
         }},
        {"kind-2 LOB of 20 bytes",
         [&] {
             const ntype t = nt(NTYPE_BLOB);
             // One byte less than the 21 of a reference.
             Bytes k2(20, 0);
             k2[0] = 2;
             return decrypt(column('C', false), &t, k2, &back);
         }},
        {"kind-2 LOB of a column whose cipher is unknown",
         [&] {
             const ntype t = nt(NTYPE_BLOB);
             cyt_col_desc cd = column('C', false);
             Bytes k2(21, 0);
             k2[0] = 2;
             // A reference is stored unencrypted, yet the column's cipher must still be known for
             // it to be read.
             cd.algo_id = 12345;
             return decrypt(cd, &t, k2, &back);
         }},
    };
    // The caller's code, the newest error and the function named in it are checked for each row.
    for (const Row& r : rows) {
        EXPECT_EQ(r.run(), NREC_EC_DECRYPT) << r.why;
        EXPECT_EQ(top_code(), NREC_EC_DECRYPT) << r.why;
        EXPECT_EQ(top_name(), "nrec_decrypt_it_with_length") << r.why;
    }
    uint16_t n = 0;
    const cyt_col_desc cd = column('C', false);
    const Bytes s = encrypt(cd, &t_int, i4);
    Bytes out(s.size());
    // This variant takes no capacity argument, and n is purely an output. It returns the output
    // buffer; the 16 stored bytes give back 4.
    EXPECT_EQ(nrec_decrypt_it(&env, &cd, &t_int, s.data(), static_cast<uint16_t>(s.size()), &n, out.data()),
              out.data());
    EXPECT_EQ(n, 4) << "capacity = stored length";
}

TEST_F(NrecCyt, EncryptionFailuresReportOnlyTheLength)
{
    const ntype t = nt(NTYPE_VARCHAR, 100);
    const Bytes plain(40, 'p');
    cyt_col_desc cd = column('S', true);
    g_has_session = false;
    EXPECT_TRUE(encrypt(cd, &t, plain).empty()) << "manual mode without a session";
    // Restored before the next case, so that the unknown cipher is what makes it fail.
    g_has_session = true;
    EXPECT_EQ(pushes(), 0u) << "nothing pushed";
    cd = column('C', true);
    cd.algo_id = 12345;
    EXPECT_TRUE(encrypt(cd, &t, plain).empty()) << "unknown cipher";
    // An output buffer exactly one byte short: refused, nothing written past it.
    cd = column('M', true);
    // 40 bytes pad to 48 of cipher text, and with a 32-byte digest and a 4-byte key id the form
    // takes 84.
    const uint32_t need = cyt_get_cipher_hash_col_size(kAesCbc, kSha256, 40, 'M');
    std::vector<uint8_t> out(need - 1);
    uint16_t n = 0;
    nrec_encrypt_it_cap(&env, &cd, &t, plain.data(), 40, out.data(), static_cast<uint32_t>(out.size()), &n);
    EXPECT_EQ(n, NREC_CYT_FAILED);
    out.resize(need);
    // The same call with one more byte of room succeeds, which fixes the limit from both sides.
    nrec_encrypt_it_cap(&env, &cd, &t, plain.data(), 40, out.data(), need, &n);
    EXPECT_EQ(n, need);
    const ntype tb = nt(NTYPE_BLOB);
    EXPECT_TRUE(encrypt(column('C', false), &tb, dtatest::hexb("01 02")).empty()) << "LOB shorter than its head";
}

TEST_F(NrecCyt, ColumnData)
{
    const Bytes plain(reinterpret_cast<const uint8_t*>("column data value"),
                      reinterpret_cast<const uint8_t*>("column data value") + 17);
    // Encryption returns this hash of the plain text and also stores it in the value.
    const uint32_t fold = hash_get_fold_ex(reinterpret_cast<const char*>(plain.data()), 17);
    for (char mode : {'C', 'S', 'U'}) {
        for (bool digest : {false, true}) {
            SCOPED_TRACE(testing::Message() << mode << " " << digest);
            const cyt_col_desc cd = column(mode, digest);
            // Exactly the room of the form: a write past it shows under ASan.
            const uint32_t text = cyt_get_cipher_text_size(kAesCbc, 17);
            // For 17 bytes the cipher text takes 32. A session column with a digest needs 32 + 32
            // + 4 + 4 = 72 bytes, and a 'C' column without one needs 32 + 4 = 36.
            ASSERT_EQ(cyt_col_data_size(&cd, 17), text + (digest ? 32 : 0) + 4 + (mode == 'S' ? 4 : 0));
            std::vector<uint8_t> out(cyt_col_data_size(&cd, 17));
            uint32_t n = 0;
            EXPECT_EQ(cyt_col_data_encrypt_it(&env, &cd, nullptr, plain.data(), 17, out.data(), &n), fold);
            ASSERT_EQ(n, out.size());
            std::vector<uint8_t> shorter(n - 1);
            uint32_t m = 0;
            cyt_col_data_encrypt_it_cap(&env, &cd, nullptr, plain.data(), 17, shorter.data(), n - 1, &m);
            EXPECT_EQ(m, CYT_COL_DATA_FAILED) << "one byte short of the form";
            EXPECT_EQ(hexs(out.data() + text + (digest ? 32 : 0), 4),
                      hexs(reinterpret_cast<const uint8_t*>(&fold), 4))
                << "the fold after cipher text and digest";
            out.resize(n);
            std::vector<uint8_t> exact(out.begin(), out.end());
            // Larger than the 17 plain bytes, as it leaves room for the whole padded cipher text:
            // at least 36 - 4 = 32.
            Bytes back(n - 4);
            uint32_t pn = 0;
            cyt_col_data_decrypt_it(&env, &cd, nullptr, exact.data(), n, &pn, back.data());
            ASSERT_EQ(pn, 17u);
            back.resize(pn);
            EXPECT_EQ(hexs(back), hexs(plain));
            // A different fold is refused even without a digest.
            exact[text + (digest ? 32 : 0)] ^= 1;
            cyt_col_data_decrypt_it(&env, &cd, nullptr, exact.data(), n, &pn, back.data());
            EXPECT_EQ(pn, CYT_COL_DATA_FAILED);
        }
    }
    cyt_col_desc cd = column('U', false);
    // The missing user key has a result of its own, distinct from CYT_COL_DATA_FAILED, so a caller
    // can tell it from damaged data. Neither it nor the failures before it push an error.
    cd.user_key = 0;
    uint32_t pn = 0;
    uint8_t stored[32] = {};
    cyt_col_data_decrypt_it(&env, &cd, nullptr, stored, 32, &pn, stored);
    EXPECT_EQ(pn, CYT_COL_DATA_NO_USER_KEY) << "user-key mode without the user key";
    EXPECT_EQ(pushes(), 0u);
    const cyt_col_desc plain_cd = column('C', false), session_cd = column('S', false);
    for (uint32_t len : {0u, 3u}) {
        // A length of 0 still gets a one-byte vector, so the pointer passed is a real one and the
        // length alone causes the refusal.
        std::vector<uint8_t> shorty(len ? len : 1);
        cyt_col_data_decrypt_it(&env, &plain_cd, nullptr, shorty.data(), len, &pn, stored);
        EXPECT_EQ(pn, CYT_COL_DATA_FAILED) << "shorter than the fold: " << len;
    }
    // A session column ends with a 4-byte key id, so taking it off leaves nothing for the fold,
    // which needs 4 bytes more.
    std::vector<uint8_t> id_only(4);
    cyt_col_data_decrypt_it(&env, &session_cd, nullptr, id_only.data(), 4, &pn, stored);
    EXPECT_EQ(pn, CYT_COL_DATA_FAILED) << "a key id and nothing else";
}

TEST_F(NrecCyt, ValidatingDecryptedValues)
{
    const ntype tb = nt(NTYPE_BOOLEAN), tv = nt(NTYPE_VARCHAR, 4), td = nt(NTYPE_DATE), tdec = nt(NTYPE_DEC);
    // The result is 1 for an acceptable value and 0 for a refused one. The last argument may be
    // null when the caller does not want the decoded value.
    EXPECT_EQ(cyt_data_validate(&env, &tb, dtatest::hexb("07").data(), 1, nullptr), 1);
    EXPECT_EQ(cyt_data_validate(&env, &tv, nullptr, 0, nullptr), 1);
    // Two kinds of refusal differ in their traces: a wrong length stays silent, while a bad value
    // of the right length pushes an error.
    EXPECT_EQ(cyt_data_validate(&env, &td, dtatest::hexb("E8 07").data(), 2, nullptr), 0);
    EXPECT_EQ(pushes(), 0u) << "a wrong length pushes nothing";
    EXPECT_EQ(cyt_data_validate(&env, &td, dtatest::hexb("E8 87 EF").data(), 3, nullptr), 0) << "month 15";
    EXPECT_EQ(top_name(), "cyt_data_validate");
    // Starts zeroed, so a status of 1 shows that the validation filled it in.
    dop_data cell{};
    EXPECT_EQ(cyt_data_validate(&env, &td, dtatest::hexb("E8 07 E9").data(), 3, &cell), 1);
    EXPECT_EQ(cell.status, 1);
    EXPECT_EQ(zvtime_get_day(cell.dt.v), 29);
    // Both decimals begin with the same byte; the first is refused for its contents with -6151,
    // and the longer one passes.
    EXPECT_EQ(cyt_data_validate(&env, &tdec, dtatest::hexb("C1 00").data(), 2, nullptr), 0);
    EXPECT_EQ(top_code(), -6151);
    EXPECT_EQ(cyt_data_validate(&env, &tdec, dtatest::hexb("C1 0D 1F").data(), 3, &cell), 1);
    const ntype tiv = nt(NTYPE_IVYM, 0, INTERVAL_TYPE(INTERVAL_KIND_YEAR, 2, 0));
    // 100 years needs three digits, but the type is built with a precision of 2. The 12 bytes are
    // the right length, so the range is what fails, with -6117.
    const interval_ym big{100, 0, INTERVAL_TYPE(INTERVAL_KIND_YEAR, 2, 0)};
    EXPECT_EQ(cyt_data_validate(&env, &tiv, reinterpret_cast<const uint8_t*>(&big), 12, nullptr), 0);
    EXPECT_EQ(top_code(), -6117);
}

} // namespace rvi_t_nrec_cyt_test
