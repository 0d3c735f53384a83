/*
 * Loads cipher plug-ins into the shared registry zv_external_ciphers and runs encryption, digest
 * and key-update calls through them. Loading opens a library, fills a crypto_engine with function
 * pointers by symbol name, checks it, links it into the engine list and then links the ciphers it
 * declares, which point back to that engine. Name and id clashes are found by walking the lists
 * built so far, so of two plug-ins with the same name the one read first wins. The loaded flag is
 * set after the last file, and the dispatch calls refuse ids until then. A dispatch call opens a
 * plug-in handle, uses it and hands it to cipher_cleanup, when there is one, before returning.
 */
#include "crypto/cyt_plugin.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "crypto/cyt_lib.h"
#include "errlog/elog.h"
#include "os/dir.h"
#include "svcconf/svc_reader.h"
#include "util/ascii.h"
#include "util/env.h"
#include "util/path.h"

namespace {

/* ---- the entry points, in engine order ---- */

struct EntryPoint {
    // Looked up in the library exactly as spelled here.
    const char* name;
    // Byte offset of the matching pointer in crypto_engine, which lets one loop fill fields of
    // different function types.
    size_t off;
};

// Takes symbol and field from one token so the two cannot drift apart: CYT_EP(cipher_encrypt)
// becomes {"cipher_encrypt", offsetof(crypto_engine, cipher_encrypt)}. Renaming a field therefore
// also changes the symbol that plug-ins must export.
#define CYT_EP(n) {#n, offsetof(crypto_engine, n)}
// A field left out of this table keeps the null from calloc, and the rest of the code would take
// it for a function the plug-in does not offer.
constexpr EntryPoint kEntryPoints[] = {
    CYT_EP(cipher_get_count),
    CYT_EP(cipher_get_info),
    CYT_EP(cipher_get_info_ex),
    CYT_EP(cipher_get_para),
    CYT_EP(cipher_get_key_id),
    CYT_EP(cipher_free_key_id),
    CYT_EP(cipher_encrypt_init),
    CYT_EP(cipher_get_cipher_text_size),
    CYT_EP(cipher_encrypt),
    CYT_EP(cipher_decrypt_init),
    CYT_EP(cipher_decrypt),
    CYT_EP(cipher_hash_init),
    CYT_EP(cipher_hash_update),
    CYT_EP(cipher_hash_final),
    CYT_EP(cipher_cleanup),
    CYT_EP(cipher_asym_sign),
    CYT_EP(cipher_asym_verify),
    CYT_EP(crypto_login),
    CYT_EP(crypto_logout),
    CYT_EP(crypto_read_cert),
    CYT_EP(cipher_gen_random),
    CYT_EP(crypto_get_name),
    CYT_EP(crypto_get_type),
    CYT_EP(crypto_encrypt),
    CYT_EP(crypto_decrypt),
    CYT_EP(cipher_gen_respective_key),
    CYT_EP(cipher_gen_common_key),
    CYT_EP(cipher_trans_destroy_key),
    CYT_EP(cipher_encrypt_update_init),
    CYT_EP(cipher_encrypt_update),
    CYT_EP(cipher_user_auth_gen_key),
    CYT_EP(cipher_user_auth_destroy_key),
    CYT_EP(cipher_user_auth_sign),
    CYT_EP(cipher_user_auth_verify),
    CYT_EP(cipher_user_auth_gen_digest),
    CYT_EP(cipher_user_auth_check_digest),
    CYT_EP(cipher_user_auth_update),
    CYT_EP(cipher_user_auth_final),
    CYT_EP(cipher_get_auth_type),
};
#undef CYT_EP
// Stops the build when an entry is added or dropped without changing the count here.
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == 39);

using UpdateInitFn = int (*)(uint32_t id, void** handle, void* a1, void* a2, void* a3, void* a4);
using UpdateFn = int (*)(uint32_t id, void* handle, uint32_t b1, uint32_t b2, void* b3);

