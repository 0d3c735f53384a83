/*
 * Decides whether a cipher fits the storage format by testing its table entry against size rules
 * and then running a real encrypt and decrypt cycle on a known pattern. A nonzero slice size
 * selects the rules for page slices, 0 those for whole values, and a refusal there ends the check
 * before the cycle. Results are 0 or a negative code, which cyt_check_encrypt_card turns into a
 * halt. The two checks for external algorithms compare sizes without running a cycle.
 */
#include "crypto/cyt_store_check.h"

#include <stdio.h>
#include <string.h>

#include "crypto/cyt_enc.h"
#include "crypto/cyt_plugin.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "util/aq_print.h"

namespace {

constexpr uint32_t kMaxBlock = 16;
constexpr uint32_t kMaxExtkeyBlock = 64;
constexpr uint32_t kMaxExtend = 4;

int32_t encrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                uint8_t* out, uint32_t out_cap)
{
    return cyt_do_encrypt(ctx, id, key, key_len, in, in_len, out, out_cap);
}

int32_t decrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                uint8_t* out, uint32_t out_cap)
{
    return cyt_do_decrypt(ctx, id, key, key_len, in, in_len, out, out_cap);
}

int32_t max_block_refused(const char* name)
{
    aq_fprintf_inner(stderr, "%s can not be used, because corresponding algorithm max block size is %d.\n", name,
                     static_cast<int>(kMaxBlock));
    elog_report_ex(ELOG_ERROR, "%s can not be used, corresponding algorithm max block size is %d.\n", name,
                   static_cast<int>(kMaxBlock));
    return CYT_ERR_CIPHER_UNUSABLE;
}

int32_t max_extend_refused(const char* name, uint32_t limit)
{
    aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max extend size is %d.\n", name,
                     static_cast<int>(limit));
    elog_report_ex(ELOG_ERROR, "%s can not be used, corresponding algorithm max extend size is %d.\n", name,
                   static_cast<int>(limit));
    return CYT_ERR_CIPHER_UNUSABLE;
}

/* Rules for a cipher that encrypts page slices of slice_size bytes. */
int32_t check_sliced(const cyt_cipher* c, uint32_t slice_size, int32_t length_preserving)
{
    const uint32_t b = c->block_size;
    const uint32_t x = c->extend_size;
    // With extend size 0, or when the caller asks for equal lengths, one block must encrypt to
    // exactly one block, and ECB and CBC are refused outright. A cipher with extend size 16 skips
    // this test when length_preserving is 0 and is refused here when it is 1.
    if (x == 0 || length_preserving == 1) {
        if (c->work_mode == WORK_MODE_ECB || c->work_mode == WORK_MODE_CBC ||
            cyt_get_cipher_text_size(c->id, b) != b || x != 0) {
            static const char kMsg[] =
                "Because the cipher text length is not equal to plain text length and the extension length of the "
                "algorithm is 0,the encryption algorithm %s cannot be used.\n";
            aq_fprintf_inner(stderr, kMsg, c->name);
            elog_report_ex(ELOG_ERROR, kMsg, c->name);
            return CYT_ERR_MUST_NOPAD;
        }
    }
    // Blocks over 16 bytes are left to two work modes: EXTKEY up to 64, so 32 passes and 65 is
    // refused, and STOREKEY with no block limit at this point.
    if (b > kMaxBlock) {
        if (c->work_mode == WORK_MODE_EXTKEY) {
            if (b > kMaxExtkeyBlock) {
                aq_fprintf_inner(stderr, "%s can not be used, because block size must be less than %d\n", c->name,
                                 static_cast<int>(kMaxExtkeyBlock));
                return CYT_ERR_CIPHER_UNUSABLE;
            }
        } else if (c->work_mode != WORK_MODE_STOREKEY) {
            return max_block_refused(c->name);
        }
    }
    if (c->work_mode == WORK_MODE_TRANS) {
        aq_fprintf_inner(stderr, "%s can not be used\n", c->name);
        return CYT_ERR_CIPHER_UNUSABLE;
    }
    // The extension has to be strictly smaller than the slice: with a slice of 512, 511 passes and
    // 512 is refused.
    if (x >= slice_size) {
        static const char kMsg[] = "Because the extension length(%d) of the algorithm is greater than the page slice "
                                   "size, the encryption algorithm %s can not be used.\n";
        aq_fprintf_inner(stderr, kMsg, static_cast<int>(x), c->name);
        elog_report_ex(ELOG_ERROR, kMsg, static_cast<int>(x), c->name);
        return CYT_ERR_CIPHER_UNUSABLE;
    }
    return 0;
}

/* Rules for a cipher that encrypts whole stored values. */
int32_t check_unsliced(const cyt_cipher* c)
{
    const uint32_t b = c->block_size;
    const uint32_t x = c->extend_size;
    if (cyt_get_cipher_text_size(c->id, b) != b && b > kMaxBlock)
        return max_block_refused(c->name);
    if (x > kMaxExtend && b == 0)
        return max_extend_refused(c->name, kMaxExtend);
    // Here the block size itself is the limit, so block 16 allows an extension of 16 and refuses
    // 17.
    if (b != 0 && b < x)
        return max_extend_refused(c->name, b);
    if (c->work_mode == WORK_MODE_EXTKEY) {
        aq_fprintf_inner(stderr, "%s can not be used for its work_mode is WORK_MODE_EXTKEY and slice_size is 0.\n",
                         c->name);
        return CYT_ERR_CIPHER_UNUSABLE;
    }
    return 0;
}

} // namespace

