/*
 * Holds the built-in table of ciphers and digests, looks algorithms up by number or name, and
 * answers questions about them: kind, padding, key size and stored size. Lookups go through the
 * constant table and then the plug-in registry, whose nodes are read here and released by
 * external_ciphers_clear. The name checks trim a configured text, find its descriptor and apply
 * the predicates before handing out an id. The size calls work from the bits of the id for
 * built-in algorithms and ask the owning engine for plug-in ones. The list calls filter both
 * sources with the same predicates.
 */
#include "crypto/cyt_cipher.h"

#include <stdlib.h>
#include <string.h>

#include "crypto/cyt_lib.h"
#include "errlog/elog.h"
#include "util/env.h"
#include "util/str.h"

extern "C" {

// Columns follow cyt_cipher: id, name, type, block size, key or digest size, extend size, work
// mode, engine. A cipher's id is its base plus its work mode, so DESEDE_3KEY_CBC is 4864 + 2 =
// 4866; the size calls depend on this. The row count must match CYT_SYSCIPS_COUNT: a missing row
// would be zero-filled, and the name lookup would then read through its null name.
const cyt_cipher zv_syscips[CYT_SYSCIPS_COUNT] = {
    {65, "SM4_ECB", 1, 16, 16, 16, 1, nullptr},
    {66, "SM4_CBC", 1, 16, 16, 16, 2, nullptr},
    {68, "SM4_CFB", 1, 16, 16, 0, 4, nullptr},
    {72, "SM4_OFB", 1, 16, 16, 0, 8, nullptr},
    {96, "SM4_ECB_NOPAD", 1, 16, 16, 0, 32, nullptr},
    {80, "SM4_CBC_NOPAD", 1, 16, 16, 0, 16, nullptr},
    {129, "DES_ECB", 1, 8, 8, 8, 1, nullptr},
    {130, "DES_CBC", 1, 8, 8, 8, 2, nullptr},
    {132, "DES_CFB", 1, 8, 8, 0, 4, nullptr},
    {136, "DES_OFB", 1, 8, 8, 0, 8, nullptr},
    {257, "DESEDE_ECB", 1, 8, 16, 8, 1, nullptr},
    {258, "DESEDE_CBC", 1, 8, 16, 8, 2, nullptr},
    {260, "DESEDE_CFB", 1, 8, 16, 0, 4, nullptr},
    {264, "DESEDE_OFB", 1, 8, 16, 0, 8, nullptr},
    {4865, "DESEDE_3KEY_ECB", 1, 8, 24, 8, 1, nullptr},
    {4866, "DESEDE_3KEY_CBC", 1, 8, 24, 8, 2, nullptr},
    {4868, "DESEDE_3KEY_CFB", 1, 8, 24, 0, 4, nullptr},
    {4872, "DESEDE_3KEY_OFB", 1, 8, 24, 0, 8, nullptr},
    {513, "AES128_ECB", 1, 16, 16, 16, 1, nullptr},
    {514, "AES128_CBC", 1, 16, 16, 16, 2, nullptr},
    {516, "AES128_CFB", 1, 16, 16, 0, 4, nullptr},
    {520, "AES128_OFB", 1, 16, 16, 0, 8, nullptr},
    {1025, "AES192_ECB", 1, 16, 24, 16, 1, nullptr},
    {1026, "AES192_CBC", 1, 16, 24, 16, 2, nullptr},
    {1028, "AES192_CFB", 1, 16, 24, 0, 4, nullptr},
    {1032, "AES192_OFB", 1, 16, 24, 0, 8, nullptr},
    {2049, "AES256_ECB", 1, 16, 32, 16, 1, nullptr},
    {2050, "AES256_CBC", 1, 16, 32, 16, 2, nullptr},
    {2052, "AES256_CFB", 1, 16, 32, 0, 4, nullptr},
    {2056, "AES256_OFB", 1, 16, 32, 0, 8, nullptr},
    {4096, "RC4", 2, 0, 16, 0, 0, nullptr},
    {4352, "MD5", 4, 0, 16, 0, 0, nullptr},
    {4608, "SHA1", 4, 0, 20, 0, 0, nullptr},
    {2176, "SHA224", 4, 0, 28, 0, 0, nullptr},
    {2304, "SHA256", 4, 0, 32, 0, 0, nullptr},
    {2432, "SHA384", 4, 0, 48, 0, 0, nullptr},
    {2560, "SHA512", 4, 0, 64, 0, 0, nullptr},
    {160, "DES_ECB_NOPAD", 1, 8, 8, 0, 32, nullptr},
    {144, "DES_CBC_NOPAD", 1, 8, 8, 0, 16, nullptr},
    {288, "DESEDE_ECB_NOPAD", 1, 8, 16, 0, 32, nullptr},
    {272, "DESEDE_CBC_NOPAD", 1, 8, 16, 0, 16, nullptr},
    {4896, "DESEDE_3KEY_ECB_NOPAD", 1, 8, 24, 0, 32, nullptr},
    {4880, "DESEDE_3KEY_CBC_NOPAD", 1, 8, 24, 0, 16, nullptr},
    {544, "AES128_ECB_NOPAD", 1, 16, 16, 0, 32, nullptr},
    {528, "AES128_CBC_NOPAD", 1, 16, 16, 0, 16, nullptr},
    {1056, "AES192_ECB_NOPAD", 1, 16, 24, 0, 32, nullptr},
    {1040, "AES192_CBC_NOPAD", 1, 16, 24, 0, 16, nullptr},
    {2080, "AES256_ECB_NOPAD", 1, 16, 32, 0, 32, nullptr},
    {2064, "AES256_CBC_NOPAD", 1, 16, 32, 0, 16, nullptr},
    {2688, "SM3", 4, 0, 32, 0, 0, nullptr},
};

// Static storage starts it zeroed, so before any plug-in is registered the loaded flag is 0 and
// the lookups find nothing here.
cyt_external_ciphers zv_external_ciphers;

} // extern "C"

