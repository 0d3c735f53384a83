// Client-side column encryption without a server: the key answer's bytes worked out by hand,
// the unwrap of a column key with private key files made at test time, and the column-key cache
// fed through its fetch seam (eviction, refused answers, keys holding a zero byte, the value
// limit of 32,767 bytes).

#include "fenc_keys.h"

#include "crypto/cyt_enc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_module.h"
#include "stmt/fenc.h"
#include "stmt/rvi_resp_prepare.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_fenc_test { // own names: the test programs are unity builds

namespace {

using fenctest::FencDir;
using fenctest::RsaKey;

// ---------------------------------------------------------------- the key answer

using Bytes = std::vector<uint8_t>;

// Header with return code rc, then body.
Bytes answer(int32_t rc, const Bytes& body)
{
    Bytes a(64, 0);
    lebytes::p32(a, 10, static_cast<uint32_t>(rc));
    a.insert(a.end(), body.begin(), body.end());
    return a;
}

// The body of a good answer: key id, cipher id, u16 length and the text.
Bytes key_body(int32_t key_id, int32_t alg, const std::string& text, int32_t claimed = -1)
{
    Bytes b(10, 0);
    lebytes::p32(b, 0, static_cast<uint32_t>(key_id));
    lebytes::p32(b, 4, static_cast<uint32_t>(alg));
    const uint16_t n = static_cast<uint16_t>(claimed < 0 ? text.size() : static_cast<size_t>(claimed));
    b[8] = static_cast<uint8_t>(n);
    b[9] = static_cast<uint8_t>(n >> 8);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

struct Lent {
    std::unique_ptr<msgbuf> buf{new msgbuf};
    Bytes bytes;
    explicit Lent(Bytes b) : bytes(std::move(b))
    {
        msgbuf_init(buf.get(), MSGBUF_KIND_HEAP);
        buf->recv = bytes.data(); // exactly the answer's size: a read past it is an overread
        buf->recv_len = static_cast<uint32_t>(bytes.size());
    }
    ~Lent()
    {
        buf->recv = buf->recv_inline;
        buf->recv_len = 0;
        msgbuf_free_tail(buf.get());
    }
};

TEST(FencAnswer, FieldsAndBoundsOfTheKeyAnswer)
{
    const std::string t1023(1023, 'A');
    const std::string t1024(1024, 'A');
    Bytes err_body(12, 0); // three empty names
    const std::string msg = "no such key";
    err_body.push_back(static_cast<uint8_t>(msg.size()));
    err_body.insert(err_body.end(), {0, 0, 0});
    err_body.insert(err_body.end(), msg.begin(), msg.end());
    struct Case {
        const char* why;
        Bytes ans;
        int32_t rc;
        int32_t key_id, alg;
        std::string text;
        std::string err;
    };
    const Case cases[] = {
        {"a key answer", answer(0, key_body(7, 2050, "0xAB01")), RVI_WARN_SUCCESS, 7, 2050, "0xAB01", ""},
        {"an empty key text is read (the caller refuses it)", answer(0, key_body(9, 2052, "")), RVI_WARN_SUCCESS, 9,
         2052, "", ""},
        {"1,023 bytes of text fill the buffer with its terminator", answer(0, key_body(1, 2, t1023)),
         RVI_WARN_SUCCESS, 1, 2, t1023, ""},
        {"1,024 bytes do not fit", answer(0, key_body(1, 2, t1024)), RVI_ERR_FE_GET_CK, 0, 0, "", ""},
        {"a length of 65,535 with few bytes", answer(0, key_body(1, 2, "0x00", 65535)), RVI_ERR_FE_GET_CK, 0, 0, "",
         ""},
        {"a text shorter than its length", answer(0, key_body(1, 2, "0x0011", 7)), RVI_ERR_COMM_MESSAGE, 0, 0, "",
         ""},
        {"no room for the length", answer(0, Bytes(9, 0)), RVI_ERR_COMM_MESSAGE, 0, 0, "", ""},
        {"a short header", Bytes(20, 0), RVI_ERR_COMM_MESSAGE, 0, 0, "", ""},
        {"a refusal carries its text", answer(-6823, err_body), -6823, 0, 0, "", msg},
    };
    rvi_cnvt_info cp{};
    for (const Case& c : cases) {
        Lent l(c.ans);
        int32_t key_id = 0, alg = 0;
        std::vector<char> text(RVI_FE_KEY_TEXT_CAP, 'z');
        std::vector<char> err(RVI_RESP_TEXT_CAP, '\0');
        EXPECT_EQ(rvi_resp_fe_get_feck(l.buf.get(), &cp, err.data(), &key_id, &alg, text.data()), c.rc) << c.why;
        if (c.rc == RVI_WARN_SUCCESS) {
            EXPECT_EQ(key_id, c.key_id) << c.why;
            EXPECT_EQ(alg, c.alg) << c.why;
            EXPECT_EQ(std::string(text.data()), c.text) << c.why;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(std::string(err.data()), c.err) << c.why;
        }
    }
}

// ---------------------------------------------------------------- unwrapping

class FencUnwrap : public FencDir {};

TEST_F(FencUnwrap, MasterKeyFilesAndNames)
{
    RsaKey k(1024);
    ASSERT_TRUE(k.ok());
    const std::vector<uint8_t> col = fenctest::column_key(1);
    const std::vector<uint8_t> wrapped = k.wrap(col);
    ASSERT_FALSE(wrapped.empty());
    place(k, "mk1");
    place(k, "both");
    ASSERT_TRUE(k.write_private("femks/both_sm2_private.pem"));
    ASSERT_TRUE(k.write_private("femks/sm2only_sm2_private.pem"));
    // A name that climbs out of femks would reach this file: it is never opened.
    ASSERT_TRUE(k.write_private("x_rsa_private.pem"));
    // "./femks/" + name + "_rsa_private.pem": 256 characters with a name of 232, 257 with 233.
    const std::string name256(232, 'n');
    const std::string name257(233, 'n');
    ASSERT_TRUE(k.write_private("femks/" + name256 + "_rsa_private.pem"));
    ASSERT_TRUE(k.write_private("femks/" + name257 + "_rsa_private.pem"));
    struct Case {
        const char* why;
        std::string name;
        int32_t rc;
    };
    const Case cases[] = {
        {"the RSA file of the name", "mk1", RVI_WARN_SUCCESS},
        {"another case of a cached name uses the cached key", "MK1", RVI_WARN_SUCCESS},
        {"both the RSA and the SM2 file", "both", RVI_ERR_FE_GET_MK},
        {"no file", "none", RVI_ERR_FE_GET_MK},
        {"a name with ..", "../x", RVI_ERR_FE_GET_MK},
        {"a name with /", "sub/x", RVI_ERR_FE_GET_MK},
        {"a name with a backslash", "a\\x", RVI_ERR_FE_GET_MK},
        {"a path of 256 characters", name256, RVI_WARN_SUCCESS},
        {"a path of 257 characters", name257, RVI_ERR_FE_GET_MK},
    };
    for (const Case& c : cases) {
        uint8_t key[RVI_FE_KEY_MAX];
        memset(key, 0xEE, sizeof key);
        uint32_t len = 0;
        EXPECT_EQ(rvi_decrypt_feck_n(c.name.c_str(), wrapped.data(), static_cast<uint32_t>(wrapped.size()),
                                     key, &len),
                  c.rc)
            << c.why;
        if (c.rc == RVI_WARN_SUCCESS) {
            ASSERT_EQ(len, col.size()) << c.why << ": the key's zero byte does not end it";
            EXPECT_EQ(memcmp(key, col.data(), len), 0) << c.why;
        }
    }
    EXPECT_EQ(rvi::fenc::priv_key_count(), 2) << "one key for both cases of a name";
    {
        // The form without the key's length: the same key bytes, the rest of the buffer as it was.
        uint8_t key[RVI_FE_KEY_MAX];
        memset(key, 0xEE, sizeof key);
        ASSERT_EQ(rvi_decrypt_feck("mk1", wrapped.data(), static_cast<uint32_t>(wrapped.size()), key),
                  RVI_WARN_SUCCESS);
        EXPECT_EQ(memcmp(key, col.data(), col.size()), 0);
        EXPECT_EQ(key[col.size()], 0xEE);
        EXPECT_EQ(rvi_decrypt_feck("none", wrapped.data(), static_cast<uint32_t>(wrapped.size()), key),
                  RVI_ERR_FE_GET_MK);
    }

    // The SM2 file holds an RSA key: not a key of that kind, refused, nothing cached.
    uint8_t key[RVI_FE_KEY_MAX];
    uint32_t len = 0;
    EXPECT_EQ(rvi_decrypt_feck_n("sm2only", wrapped.data(), static_cast<uint32_t>(wrapped.size()), key, &len),
              RVI_ERR_FE_GET_MK);
    EXPECT_EQ(rvi::fenc::priv_key_count(), 2);
    // Bytes that are not a wrapped key, or are wrapped under another key: the column key step.
    RsaKey other(1024);
    ASSERT_TRUE(other.ok());
    const std::vector<uint8_t> foreign = other.wrap(col);
    EXPECT_EQ(rvi_decrypt_feck_n("mk1", foreign.data(), static_cast<uint32_t>(foreign.size()), key, &len),
              RVI_ERR_FE_GET_CK);
    const std::vector<uint8_t> too_long(200, 1);
    EXPECT_EQ(rvi_decrypt_feck_n("mk1", too_long.data(), static_cast<uint32_t>(too_long.size()), key, &len),
              RVI_ERR_FE_GET_CK);
}

// An SM2 master key unwraps its column keys through the library's own SM2 decryption, however
// this libcrypto generation types an SM2 key; an unwrapped key above the field is refused.
TEST_F(FencUnwrap, Sm2MasterKey)
{
    fenctest::Sm2Key k;
    if (!k.ok())
        GTEST_SKIP() << "libcrypto makes no SM2 keys";
    ASSERT_TRUE(k.write_private("femks/sm2mk_sm2_private.pem"));
    struct Case {
        size_t n;
        int32_t rc;
    } cases[] = {{32, RVI_WARN_SUCCESS}, {128, RVI_WARN_SUCCESS}, {129, RVI_ERR_FE_GET_CK}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> col = fenctest::column_key(9, c.n);
        const std::vector<uint8_t> wrapped = k.wrap(col);
        ASSERT_FALSE(wrapped.empty()) << c.n;
        uint8_t key[RVI_FE_KEY_MAX + 16];
        memset(key, 0x5A, sizeof key);
        uint32_t len = 0;
        EXPECT_EQ(rvi_decrypt_feck_n("sm2mk", wrapped.data(), static_cast<uint32_t>(wrapped.size()), key, &len), c.rc)
            << c.n;
        if (c.rc == RVI_WARN_SUCCESS) {
            ASSERT_EQ(len, c.n);
            EXPECT_EQ(memcmp(key, col.data(), len), 0);
        }
        EXPECT_EQ(key[RVI_FE_KEY_MAX], 0x5A) << "nothing past the field";
    }
    EXPECT_EQ(rvi::fenc::priv_key_count(), 1);
}

// An unwrapped key above the 128-byte field is refused, not written past it.
TEST_F(FencUnwrap, KeyLongerThanItsFieldIsRefused)
{
    RsaKey k(2048);
    ASSERT_TRUE(k.ok());
    place(k, "mk");
    for (size_t n : {size_t{128}, size_t{129}, size_t{190}}) {
        const std::vector<uint8_t> wrapped = k.wrap(fenctest::column_key(3, n));
        ASSERT_FALSE(wrapped.empty()) << n;
        uint8_t key[RVI_FE_KEY_MAX + 16];
        memset(key, 0x5A, sizeof key);
        uint32_t len = 0;
        EXPECT_EQ(rvi_decrypt_feck_n("mk", wrapped.data(), static_cast<uint32_t>(wrapped.size()), key, &len),
                  n <= RVI_FE_KEY_MAX ? RVI_WARN_SUCCESS : RVI_ERR_FE_GET_CK)
            << n;
        for (size_t i = RVI_FE_KEY_MAX; i < sizeof key; ++i)
            ASSERT_EQ(key[i], 0x5A) << "written past the key field at " << i;
    }
}

// The 101st master key evicts the least recently used private key: with the files gone, an
// evicted name can no longer unwrap, a cached one still can.
TEST_F(FencUnwrap, HundredAndFirstPrivateKeyEvictsTheLeastRecentlyUsed)
{
    RsaKey k(1024);
    ASSERT_TRUE(k.ok());
    const std::vector<uint8_t> wrapped = k.wrap(fenctest::column_key(9));
    uint8_t key[RVI_FE_KEY_MAX];
    uint32_t len = 0;
    auto unwrap = [&](int i) {
        const std::string name = "m" + std::to_string(i);
        return rvi_decrypt_feck_n(name.c_str(), wrapped.data(), static_cast<uint32_t>(wrapped.size()), key,
                                  &len);
    };
    for (int i = 0; i <= RVI_FE_PRIV_KEY_CELLS; ++i)
        place(k, "m" + std::to_string(i));
    for (int i = 0; i < RVI_FE_PRIV_KEY_CELLS; ++i)
        ASSERT_EQ(unwrap(i), RVI_WARN_SUCCESS) << i;
    ASSERT_EQ(unwrap(0), RVI_WARN_SUCCESS); // m0 is now the newest
    ASSERT_EQ(unwrap(RVI_FE_PRIV_KEY_CELLS), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi::fenc::priv_key_count(), RVI_FE_PRIV_KEY_CELLS);
    std::error_code ec;
    std::filesystem::remove_all("femks", ec);
    EXPECT_EQ(unwrap(0), RVI_WARN_SUCCESS) << "kept: used after the others";
    EXPECT_EQ(unwrap(1), RVI_ERR_FE_GET_MK) << "evicted: the least recently used";
    EXPECT_EQ(unwrap(2), RVI_WARN_SUCCESS);
}

// ---------------------------------------------------------------- the column-key cache

struct Served {
    std::string hex;
    int32_t cipher = static_cast<int32_t>(fenctest::kAes256Cfb);
    std::atomic<int> calls{0};
};
Served& served()
{
    static Served s;
    return s;
}

int32_t serve(rvi_stmt*, int32_t, char* text, int32_t* unused, int32_t* cipher_id)
{
    Served& s = served();
    ++s.calls;
    snprintf(text, RVI_FE_KEY_TEXT_CAP, "%s", s.hex.c_str());
    *unused = 0;
    *cipher_id = s.cipher;
    return RVI_WARN_SUCCESS;
}

class FencCache : public FencDir {
  protected:
    void SetUp() override
    {
        FencDir::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        key_ = std::make_unique<RsaKey>(1024);
        ASSERT_TRUE(key_->ok());
        place(*key_, "mk");
        col_ = fenctest::column_key(5);
        served().hex = key_->wrap_hex(col_);
        served().cipher = static_cast<int32_t>(fenctest::kAes256Cfb);
        served().calls = 0;
        rvi::fenc::set_fetch_for_test(serve);
    }
    void TearDown() override
    {
        rvi::fenc::set_fetch_for_test(nullptr);
        FencDir::TearDown();
    }
    static rvi_fe_col_info info(int32_t key_id, const char* name = "mk")
    {
        rvi_fe_col_info i{};
        i.key_id = key_id;
        snprintf(i.name, sizeof i.name, "%s", name);
        return i;
    }
    int32_t encrypt(int32_t key_id, const std::string& plain, std::vector<uint8_t>* out)
    {
        out->assign(RVI_FE_VALUE_MAX, 0);
        uint32_t n = 0;
        const rvi_fe_col_info i = info(key_id);
        const int32_t rc = rvi_fenc_encrypt(nullptr, reinterpret_cast<const uint8_t*>(plain.data()),
                                            static_cast<uint32_t>(plain.size()), &i, out->data(), &n);
        out->resize(rc == RVI_WARN_SUCCESS ? n : 0);
        return rc;
    }

    std::unique_ptr<RsaKey> key_;
    std::vector<uint8_t> col_;
};

// The cipher text is the cipher layer's with the whole key (its zero byte included), and it
// decrypts back; the key is fetched once.
TEST_F(FencCache, ValuesRoundTripUnderTheWholeKey)
{
    const std::string plain = "a value of an encrypted column";
    std::vector<uint8_t> c;
    ASSERT_EQ(encrypt(7, plain, &c), RVI_WARN_SUCCESS);
    std::vector<uint8_t> ref(plain.size() + 64);
    const int32_t n = cyt_do_encrypt(rvi_mdl_get_env(), fenctest::kAes256Cfb, col_.data(),
                                     static_cast<uint32_t>(col_.size()),
                                     reinterpret_cast<const uint8_t*>(plain.data()),
                                     static_cast<uint32_t>(plain.size()), ref.data(), static_cast<uint32_t>(ref.size()));
    ASSERT_GT(n, 0);
    ref.resize(static_cast<size_t>(n));
    EXPECT_EQ(c, ref);
    std::vector<uint8_t> back(RVI_FE_VALUE_MAX);
    uint32_t m = 0;
    const rvi_fe_col_info i = info(7);
    ASSERT_EQ(rvi_fenc_decrypt(nullptr, c.data(), static_cast<uint32_t>(c.size()), &i, back.data(), &m),
              RVI_WARN_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), m), plain);
    EXPECT_EQ(served().calls.load(), 1);
    EXPECT_EQ(rvi::fenc::col_key_count(), 1);
}

