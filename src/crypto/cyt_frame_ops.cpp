/*
 * Offers the crypto module's size, cipher and digest calls to framing code through two tables of
 * function pointers, each published in a process-wide atomic. Callers load a table and call
 * through it; the load gives null before frame_cipher_install and after frame_cipher_uninstall.
 * The adapters reject negative ids, then forward the call with the id as unsigned.
 */
#include "crypto/cyt_frame_ops.h"

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"

#include <atomic>

namespace {
// Constant-initialised: the tables are installed by the crypto module's start, which no
// dynamic initialisation of this unit may overwrite.
constinit std::atomic<const rvi::crypto::frame_cipher_ops*> g_frame_cipher{nullptr};
constinit std::atomic<const rvi::crypto::frame_cipher_kept_ops*> g_frame_cipher_kept{nullptr};
} // namespace

namespace rvi::crypto {

const frame_cipher_ops* frame_cipher() { return g_frame_cipher.load(); }
const frame_cipher_kept_ops* frame_cipher_kept() { return g_frame_cipher_kept.load(); }
void set_frame_cipher(const frame_cipher_ops* ops) { g_frame_cipher.store(ops); }
void set_frame_cipher_kept(const frame_cipher_kept_ops* ops) { g_frame_cipher_kept.store(ops); }

int32_t frame_cipher_text_size(int32_t cipher, uint32_t plain_len)
{
    // Must come before the cast: -1 would turn into 4294967295, which lies in the plug-in range of
    // 5000 and above.
    if (cipher < 0)
        return -1;
    uint32_t n = cyt_get_cipher_text_size(static_cast<uint32_t>(cipher), plain_len);
    // A size of 0x80000000 would turn negative in the signed result, so anything above 0x7FFFFFFF
    // is reported as -1, like CYT_SIZE_NONE.
    return n == CYT_SIZE_NONE || n > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(n);
}

int32_t frame_encrypt(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                      uint32_t in_len, uint8_t* out, uint32_t out_room)
{
    if (cipher < 0)
        return -1;
    return cyt_do_encrypt(env, static_cast<uint32_t>(cipher), key, key_len, in, in_len, out, out_room);
}

int32_t frame_decrypt(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                      uint32_t in_len, uint8_t* out, uint32_t out_room)
{
    if (cipher < 0)
        return -1;
    return cyt_do_decrypt(env, static_cast<uint32_t>(cipher), key, key_len, in, in_len, out, out_room);
}

int32_t frame_encrypt_kept(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                           uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out,
                           uint32_t out_room)
{
    if (cipher < 0)
        return -1;
    return kept_encrypt(env, state, static_cast<uint32_t>(cipher), key, key_len, in, in_len, out, out_room);
}

int32_t frame_decrypt_kept(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                           uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out,
                           uint32_t out_room)
{
    if (cipher < 0)
        return -1;
    return kept_decrypt(env, state, static_cast<uint32_t>(cipher), key, key_len, in, in_len, out, out_room);
}

int32_t frame_gen_digest(int32_t digest, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len)
{
    if (digest < 0)
        return -1;
    return cyt_hash_gen_digest(static_cast<uint32_t>(digest), in, in_len, out, out_len);
}

int32_t frame_check_digest(int32_t digest, const uint8_t* in, uint32_t in_len, const uint8_t* dig,
                           uint32_t dig_len)
{
    // Gives 0 here, not the -1 of the other adapters, because -1 would pass as true in a plain
    // test of the result.
    if (digest < 0)
        return 0;
    return cyt_hash_check_digest(static_cast<uint32_t>(digest), in, in_len, dig, dig_len);
}

namespace {
// Initialisers go by position, and the encrypt and decrypt entries share one signature, so
// swapping them would still compile.
const frame_cipher_ops kFrameOps = {frame_cipher_text_size, frame_encrypt, frame_decrypt, frame_gen_digest,
                                    frame_check_digest};
// Carries the base table's address, so a holder of this table also reaches the size and digest
// calls.
const frame_cipher_kept_ops kFrameKeptOps = {&kFrameOps, frame_encrypt_kept, frame_decrypt_kept};
} // namespace

void frame_cipher_install()
{
    // Base table first, so the kept table is never published without it.
    set_frame_cipher(&kFrameOps);
    set_frame_cipher_kept(&kFrameKeptOps);
}

void frame_cipher_uninstall()
{
    // Reverse order of the install. Clearing the pointers does not wait for calls already running
    // through a table.
    set_frame_cipher_kept(nullptr);
    set_frame_cipher(nullptr);
}

} // namespace rvi::crypto