namespace {

// Splits an id into algorithm and mode: 514 & kBaseMask is 512 (AES128) and 514 & kModeMask is 2
// (CBC). The SM4 base, 64, lies below bit 7, so SM4 ids give 0 under this mask and need their own
// branch in cyt_get_cipher_text_size.
constexpr uint32_t kBaseMask = 0x1FFFFF80u;
constexpr uint32_t kModeMask = 0x7Fu;
constexpr size_t kNameRawMax = 255;  /* longer names are refused before trimming */
constexpr uint32_t kNameMax = 128;   /* longest trimmed name */
constexpr uint32_t kLobHeadLen = 13; /* head of a LOB stored in the row */

// Folds just a to z, so the result does not depend on the locale and bytes above 127 must match
// exactly. Strings of different length differ at the shorter one's NUL, which ends the loop before
// either is read past its end.
bool ascii_iequal(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

/* A size as the callers see it: CYT_SIZE_NONE when it does not fit below that value. */
uint32_t fit(uint64_t v)
{
    // CYT_SIZE_NONE itself is refused as a size, since callers could not tell it from the error
    // value.
    return v < CYT_SIZE_NONE ? static_cast<uint32_t>(v) : CYT_SIZE_NONE;
}

// Scans in load order, so the first plug-in cipher registered with an id wins over a later one
// with the same id.
const cyt_cipher* find_external_by_id(uint32_t id)
{
    if (zv_external_ciphers.loaded == 0)
        return nullptr;
    for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr; n = n->next)
        if (n->cipher != nullptr && n->cipher->id == id)
            return n->cipher;
    return nullptr;
}

const cyt_cipher* find_external_by_name(const char* name)
{
    if (zv_external_ciphers.loaded == 0)
        return nullptr;
    for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr; n = n->next)
        if (n->cipher != nullptr && n->cipher->name != nullptr && ascii_iequal(n->cipher->name, name))
            return n->cipher;
    return nullptr;
}

