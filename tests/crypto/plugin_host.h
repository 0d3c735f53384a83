// Small cipher plug-ins built at test time with the system compiler, and a registry reset.
//
// Every plug-in comes from one source: a table of declared algorithms (id, name, type, block
// size, key or digest size, work mode, extend size, kind) and switches for the entry points.
// Kind 1 is AES-128 without padding through the machine's libcrypto; kind 0 is a byte-wise
// XOR with the key that pads to the extend size; hashes are FNV-1a 64.
#ifndef RVI_TESTS_CRYPTO_PLUGIN_HOST_H
#define RVI_TESTS_CRYPTO_PLUGIN_HOST_H

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_plugin.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace plugtest {

inline const char* kPluginSource = R"SRC(
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct Alg { uint32_t id; const char* name; uint8_t type; uint32_t block, key; uint8_t mode; uint32_t extend; int kind; };
static const Alg kAlgs[] = { PLUG_TABLE };
static const uint32_t kCount = sizeof kAlgs / sizeof kAlgs[0];

struct Handle { const Alg* a; unsigned char key[64]; uint32_t klen; unsigned char ks[512]; uint64_t sum; };

typedef int (*SetKeyFn)(const unsigned char*, int, void*);
typedef void (*BlockFn)(const unsigned char*, unsigned char*, const void*);

static void* sym(const char* n)
{
    static void* h = 0;
    if (h == 0) h = dlopen("libcrypto.so.3", RTLD_NOW);
    if (h == 0) h = dlopen("libcrypto.so", RTLD_NOW);
    return h != 0 ? dlsym(h, n) : 0;
}

static const Alg* find(uint32_t id)
{
    for (uint32_t i = 0; i < kCount; i++) if (kAlgs[i].id == id) return &kAlgs[i];
    return 0;
}

static uint32_t text_size(const Alg* a, uint32_t len)
{
    if (a->kind == 0 && a->extend != 0) return len + a->extend - len % a->extend;
    return len;
}

extern "C" {
int plug_free_rc = 0;
int plug_cleanups = 0;

int cipher_get_count(void) { return (int)kCount; }

int cipher_get_info_ex(uint32_t i, uint32_t* id, const char** name, uint8_t* type, uint32_t* block,
                       uint32_t* key, uint8_t* mode)
{
    if (i < 1 || i > kCount) return 0;
    const Alg& a = kAlgs[i - 1];
    *id = a.id; *name = a.name; *type = a.type; *block = a.block; *key = a.key; *mode = a.mode;
    return 1;
}

int cipher_get_para(uint32_t id, uint32_t p, void* v)
{
    const Alg* a = find(id);
    if (a == 0 || p != 1) return 0;
    memcpy(v, &a->extend, 4);
    return 1;
}

static int init(uint32_t id, const unsigned char* key, uint32_t klen, void** out, int enc)
{
    const Alg* a = find(id);
    if (a == 0) return 0;
    Handle* h = (Handle*)calloc(1, sizeof(Handle));
    h->a = a;
    h->klen = klen > 64 ? 64 : klen;
    if (key != 0) memcpy(h->key, key, h->klen);
    if (a->kind == 1) {
        SetKeyFn f = (SetKeyFn)sym(enc ? "AES_set_encrypt_key" : "AES_set_decrypt_key");
        if (f == 0 || klen < 16 || f(key, 128, h->ks) != 0) { free(h); return 0; }
    }
    *out = h;
    return 1;
}

int cipher_encrypt_init(uint32_t id, const unsigned char* key, uint32_t klen, void** h) { return init(id, key, klen, h, 1); }
int cipher_decrypt_init(uint32_t id, const unsigned char* key, uint32_t klen, void** h) { return init(id, key, klen, h, 0); }

int cipher_get_cipher_text_size(uint32_t id, void* h, uint32_t len)
{
    const Alg* a = find(id);
    return a == 0 ? -1 : (int)text_size(a, len);
}

static int run(void* hv, const unsigned char* in, uint32_t len, unsigned char* out, uint32_t cap, int enc)
{
    Handle* h = (Handle*)hv;
    const Alg* a = h->a;
    if (a->kind == 1) {
        if (len % 16 != 0 || len > cap) return -1;
        BlockFn f = (BlockFn)sym(enc ? "AES_encrypt" : "AES_decrypt");
        for (uint32_t i = 0; i < len; i += 16) f(in + i, out + i, h->ks);
        return (int)len;
    }
    uint32_t n = enc ? text_size(a, len) : len;
    unsigned char* w = (unsigned char*)malloc(n + 1);
    if (enc) { memcpy(w, in, len); memset(w + len, (int)(n - len), n - len); }
    else memcpy(w, in, len);
    for (uint32_t i = 0; i < n && h->klen > 0; i++) w[i] ^= h->key[i % h->klen];
    if (!enc && a->extend != 0) {
        if (n == 0 || w[n - 1] == 0 || w[n - 1] > a->extend || w[n - 1] > n) { free(w); return -1; }
        n -= w[n - 1];
    }
    if (n > cap) { free(w); return -1; }
    memcpy(out, w, n);
    free(w);
    return (int)n;
}

int cipher_encrypt(uint32_t id, void* h, const unsigned char* in, uint32_t len, unsigned char* out, uint32_t cap) { return run(h, in, len, out, cap, 1); }
int cipher_decrypt(uint32_t id, void* h, const unsigned char* in, uint32_t len, unsigned char* out, uint32_t cap) { return run(h, in, len, out, cap, 0); }

int cipher_hash_init(uint32_t id, void** out)
{
    if (find(id) == 0) return 0;
    Handle* h = (Handle*)calloc(1, sizeof(Handle));
    h->sum = 14695981039346656037ull;
    *out = h;
    return 1;
}

int cipher_hash_update(uint32_t id, void* hv, const unsigned char* d, uint32_t len)
{
    Handle* h = (Handle*)hv;
    for (uint32_t i = 0; i < len; i++) h->sum = (h->sum ^ d[i]) * 1099511628211ull;
    return 1;
}

#ifndef NO_HASH_FINAL
int cipher_hash_final(uint32_t id, void* hv, unsigned char* out, uint32_t cap)
{
    Handle* h = (Handle*)hv;
    if (cap < 8) return -1;
    for (int i = 0; i < 8; i++) out[i] = (unsigned char)(h->sum >> (8 * i));
    return 8;
}
#endif

int cipher_cleanup(uint32_t id, void* h) { free(h); plug_cleanups++; return 1; }

int cipher_get_key_id(uint32_t id, unsigned char* buf, uint32_t cap, uint32_t* len)
{
    memset(buf, 0x11, 16);
    *len = 16;
    return 0;
}
int cipher_free_key_id(uint32_t id, unsigned char* buf, uint32_t len) { return plug_free_rc; }

int cipher_encrypt_update_init(uint32_t id, void** h, void* a1, void* a2, void* a3, void* a4)
{
    if (a1 == (void*)-1) return -1;
    *h = malloc(1);
    return 0;
}
int cipher_encrypt_update(uint32_t id, void* h, uint32_t b1, uint32_t b2, void* b3) { return (int)b1; }

#ifndef PLUG_OWN_ENTRIES
int cipher_gen_respective_key(void) { return 1; }
int cipher_gen_common_key(void) { return 1; }
#endif

#ifdef PLUG_NAME
int crypto_get_name(const char** name, uint32_t* len) { *name = PLUG_NAME; *len = (uint32_t)strlen(PLUG_NAME); return 1; }
int crypto_get_type(int32_t* type) { *type = PLUG_TYPE; return 1; }
#endif
}
)SRC";