// Copies the pointer as bytes because the target fields have many different function types.
// Passing null clears a field.
void set_entry(crypto_engine* e, size_t off, void* p)
{
    memcpy(reinterpret_cast<char*>(e) + off, &p, sizeof p);
}

// Either of the two info functions is enough, since read_cipher can use both. read_cipher,
// run_cipher and plugin_digest call these pointers without a null test, so dropping a condition
// here means adding a test there. Entry points not listed are optional and are tested where they
// are used.
bool has_required(const crypto_engine* e)
{
    return e->cipher_get_count != nullptr && (e->cipher_get_info != nullptr || e->cipher_get_info_ex != nullptr) &&
           e->cipher_encrypt_init != nullptr && e->cipher_decrypt_init != nullptr && e->cipher_hash_init != nullptr &&
           e->cipher_get_cipher_text_size != nullptr && e->cipher_encrypt != nullptr &&
           e->cipher_decrypt != nullptr && e->cipher_hash_update != nullptr && e->cipher_hash_final != nullptr;
}

// The length test keeps s + n - 3 from pointing before the string: "a.SO" passes, "so" does not.
bool ends_with_so(const char* s)
{
    size_t n = strlen(s);
    return n >= 3 && utl_ascii_casecmp(s + n - 3, ".so") == 0;
}

// Gives the log calls a valid string, because a null argument for %s is undefined.
const char* shown(const char* s)
{
    return s != nullptr ? s : "";
}

/* Appends item to a doubly linked list of the registry; false when out of memory. */
template <typename Node, typename T>
bool append_node(Node*& first, Node*& last, uint32_t& count, T* item, T* Node::*slot)
{
    // Zeroed memory leaves next null, which is what ends the list walks.
    auto* node = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (node == nullptr)
        return false;
    // slot is a pointer to member, so the same code serves engine nodes and cipher nodes.
    node->*slot = item;
    node->prev = last;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    count++;
    return true;
}

bool append_engine(crypto_engine* e)
{
    cyt_external_ciphers& r = zv_external_ciphers;
    return append_node(r.engine_first, r.engine_last, r.engine_count, e, &cyt_engine_node::engine);
}

bool append_cipher(cyt_cipher* c)
{
    cyt_external_ciphers& r = zv_external_ciphers;
    return append_node(r.cipher_first, r.cipher_last, r.cipher_count, c, &cyt_cipher_node::cipher);
}

/* The registered descriptor of id, or null; during loading the loaded flag is not yet set. */
const cyt_cipher* registered(uint32_t id)
{
    // The first match is the only one, as cyt_check_external_cipher_info refuses an id that is
    // already in the list.
    for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr; n = n->next)
        if (n->cipher->id == id)
            return n->cipher;
    return nullptr;
}

/* The plug-in cipher behind id once the registry is loaded; null otherwise. */
const cyt_cipher* loaded_external(uint32_t id)
{
    // Ids below the minimum are turned away without a walk; no plug-in cipher can be registered
    // under one.
    if (zv_external_ciphers.loaded == 0 || id < CYT_EXTERNAL_ID_MIN)
        return nullptr;
    const cyt_cipher* c = registered(id);
    return c != nullptr && c->engine != nullptr ? c : nullptr;
}

void log_refused(const cyt_cipher* c, const char* file, const char* why)
{
    elog_report_ex(ELOG_WARNING, "Load external cipher '%s' (id:%d) in file '%s' failed. %s\n", shown(c->name),
                   static_cast<int>(c->id), shown(file), why);
}