/* The descriptor named by a configured text: at most 255 bytes, blanks trimmed, 1 to 128
 * characters left. */
const cyt_cipher* find_trimmed(const char* name)
{
    if (name == nullptr)
        name = "";
    // Looking one byte past the limit tells a text of exactly 255 bytes, which is accepted, from a
    // longer one, and never scans further than 256 bytes.
    size_t n = strnlen(name, kNameRawMax + 1);
    if (n > kNameRawMax)
        return nullptr;
    char buf[kNameRawMax + 1];
    uint32_t len = 0;
    utl_trunc_str_ex(name, buf, static_cast<uint32_t>(n), &len);
    if (len == 0 || len > kNameMax)
        return nullptr;
    // The lookup reads buf as a NUL-terminated string, so the trimming call has to leave it
    // terminated; buf has room for 255 characters and the NUL.
    return cyt_find_cipher_by_name(buf);
}

// Bytes a digest adds to a stored value. An id that is no known digest, including 0 for no hash,
// adds 0 and is not reported as an error.
uint32_t digest_len(uint32_t hash_id)
{
    switch (hash_id) {
    case CYT_SHA224:
        return 28;
    case CYT_SHA256:
    case CYT_SM3:
        return 32;
    case CYT_SHA384:
        return 48;
    case CYT_SHA512:
        return 64;
    case CYT_MD5:
        return 16;
    case CYT_SHA1:
        return 20;
    default:
        break;
    }
    if (hash_id >= CYT_EXTERNAL_ID_MIN) {
        const cyt_cipher* c = find_external_by_id(hash_id);
        // For a hash descriptor key_size holds the digest length.
        if (c != nullptr)
            return c->key_size;
    }
    return 0;
}

// Writes up to 129 bytes: at most 128 characters, cut without notice, and the NUL. A null name
// becomes an empty string, so the slot is still filled.
void copy_name(char* dst, const char* name)
{
    size_t n = name == nullptr ? 0 : strnlen(name, kNameMax);
    if (n != 0)
        memcpy(dst, name, n);
    dst[n] = '\0';
}

/* Copies the names of the descriptors that pass keep(), built-in rows and/or the registry's,
 * into names[] and returns how many. */
template <typename Keep> uint16_t collect_names(char** names, uint32_t list_flag, Keep keep)
{
    // Flag 0 takes the built-in rows, 1 the registry, 2 both with the built-in rows first; other
    // values give an empty list. The caller must supply enough buffers, as no capacity is passed
    // in; dll_cyt_lst_len gives a sufficient number.
    uint16_t k = 0;
    if (names == nullptr)
        return 0;
    if (list_flag == 0 || list_flag == 2)
        for (const cyt_cipher& c : zv_syscips)
            if (keep(&c))
                copy_name(names[k++], c.name);
    // The bound on k keeps the 16-bit count from wrapping to 0, which would overwrite the first
    // names.
    if ((list_flag == 1 || list_flag == 2) && zv_external_ciphers.loaded != 0)
        for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr && k < 0xFFFF;
             n = n->next)
            if (n->cipher != nullptr && keep(n->cipher))
                copy_name(names[k++], n->cipher->name);
    return k;
}

} // namespace

namespace rvi::crypto {

// Descriptors go before the engines they point to, and each next pointer is read before its node
// is freed. Closing a library invalidates its entry points, so no lookup or plug-in call may be
// running and no descriptor pointer may be kept past this call. The update member is left
// untouched.
void external_ciphers_clear()
{
    cyt_external_ciphers& r = zv_external_ciphers;
    for (cyt_cipher_node* n = r.cipher_first; n != nullptr;) {
        cyt_cipher_node* next = n->next;
        free(n->cipher);
        free(n);
        n = next;
    }
    for (cyt_engine_node* n = r.engine_first; n != nullptr;) {
        cyt_engine_node* next = n->next;
        if (n->engine != nullptr && n->engine->handle != nullptr)
            zv_dlclose(n->engine->handle);
        free(n->engine);
        free(n);
        n = next;
    }
    r.loaded = 0;
    r.engine_first = r.engine_last = nullptr;
    r.engine_count = 0;
    r.cipher_first = r.cipher_last = nullptr;
    r.cipher_count = 0;
}

} // namespace rvi::crypto

