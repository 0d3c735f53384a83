/*
 * Converts RSA private keys between the crypto library's key objects and a flat blob, and extracts
 * the common name and RSA public key from a DER certificate. The blob is a 4-byte version followed
 * by eight numbers, each a 4-byte count and that many big-endian bytes. Library functions are
 * reached through pointers in cyt_lib, and whether RSA_get0_key is present decides between
 * accessor functions and direct access to the older key record. Writers collect eight number
 * pointers and share write_blob, while readers share read_numbers and differ in who owns the
 * numbers afterwards.
 */
#include "crypto/cyt_rsa.h"

#include <string.h>

#include "mem/mem2_pool.h"

namespace {

/* The key record of older library generations (their public layout). */
struct LegacyRsa {
    // The fields before num are there to put it at the right offset; the order and types must
    // match the library's own record, because the low functions cast to this struct.
    int pad;
    long version;
    const void* meth;
    void* engine;
    cyt_ossl_bignum* num[CYT_RSA_BLOB_NUMS]; /* n, e, d, p, q, dmp1, dmq1, iqmp */
};

// One symbol stands for the whole accessor family; the high functions still test the others they
// need.
bool newer_generation()
{
    return cyt_lib.RSA_get0_key != nullptr;
}

bool bn_ready()
{
    return cyt_lib.handle != nullptr && cyt_lib.BN_bin2bn != nullptr && cyt_lib.BN_bn2bin != nullptr &&
           cyt_lib.BN_num_bits != nullptr && cyt_lib.BN_free != nullptr;
}

// Returns 0 if any number does not fit, and out_len is then left unset although out may be partly
// written. For a 2048-bit key with e = 65537 the blob is at most 4 + 8*4 + 256 + 3 + 256 + 5*128 =
// 1191 bytes.
int32_t write_blob(uint32_t version, const cyt_ossl_bignum* const* nums, uint8_t* out, uint32_t cap,
                   uint32_t* out_len)
{
    if (out == nullptr || out_len == nullptr || cap < 4)
        return 0;
    memcpy(out, &version, 4);
    int32_t off = 4;
    for (int i = 0; i < CYT_RSA_BLOB_NUMS; i++) {
        off = cyt_write_bn2bin(nums[i], out, static_cast<uint32_t>(off), cap);
        if (off < 0)
            return 0;
    }
    *out_len = static_cast<uint32_t>(off);
    return 1;
}

/* Reads the eight numbers; slots already holding a number are reused. */
bool read_numbers(const uint8_t* blob, uint32_t len, cyt_ossl_bignum** nums)
{
    if (blob == nullptr || len < CYT_RSA_BLOB_MIN)
        return false;
    uint32_t version;
    memcpy(&version, blob, 4);
    // Only version 0 is read back, which is also what the high writer stores.
    if (version != 0)
        return false;
    uint32_t off = 4;
    for (uint32_t i = 0; i < CYT_RSA_BLOB_NUMS; i++) {
        /* Room for this count and every count after it. */
        if (len - off < 4ULL * (CYT_RSA_BLOB_NUMS - i))
            return false;
        int32_t next = cyt_read_bin2bin(blob, off, len, &nums[i]);
        if (next < 0)
            return false;
        // The next offset never exceeds len, so len - off in the loop cannot wrap.
        off = static_cast<uint32_t>(next);
    }
    return true;
}

// Frees the slots from from up to but not including to, and nulls them. The range lets the high
// reader leave out numbers the key has already taken.
void free_numbers(cyt_ossl_bignum** nums, int from, int to)
{
    for (int i = from; i < to; i++) {
        if (nums[i] != nullptr)
            cyt_lib.BN_free(nums[i]);
        nums[i] = nullptr;
    }
}

} // namespace