/* Reads algorithm index i of e into a new descriptor; null when the plug-in declares none. */
cyt_cipher* read_cipher(crypto_engine* e, uint32_t i)
{
    uint32_t id = 0, block = 0, key = 0;
    const char* name = nullptr;
    uint8_t type = 0, mode = 0;
    // The extended call also reports the work mode. With the plain one the mode stays 0 unless
    // parameter 0 below supplies it.
    int ok = e->cipher_get_info_ex != nullptr ? e->cipher_get_info_ex(i, &id, &name, &type, &block, &key, &mode)
                                              : e->cipher_get_info(i, &id, &name, &type, &block, &key);
    if (ok == 0)
        return nullptr;
    uint32_t extend = 0;
    // Parameter 0 replaces the work mode and parameter 1 gives the extend size. Both are read into
    // temporaries, so a plug-in that writes something and then returns 0 does not disturb the
    // values held so far.
    if (e->cipher_get_para != nullptr) {
        uint8_t m = mode;
        if (e->cipher_get_para(id, 0, &m) != 0)
            mode = m;
        uint32_t x = 0;
        if (e->cipher_get_para(id, 1, &x) != 0)
            extend = x;
    }
    auto* c = static_cast<cyt_cipher*>(calloc(1, sizeof(cyt_cipher)));
    if (c == nullptr)
        return nullptr;
    c->id = id;
    // Keeps the plug-in's own pointer, not a copy, so the library has to stay open as long as this
    // descriptor is in use.
    c->name = name;
    c->type = type;
    c->block_size = block;
    c->key_size = key;
    c->extend_size = extend;
    c->work_mode = mode;
    c->engine = e;
    return c;
}

// Expects an engine that passed has_required and is already in the engine list. A refused
// algorithm is dropped by itself; the others and the engine stay.
void register_ciphers(crypto_engine* e)
{
    int n = e->cipher_get_count();
    // Algorithm indexes start at 1, so a count of 3 asks for 1, 2 and 3. A count of zero or less
    // registers nothing.
    for (int i = 1; i <= n; i++) {
        cyt_cipher* c = read_cipher(e, static_cast<uint32_t>(i));
        if (c == nullptr)
            continue;
        // Runs before the descriptor is appended, otherwise the cipher would clash with its own
        // entry in the list.
        bool keep = cyt_check_external_cipher_info(c, e->file_name) != 0;
        if (keep && c->work_mode == WORK_MODE_KEY_ID &&
            (e->cipher_get_key_id == nullptr || e->cipher_free_key_id == nullptr))
            keep = false;
        if (keep && cyt_check_external_work_mode(c) == 0) {
            elog_report_ex(ELOG_WARNING,
                           "load external cipher '%s' (id:%d) in work mode(%d) in file '%s' fail, blk_size(%u) "
                           "error.\n",
                           shown(c->name), static_cast<int>(c->id), c->work_mode, e->file_name, c->block_size);
            keep = false;
        }
        // An appended descriptor belongs to the registry; one that was refused or could not be
        // appended is still owned here and is freed.
        if (!keep || !append_cipher(c))
            free(c);
    }
}

/* The cipher directory with a trailing '/', or false when none exists. */
bool find_cipher_dir(char* dir, size_t cap)
{
    global_conf conf;
    conf_init_global_conf(&conf);
    conf_get_global_conf_value(0x20, &conf);
    if (conf.cipher_path != nullptr && conf.cipher_path[0] != '\0') {
        char tmp[ZV_DL_PATH_MAX + 1];
        snprintf(tmp, sizeof tmp, "%s", conf.cipher_path);
        cut_path_end_dir(tmp);
        snprintf(dir, cap, "%s/", tmp);
    } else {
        snprintf(dir, cap, "%s", CYT_EXTERNAL_DIR);
    }
    // Released only now because cipher_path is read from conf above; dir already holds its own
    // copy.
    conf_destroy_global_conf(&conf);
    // This fallback also applies when CIPHER_PATH is set but names a directory that does not
    // exist.
    if (os_dir_is_exist(dir) == 0) {
        char home[ZV_ENV_VALUE_MAX + 1];
        if (get_env_zvhome(home) == 0)
            return false;
        size_t n = strlen(home);
        // Adds the separator only when home lacks one: "/opt/zv" and "/opt/zv/" both give
        // "/opt/zv/bin/external_crypto_libs".
        snprintf(dir, cap, "%s%sbin/%s", home, home[n - 1] == '/' ? "" : "/", CYT_EXTERNAL_DIR);
        if (os_dir_is_exist(dir) == 0)
            return false;
    }
    return true;
}