extern "C" {

cyt_external_ciphers* cyt_get_external_ciphers(void)
{
    return &zv_external_ciphers;
}

cyt_external_ciphers* cyp_get_external_ciphers(void)
{
    return &zv_external_ciphers;
}

/* ------------------------------------------------------------------ lookups */

uint32_t cyt_get_syscips_length(void)
{
    return CYT_SYSCIPS_COUNT;
}

const cyt_cipher* cyt_get_syscips(uint32_t* count)
{
    if (count != nullptr)
        *count = CYT_SYSCIPS_COUNT;
    return zv_syscips;
}

// The returned pointer refers to the catalogue's own row and must not be freed. A plug-in row
// stays valid until external_ciphers_clear.
const cyt_cipher* cyt_find_cipher_by_id(uint32_t id)
{
    for (const cyt_cipher& c : zv_syscips)
        if (c.id == id)
            return &c;
    if (id >= CYT_EXTERNAL_ID_MIN)
        return find_external_by_id(id);
    return nullptr;
}

const cyt_cipher* cyt_find_cipher_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Built-in rows come first, so a plug-in cipher that reuses a built-in name cannot be reached
    // by name, though its id still finds it. The match ignores case but not blanks; find_trimmed
    // handles those.
    for (const cyt_cipher& c : zv_syscips)
        if (ascii_iequal(c.name, name))
            return &c;
    return find_external_by_name(name);
}

/* ------------------------------------------------------------------ predicates */

int32_t cyt_cipher_is_encrypt(const cyt_cipher* c)
{
    return c != nullptr && (c->type == CYT_TYPE_BLOCK || c->type == CYT_TYPE_STREAM);
}

// Leaves out hashes of mode WORK_MODE_AUTH_HASH, which cyt_cipher_is_hash_auth accepts, so those
// do not show up in hash name checks and lists.
int32_t cyt_cipher_is_hash(const cyt_cipher* c)
{
    return c != nullptr && c->type == CYT_TYPE_HASH && c->work_mode != WORK_MODE_AUTH_HASH;
}

int32_t cyt_cipher_is_hash_auth(const cyt_cipher* c)
{
    return c != nullptr && c->type == CYT_TYPE_HASH;
}

// Modes are compared as whole values, not tested as bits: STOREKEY is 65, which is EXTKEY's 64
// plus ECB's 1. EXTKEY counts as unpadded here.
int32_t cyt_cipher_is_nopad(const cyt_cipher* c)
{
    return c != nullptr && (c->work_mode == WORK_MODE_CBC_NOPAD || c->work_mode == WORK_MODE_ECB_NOPAD ||
                            c->work_mode == WORK_MODE_EXTKEY);
}

int32_t cyt_cipher_is_extkey(const cyt_cipher* c)
{
    return c != nullptr && c->work_mode == WORK_MODE_EXTKEY;
}

int32_t cyt_cipher_is_storekey(const cyt_cipher* c)
{
    return c != nullptr && c->work_mode == WORK_MODE_STOREKEY;
}

int32_t cyt_cipher_is_trans(const cyt_cipher* c)
{
    return c != nullptr && c->work_mode == WORK_MODE_TRANS;
}

int32_t cyt_check_update_key(const cyt_cipher* c)
{
    return c != nullptr && (c->work_mode == WORK_MODE_STOREKEY || c->work_mode == WORK_MODE_UPDATE_KEY);
}