extern "C" {

int32_t cyt_BN_num_bytes(const cyt_ossl_bignum* bn)
{
    if (bn == nullptr || cyt_lib.BN_num_bits == nullptr)
        return 0;
    // Rounds bits up to whole bytes: 17 bits give 24 / 8 = 3, and zero gives 0.
    return (cyt_lib.BN_num_bits(bn) + 7) / 8;
}

int32_t cyt_BN_bn2binpad(const cyt_ossl_bignum* bn, uint8_t* buf, int32_t len)
{
    if (bn == nullptr || buf == nullptr || !bn_ready())
        return -1;
    int32_t n = cyt_BN_num_bytes(bn);
    // Without a positive length the number is written at its natural size, and the caller must
    // have provided room for it.
    if (len <= 0)
        return cyt_lib.BN_bn2bin(bn, buf);
    if (n > len)
        return -1;
    // Pads on the left, since the bytes are big-endian: a 3-byte number in a field of 8 gets 5
    // zero bytes first.
    memset(buf, 0, static_cast<size_t>(len - n));
    cyt_lib.BN_bn2bin(bn, buf + (len - n));
    return len;
}

// Returns the offset after the number, to be passed to the next call, or -1. A null number and a
// zero are both stored as a count of 0 with no bytes.
int32_t cyt_write_bn2bin(const cyt_ossl_bignum* bn, uint8_t* buf, uint32_t offset, uint32_t cap)
{
    if (buf == nullptr || offset > cap || !bn_ready())
        return -1;
    uint32_t n = static_cast<uint32_t>(cyt_BN_num_bytes(bn));
    // The order matters: the first test keeps cap - offset - 4 from wrapping. The last one keeps
    // the returned offset within int32_t.
    if (cap - offset < 4 || cap - offset - 4 < n || offset + 4ULL + n > 0x7FFFFFFFu)
        return -1;
    memcpy(buf + offset, &n, 4);
    if (n > 0)
        cyt_lib.BN_bn2bin(bn, buf + offset + 4);
    return static_cast<int32_t>(offset + 4 + n);
}

// Mirrors cyt_write_bn2bin and returns the offset after the number, or -1. A number already in *bn
// is reused; with null the library allocates one.
int32_t cyt_read_bin2bin(const uint8_t* buf, uint32_t offset, uint32_t len, cyt_ossl_bignum** bn)
{
    if (buf == nullptr || bn == nullptr || offset > len || len - offset < 4 || len > 0x7FFFFFFFu ||
        !bn_ready())
        return -1;
    uint32_t n;
    memcpy(&n, buf + offset, 4);
    offset += 4;
    // Compares with what is left and does not add to the offset, so a huge count cannot overflow.
    // With 10 bytes left, a count of 11 fails.
    if (n > len - offset)
        return -1;
    // A count of 0 leaves *bn as it was, which in the high reader means null.
    if (n > 0) {
        cyt_ossl_bignum* r = cyt_lib.BN_bin2bn(buf + offset, static_cast<int>(n), *bn);
        if (r == nullptr)
            return -1;
        *bn = r;
    }
    return static_cast<int32_t>(offset + n);
}

int32_t cyt_rsa_write_private_key_high(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len)
{
    if (rsa == nullptr || !bn_ready() || cyt_lib.RSA_get0_key == nullptr ||
        cyt_lib.RSA_get0_factors == nullptr || cyt_lib.RSA_get0_crt_params == nullptr)
        return 0;
    // These are borrowed pointers into rsa and are not freed here. The slot order matches
    // LegacyRsa, so both writers produce the same sequence.
    const cyt_ossl_bignum* nums[CYT_RSA_BLOB_NUMS] = {};
    cyt_lib.RSA_get0_key(rsa, &nums[0], &nums[1], &nums[2]);
    cyt_lib.RSA_get0_factors(rsa, &nums[3], &nums[4]);
    cyt_lib.RSA_get0_crt_params(rsa, &nums[5], &nums[6], &nums[7]);
    return write_blob(0, nums, out, cap, out_len);
}

int32_t cyt_rsa_write_private_key_low(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len)
{
    if (rsa == nullptr || !bn_ready())
        return 0;
    const auto* r = reinterpret_cast<const LegacyRsa*>(rsa);
    const cyt_ossl_bignum* nums[CYT_RSA_BLOB_NUMS];
    for (int i = 0; i < CYT_RSA_BLOB_NUMS; i++)
        nums[i] = r->num[i];
    // Stores the record's own version, so a key with a non-zero version yields a blob that
    // read_numbers refuses.
    return write_blob(static_cast<uint32_t>(r->version), nums, out, cap, out_len);
}

int32_t cyt_rsa_write_private_key(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len)
{
    return newer_generation() ? cyt_rsa_write_private_key_high(rsa, out, cap, out_len)
                              : cyt_rsa_write_private_key_low(rsa, out, cap, out_len);
}

int32_t cyt_rsa_read_private_key_high(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len)
{
    if (rsa == nullptr || !bn_ready() || cyt_lib.RSA_set0_key == nullptr ||
        cyt_lib.RSA_set0_factors == nullptr || cyt_lib.RSA_set0_crt_params == nullptr)
        return 0;
    // Starts with null slots, so the numbers read are new and belong to this function until a set0
    // call takes them.
    cyt_ossl_bignum* nums[CYT_RSA_BLOB_NUMS] = {};
    if (!read_numbers(blob, len, nums)) {
        free_numbers(nums, 0, CYT_RSA_BLOB_NUMS);
        return 0;
    }
    /* Each set0 call takes its numbers only when it succeeds. */
    if (cyt_lib.RSA_set0_key(rsa, nums[0], nums[1], nums[2]) != 1) {
        free_numbers(nums, 0, CYT_RSA_BLOB_NUMS);
        return 0;
    }
    if (cyt_lib.RSA_set0_factors(rsa, nums[3], nums[4]) != 1) {
        // n, e and d now belong to rsa and must not be freed again; slots 3 to 7 are still ours.
        free_numbers(nums, 3, CYT_RSA_BLOB_NUMS);
        return 0;
    }
    if (cyt_lib.RSA_set0_crt_params(rsa, nums[5], nums[6], nums[7]) != 1) {
        // Slots 0 to 4 have been handed over by now, which leaves the three CRT values to free.
        free_numbers(nums, 5, CYT_RSA_BLOB_NUMS);
        return 0;
    }
    return 1;
}

int32_t cyt_rsa_read_private_key_low(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len)
{
    if (rsa == nullptr || !bn_ready())
        return 0;
    // The slots are the key's own, so nothing is freed here on failure: numbers already read stay
    // in the record and go when the key is freed.
    auto* r = reinterpret_cast<LegacyRsa*>(rsa);
    /* Numbers go into the record's own (reused or new) numbers. */
    if (!read_numbers(blob, len, r->num))
        return 0;
    r->version = 0;
    return 1;
}

int32_t cyt_rsa_read_private_key(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len)
{
    return newer_generation() ? cyt_rsa_read_private_key_high(rsa, blob, len)
                              : cyt_rsa_read_private_key_low(rsa, blob, len);
}

int32_t cyt_cert_get_info(void* ctx, const uint8_t* der, uint32_t der_len, char* common_name, uint8_t** key,
                          uint32_t* key_len)
{
    if (der == nullptr || common_name == nullptr || key == nullptr || key_len == nullptr ||
        cyt_lib.handle == nullptr || cyt_lib.d2i_X509 == nullptr || cyt_lib.X509_free == nullptr ||
        der_len > 0x7FFFFFFFu)
        return 0;
    // d2i_X509 advances the pointer it is given, so it gets a copy.
    const uint8_t* p = der;
    cyt_ossl_x509* x = cyt_lib.d2i_X509(nullptr, &p, static_cast<long>(der_len));
    if (x == nullptr)
        return 0;
    int32_t ok = 0;
    cyt_ossl_evp_pkey* pk = nullptr;
    bool pk_owned = false;
    cyt_ossl_rsa* rsa = nullptr;
    bool rsa_owned = false;
    // Runs once; break leads to the shared release code below with ok still 0.
    do {
        // A certificate without a common name is not an error: the name is left empty and the key
        // is still extracted.
        common_name[0] = 0;
        cyt_ossl_x509_name* name = cyt_lib.X509_get_subject_name(x);
        if (name != nullptr &&
            cyt_lib.X509_NAME_get_text_by_NID(name, CYT_NID_COMMON_NAME, common_name, CYT_CERT_CN_SIZE) < 0)
            common_name[0] = 0;
        // The get0 call lends the key, while the older call returns a reference that must be
        // released; pk_owned records which one was used. The RSA lookup below follows the same
        // pattern.
        if (cyt_lib.X509_get0_pubkey != nullptr) {
            pk = cyt_lib.X509_get0_pubkey(x);
        } else if (cyt_lib.X509_get_pubkey != nullptr) {
            pk = cyt_lib.X509_get_pubkey(x);
            pk_owned = true;
        }
        if (pk == nullptr || cyt_lib.EVP_PKEY_id == nullptr || cyt_lib.EVP_PKEY_id(pk) != CYT_EVP_PKEY_RSA)
            break;
        if (cyt_lib.EVP_PKEY_get0_RSA != nullptr) {
            rsa = cyt_lib.EVP_PKEY_get0_RSA(pk);
        } else if (cyt_lib.EVP_PKEY_get1_RSA != nullptr) {
            rsa = cyt_lib.EVP_PKEY_get1_RSA(pk);
            rsa_owned = true;
        }
        if (rsa == nullptr || cyt_lib.i2d_RSAPublicKey == nullptr)
            break;
        // With a null output the call only reports the encoded length.
        int n = cyt_lib.i2d_RSAPublicKey(rsa, nullptr);
        if (n <= 0)
            break;
        uint8_t* dst = *key;
        uint8_t* taken = nullptr;
        // The caller's buffer is used when it is large enough. Otherwise a new one is taken from
        // ctx and returned in *key for the caller to free; the old buffer is not freed here.
        if (dst == nullptr || *key_len < static_cast<uint32_t>(n)) {
            taken = static_cast<uint8_t*>(mem_malloc_ex(ctx, static_cast<uint32_t>(n), __FILE__, __LINE__));
            if (taken == nullptr)
                break;
            dst = taken;
        }
        // The encoder moves the pointer past what it wrote, so dst has to keep the start.
        uint8_t* w = dst;
        if (cyt_lib.i2d_RSAPublicKey(rsa, &w) != n) {
            // Frees only a buffer taken here, never the caller's own. *key and *key_len are still
            // unchanged at this point.
            if (taken != nullptr)
                mem_free(ctx, taken);
            break;
        }
        *key = dst;
        *key_len = static_cast<uint32_t>(n);
        ok = 1;
    } while (false);
    if (rsa_owned && rsa != nullptr)
        cyt_lib.RSA_free(rsa);
    if (pk_owned && pk != nullptr && cyt_lib.EVP_PKEY_free != nullptr)
        cyt_lib.EVP_PKEY_free(pk);
    // Comes last because a borrowed pk or rsa lives only as long as the certificate.
    cyt_lib.X509_free(x);
    return ok;
}

} // extern "C"
