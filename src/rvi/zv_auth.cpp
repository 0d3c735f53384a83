// Kerberos login tokens through a GSS-API library opened at run time (see zv_auth.h).

#include "rvi/zv_auth.h"

#include "util/env.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

namespace {

// Only the server side compares a major status with this value; the other checks go through
// failed(), which lets informational bits pass.
constexpr zv_gss_uint kGssComplete = 0;
constexpr int kGssAccept = 2;   // GSS_C_ACCEPT
constexpr zv_gss_uint kGssIndefinite = 0xFFFFFFFFu;
constexpr zv_gss_uint kGssFatalMask = 0xFFFF0000u; // routine and calling errors

// Looks at the upper 16 bits alone. A status of 1 (continue needed) gives 0 under the mask and is
// no failure, while 0x000D0000 (general failure) keeps its bits and is one.
bool failed(zv_gss_uint major)
{
    return (major & kGssFatalMask) != 0;
}

// The one library record, in static storage. g_krb_lib either points here or is null, so it is
// never allocated or freed.
zv_krb_lib g_lib_rec;

// Stores the symbol even when it is null; the caller clears the whole record if one lookup fails.
template <typename F> bool bind(void* h, const char* name, F* out)
{
    void* p = zv_dlsym(h, name);
    *out = reinterpret_cast<F>(p);
    return p != nullptr;
}

// The canonical name of host (IPv4 resolver): an address is first resolved backwards.
bool canonical_host(const char* host, char* out, size_t cap)
{
    // Holds the strings that the resolver's result points into. The second lookup reuses it, so a
    // name found backwards is copied to name first.
    char buf[8192];
    struct hostent he;
    struct hostent* r = nullptr;
    int err = 0;
    char name[ZV_AUTH_HOST_MAX + 1];
    // The bounded count stops after 257 characters; 256 still fit name with their terminator.
    if (strnlen(host, ZV_AUTH_HOST_MAX + 1) > ZV_AUTH_HOST_MAX)
        return false;
    snprintf(name, sizeof name, "%s", host);
    struct in_addr a;
    // A failed backward lookup is no error: name keeps the address text and the forward lookup
    // below decides.
    if (inet_pton(AF_INET, host, &a) == 1 &&
        gethostbyaddr_r(&a, sizeof a, AF_INET, &he, buf, sizeof buf, &r, &err) == 0 && r != nullptr &&
        r->h_name != nullptr) {
        if (strlen(r->h_name) > ZV_AUTH_HOST_MAX)
            return false;
        snprintf(name, sizeof name, "%s", r->h_name);
    }
    r = nullptr;
    // The resolver can return 0 and still have found nothing, so the result pointer is tested as
    // well.
    if (gethostbyname_r(name, &he, buf, sizeof buf, &r, &err) != 0 || r == nullptr || r->h_name == nullptr)
        return false;
    if (strlen(r->h_name) > ZV_AUTH_HOST_MAX || strlen(r->h_name) >= cap)
        return false;
    snprintf(out, cap, "%s", r->h_name);
    return true;
}

// Imports "zvserver@<canonical host>" as a host-based service name.
void* import_service(const char* host)
{
    // The caller owns the returned name and must give it back with gss_release_name.
    char principal[ZV_AUTH_PRINCIPAL_MAX + 1];
    if (auth_get_service_name(host, principal) != 1)
        return nullptr;
    zv_gss_buffer b = {strlen(principal), principal};
    zv_gss_uint minor = 0;
    void* name = nullptr;
    // The record holds the address of the library's variable, hence the dereference to get the
    // name type itself.
    if (failed(g_krb_lib->gss_import_name(&minor, &b, *g_krb_lib->gss_nt_service_name, &name)))
        return nullptr;
    return name;
}

// Expects a zeroed record. token_len is set only once the bytes are in place, so a failure leaves
// no token for auth_info_free to wipe.
bool copy_token(zv_auth_info* info, zv_gss_buffer* out)
{
    if (out->length == 0 || out->length > 0xFFFFFFu)
        return false;
    info->token = static_cast<uint8_t*>(malloc(out->length));
    if (info->token == nullptr)
        return false;
    memcpy(info->token, out->value, out->length);
    info->token_len = static_cast<uint32_t>(out->length);
    return true;
}

} // namespace

extern "C" {

// Null before zv_auth_init and after zv_auth_destroy, but set with a null handle after a failed
// init. Users therefore test both the pointer and the handle.
zv_krb_lib* g_krb_lib = nullptr;

} // extern "C"

namespace {

/* A token the library made goes back to it wiped: a login token can be replayed, within the
 * clock skew, to a server that keeps no replay cache. */
void release_token(zv_gss_buffer* out)
{
    if (out->value == nullptr)
        return;
    // The wipe must precede the release, after which the memory is no longer ours; explicit_bzero
    // is not optimised away as a plain memset could be.
    explicit_bzero(out->value, out->length);
    zv_gss_uint minor = 0;
    g_krb_lib->gss_release_buffer(&minor, out);
}

} // namespace

