/*
 * Opens libcrypto and libssl at run time and fills ssl_func_lib, the table of entry points through
 * which this code calls them. Loading resolves the names, checks that the set is usable, moves the
 * raw pointers to g_raw behind thunks, and last builds the socket BIO method, which already calls
 * through the table. BIOs made from that method do non-blocking recv and send on a descriptor and
 * leave the waiting to the caller. A failed load ends with the table empty, and vio_close_ssl_lib
 * returns everything to that state so that a later load can start again. The table, g_raw and
 * g_sock_method are shared by the whole process and changed here without a lock.
 */
#include "comm/vio_ssl_lib.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "errlog/elog.h"
#include "util/env.h"

extern "C" {
vio_ssl_func_lib ssl_func_lib;
}

namespace {

// Pairs a symbol's name with the byte offset of its pointer in vio_ssl_func_lib, so that one loop
// can fill members of different function types.
struct Entry {
    const char* name;
    size_t off;
};

#define VIO_SSL_ENTRY(ret, name, params) {#name, offsetof(vio_ssl_func_lib, name)},
constexpr Entry kEntries[] = {VIO_SSL_LIB_ENTRIES(VIO_SSL_ENTRY)};
#undef VIO_SSL_ENTRY

// Expands the same list as kEntries, so an Ix value is also the position of its entry in kEntries;
// slot() depends on that.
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

// When set, replaces zv_dlsym for both libraries. Closing the libraries does not reset it.
rvi::comm::SslSymLookupFn g_sym_for_test = nullptr;

/* The entry points as the libraries gave them; ssl_func_lib holds the gate's thunks of them. */
vio_ssl_func_lib g_raw;

/* The method of vio_ssl_socket_bio's BIOs, made when the libraries are loaded. */
cyt_ossl_bio_method* g_sock_method = nullptr;

// Copies the pointer out as bytes because the members have differing function pointer types;
// set_slot stores them the same way.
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
    // A name found in neither library leaves a null slot. Nothing is refused here; complete()
    // decides afterwards which gaps matter.
    for (const Entry& e : kEntries) {
        void* p = lookup(ssl_func_lib.ssl_handle, e.name);
        if (p == nullptr)
            p = lookup(ssl_func_lib.crypto_handle, e.name);
        set_slot(e.off, p);
    }
}

// Passes when each entry outside kOptional is present and each group below has one usable
// alternative. For example, OPENSSL_init_ssl with TLS_client_method and TLS_server_method is
// enough, while SSL_library_init without SSL_load_error_strings does not count as a start-up.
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

/* Moves the resolved entry points into g_raw and puts a thunk in each filled slot. */
void gate_entries()
{
    // The copy must come before the slots are overwritten, since the thunks are built on g_raw.
    // Absent entries stay null, so null tests on ssl_func_lib still tell what the library offers.
    g_raw = ssl_func_lib;
#define VIO_SSL_GATE(ret, name, params)                                                                      \
    ssl_func_lib.name = g_raw.name != nullptr                                                                \
                            ? &rvi::crypto::Gated<&vio_ssl_func_lib::name, &g_raw, decltype(g_raw.name)>::call \
                            : nullptr;
    VIO_SSL_LIB_ENTRIES(VIO_SSL_GATE)
#undef VIO_SSL_GATE
}

/* ---- the socket BIO ---- */

/* libcrypto's BIO flags and controls (bio.h) this BIO uses. */
constexpr int kFlagRead = 0x01;
constexpr int kFlagWrite = 0x02;
constexpr int kFlagRetryKinds = 0x0f; /* read, write, special, should-retry */
constexpr int kFlagShouldRetry = 0x08;
constexpr int kTypeSourceSink = 0x0400;
constexpr int kTypeDescriptor = 0x0100;
constexpr int kCtrlFlush = 11;
constexpr int kCtrlDup = 12;
constexpr int kCtrlGetFd = 105;

int bio_fd(cyt_ossl_bio* b)
{
    // The descriptor itself is stored as the BIO's data pointer, so there is nothing to allocate
    // or free for it.
    return (int)(intptr_t)ssl_func_lib.BIO_get_data(b);
}

/* What the socket could not take at once is for the caller to wait for: a retry of the kind. */
int bio_result(cyt_ossl_bio* b, ssize_t r, int kind)
{
    // Flags left from the previous call are cleared first, or an old retry would make a real error
    // or an end of stream look like a wait. A read that meets EAGAIN leaves 0x01 | 0x08 = 0x09 and
    // returns -1; a recv of 0, the peer's close, returns 0 with no retry flag.
    ssl_func_lib.BIO_clear_flags(b, kFlagRetryKinds);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        ssl_func_lib.BIO_set_flags(b, kind | kFlagShouldRetry);
    return r < 0 ? -1 : (int)r;
}