// One algorithm row of a plug-in's table.
inline std::string alg(uint32_t id, const std::string& name, int type, uint32_t block, uint32_t key, int mode,
                       uint32_t extend = 0, int kind = 0)
{
    return "{" + std::to_string(id) + "u,\"" + name + "\"," + std::to_string(type) + "," + std::to_string(block) +
           "u," + std::to_string(key) + "u," + std::to_string(mode) + "," + std::to_string(extend) + "u," +
           std::to_string(kind) + "},";
}

struct Spec {
    std::string table;       // alg(...) rows
    std::string name;        // engine name; empty: no crypto_get_name / crypto_get_type
    int type = 1;            // engine type
    bool hash_final = true;  // false: a required entry point is missing
    std::string extra;       // more source after the common one; it defines the key exchange's entry points
};

inline std::string find_compiler()
{
    for (const char* c : {"c++", "g++", "clang++"}) {
        std::string cmd = std::string("command -v ") + c + " >/dev/null 2>&1";
        if (system(cmd.c_str()) == 0)
            return c;
    }
    return "";
}

// Builds the plug-in into a cache directory of this process and copies it to dest (mode
// 0755).  Returns false (with the reason in *why) when no compiler is there or it fails.
inline bool build_plugin(const Spec& s, const std::string& dest, std::string* why)
{
    static std::string compiler = find_compiler();
    static const std::string cache = rvi_test::program_temp_dir("plugcache");
    static std::map<std::string, std::string> built;
    if (compiler.empty()) {
        *why = "no C++ compiler found to build test plug-ins";
        return false;
    }
    std::string key = s.table + "|" + s.name + "|" + std::to_string(s.type) + (s.hash_final ? "" : "|nofinal") +
                      "|" + s.extra;
    auto it = built.find(key);
    if (it == built.end()) {
        std::string base = cache + "/p" + std::to_string(built.size());
        std::ofstream src(base + ".cpp");
        src << "#define PLUG_TABLE " << s.table << "\n";
        if (!s.name.empty())
            src << "#define PLUG_NAME \"" << s.name << "\"\n#define PLUG_TYPE " << s.type << "\n";
        if (!s.hash_final)
            src << "#define NO_HASH_FINAL 1\n";
        if (!s.extra.empty())
            src << "#define PLUG_OWN_ENTRIES 1\n";
        src << kPluginSource << s.extra;
        src.close();
        // the compiler is a child like any other wait of a test: it gets a deadline
        std::string cmd = "timeout 120 " + compiler + " -shared -fPIC -O1 -o " + base + ".so " + base + ".cpp -ldl 2>" + base + ".err";
        if (system(cmd.c_str()) != 0) {
            *why = "compiling a test plug-in failed: " + cmd;
            return false;
        }
        it = built.emplace(key, base + ".so").first;
    }
    std::error_code ec;
    std::filesystem::copy_file(it->second, dest, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *why = "copying a test plug-in failed: " + ec.message();
        return false;
    }
    chmod(dest.c_str(), 0755);
    return true;
}

