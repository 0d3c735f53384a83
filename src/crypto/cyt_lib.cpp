#include "crypto/cyt_lib.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_frame_ops.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <link.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_plugin.h"
#include "errlog/elog.h"
#include "os/os_mem.h"
#include "os/thread.h"
#include "util/env.h"

extern "C" {
cyt_ssl_lib cyt_lib;
int32_t cyt_enc_type = CYT_ENC_TYPE_EVP;
uint32_t g_cyt_inited = 0;
os_mutex2* cyt_rand_mutex_arr = nullptr;
}

namespace {

/* ---- the entry table: names and places in cyt_lib ---- */

struct Entry {
    const char* name;
    size_t off;
};

#define CYT_ENTRY(ret, name, params) {#name, offsetof(cyt_ssl_lib, name)},
constexpr Entry kEntries[] = {CYT_LIB_ENTRIES(CYT_ENTRY)};
constexpr Entry kProviderEntries[] = {CYT_LIB_PROVIDER_ENTRIES(CYT_ENTRY)};
#undef CYT_ENTRY

#define CYT_IX(ret, name, params) IX_##name,
enum Ix : int { CYT_LIB_ENTRIES(CYT_IX) IX_COUNT };
#undef CYT_IX
static_assert(IX_COUNT == sizeof kEntries / sizeof kEntries[0]);

/* Names under which newer generations export an entry whose old name became a macro. */
struct Alternate {
    Ix ix;
    const char* name;
};
constexpr Alternate kAlternates[] = {
    {IX_EVP_CIPHER_block_size, "EVP_CIPHER_get_block_size"},
    {IX_EVP_PKEY_id, "EVP_PKEY_get_id"},
};

/* Required in every generation. */
constexpr Ix kRequired[] = {
    IX_DES_set_key_unchecked,
    IX_DES_ecb_encrypt,
    IX_AES_set_encrypt_key,
    IX_AES_set_decrypt_key,
    IX_AES_ecb_encrypt,
    IX_MD5_Init,
    IX_MD5_Update,
    IX_MD5_Final,
    IX_SHA1_Init,
    IX_SHA1_Update,
    IX_SHA1_Final,
    IX_RC4_set_key,
    IX_RC4,
    IX_RSA_new,
    IX_RSA_generate_key,
    IX_RSA_public_encrypt,
    IX_RSA_private_decrypt,
    IX_RSA_free,
    IX_RSAPublicKey_dup,
    IX_RSA_generate_key_ex,
    IX_BIO_new,
    IX_BIO_s_file,
    IX_BIO_ctrl,
    IX_BIO_free,
    IX_BIO_new_file,
    IX_PEM_write_bio_RSA_PUBKEY,
    IX_PEM_read_bio_RSA_PUBKEY,
    IX_PEM_write_bio_RSAPublicKey,
    IX_PEM_read_bio_RSAPublicKey,
    IX_PEM_write_bio_RSAPrivateKey,
    IX_PEM_read_bio_RSAPrivateKey,
    IX_PEM_read_bio_PrivateKey,
    IX_EVP_PKEY_set1_RSA,
    IX_PEM_write_bio_PKCS8PrivateKey,
    IX_BN_new,
    IX_BN_bin2bn,
    IX_BN_bn2bin,
    IX_BN_num_bits,
    IX_BN_free,
    IX_BN_set_word,
    IX_DH_generate_key,
    IX_DH_compute_key,
    IX_DH_check,
    IX_DH_new,
    IX_DH_free,
    IX_RAND_seed,
    IX_RAND_add,
    IX_RAND_bytes,
    IX_d2i_X509,
    IX_X509_get_subject_name,
    IX_X509_NAME_get_text_by_NID,
    IX_X509_free,
    IX_EVP_rc4,
};

/* "When the first is present, the rest must be too." */
struct Group {
    Ix when;
    Ix first;
    Ix last;
};
constexpr Group kGroups[] = {
    {IX_SHA224_Init, IX_SHA224_Init, IX_SHA224_Final},
    {IX_SHA256_Init, IX_SHA256_Init, IX_SHA256_Final},
    {IX_SHA384_Init, IX_SHA384_Init, IX_SHA384_Final},
    {IX_SHA512_Init, IX_SHA512_Init, IX_SHA512_Final},
    {IX_RSA_get0_key, IX_RSA_set0_key, IX_RSA_get0_crt_params},
    {IX_DH_set0_pqg, IX_DH_set0_pqg, IX_DH_get0_key},
    {IX_EVP_PKEY_set_alias_type, IX_EC_KEY_new, IX_PEM_read_bio_PUBKEY},
};

void* slot(size_t off)
{
    void* p;
    memcpy(&p, reinterpret_cast<const char*>(&cyt_lib) + off, sizeof p);
    return p;
}

void set_slot(size_t off, void* p)
{
    memcpy(reinterpret_cast<char*>(&cyt_lib) + off, &p, sizeof p);
}

bool present(Ix ix)
{
    return slot(kEntries[ix].off) != nullptr;
}

bool all_present(Ix first, Ix last)
{
    for (int i = first; i <= last; i++)
        if (!present(static_cast<Ix>(i)))
            return false;
    return true;
}

/* ---- seams ---- */

rvi::crypto::LibOpenFn g_open_for_test = nullptr;
rvi::crypto::SymLookupFn g_sym_for_test = nullptr;

void* lookup(void* handle, const char* name)
{
    if (g_sym_for_test != nullptr)
        return g_sym_for_test(handle, name);
    return zv_dlsym(handle, name);
}

constexpr const char* kLocalLib = "./lib/libcrypto.so";

void* open_libcrypto()
{
    if (g_open_for_test != nullptr)
        return g_open_for_test();
    return rvi::crypto::open_ossl_lib(kLocalLib, "libcrypto.so", "libcrypto.so.3");
}

void resolve_all(void* h)
{
    for (const Entry& e : kEntries)
        set_slot(e.off, lookup(h, e.name));
    for (const Alternate& a : kAlternates)
        if (!present(a.ix))
            set_slot(kEntries[a.ix].off, lookup(h, a.name));
    for (const Entry& e : kProviderEntries)
        set_slot(e.off, lookup(h, e.name));
}

/* The entry points as libcrypto gave them; cyt_lib holds the gate's thunks of them. */
cyt_ssl_lib g_raw;

/* Moves the resolved entry points into g_raw and puts a thunk in each filled slot of cyt_lib
 * (an entry libcrypto lacks stays null there). */
void gate_entries()
{
    g_raw = cyt_lib;
#define CYT_GATE(ret, name, params)                                                                          \
    cyt_lib.name =                                                                                           \
        g_raw.name != nullptr ? &rvi::crypto::Gated<&cyt_ssl_lib::name, &g_raw, decltype(g_raw.name)>::call     \
                              : nullptr;
    CYT_LIB_ENTRIES(CYT_GATE)
    CYT_LIB_PROVIDER_ENTRIES(CYT_GATE)
#undef CYT_GATE
}

/* Keys a cipher once through EVP: true when the library can run it. */
bool evp_can_key(const cyt_ossl_evp_cipher* (*get)(void))
{
    const cyt_ossl_evp_cipher* c = get();
    if (c == nullptr)
        return false;
    cyt_ossl_evp_cipher_ctx* ctx = cyt_lib.EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return false;
    static const uint8_t zero[32] = {0};
    int ok = cyt_lib.EVP_EncryptInit_ex(ctx, c, nullptr, zero, zero);
    cyt_lib.EVP_CIPHER_CTX_free(ctx);
    return ok == 1;
}

/* Single DES and RC4 live in the legacy provider of provider-based generations.  The provider
 * is loaded keeping the fall-back to the default provider, so that the rest of the process
 * keeps its algorithms, also after this module unloads the legacy provider again. */
void setup_legacy_ciphers()
{
    cyt_lib.evp_legacy = 0;
    if (!all_present(IX_EVP_sm3, IX_EVP_sha512_256))
        return;
    if (cyt_lib.OSSL_PROVIDER_try_load != nullptr)
        cyt_lib.prov_legacy = cyt_lib.OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    if (evp_can_key(cyt_lib.EVP_des_ecb) && evp_can_key(cyt_lib.EVP_rc4))
        cyt_lib.evp_legacy = 1;
    else if (cyt_lib.ERR_clear_error != nullptr)
        cyt_lib.ERR_clear_error(); /* the failed probe leaves nothing on this thread's error queue */
}

int32_t g_lock_count = 0;

} // namespace