// stat follows symbolic links, so the directory a link leads to is the one judged. A path that is
// missing or no directory fails silently; wrong ownership or mode is logged.
bool dir_trusted(const char* dir)
{
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (rvi::crypto::owner_trusted(st))
        return true;
    elog_report_ex(ELOG_WARNING,
                   "external crypto directory '%s' skipped: it must be owned by root or the current user and "
                   "not be writable by group or others.\n",
                   dir);
    return false;
}

} // namespace

extern "C" {

/* ------------------------------------------------------------------ loading */

int32_t cyt_load_external_plugins(void)
{
    char dir[ZV_DL_PATH_MAX + 2];
    // A missing cipher directory is a normal setup without plug-ins, so the result is 0 and not an
    // error.
    if (!find_cipher_dir(dir, sizeof dir) || !dir_trusted(dir))
        return 0;
    int32_t loaded = 0;
    char name[OS_DIR_FIRST_PATH_MAX + 1];
    os_dir_handle dh = os_dir_get_first_file(dir, ".so", name);
    if (dh == nullptr)
        return 0;
    const size_t dir_len = strlen(dir);
    do {
        // In a do-while loop continue jumps to the condition, so the next file name is still
        // fetched after a skip.
        if (dir_len + strlen(name) + 1 > CYT_EXTERNAL_PATH_MAX)
            continue;
        loaded += cyt_load_one_external_lib(dir, name);
    } while (os_dir_get_next_file(dh, dir, ".so", name) != 0);
    os_dir_close(dh);
    // Set after the last file, so cyt_find_crypto and the dispatch calls see no half-filled
    // registry. It depends on the registry's count and not on this call's result.
    if (zv_external_ciphers.engine_count > 0)
        zv_external_ciphers.loaded = 1;
    return loaded;
}

// Works in a fixed order: resolve the entry points, check the engine's name, link the engine, then
// register its ciphers. Until the engine is linked it is owned here, and each refusal after a
// successful load closes the library before freeing the engine that holds its handle.
int32_t cyt_load_one_external_lib(const char* dir, const char* file)
{
    if (dir == nullptr || file == nullptr)
        return 0;
    char path[CYT_EXTERNAL_PATH_MAX];
    // dir may already end in '/'; the doubled separator in "/opt/c//a.so" names the same file.
    snprintf(path, sizeof path, "%s/%s", dir, file);
    auto* e = static_cast<crypto_engine*>(calloc(1, sizeof(crypto_engine)));
    if (e == nullptr)
        return 0;
    // Stored before loading because register_ciphers later uses it in its messages.
    snprintf(e->file_name, sizeof e->file_name, "%s", file);
    if (external_ciphers_load(e, path) == 0) {
        free(e);
        return 0;
    }
    // An engine that lacks either function stays nameless: its ciphers are registered, but
    // cyt_find_crypto and dll_cyt_get_crypto_name pass over it.
    if (e->crypto_get_name != nullptr && e->crypto_get_type != nullptr) {
        const char* name = nullptr;
        uint32_t len = 0;
        int32_t type = 0;
        // Drops whatever the plug-in may have stored in name before it reported failure.
        if (e->crypto_get_name(&name, &len) == 0)
            name = nullptr;
        e->crypto_get_type(&type);
        bool refuse = true;
        // Tests both the reported length and the string itself. strnlen stops after 129 bytes, so
        // a missing terminator is not chased further: 128 characters pass, 129 are refused.
        if (name != nullptr && (len > CYT_EXTERNAL_NAME_MAX || strnlen(name, CYT_EXTERNAL_NAME_MAX + 1) >
                                                                   CYT_EXTERNAL_NAME_MAX)) {
            elog_report_ex(ELOG_WARNING, "load external crypto '%.128s' in file '%s' fail, name is too long.\n",
                           name, file);
        } else if (cyt_check_external_crypto_info(name, type) == 0) {
            elog_report_ex(ELOG_WARNING, "load external crypto '%s' in file '%s' fail, name or id has been used.\n",
                           name, file);
        } else {
            refuse = false;
        }
        if (refuse) {
            // Must follow the messages above, since name points into memory supplied by the
            // library being closed.
            crypto_engine_unload(e);
            free(e);
            return 0;
        }
        // The pointer is kept without copying, so it is valid only while the library is open.
        e->name = name;
        e->type = type;
    }
    if (!append_engine(e)) {
        crypto_engine_unload(e);
        free(e);
        return 0;
    }
    // Comes after append_engine so that a failed append cannot leave ciphers pointing to a freed
    // engine.
    register_ciphers(e);
    // Counts as loaded even when none of its ciphers was accepted.
    return 1;
}

// On success the open handle is in engine->handle and the caller must end it with
// crypto_engine_unload. On failure no library stays open, and the engine structure itself remains
// the caller's to free.
int32_t external_ciphers_load(crypto_engine* engine, const char* path)
{
    if (engine == nullptr || path == nullptr)
        return 0;
    char p[CYT_EXTERNAL_PATH_MAX];
    snprintf(p, sizeof p, "%s", path);
    if (!ends_with_so(p))
        return 0;
    void* h = nullptr;
    // The outcomes are told apart because their reasons come from different places: errno for a
    // missing file, the dynamic loader's own error text for a failed load.
    switch (rvi::crypto::open_trusted_lib(p, &h)) {
    case rvi::crypto::TrustedOpen::Opened:
        break;
    case rvi::crypto::TrustedOpen::Untrusted:
        elog_report_ex(ELOG_WARNING,
                       "external crypto file '%s' skipped: it must be a regular file owned by root or the current "
                       "user and not be writable by group or others.\n",
                       p);
        return 0;
    case rvi::crypto::TrustedOpen::Missing:
        elog_report_ex(ELOG_WARNING, "fail to load %s, %s", p, strerror(errno));
        return 0;
    case rvi::crypto::TrustedOpen::LoadFailed:
        elog_report_dlerror(p);
        return 0;
    }
    engine->handle = h;
    // A symbol the library does not export ends up as a null field, which has_required and the
    // later optional tests rely on.
    for (const EntryPoint& ep : kEntryPoints)
        set_entry(engine, ep.off, zv_dlsym(h, ep.name));
    if (!has_required(engine)) {
        // Once the library is closed its function addresses are invalid, so the loop below clears
        // them all.
        crypto_engine_unload(engine);
        for (const EntryPoint& ep : kEntryPoints)
            set_entry(engine, ep.off, nullptr);
        return 0;
    }
    return 1;
}

// Call this before freeing the engine. The handle is cleared, so a second call does nothing, but
// the entry point fields keep their old values.
void crypto_engine_unload(crypto_engine* engine)
{
    if (engine != nullptr && engine->handle != nullptr) {
        zv_dlclose(engine->handle);
        engine->handle = nullptr;
    }
}

/* ------------------------------------------------------------------ engines */

crypto_engine* cyt_find_crypto(const char* name, int32_t type)
{
    // Finds nothing while plug-ins are still loading; the duplicate test during loading uses
    // cyt_check_external_crypto_info instead.
    if (name == nullptr || name[0] == '\0' || zv_external_ciphers.loaded == 0)
        return nullptr;
    for (cyt_engine_node* n = zv_external_ciphers.engine_first; n != nullptr; n = n->next)
        if (n->engine->name != nullptr && n->engine->type == type && utl_ascii_casecmp(n->engine->name, name) == 0)
            return n->engine;
    return nullptr;
}

// Also counts nameless engines and those without ciphers, so it can exceed the count from
// dll_cyt_get_crypto_name.
uint32_t dll_cyt_get_crypto_len(void)
{
    return zv_external_ciphers.engine_count;
}

// With names null it only counts, so a caller can ask for the number first and pass buffers in a
// second call.
void dll_cyt_get_crypto_name(uint32_t* count, char** names)
{
    uint32_t k = 0;
    for (cyt_engine_node* n = zv_external_ciphers.engine_first; n != nullptr && k < 0xFFFF; n = n->next) {
        crypto_engine* e = n->engine;
        // Skipped engines do not use up an index, so the names written are numbered without gaps.
        if (e->name == nullptr || e->cipher_get_count() == 0)
            continue;
        // A null slot is passed over but still counted.
        if (names != nullptr && names[k] != nullptr)
            snprintf(names[k], CYT_EXTERNAL_NAME_MAX + 1, "%s", e->name);
        k++;
    }
    if (count != nullptr)
        *count = k;
}

// Returns 1 when the name is free. A clash needs the same type and the same name without regard to
// case, so one name may serve two types. It does not test the loaded flag because it runs while
// loading.
int32_t cyt_check_external_crypto_info(const char* name, int32_t type)
{
    // Nameless engines cannot clash, so any number of them may be registered.
    if (name == nullptr)
        return 1;
    for (cyt_engine_node* n = zv_external_ciphers.engine_first; n != nullptr; n = n->next)
        if (n->engine->name != nullptr && n->engine->type == type && utl_ascii_casecmp(n->engine->name, name) == 0)
            return 0;
    return 1;
}

/* ------------------------------------------------------------------ declared ciphers */

int32_t cyt_check_external_cipher_info(const cyt_cipher* c, const char* file)
{
    if (c == nullptr)
        return 0;
    if (c->id < CYT_EXTERNAL_ID_MIN) {
        log_refused(c, file, "Id has been used.");
        return 0;
    }
    // Has to precede the comparisons below, which need a non-null name.
    if (c->name == nullptr || c->name[0] == '\0') {
        log_refused(c, file, "Cipher has no name.");
        return 0;
    }
    // Built-in ciphers are compared by name alone; the minimum id above already rules out a clash
    // of ids.
    for (const cyt_cipher& b : zv_syscips)
        if (utl_ascii_casecmp(b.name, c->name) == 0) {
            log_refused(c, file, "Name has been used.");
            return 0;
        }
    // Catches ciphers from earlier plug-ins as well as an algorithm the same plug-in declares
    // twice.
    for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr; n = n->next)
        if (n->cipher->id == c->id || utl_ascii_casecmp(n->cipher->name, c->name) == 0) {
            log_refused(c, file, "Name has been used.");
            return 0;
        }
    if (c->extend_size > CYT_EXTERNAL_EXTEND_MAX) {
        elog_report_ex(ELOG_WARNING,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. Extend_size must be less than or "
                       "equal to %d.\n",
                       c->name, static_cast<int>(c->id), shown(file), CYT_EXTERNAL_EXTEND_MAX);
        return 0;
    }
    if (strnlen(c->name, CYT_EXTERNAL_NAME_MAX + 1) > CYT_EXTERNAL_NAME_MAX) {
        elog_report_ex(ELOG_WARNING,
                       "Load external cipher '%.128s' (id:%d) in file '%s' failed. Cipher's name must be less than "
                       "or equal to %d.\n",
                       c->name, static_cast<int>(c->id), shown(file), CYT_EXTERNAL_NAME_MAX);
        return 0;
    }
    // Transfer mode needs both key generators, while store-key and update-key modes need both
    // encrypt-update functions. Other modes pass here; the pair for key-id mode is tested in
    // register_ciphers.
    const crypto_engine* e = c->engine;
    bool missing = false;
    if (c->work_mode == WORK_MODE_TRANS)
        missing = e == nullptr || e->cipher_gen_respective_key == nullptr || e->cipher_gen_common_key == nullptr;
    else if (c->work_mode == WORK_MODE_STOREKEY || c->work_mode == WORK_MODE_UPDATE_KEY)
        missing = e == nullptr || e->cipher_encrypt_update_init == nullptr || e->cipher_encrypt_update == nullptr;
    if (missing) {
        log_refused(c, file, "No necessary functions.");
        return 0;
    }
    return 1;
}