// Answers that give no usable key: -70107 and nothing cached.
TEST_F(FencCache, UnusableAnswersCacheNothing)
{
    struct Case {
        const char* why;
        std::string hex;
        int32_t cipher;
    };
    const Case cases[] = {
        {"an empty key text", "", static_cast<int32_t>(fenctest::kAes256Cbc)},
        {"a digest as cipher", served().hex, static_cast<int32_t>(fenctest::kSha256)},
        {"an unknown cipher id", served().hex, 4999},
        {"a text without 0x", served().hex.substr(2), static_cast<int32_t>(fenctest::kAes256Cbc)},
        {"a text that is not hexadecimal", "0xZZ", static_cast<int32_t>(fenctest::kAes256Cbc)},
        {"bytes that do not unwrap", "0x0102", static_cast<int32_t>(fenctest::kAes256Cbc)},
    };
    const std::string good = served().hex;
    for (const Case& c : cases) {
        served().hex = c.hex;
        served().cipher = c.cipher;
        std::vector<uint8_t> out;
        EXPECT_EQ(encrypt(11, "x", &out), RVI_ERR_FE_GET_CK) << c.why;
        EXPECT_EQ(rvi::fenc::col_key_count(), 0) << c.why;
    }
    // A master key without a file: the unwrap's -70108 reaches the caller as -70107.
    served().hex = good;
    served().cipher = static_cast<int32_t>(fenctest::kAes256Cbc);
    std::vector<uint8_t> out(RVI_FE_VALUE_MAX);
    uint32_t n = 0;
    const rvi_fe_col_info i = info(12, "../mk");
    EXPECT_EQ(rvi_fenc_encrypt(nullptr, reinterpret_cast<const uint8_t*>("x"), 1, &i, out.data(), &n),
              RVI_ERR_FE_GET_CK);
    EXPECT_EQ(rvi::fenc::col_key_count(), 0);
}