extern "C" {

int32_t zv_auth_init(void)
{
    // A repeated call after success keeps the open library; after a failure it tries again from a
    // cleared record.
    if (g_krb_lib != nullptr && g_krb_lib->handle != nullptr)
        return 1;
    g_krb_lib = &g_lib_rec;
    memset(g_krb_lib, 0, sizeof *g_krb_lib);
    void* h = zv_dlopen_versioned("libgssapi_krb5.so", "libgssapi_krb5.so.2");
    if (h == nullptr)
        return 0;
    zv_krb_lib& l = *g_krb_lib;
    // This symbol is a variable and not a function, so it is looked up without bind.
    void* nt = zv_dlsym(h, "gss_nt_service_name");
    l.gss_nt_service_name = static_cast<zv_gss_oid**>(nt);
    const bool ok = nt != nullptr && bind(h, "gss_import_name", &l.gss_import_name) &&
                    bind(h, "gss_display_name", &l.gss_display_name) &&
                    bind(h, "gss_release_name", &l.gss_release_name) &&
                    bind(h, "gss_acquire_cred", &l.gss_acquire_cred) &&
                    bind(h, "gss_accept_sec_context", &l.gss_accept_sec_context) &&
                    bind(h, "gss_release_cred", &l.gss_release_cred) &&
                    bind(h, "gss_delete_sec_context", &l.gss_delete_sec_context) &&
                    bind(h, "gss_release_buffer", &l.gss_release_buffer) &&
                    bind(h, "gss_init_sec_context", &l.gss_init_sec_context) &&
                    bind(h, "gss_inquire_cred", &l.gss_inquire_cred);
    if (!ok) {
        zv_dlclose(h);
        // Entries bound before the missing one would point into the closed library.
        memset(g_krb_lib, 0, sizeof *g_krb_lib);
        return 0;
    }
    // Set last, so a non-null handle means that every entry point is bound.
    l.handle = h;
    return 1;
}

// Token records should be freed before this: auth_info_free returns contexts and credentials only
// while the library is open.
void zv_auth_destroy(void)
{
    if (g_krb_lib == nullptr)
        return;
    if (g_krb_lib->handle != nullptr)
        zv_dlclose(g_krb_lib->handle);
    memset(g_krb_lib, 0, sizeof *g_krb_lib);
    g_krb_lib = nullptr;
}

int32_t auth_get_service_name(const char* host, char* out)
{
    char canon[ZV_AUTH_HOST_MAX + 1];
    if (host == nullptr || out == nullptr || !canonical_host(host, canon, sizeof canon))
        return 0;
    // The longest result is 9 + 256 characters and the terminator, 266 bytes, which is exactly
    // what out must hold.
    snprintf(out, ZV_AUTH_PRINCIPAL_MAX + 1, "zvserver@%s", canon);
    return 1;
}

// Takes records at any stage of construction: the held flags tell which library objects exist, and
// a null token is simply skipped.
void auth_info_free(zv_auth_info* info)
{
    if (info == nullptr)
        return;
    zv_gss_uint minor = 0;
    if (info->token != nullptr)
        explicit_bzero(info->token, info->token_len);
    free(info->token);
    if (g_krb_lib != nullptr && g_krb_lib->handle != nullptr) {
        if (info->ctx_held != 0)
            g_krb_lib->gss_delete_sec_context(&minor, &info->ctx, nullptr);
        if (info->cred_held != 0)
            g_krb_lib->gss_release_cred(&minor, &info->cred);
    }
    free(info);
}

zv_auth_info* auth_gen_client_auth_info(int32_t mode, const char* host)
{
    if (mode != ZV_AUTH_KERBEROS || host == nullptr || g_krb_lib == nullptr || g_krb_lib->handle == nullptr)
        return nullptr;
    // Zeroing matters: a null ctx asks the library for a new context, and clear held flags keep
    // the early exits from releasing anything.
    zv_auth_info* info = static_cast<zv_auth_info*>(calloc(1, sizeof(zv_auth_info)));
    if (info == nullptr)
        return nullptr;
    void* name = import_service(host);
    if (name == nullptr) {
        auth_info_free(info);
        return nullptr;
    }
    zv_gss_uint minor = 0;
    zv_gss_buffer out = {0, nullptr};
    const zv_gss_uint major = g_krb_lib->gss_init_sec_context(&minor, nullptr, &info->ctx, name, nullptr, 0, 0,
                                                              nullptr, nullptr, nullptr, &out, nullptr, nullptr);
    // Noted before the status is examined, since a failed call may still leave a context to
    // delete.
    if (info->ctx != nullptr)
        info->ctx_held = 1;
    g_krb_lib->gss_release_name(&minor, &name);
    const bool ok = !failed(major) && copy_token(info, &out);
    // Runs on success and failure alike, after copy_token has taken its own copy.
    release_token(&out);
    if (!ok) {
        auth_info_free(info);
        return nullptr;
    }
    return info;
}

// For "app/node@REALM" the length is 3 and out becomes "app". A name longer than n is refused, not
// cut, since a shortened name could be another user's.
int32_t auth_principal_primary(const char* principal, uint32_t n, char* out)
{
    const size_t len = strcspn(principal, "/@");
    if (len > n)
        return 0;
    memcpy(out, principal, len);
    out[len] = '\0';
    return 1;
}

int32_t auth_get_cred_user_name(zv_auth_info* info, uint32_t n, char* out)
{
    if (info == nullptr || out == nullptr || g_krb_lib == nullptr || g_krb_lib->handle == nullptr)
        return 0;
    zv_gss_uint minor = 0;
    void* name = nullptr;
    // The null credential argument selects the caller's default credential.
    if (failed(g_krb_lib->gss_inquire_cred(&minor, nullptr, &name, nullptr, nullptr, nullptr)) || name == nullptr)
        return 0;
    zv_gss_buffer text = {0, nullptr};
    const zv_gss_uint major = g_krb_lib->gss_display_name(&minor, name, &text, nullptr);
    g_krb_lib->gss_release_name(&minor, &name);
    int32_t r = 0;
    if (!failed(major) && text.value != nullptr && text.length <= ZV_AUTH_NAME_MAX) {
        char principal[ZV_AUTH_NAME_MAX + 1];
        memcpy(principal, text.value, text.length);
        principal[text.length] = '\0';
        // An embedded zero byte makes strlen shorter than the reported length, and such a name is
        // refused.
        r = strlen(principal) == text.length ? auth_principal_primary(principal, n, out) : 0;
    }
    if (text.value != nullptr)
        g_krb_lib->gss_release_buffer(&minor, &text);
    return r;
}

zv_auth_info* auth_gen_server_auth_info(int32_t mode, const zv_auth_info* input)
{
    const uint8_t* token = input != nullptr ? input->token : nullptr;
    const uint32_t token_len = input != nullptr ? input->token_len : 0;
    if (mode != ZV_AUTH_KERBEROS || token == nullptr || token_len == 0 || g_krb_lib == nullptr ||
        g_krb_lib->handle == nullptr)
        return nullptr;
    struct utsname u;
    if (uname(&u) != 0)
        return nullptr;
    // The input token is neither copied nor taken over; the new record's own token stays null.
    zv_auth_info* info = static_cast<zv_auth_info*>(calloc(1, sizeof(zv_auth_info)));
    if (info == nullptr)
        return nullptr;
    zv_gss_uint minor = 0;
    // The host goes through the same canonicalisation as on the client, so both sides name the
    // same principal when their resolvers agree.
    void* name = import_service(u.nodename);
    // The credential is requested only if the import worked; the shared exit therefore releases
    // name only when there is one.
    if (name == nullptr ||
        failed(g_krb_lib->gss_acquire_cred(&minor, name, kGssIndefinite, nullptr, kGssAccept, &info->cred, nullptr,
                                           nullptr))) {
        if (name != nullptr)
            g_krb_lib->gss_release_name(&minor, &name);
        auth_info_free(info);
        return nullptr;
    }
    g_krb_lib->gss_release_name(&minor, &name);
    info->cred_held = 1;
    zv_gss_buffer in = {token_len, const_cast<uint8_t*>(token)};
    zv_gss_buffer out = {0, nullptr};
    void* src = nullptr;
    const zv_gss_uint major = g_krb_lib->gss_accept_sec_context(&minor, &info->ctx, info->cred, &in, nullptr, &src,
                                                                nullptr, &out, nullptr, nullptr, nullptr);
    if (info->ctx != nullptr)
        info->ctx_held = 1;
    release_token(&out);
    // Stricter than failed(): a context that needs another round is refused, because only one
    // token is exchanged here.
    bool ok = major == kGssComplete && src != nullptr;
    if (ok) {
        zv_gss_buffer text = {0, nullptr};
        // 256 characters fit src_name with its terminator. A zero byte inside is refused, as
        // src_name would otherwise read as a shorter, different principal.
        ok = !failed(g_krb_lib->gss_display_name(&minor, src, &text, nullptr)) && text.value != nullptr &&
             text.length <= ZV_AUTH_NAME_MAX && memchr(text.value, '\0', text.length) == nullptr;
        if (ok) {
            memcpy(info->src_name, text.value, text.length);
            info->src_name[text.length] = '\0';
        }
        if (text.value != nullptr)
            g_krb_lib->gss_release_buffer(&minor, &text);
    }
    if (src != nullptr)
        g_krb_lib->gss_release_name(&minor, &src);
    if (!ok) {
        auth_info_free(info);
        return nullptr;
    }
    return info;
}

} // extern "C"