// Flag 1 keeps unpadded modes, 2 keeps the rest, anything else keeps all. CFB and OFB fall under
// 2, although they add no padding. A null descriptor passes flag 2, so callers test the descriptor
// first.
int32_t cyt_is_valid_on_pad(const cyt_cipher* c, uint32_t pad_flag)
{
    if (pad_flag == 1)
        return cyt_cipher_is_nopad(c);
    if (pad_flag == 2)
        return !cyt_cipher_is_nopad(c);
    return 1;
}

int32_t cyt_is_hash_inner(const char* name)
{
    return name != nullptr && ascii_iequal(name, "INNER");
}

/* ------------------------------------------------------------------ sizes */

uint32_t cyt_get_block_size(uint32_t base)
{
    switch (base) {
    case CYT_DES:
    case CYT_DESEDE:
    case CYT_DESEDE_3KEY:
        return 8;
    case CYT_AES128:
    case CYT_AES192:
    case CYT_AES256:
        return 16;
    default:
        return 0;
    }
}

// Takes a full id and drops the mode: 4866 becomes 4864 and gives 24. Digests give 0.
uint32_t cyt_get_key_size(uint32_t id)
{
    switch (id & kBaseMask) {
    case CYT_DES:
        return 8;
    case CYT_DESEDE:
    case CYT_AES128:
    case CYT_RC4:
        return 16;
    case CYT_AES192:
    case CYT_DESEDE_3KEY:
        return 24;
    case CYT_AES256:
        return 32;
    default:
        return 0;
    }
}

uint32_t cyt_get_cipher_text_size(uint32_t id, uint32_t len)
{
    if (id >= CYT_EXTERNAL_ID_MIN) {
        const cyt_cipher* c = find_external_by_id(id);
        if (c == nullptr || c->engine == nullptr || c->engine->cipher_get_cipher_text_size == nullptr)
            return CYT_SIZE_NONE;
        // The plug-in is asked with a null handle, before any encryption has been set up. A result
        // of -1 turns into CYT_SIZE_NONE through the cast.
        return static_cast<uint32_t>(c->engine->cipher_get_cipher_text_size(id, nullptr, len));
    }
    // The class is the id without its seven mode bits: 1 DES, 2 DESEDE, 4, 8 and 16 the AES sizes,
    // 32 RC4, 38 DESEDE_3KEY. Digest ids fall in other classes and end at CYT_SIZE_NONE.
    uint32_t cls = (id >> 7) & 0x3FFFFF;
    if (cls == 0) {
        switch (id) {
        case 65:
        case 66:
            // Computed in 64 bits, because rounding up a length near the 32-bit limit would
            // otherwise wrap to a small size.
            return fit(static_cast<uint64_t>(len) / 16 * 16 + 16);
        case 68:
        case 72:
        case 80:
        case 96:
            return len;
        default:
            return CYT_SIZE_NONE;
        }
    }
    if (cls == 32)
        return len;
    if (cls == 1 || cls == 2 || cls == 4 || cls == 8 || cls == 16 || cls == 38) {
        // Each class admitted above has a block size of 8 or 16, so the division below cannot be
        // by zero.
        uint64_t block = cyt_get_block_size(id & kBaseMask);
        switch (id & kModeMask) {
        case WORK_MODE_ECB:
        case WORK_MODE_CBC:
            // Padding always adds at least one byte, so a full last block gains another: with AES,
            // 20 bytes become 32 and 16 bytes also become 32.
            return fit(block * (len / block + 1));
        case WORK_MODE_CFB:
        case WORK_MODE_OFB:
        case WORK_MODE_CBC_NOPAD:
        case WORK_MODE_ECB_NOPAD:
            return len;
        default:
            return CYT_SIZE_NONE;
        }
    }
    return CYT_SIZE_NONE;
}