// The 1,001st key evicts the least recently used one; a use moves a key to the newest end.
TEST_F(FencCache, ThousandAndFirstKeyEvictsTheLeastRecentlyUsed)
{
    std::vector<uint8_t> out;
    for (int32_t id = 1; id <= RVI_FE_COL_KEY_CELLS; ++id)
        ASSERT_EQ(encrypt(id, "v", &out), RVI_WARN_SUCCESS) << id;
    EXPECT_EQ(rvi::fenc::col_key_count(), RVI_FE_COL_KEY_CELLS);
    ASSERT_EQ(encrypt(1, "v", &out), RVI_WARN_SUCCESS); // key 1 is now the newest
    EXPECT_EQ(served().calls.load(), RVI_FE_COL_KEY_CELLS);
    ASSERT_EQ(encrypt(RVI_FE_COL_KEY_CELLS + 1, "v", &out), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi::fenc::col_key_count(), RVI_FE_COL_KEY_CELLS);
    EXPECT_EQ(rvi::fenc::col_key_cached(nullptr, 1), 1);
    EXPECT_EQ(rvi::fenc::col_key_cached(nullptr, 2), 0) << "the least recently used goes";
    EXPECT_EQ(rvi::fenc::col_key_cached(nullptr, 3), 1);
    EXPECT_EQ(rvi::fenc::col_key_cached(nullptr, RVI_FE_COL_KEY_CELLS + 1), 1);
}