namespace rvi::crypto {

bool owner_trusted(const struct stat& st)
{
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool local_lib_trusted(const struct stat& st)
{
    return S_ISREG(st.st_mode) && owner_trusted(st);
}

namespace {

/* Whether the object behind handle is mapped from the file st describes. */
bool maps_file(void* handle, const struct stat& st)
{
    struct link_map* lm = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || lm == nullptr || lm->l_ld == nullptr)
        return false;
    const auto addr = reinterpret_cast<uintptr_t>(lm->l_ld);
    FILE* f = fopen("/proc/self/maps", "re");
    if (f == nullptr)
        return false;
    bool same = false;
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr) {
        unsigned long start = 0, end = 0, off = 0, ino = 0;
        unsigned int maj = 0, min = 0;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s %lx %x:%x %lu", &start, &end, perms, &off, &maj, &min, &ino) != 7)
            continue;
        if (addr >= start && addr < end) {
            same = ino == st.st_ino && makedev(maj, min) == st.st_dev;
            break;
        }
    }
    fclose(f);
    return same;
}

/* Opens the library behind fd through "/proc/self/fd/N".  The loader recognises an object it
 * already has by the names it was opened under, and such a name outlives its descriptor: a
 * library opened earlier as "/proc/self/fd/N" would be handed back for a different file that
 * now has descriptor N.  So the object opened is compared with the file, and on a mismatch
 * the descriptor is moved to another number and the open tried again. */
void* dlopen_fd(int fd, const struct stat& st)
{
    int cur = fd;
    void* h = nullptr;
    for (int tries = 0; tries < 64 && h == nullptr; tries++) {
        char by_fd[64];
        snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", cur);
        h = dlopen(by_fd, RTLD_NOW);
        if (h == nullptr)
            break;
        if (!maps_file(h, st)) {
            dlclose(h);
            h = nullptr;
            int next = fcntl(fd, F_DUPFD_CLOEXEC, cur + 1);
            if (cur != fd)
                close(cur);
            cur = next;
            if (cur < 0)
                break;
        }
    }
    if (cur >= 0 && cur != fd)
        close(cur);
    return h;
}

} // namespace