uint32_t cyt_get_cipher_hash_col_size(uint32_t id, uint32_t hash_id, uint32_t len, uint8_t flag)
{
    uint32_t text = cyt_get_cipher_text_size(id, len);
    if (text == CYT_SIZE_NONE)
        return CYT_SIZE_NONE;
    // Flag 'M' adds 4 bytes. For example 20 bytes under AES128_CBC with SHA256 and 'M' take 32 + 4
    // + 32 = 68.
    uint64_t total = static_cast<uint64_t>(text) + (flag == 'M' ? 4 : 0) + digest_len(hash_id);
    return fit(total);
}

uint32_t cyt_get_lob_size(uint32_t id, uint32_t hash_id, uint32_t len, const uint8_t* lob_head, uint8_t flag)
{
    // With a first head byte of 1, the 13-byte head keeps its size and the cipher and digest
    // growth applies to the rest: 33 bytes give 20 of body, 68 once stored as in the example
    // above, and 81 in total. Otherwise, or with no head, neither cipher nor digest adds anything.
    if (lob_head != nullptr && lob_head[0] == 1) {
        if (len < kLobHeadLen)
            return CYT_SIZE_NONE;
        uint32_t body = cyt_get_cipher_hash_col_size(id, hash_id, len - kLobHeadLen, flag);
        if (body == CYT_SIZE_NONE)
            return CYT_SIZE_NONE;
        return fit(static_cast<uint64_t>(body) + kLobHeadLen);
    }
    return fit(static_cast<uint64_t>(len) + (flag == 'M' ? 4 : 0));
}

/* ------------------------------------------------------------------ name checks */

int32_t cyt_check_encrypt_name_low(const char* name, uint32_t key_len, int32_t* id, int32_t* extend,
                                   int32_t allow_nopad)
{
    const cyt_cipher* c = find_trimmed(name);
    // key_len is the key material the caller has and may exceed what the cipher needs: AES256_CBC
    // is refused with 24 bytes and accepted with 32 or more. The outputs are written on acceptance
    // alone.
    if (c == nullptr || key_len < c->key_size || !cyt_cipher_is_encrypt(c))
        return 0;
    if (allow_nopad == 0 && cyt_cipher_is_nopad(c))
        return 0;
    if (id != nullptr)
        *id = static_cast<int32_t>(c->id);
    if (extend != nullptr)
        *extend = static_cast<int32_t>(c->extend_size);
    return 1;
}

int32_t cyt_check_encrypt_name(const char* name, uint32_t key_len, int32_t* id)
{
    return cyt_check_encrypt_name_low(name, key_len, id, nullptr, 0);
}

// Searches built-in and plug-in ciphers alike. Compared with cyt_check_encrypt_name it also
// refuses the STOREKEY, UPDATE_KEY and TRANS modes.
int32_t cyt_check_external_encrypt_name(const char* name, uint32_t key_len, int32_t* id)
{
    const cyt_cipher* c = find_trimmed(name);
    if (c == nullptr || !cyt_cipher_is_encrypt(c) || cyt_cipher_is_nopad(c) || cyt_check_update_key(c) ||
        cyt_cipher_is_trans(c) || key_len < c->key_size)
        return 0;
    if (id != nullptr)
        *id = static_cast<int32_t>(c->id);
    return 1;
}

// capacity is the room for the digest, so SHA256 needs at least 32.
int32_t cyt_check_hash_name(const char* name, uint32_t capacity, int32_t* id, int32_t* out_len)
{
    const cyt_cipher* c = find_trimmed(name);
    if (c == nullptr || !cyt_cipher_is_hash(c) || capacity < c->key_size)
        return 0;
    if (id != nullptr)
        *id = static_cast<int32_t>(c->id);
    if (out_len != nullptr)
        *out_len = static_cast<int32_t>(c->key_size);
    return 1;
}

/* ------------------------------------------------------------------ name lists */

uint32_t cyt_get_list_flag(uint32_t selector)
{
    // A selector packs the list choice in its low 16 bits and the padding filter in the high 16:
    // 0x00020001 asks for plug-in ciphers that are not unpadded.
    return selector & 0xFFFF;
}