int32_t cyt_check_external_work_mode(const cyt_cipher* c)
{
    if (c == nullptr)
        return 0;
    // For WORK_MODE_EXTKEY any power of two is accepted: 16 & 15 is 0 and passes, 24 & 23 is 16
    // and fails. The b >= 1 test is needed because 0 would pass the bit test too.
    uint32_t b = c->block_size;
    if (c->work_mode == WORK_MODE_EXTKEY)
        return b >= 1 && (b & (b - 1)) == 0 ? 1 : 0;
    return b == 0 || b == 8 || b == 16 || b == 32 ? 1 : 0;
}

/* ------------------------------------------------------------------ key-update state */

void cyt_update_init(cyt_update_state* s)
{
    if (s == nullptr)
        return;
    // cyt_get_state and cyt_set_state enter this mutex, so initialisation has to come before them.
    os_mutex2_create(&s->mutex);
    s->state = 0;
    s->word1 = 0;
    s->word2 = 0;
}

void cyt_update_deinit(cyt_update_state* s)
{
    if (s == nullptr)
        return;
    // The mutex is freed first because memset wipes the field that refers to it.
    os_mutex2_free(&s->mutex);
    memset(s, 0, sizeof *s);
}

// Returns a copy taken under the mutex; another thread may change the state right after.
uint32_t cyt_get_state(void)
{
    cyt_update_state& s = zv_external_ciphers.update;
    os_mutex2_enter(&s.mutex);
    uint32_t v = s.state;
    os_mutex2_exit(&s.mutex);
    return v;
}

