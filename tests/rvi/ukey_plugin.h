// A stand-in UKEY for login tests through rvi.h: a plug-in ("UkeyX", engine type 2) of the kind
// that keeps a key for the user (authentication kind 2), built at test time and found through
// CIPHER_PATH of the service file.  Its PIN is "1234"; its session handle is 0x1234 and its key
// 0x5678, and every entry point that needs the key refuses without it.  Every output is its input
// with each byte XOR kUkeyXor: the signature is the password and then the challenge, the answers
// are unwrapped so, and the update encodes the new password so, which is what a peer started with
// ukey_xor = kUkeyXor (--ukey-xor) expects.  Each call is recorded, a line each, in the file named
// by RVI_UKEY_LOG ("login", "gen_key", "sign", "unwrap", "update", "destroy_key", "logout", and
// "... without key" for a refusal).  It refuses to encode the new password "refuse".
#ifndef RVI_TESTS_RVI_UKEY_PLUGIN_H
#define RVI_TESTS_RVI_UKEY_PLUGIN_H

#include "crypto/cyt_cipher.h"
#include "crypto/plugin_host.h"

#include <fstream>
#include <string>
#include <vector>

namespace ukeytest {

constexpr uint8_t kUkeyXor = 0x5A;
constexpr const char* kName = "UkeyX";
constexpr const char* kPin = "1234";

inline const char* kSource = R"SRC(
#include <stdio.h>
extern "C" {
static const unsigned char kX = 0x5A;
static void note(const char* what)
{
    const char* path = getenv("RVI_UKEY_LOG");
    if (path == 0) return;
    FILE* f = fopen(path, "a");
    if (f == 0) return;
    fprintf(f, "%s\n", what);
    fclose(f);
}
static void enc(const unsigned char* in, uint32_t n, unsigned char* out)
{
    for (uint32_t i = 0; i < n; i++) out[i] = (unsigned char)(in[i] ^ kX);
}
int crypto_login(void** h, const char* pin, uint32_t len)
{
    if (len != 4 || memcmp(pin, "1234", 4) != 0) return 0;
    *h = (void*)0x1234;
    note("login");
    return 1;
}
int crypto_logout(void* h)
{
    note(h == (void*)0x1234 ? "logout" : "logout without session");
    return 1;
}
int cipher_get_auth_type(void) { return 2; }
int cipher_user_auth_gen_key(int z, void** key, unsigned char* out, uint32_t* len, const char* user, uint32_t n)
{
    if (*len < n + 1) return 0;
    *key = (void*)0x5678;
    out[0] = 'K';
    memcpy(out + 1, user, n);
    *len = n + 1;
    note("gen_key");
    return 1;
}
int cipher_user_auth_sign(int z, void* key, const char* pwd, uint32_t pn, const unsigned char* chal, uint32_t n,
                          unsigned char* out, uint32_t* len)
{
    if (key != (void*)0x5678) { note("sign without key"); return 0; }
    if (*len < pn + n) return 0;
    enc((const unsigned char*)pwd, pn, out);
    enc(chal, n, out + pn);
    *len = pn + n;
    note("sign");
    return 1;
}
int cipher_user_auth_check_digest(int z, void* key, const unsigned char* in, uint32_t n, unsigned char* out,
                                  uint32_t* len)
{
    if (key != (void*)0x5678) { note("unwrap without key"); return 0; }
    if (n > *len) return 0;
    enc(in, n, out);
    *len = n;
    note("unwrap");
    return 1;
}
int cipher_user_auth_update(int z, void* key, const char* text, uint32_t n, unsigned char* out, uint32_t* len)
{
    if (key != (void*)0x5678) { note("update without key"); return 0; }
    if (n == 6 && memcmp(text, "refuse", 6) == 0) { note("update refused"); return 0; }
    if (n > *len) return 0;
    enc((const unsigned char*)text, n, out);
    *len = n;
    note("update");
    return 1;
}
int cipher_user_auth_destroy_key(int z, void* key)
{
    note(key == (void*)0x5678 ? "destroy_key" : "destroy_key without key");
    return 1;
}
}
)SRC";

// The plug-in's spec (one digest algorithm, as every plug-in declares some).
inline plugtest::Spec spec()
{
    plugtest::Spec s;
    s.table = plugtest::alg(5111, "UKX_SUM", CYT_TYPE_HASH, 0, 8, 0);
    s.name = kName;
    s.type = CYT_ENGINE_LOGIN_TOKEN;
    s.extra = kSource;
    return s;
}

// The text as the plug-in encodes it.
inline std::string encoded(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(c ^ kUkeyXor);
    return out;
}

// The calls the file RVI_UKEY_LOG named records, one a line.
inline std::vector<std::string> calls(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace ukeytest

#endif