uint32_t cyt_get_pad_flag(uint32_t selector)
{
    return selector >> 16;
}

// Counts ciphers and hashes together, so it is an upper limit for either filtered list, not the
// number of names that will be written.
uint32_t dll_cyt_lst_len(uint32_t selector)
{
    switch (cyt_get_list_flag(selector)) {
    case 0:
        return CYT_SYSCIPS_COUNT;
    case 1:
        return zv_external_ciphers.cipher_count;
    case 2:
        return CYT_SYSCIPS_COUNT + zv_external_ciphers.cipher_count;
    default:
        return 0;
    }
}

void dll_cyt_get_cipher_name(uint16_t* count, char** names, uint32_t selector)
{
    uint32_t pad = cyt_get_pad_flag(selector);
    uint16_t k = collect_names(names, cyt_get_list_flag(selector), [pad](const cyt_cipher* c) {
        return cyt_cipher_is_encrypt(c) && cyt_is_valid_on_pad(c, pad);
    });
    if (count != nullptr)
        *count = k;
}

// Takes the bare list flag, not a packed selector: with any high bits set it matches no list and
// the count is 0.
void dll_cyt_get_hash_name(uint16_t* count, char** names, uint32_t list_flag)
{
    uint16_t k =
        collect_names(names, list_flag, [](const cyt_cipher* c) { return cyt_cipher_is_hash(c) != 0; });
    if (count != nullptr)
        *count = k;
}

const char* cyt_get_work_mode(uint32_t mode)
{
    switch (mode & 0xFF) {
    case WORK_MODE_DEFAULT:
        return "DEFAULT";
    case WORK_MODE_ECB:
        return "ECB";
    case WORK_MODE_CBC:
        return "CBC";
    case WORK_MODE_CFB:
        return "CFB";
    case WORK_MODE_OFB:
        return "OFB";
    case WORK_MODE_CBC_NOPAD:
        return "CBC_NOPAD";
    case WORK_MODE_ECB_NOPAD:
        return "ECB_NOPAD";
    case WORK_MODE_EXTKEY:
        return "EXTKEY";
    case WORK_MODE_KEY_ID:
        return "KEY_ID";
    case WORK_MODE_STOREKEY:
    case WORK_MODE_TRANS:
    case WORK_MODE_AUTH_HASH:
    case WORK_MODE_UPDATE_KEY:
        return "SPECIAL";
    default:
        return "UNKNOWN";
    }
}

/* ------------------------------------------------------------------ default password hash */

int32_t cyt_get_user_pwd_def_hash_id(const char* auth_name, uint32_t given)
{
    // A configured name wins if it is a hash of mode AUTH_HASH with a digest of at most 256 bytes.
    // No built-in row has that mode, so it must come from a plug-in; "SHA512" here is warned about
    // and ignored, and the choice goes on below.
    if (auth_name != nullptr && auth_name[0] != '\0') {
        const cyt_cipher* c = cyt_find_cipher_by_name(auth_name);
        if (c != nullptr && c->type == CYT_TYPE_HASH && c->work_mode == WORK_MODE_AUTH_HASH &&
            c->key_size <= 256)
            return static_cast<int32_t>(c->id);
        elog_report_ex(ELOG_WARNING, "Invalid AUTH_ENCRYPT_NAME, ignore it.\n");
    }
    // Returned as it stands, without checking that the id exists or is a hash.
    if (given != 0)
        return static_cast<int32_t>(given);
    // With nothing configured, the longest SHA-2 digest whose init routine is present in cyt_lib
    // is taken, so that table must be filled before this call; -1 means none of the three is
    // available.
    if (cyt_lib.SHA512_Init != nullptr)
        return CYT_SHA512;
    if (cyt_lib.SHA384_Init != nullptr)
        return CYT_SHA384;
    if (cyt_lib.SHA256_Init != nullptr)
        return CYT_SHA256;
    return -1;
}

} // extern "C"