// Compares and stores under one lock, so when two threads set 3 over 0, one gets 1 and the other
// 0. That lets a caller tell whether it made the change.
int32_t cyt_set_state(uint32_t state)
{
    cyt_update_state& s = zv_external_ciphers.update;
    os_mutex2_enter(&s.mutex);
    int32_t changed = s.state != state ? 1 : 0;
    s.state = state;
    os_mutex2_exit(&s.mutex);
    return changed;
}

int32_t cyt_do_update(void* ctx, uint32_t id, void* a1, void* a2, void* a3, void* a4, uint32_t b1, uint32_t b2,
                      void* b3)
{
    const cyt_cipher* c = loaded_external(id);
    if (c == nullptr)
        return -1;
    const crypto_engine* e = c->engine;
    // The engine declares these two fields with other types, so their bytes are copied into
    // locally typed pointers; the assertion below guards the sizes.
    UpdateInitFn init;
    UpdateFn update;
    static_assert(sizeof init == sizeof e->cipher_encrypt_update_init && sizeof update == sizeof e->cipher_encrypt_update);
    memcpy(&init, &e->cipher_encrypt_update_init, sizeof init);
    memcpy(&update, &e->cipher_encrypt_update, sizeof update);
    if (init == nullptr || update == nullptr)
        return -1;
    void* h = nullptr;
    // Here a negative value means failure, unlike the init functions used by run_cipher and
    // plugin_digest, which report it with 0.
    if (init(id, &h, a1, a2, a3, a4) < 0)
        return -1;
    int r = update(id, h, b1, b2, b3);
    // Runs whatever update returned, because init has already opened the handle.
    if (e->cipher_cleanup != nullptr)
        e->cipher_cleanup(id, h);
    // Results other than 0 and 1 become -1, so a plug-in returning 2 counts as refused.
    return r == 0 || r == 1 ? r : -1;
}