int bio_read(cyt_ossl_bio* b, char* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return 0;
    // MSG_DONTWAIT makes this one call non-blocking whatever mode the socket is in.
    return bio_result(b, recv(bio_fd(b), buf, (size_t)len, MSG_DONTWAIT), kFlagRead);
}

int bio_write(cyt_ossl_bio* b, const char* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return 0;
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    return bio_result(b, send(bio_fd(b), buf, (size_t)len, MSG_DONTWAIT | MSG_NOSIGNAL), kFlagWrite);
}

// Flush has to report success, because libssl flushes its BIO during the handshake and takes a
// result of 0 or less as a failure. Controls not listed answer 0.
long bio_ctrl(cyt_ossl_bio* b, int cmd, long, void* parg)
{
    switch (cmd) {
    case kCtrlFlush: /* nothing is buffered here */
    case kCtrlDup:
        return 1;
    case kCtrlGetFd:
        if (parg != nullptr)
            *static_cast<int*>(parg) = bio_fd(b);
        return bio_fd(b);
    default:
        return 0;
    }
}

cyt_ossl_bio_method* make_sock_method()
{
    const vio_ssl_func_lib& l = ssl_func_lib;
    const int index = l.BIO_get_new_index();
    if (index <= 0)
        return nullptr;
    // The type is the new index with the two class bits added: an index of 0x80 gives 0x580.
    cyt_ossl_bio_method* m = l.BIO_meth_new(index | kTypeSourceSink | kTypeDescriptor, "rvi socket");
    if (m == nullptr)
        return nullptr;
    if (l.BIO_meth_set_write(m, bio_write) != 1 || l.BIO_meth_set_read(m, bio_read) != 1 ||
        l.BIO_meth_set_ctrl(m, bio_ctrl) != 1) {
        l.BIO_meth_free(m);
        return nullptr;
    }
    return m;
}

} // namespace

namespace rvi::comm {

void set_ssl_sym_lookup_for_test(SslSymLookupFn fn)
{
    g_sym_for_test = fn;
}

} // namespace rvi::comm

extern "C" {

// Returns 1 when the libraries are ready, at once if both handles are already held, and 0 after a
// failure.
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
        // The handles are not yet in ssl_func_lib, so vio_close_ssl_lib would not find this one;
        // it is closed directly.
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
    gate_entries();
    g_sock_method = make_sock_method();
    if (g_sock_method == nullptr) {
        elog_report_ex(ELOG_WARNING, "libssl.so could not make the transport's socket BIO");
        vio_close_ssl_lib();
        return 0;
    }
    return 1;
}

void vio_close_ssl_lib(void)
{
    // The method is freed first, while the library code that frees it is still mapped. Then libssl
    // is closed before the libcrypto it depends on, and the tables are cleared so that no pointer
    // into an unloaded library remains. Repeating the call does nothing more.
    if (g_sock_method != nullptr && ssl_func_lib.BIO_meth_free != nullptr)
        ssl_func_lib.BIO_meth_free(g_sock_method);
    g_sock_method = nullptr;
    if (ssl_func_lib.ssl_handle != nullptr)
        zv_dlclose(ssl_func_lib.ssl_handle);
    if (ssl_func_lib.crypto_handle != nullptr)
        zv_dlclose(ssl_func_lib.crypto_handle);
    memset(&ssl_func_lib, 0, sizeof ssl_func_lib);
    memset(&g_raw, 0, sizeof g_raw);
}

// Returns a new BIO on fd, or null when the libraries are not loaded, fd is negative or the
// allocation fails. The method has no destroy call-back, so freeing the BIO leaves the socket open
// and its owner must still close it.
cyt_ossl_bio* vio_ssl_socket_bio(int fd)
{
    if (g_sock_method == nullptr || fd < 0)
        return nullptr;
    cyt_ossl_bio* b = ssl_func_lib.BIO_new(g_sock_method);
    if (b == nullptr)
        return nullptr;
    ssl_func_lib.BIO_set_data(b, (void*)(intptr_t)fd);
    // libcrypto refuses reads and writes on a BIO that is not marked initialised.
    ssl_func_lib.BIO_set_init(b, 1);
    return b;
}

// Prefers the newer start-up call and uses SSL_library_init only where that is absent; 0 also when
// neither is loaded.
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
    // The older call returns nothing, so its presence alone counts as success.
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
        // Each pass removes the oldest entry of the calling thread's error queue; 0 means the
        // queue is empty.
        if (e == 0)
            return;
        l.ERR_error_string_n(e, buf, sizeof buf);
    }
}

} // extern "C"