extern "C" {

// The caller's key is used unless the work mode supplies its own. Type and size rules come first
// because the stack buffers of the cycle have fixed sizes.
int32_t cyt_check_block_algrorithm(void* ctx, const uint8_t* key, uint32_t key_len, uint32_t id, uint32_t slice_size,
                                   int32_t length_preserving)
{
    const cyt_cipher* c = cyt_find_cipher_by_id(id);
    if (c == nullptr || (c->type != CYT_TYPE_BLOCK && c->type != CYT_TYPE_STREAM))
        return CYT_ERR_INVALID_CIPHER;
    int32_t rc = slice_size != 0 ? check_sliced(c, slice_size, length_preserving) : check_unsliced(c);
    if (rc != 0)
        return rc;
    // 512 and 496 are multiples of 16 (32 and 31 blocks); 508 leaves 12 bytes over, so a 16-byte
    // block cipher meets a partial block. No length may exceed the 512 bytes of text.
    const uint32_t len = slice_size != 0 ? 512 : (cyt_cipher_is_nopad(c) != 0 ? 496 : 508);
    if (cyt_get_cipher_text_size(id, len) > CYT_CHECK_BUF)
        return CYT_ERR_CIPHER_UNUSABLE;

    uint8_t text[512];
    for (uint32_t i = 0; i < len; i++)
        text[i] = static_cast<uint8_t>(i % 256);

    uint8_t key_buf[128];
    uint32_t key_id_len = 0;
    memset(key_buf, 0, sizeof key_buf);
    const uint8_t* use_key = key;
    uint32_t use_len = key_len;
    const crypto_engine* e = c->engine;
    if (c->work_mode == WORK_MODE_EXTKEY) {
        use_key = key_buf;
        use_len = 8;
    } else if (c->work_mode == WORK_MODE_STOREKEY) {
        cyt_write_key(0, 0, 0, key_buf);
        use_key = key_buf;
        use_len = CYT_EXTKEY_RECORD_LEN;
    } else if (c->work_mode == WORK_MODE_KEY_ID) {
        if (e == nullptr || e->cipher_get_key_id == nullptr || e->cipher_free_key_id == nullptr)
            return CYT_ERR_INVALID_CIPHER;
        if (e->cipher_get_key_id(id, key_buf, sizeof key_buf, &key_id_len) < 0 || key_id_len < c->key_size)
            return CYT_ERR_INVALID_CIPHER;
        // The engine may report more bytes than key_buf holds; the length is cut to 128 so that
        // later calls are not told to read beyond the buffer.
        if (key_id_len > sizeof key_buf)
            key_id_len = sizeof key_buf;
        use_key = key_buf;
        use_len = key_id_len;
    }

    uint8_t buf[CYT_CHECK_BUF];
    bool ok = false;
    int32_t n = encrypt(ctx, id, use_key, use_len, text, len, buf, sizeof buf);
    if (n >= 0 && static_cast<uint32_t>(n) <= sizeof buf) {
        // Clears the plain text first, so a decrypt call that reports success without writing
        // cannot pass on the old bytes.
        memset(text, 0, sizeof text);
        ok = decrypt(ctx, id, use_key, use_len, buf, static_cast<uint32_t>(n), text, len) == static_cast<int32_t>(len);
        for (uint32_t i = 0; ok && i < len; i++)
            ok = text[i] == static_cast<uint8_t>(i % 256);
    }
    // Runs whether or not the cycle succeeded, and a failed release replaces the cycle's result. e
    // was checked for null when the id was fetched.
    if (c->work_mode == WORK_MODE_KEY_ID && e->cipher_free_key_id(id, key_buf, key_id_len) < 0)
        return CYT_ERR_FREE_KEY;
    return ok ? 0 : CYT_ERR_CIPHER_UNUSABLE;
}

void cyt_check_encrypt_card(void* ctx, const uint8_t* key, uint32_t key_len, uint32_t id, uint32_t slice_size)
{
    // A key whose first byte is 0 counts as empty, whatever key_len says.
    if (key == nullptr || key[0] == '\0')
        return;
    if (cyt_check_block_algrorithm(ctx, key, key_len, id, slice_size, 0) < 0) {
        aq_fprintf_inner(stderr, "Server block encrypt error!!\n");
        aq_fprintf_inner(stderr, "Server exit!!\n");
        zv_sys_halt("Server block encrypt error!", -1);
    }
}

int32_t cyt_check_external_encryption_algrorithm(void* ignored, const cyt_cipher* c)
{
    if (c == nullptr)
        return 0;
    bool refused = false;
    // One block may grow by at most 16 bytes, so block 16 may give up to 32; a stream cipher is
    // tried with 16 bytes under the same limit. Other types pass.
    if (c->type == CYT_TYPE_BLOCK)
        refused = c->block_size > kMaxBlock ||
                  static_cast<uint64_t>(cyt_get_cipher_text_size(c->id, c->block_size)) > c->block_size + 16ull;
    else if (c->type == CYT_TYPE_STREAM)
        refused = cyt_get_cipher_text_size(c->id, 16) > 32;
    if (!refused)
        return 0;
    aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max extended length is %d.\n", c->name, 16);
    return CYT_ERR_EXT_EXTEND;
}

int32_t cyt_check_external_hash_algrorithm(void* ignored, const cyt_cipher* c)
{
    // For a digest, key_size is the length tested: 64 passes and 65 is refused. A null entry is
    // accepted.
    if (c == nullptr || c->key_size <= 64)
        return 0;
    aq_fprintf_inner(stderr, "%s can not be used, corresponding algorithm max hash size is %d.\n", c->name, 64);
    return CYT_ERR_EXT_HASH;
}

} // extern "C"