TrustedOpen open_trusted_lib(const char* path, void** handle)
{
    *handle = nullptr;
    /* Non-blocking, so that a FIFO put in the library's place cannot stall the start. */
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return TrustedOpen::Missing;
    struct stat st;
    TrustedOpen r = TrustedOpen::Untrusted;
    if (fstat(fd, &st) == 0 && local_lib_trusted(st)) {
        *handle = dlopen_fd(fd, st);
        r = *handle != nullptr ? TrustedOpen::Opened : TrustedOpen::LoadFailed;
    }
    close(fd);
    return r;
}

void* open_trusted_local_lib(const char* path)
{
    void* h;
    open_trusted_lib(path, &h);
    return h;
}

void* open_ossl_lib(const char* local_path, const char* plain, const char* versioned)
{
    void* h = open_trusted_local_lib(local_path);
    if (h == nullptr)
        h = zv_dlopen_from_zvhome_ex(local_path);
    if (h == nullptr)
        h = zv_dlopen_versioned(plain, versioned);
    return h;
}

const cyt_ssl_lib& loaded_entries()
{
    return g_raw;
}

void set_lib_open_for_test(LibOpenFn fn)
{
    g_open_for_test = fn;
}
void set_sym_lookup_for_test(SymLookupFn fn)
{
    g_sym_for_test = fn;
}

} // namespace rvi::crypto