/* ------------------------------------------------------------------ external key record */

void cyt_write_key(uint16_t first, uint16_t second, int32_t third, uint8_t* record)
{
    if (record == nullptr)
        return;
    // Shifts work on the unsigned value, so negatives are well defined: -2 becomes 0xFFFFFFFE and
    // is stored as FE FF FF FF.
    uint32_t t = static_cast<uint32_t>(third);
    // Written byte by byte so the record is the same on any host: 0x1234 is stored as 34 12.
    record[0] = static_cast<uint8_t>(first);
    record[1] = static_cast<uint8_t>(first >> 8);
    record[2] = static_cast<uint8_t>(second);
    record[3] = static_cast<uint8_t>(second >> 8);
    for (int i = 0; i < 4; i++)
        record[4 + i] = static_cast<uint8_t>(t >> (8 * i));
    // Clears the slice id, so cyt_update_store_slice_id has to be called after cyt_write_key, not
    // before.
    record[8] = 0;
}

void cyt_update_store_slice_id(uint8_t id, uint8_t* record)
{
    if (record != nullptr)
        record[8] = id;
}

int32_t cyt_get_extkey(uint32_t id, uint16_t first, uint16_t second, int32_t third, uint8_t* record)
{
    const cyt_cipher* c = cyt_find_cipher_by_id(id);
    if (c == nullptr || (c->work_mode != WORK_MODE_EXTKEY && c->work_mode != WORK_MODE_STOREKEY))
        return 0;
    // A null record is ignored by cyt_write_key and the result is still 1, so the call can also
    // serve as a test of the work mode.
    cyt_write_key(first, second, third, record);
    return 1;
}

} // extern "C"