// The AES plug-in used by most tests: PLUG_AES (5001, AES-128 without padding), PLUG_SUM
// (5002, an 8-byte digest) and PLUG_PAD (5003, XOR padded to 16 bytes).
inline Spec aes_spec()
{
    Spec s;
    s.table = alg(5001, "PLUG_AES", CYT_TYPE_BLOCK, 16, 16, WORK_MODE_ECB_NOPAD, 0, 1) +
              alg(5002, "PLUG_SUM", CYT_TYPE_HASH, 0, 8, 0) + alg(5003, "PLUG_PAD", CYT_TYPE_BLOCK, 16, 16, 0, 16);
    s.name = "PlugAes";
    s.type = CYT_ENGINE_KEY_EXCHANGE;
    return s;
}

// Empties the registry and its state the way the module's stop does.
inline void clear_registry()
{
    rvi::crypto::external_ciphers_clear();
    cyt_update_deinit(&zv_external_ciphers.update);
}

// Registers the plug-in files of dir in the order given, as the directory scan would.
inline void load_in_order(const std::string& dir, std::initializer_list<const char*> files)
{
    for (const char* f : files)
        cyt_load_one_external_lib(dir.c_str(), f);
    if (zv_external_ciphers.engine_count > 0)
        zv_external_ciphers.loaded = 1;
}

// Writes a plug-in or skips the running test.
#define PLUG_BUILD_OR_SKIP(spec, dest)                        \
    do {                                                      \
        std::string why_;                                     \
        if (!plugtest::build_plugin((spec), (dest), &why_))   \
            GTEST_SKIP() << why_;                             \
    } while (0)

} // namespace plugtest

#endif