extern "C" {

/* ------------------------------------------------------------------ the table */

int32_t cyt_load_ssl_lib(void)
{
    if (cyt_lib.handle != nullptr)
        return 1;
    void* h = open_libcrypto();
    if (h == nullptr) {
        elog_report_dlerror("libcrypto.so");
        cyt_lib.load_error = CYT_ERR_NO_LIB;
        return 0;
    }
    cyt_lib.handle = h;
    resolve_all(h);
    if (cyt_load_ssl_lib_check_funaddr() == 0) {
        zv_dlclose(h);
        memset(&cyt_lib, 0, sizeof cyt_lib);
        cyt_lib.load_error = CYT_ERR_NO_FUNC;
        return 0;
    }
    cyt_lib.load_error = 0;
    gate_entries();
    setup_legacy_ciphers();
    return 1;
}

int32_t cyt_load_ssl_lib_check_funaddr(void)
{
    for (Ix ix : kRequired)
        if (!present(ix))
            return 0;
    for (const Group& g : kGroups)
        if (present(g.when) && !all_present(g.first, g.last))
            return 0;
    if (!all_present(IX_EVP_sm3, IX_EVP_sha512_256) && cyt_enc_type == CYT_ENC_TYPE_EVP) {
        cyt_enc_type = CYT_ENC_TYPE_LOW;
        elog_report_ex(ELOG_WARNING, "No EVP, ENC_TYPE set to 0");
    }
    return 1;
}

cyt_ssl_lib* cyt_get_ssl_lib(void)
{
    return &cyt_lib;
}

void cyt_ssl_lib_destroy(void)
{
    if (cyt_lib.handle != nullptr) {
        if (cyt_lib.prov_legacy != nullptr && cyt_lib.OSSL_PROVIDER_unload != nullptr)
            cyt_lib.OSSL_PROVIDER_unload(cyt_lib.prov_legacy);
        zv_dlclose(cyt_lib.handle);
    }
    memset(&cyt_lib, 0, sizeof cyt_lib);
    memset(&g_raw, 0, sizeof g_raw);
}

void cyt_set_enc_type(int32_t type)
{
    cyt_enc_type = type;
}

int32_t cyt_get_enc_type(void)
{
    return cyt_enc_type;
}

/* ------------------------------------------------------------------ life cycle */

int32_t cyt_sys_init(void* ctx)
{
    if (g_cyt_inited == 0 && ctx != nullptr)
        cyt_cache_init(ctx);
    return cyt_load_external_libs();
}

int32_t cyt_load_external_libs(void)
{
    if (g_cyt_inited == 0) {
        if (cyt_load_ssl_lib() == 0)
            return cyt_lib.load_error;
        cyt_rand_init();
        rvi::crypto::external_ciphers_clear();
        cyt_update_init(&zv_external_ciphers.update);
        cyt_load_external_plugins();
        rvi::crypto::frame_cipher_install();
    }
    g_cyt_inited++;
    return 0;
}

void cyt_sys_destroy(void* ctx)
{
    cyt_unload_external_libs();
    if (g_cyt_inited == 0)
        cyt_cache_deinit(ctx);
}

void cyt_unload_external_libs(void)
{
    if (g_cyt_inited == 0)
        return;
    if (g_cyt_inited > 1) {
        g_cyt_inited--;
        return;
    }
    rvi::crypto::frame_cipher_uninstall();
    rvi::crypto::kept_drop_all();
    cyt_rand_destroy();
    cyt_ssl_lib_destroy();
    cyt_update_deinit(&zv_external_ciphers.update);
    rvi::crypto::external_ciphers_clear();
    g_cyt_inited = 0;
}

/* ------------------------------------------------------------------ the gate */

} // extern "C"

namespace {
// The threads inside the gate (each counted at its outermost entry) and whether a fork closes
// it.  An entry counts itself and then looks whether the gate is closed; a fork closes it and
// then looks at the count: in sequentially consistent order one of the two sees the other, so
// no thread gets in unseen.  Statically initialised: a fork may pass before start-up and after
// tear-down.
std::atomic<uint32_t> g_gate_inside{0};
std::atomic<bool> g_gate_closed{false};
// Held by a fork from closing the gate to opening it: an entry that found the gate closed waits
// on it instead of spinning.
pthread_mutex_t g_gate_wait = PTHREAD_MUTEX_INITIALIZER;
thread_local uint32_t t_gate_depth = 0;
} // namespace