// Values up to 32,767 bytes of cipher text; a stream mode makes cipher text as long as the value.
TEST_F(FencCache, CipherTextLimitIs32767Bytes)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(encrypt(20, std::string(32767, 'q'), &out), RVI_WARN_SUCCESS);
    EXPECT_EQ(out.size(), 32767u);
    EXPECT_EQ(encrypt(20, std::string(32768, 'q'), &out), RVI_ERR_FE_OVERFLOW);
    // A padded mode adds a block: 32,760 bytes become 32,768 of cipher text.
    served().cipher = static_cast<int32_t>(fenctest::kAes256Cbc);
    EXPECT_EQ(encrypt(21, std::string(32760, 'q'), &out), RVI_ERR_FE_OVERFLOW);
    EXPECT_EQ(encrypt(21, std::string(32751, 'q'), &out), RVI_WARN_SUCCESS);
    EXPECT_EQ(out.size(), 32752u);
    // Decryption takes at most 32,767 bytes of cipher text.
    std::vector<uint8_t> big(32768, 1), back(RVI_FE_VALUE_MAX);
    uint32_t n = 0;
    const rvi_fe_col_info i = info(20);
    EXPECT_EQ(rvi_fenc_decrypt(nullptr, big.data(), 32768, &i, back.data(), &n), RVI_ERR_FE_OVERFLOW);
    // Cipher text that does not decrypt under the key's padded mode.
    const rvi_fe_col_info j = info(21);
    EXPECT_EQ(rvi_fenc_decrypt(nullptr, big.data(), 17, &j, back.data(), &n), RVI_ERR_FE_DECRYPT);
}

} // namespace

} // namespace rvi_t_fenc_test