/* ------------------------------------------------------------------ one-shot dispatch */

namespace rvi::crypto {

namespace {

using InitFn = int (*)(uint32_t, const uint8_t*, uint32_t, void**);
using RunFn = int (*)(uint32_t, void*, const uint8_t*, uint32_t, uint8_t*, uint32_t);

// Shared path for both directions: enc picks the init and run pair, and the rest is the same. The
// key goes to the plug-in unchecked, so judging its length is up to the plug-in's init.
int32_t run_cipher(uint32_t id, bool enc, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                   uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    const cyt_cipher* c = loaded_external(id);
    // A null input is allowed only with length 0. Digest algorithms are turned away since they
    // have no key or direction.
    if (c == nullptr || c->type == CYT_TYPE_HASH || out == nullptr || (in == nullptr && in_len > 0))
        return -1;
    const crypto_engine* e = c->engine;
    InitFn init = enc ? e->cipher_encrypt_init : e->cipher_decrypt_init;
    RunFn run = enc ? e->cipher_encrypt : e->cipher_decrypt;
    void* h = nullptr;
    if (init(id, key, key_len, &h) == 0)
        return -1;
    int r = run(id, h, in, in_len, out, out_cap);
    // Cleanup comes before the result is judged, so a failed run releases its handle as well.
    if (e->cipher_cleanup != nullptr)
        e->cipher_cleanup(id, h);
    // A length of 0 is a valid result. With out_cap 32, a reported 48 is refused so that callers
    // do not read past their buffer.
    if (r < 0 || static_cast<uint32_t>(r) > out_cap)
        return -1;
    return r;
}

} // namespace

int32_t plugin_encrypt(uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                       uint8_t* out, uint32_t out_cap)
{
    return run_cipher(id, true, key, key_len, in, in_len, out, out_cap);
}

int32_t plugin_decrypt(uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                       uint8_t* out, uint32_t out_cap)
{
    return run_cipher(id, false, key, key_len, in, in_len, out, out_cap);
}

// Runs init, update and final in one go on a single handle. Empty data still passes through
// update, so the plug-in yields its digest of the empty input.
int32_t plugin_digest(uint32_t id, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t cap)
{
    const cyt_cipher* c = loaded_external(id);
    if (c == nullptr || out == nullptr || (data == nullptr && len > 0))
        return -1;
    const crypto_engine* e = c->engine;
    void* h = nullptr;
    if (e->cipher_hash_init(id, &h) == 0)
        return -1;
    e->cipher_hash_update(id, h, data, len);
    int r = e->cipher_hash_final(id, h, out, cap);
    if (e->cipher_cleanup != nullptr)
        e->cipher_cleanup(id, h);
    // Holds the returned length to at most cap, as run_cipher does.
    if (r < 0 || static_cast<uint32_t>(r) > cap)
        return -1;
    return r;
}

} // namespace rvi::crypto