extern "C" {

void cyt_gate_enter(void)
{
    if (t_gate_depth++ != 0)
        return;
    for (;;) {
        g_gate_inside.fetch_add(1, std::memory_order_seq_cst);
        if (!g_gate_closed.load(std::memory_order_seq_cst))
            return;
        g_gate_inside.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_lock(&g_gate_wait);
        pthread_mutex_unlock(&g_gate_wait);
    }
}

void cyt_gate_exit(void)
{
    if (--t_gate_depth != 0)
        return;
    g_gate_inside.fetch_sub(1, std::memory_order_release);
}

void cyt_gate_fork_take(void)
{
    pthread_mutex_lock(&g_gate_wait);
    g_gate_closed.store(true, std::memory_order_seq_cst);
    // What is inside is libcrypto's own work (no call waits there for the network): it ends soon.
    for (uint32_t spins = 0; g_gate_inside.load(std::memory_order_seq_cst) != 0; spins++) {
        if (spins < 64) {
            sched_yield();
        } else {
            const struct timespec nap = {0, 100000};
            nanosleep(&nap, nullptr);
        }
    }
}

void cyt_gate_fork_give(void)
{
    g_gate_closed.store(false, std::memory_order_seq_cst);
    pthread_mutex_unlock(&g_gate_wait);
}

void cyt_gate_fork_give_child(void)
{
    // An entry of a parent's thread may have counted itself after the fork looked (and found the
    // gate closed): that thread is not in the child.
    g_gate_inside.store(0, std::memory_order_relaxed);
    cyt_gate_fork_give();
}

/* ------------------------------------------------------------------ random numbers */

int32_t cyt_rand_init(void)
{
    int32_t rc = cyt_multi_thread_setup();
    if (cyt_lib.RAND_bytes != nullptr) {
        uint8_t scratch[128];
        memset(scratch, 0, sizeof scratch);
        int n = static_cast<int>(time(nullptr) % 128);
        if (n > 0)
            cyt_lib.RAND_bytes(scratch, n);
    }
    return rc;
}

int32_t cyt_rand_bytes(uint8_t* buf, int32_t n)
{
    if (n < 1)
        return 1;
    if (cyt_lib.RAND_bytes == nullptr || buf == nullptr)
        return 0;
    return cyt_lib.RAND_bytes(buf, n);
}

void cyt_rand_add(const uint8_t* buf, int32_t n, double entropy)
{
    if (cyt_lib.RAND_add == nullptr || buf == nullptr || n <= 0)
        return;
    cyt_lib.RAND_add(buf, n, entropy);
}

void cyt_rand_seed(const uint8_t* buf, int32_t n)
{
    cyt_rand_add(buf, n, static_cast<double>(n));
}

void cyt_rand_destroy(void)
{
    cyt_multi_thread_cleanup();
    if (cyt_lib.RAND_cleanup != nullptr)
        cyt_lib.RAND_cleanup();
}

/* ------------------------------------------------------------------ locking call-backs */

int32_t cyt_multi_thread_setup(void)
{
    if (cyt_lib.CRYPTO_num_locks == nullptr || cyt_lib.CRYPTO_set_locking_callback == nullptr)
        return 0;
    if (cyt_lib.CRYPTO_THREADID_set_callback == nullptr && cyt_lib.CRYPTO_set_id_callback == nullptr)
        return 0;
    if (cyt_rand_mutex_arr != nullptr)
        return 0;
    int n = cyt_lib.CRYPTO_num_locks();
    if (n <= 0)
        return 0;
    auto* arr = static_cast<os_mutex2*>(os_malloc(sizeof(os_mutex2) * static_cast<uint64_t>(n)));
    if (arr == nullptr)
        return CYT_ERR_NO_MEMORY;
    for (int i = 0; i < n; i++) {
        os_mutex2_create(&arr[i]);
        os_mutex2_set_level(&arr[i], -9);
    }
    cyt_rand_mutex_arr = arr;
    g_lock_count = n;
    if (cyt_lib.CRYPTO_THREADID_set_callback != nullptr)
        cyt_lib.CRYPTO_THREADID_set_callback(cyt_threadid_fun_callback);
    else
        cyt_lib.CRYPTO_set_id_callback(cyt_threadid_fun_callback_deprecated);
    cyt_lib.CRYPTO_set_locking_callback(cyt_set_locking_fun_callback);
    return 0;
}

void cyt_multi_thread_cleanup(void)
{
    if (cyt_rand_mutex_arr == nullptr)
        return;
    if (cyt_lib.CRYPTO_set_locking_callback != nullptr)
        cyt_lib.CRYPTO_set_locking_callback(nullptr);
    if (cyt_lib.CRYPTO_THREADID_set_callback != nullptr)
        cyt_lib.CRYPTO_THREADID_set_callback(nullptr);
    else if (cyt_lib.CRYPTO_set_id_callback != nullptr)
        cyt_lib.CRYPTO_set_id_callback(nullptr);
    for (int i = 0; i < g_lock_count; i++)
        os_mutex2_free(&cyt_rand_mutex_arr[i]);
    os_free(cyt_rand_mutex_arr);
    cyt_rand_mutex_arr = nullptr;
    g_lock_count = 0;
}

void cyt_set_locking_fun_callback(int mode, int n, const char* file, int line)
{
    if (cyt_rand_mutex_arr == nullptr || n < 0 || n >= g_lock_count)
        return;
    if ((mode & 1) != 0)
        os_mutex2_enter(&cyt_rand_mutex_arr[n]);
    else
        os_mutex2_exit(&cyt_rand_mutex_arr[n]);
}

void cyt_threadid_fun_callback(cyt_ossl_threadid* id)
{
    if (cyt_lib.CRYPTO_THREADID_set_numeric != nullptr)
        cyt_lib.CRYPTO_THREADID_set_numeric(id, static_cast<unsigned long>(os_thread_self_id()));
}

unsigned long cyt_threadid_fun_callback_deprecated(void)
{
    return static_cast<unsigned long>(os_thread_self_id());
}

} // extern "C"
