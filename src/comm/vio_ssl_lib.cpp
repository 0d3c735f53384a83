#include "comm/vio_ssl_lib.h"

#include <string.h>

#include "errlog/elog.h"
#include "util/env.h"

extern "C" {
vio_ssl_func_lib ssl_func_lib;
}

namespace {

struct Entry {
    const char* name;
    size_t off;
};

#define VIO_SSL_ENTRY(ret, name, params) {#name, offsetof(vio_ssl_func_lib, name)},
constexpr Entry kEntries[] = {VIO_SSL_LIB_ENTRIES(VIO_SSL_ENTRY)};
#undef VIO_SSL_ENTRY

#define VIO_SSL_IX(ret, name, params) IX_##name,
enum Ix : int { VIO_SSL_LIB_ENTRIES(VIO_SSL_IX) IX_COUNT };
#undef VIO_SSL_IX
static_assert(IX_COUNT == sizeof kEntries / sizeof kEntries[0]);

/* Entry points a library may lack.  Beside the thread call-backs and the version-flexible
 * method and start-up calls, the two deprecated error-queue calls are optional: the drain
 * falls back to ERR_get_error and the per-thread state needs no removal in newer
 * generations.  The method calls and the start-up calls are checked as pairs below. */
constexpr Ix kOptional[] = {
    IX_ERR_get_error_line_data,
    IX_ERR_remove_state,
    IX_CRYPTO_set_id_callback,
    IX_CRYPTO_set_locking_callback,
    IX_CRYPTO_num_locks,
    IX_SSL_library_init,
    IX_SSL_load_error_strings,
    IX_OPENSSL_init_ssl,
    IX_TLSv1_server_method,
    IX_TLSv1_client_method,
    IX_TLS_server_method,
    IX_TLS_client_method,
    IX_SSL_set_not_resumable_session_callback,
};

rvi::comm::SslSymLookupFn g_sym_for_test = nullptr;

void* slot(Ix ix)
{
    void* p;
    memcpy(&p, reinterpret_cast<const char*>(&ssl_func_lib) + kEntries[ix].off, sizeof p);
    return p;
}

void set_slot(size_t off, void* p)
{
    memcpy(reinterpret_cast<char*>(&ssl_func_lib) + off, &p, sizeof p);
}

bool present(Ix ix)
{
    return slot(ix) != nullptr;
}

bool optional(Ix ix)
{
    for (Ix o : kOptional)
        if (o == ix)
            return true;
    return false;
}

void* lookup(void* handle, const char* name)
{
    if (g_sym_for_test != nullptr)
        return g_sym_for_test(handle, name);
    return zv_dlsym(handle, name);
}

/* libssl's handle first: its dependency tree holds the libcrypto it was built against. */
void resolve_all()
{
    for (const Entry& e : kEntries) {
        void* p = lookup(ssl_func_lib.ssl_handle, e.name);
        if (p == nullptr)
            p = lookup(ssl_func_lib.crypto_handle, e.name);
        set_slot(e.off, p);
    }
}

bool complete()
{
    for (int i = 0; i < IX_COUNT; i++)
        if (!optional(static_cast<Ix>(i)) && !present(static_cast<Ix>(i)))
            return false;
    bool has_init =
        present(IX_OPENSSL_init_ssl) || (present(IX_SSL_library_init) && present(IX_SSL_load_error_strings));
    bool has_client = present(IX_TLS_client_method) || present(IX_TLSv1_client_method);
    bool has_server = present(IX_TLS_server_method) || present(IX_TLSv1_server_method);
    return has_init && has_client && has_server;
}

} // namespace

namespace rvi::comm {

void set_ssl_sym_lookup_for_test(SslSymLookupFn fn)
{
    g_sym_for_test = fn;
}

} // namespace rvi::comm

extern "C" {

int32_t vio_load_ssl_lib(void)
{
    if (ssl_func_lib.crypto_handle != nullptr && ssl_func_lib.ssl_handle != nullptr)
        return 1;
    vio_close_ssl_lib();
    void* crypto = rvi::crypto::open_ossl_lib("./lib/libcrypto.so", "libcrypto.so", "libcrypto.so.3");
    if (crypto == nullptr) {
        elog_report_dlerror("libcrypto.so");
        return 0;
    }
    void* ssl = rvi::crypto::open_ossl_lib("./lib/libssl.so", "libssl.so", "libssl.so.3");
    if (ssl == nullptr) {
        elog_report_dlerror("libssl.so");
        zv_dlclose(crypto);
        return 0;
    }
    ssl_func_lib.crypto_handle = crypto;
    ssl_func_lib.ssl_handle = ssl;
    resolve_all();
    if (!complete()) {
        elog_report_ex(ELOG_WARNING, "libssl.so lacks entry points that TLS needs");
        vio_close_ssl_lib();
        return 0;
    }
    return 1;
}

void vio_close_ssl_lib(void)
{
    if (ssl_func_lib.ssl_handle != nullptr)
        zv_dlclose(ssl_func_lib.ssl_handle);
    if (ssl_func_lib.crypto_handle != nullptr)
        zv_dlclose(ssl_func_lib.crypto_handle);
    memset(&ssl_func_lib, 0, sizeof ssl_func_lib);
}

int32_t vio_ssl_libray_init(void)
{
    if (ssl_func_lib.OPENSSL_init_ssl != nullptr)
        return ssl_func_lib.OPENSSL_init_ssl(0, nullptr) == 1 ? 1 : 0;
    if (ssl_func_lib.SSL_library_init != nullptr)
        return ssl_func_lib.SSL_library_init() == 1 ? 1 : 0;
    return 0;
}

int32_t vio_ssl_load_error_strings(void)
{
    if (ssl_func_lib.OPENSSL_init_ssl != nullptr)
        return ssl_func_lib.OPENSSL_init_ssl(VIO_OSSL_INIT_LOAD_ERROR_STRINGS, nullptr) == 1 ? 1 : 0;
    if (ssl_func_lib.SSL_load_error_strings == nullptr)
        return 0;
    ssl_func_lib.SSL_load_error_strings();
    return 1;
}

void vio_ssl_report_errors(void)
{
    const vio_ssl_func_lib& l = ssl_func_lib;
    if (l.ERR_error_string_n == nullptr)
        return;
    char buf[512];
    for (;;) {
        unsigned long e;
        if (l.ERR_get_error_line_data != nullptr) {
            const char* file = nullptr;
            const char* data = nullptr;
            int line = 0;
            int flags = 0;
            e = l.ERR_get_error_line_data(&file, &line, &data, &flags);
        } else if (l.ERR_get_error != nullptr) {
            e = l.ERR_get_error();
        } else {
            return;
        }
        if (e == 0)
            return;
        l.ERR_error_string_n(e, buf, sizeof buf);
    }
}

} // extern "C"
