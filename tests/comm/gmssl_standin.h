// A stand-in "libgmssl.so" for the TLCP tests, built at test time with the system compiler:
// the fourteen entry points the transport binds, carried out with the machine's OpenSSL TLS
// (no TLCP library exists on the build machines).  Its state lives behind a pointer stored
// at the start of the context and connection blocks the transport hands it; every call is
// recorded, one line each, in the file named by RVI_GMSSL_LOG.  Built in three variants: the
// supported version, no version entry point, and another version.
#ifndef RVI_TESTS_COMM_GMSSL_STANDIN_H
#define RVI_TESTS_COMM_GMSSL_STANDIN_H

#include "crypto/plugin_host.h"

#include <fstream>
#include <string>
#include <vector>

namespace gmtest {

// Kept as text because build_standin puts a version define in front of it and compiles it while
// the tests run. OpenSSL is found with dlopen, so neither its headers nor a link option is needed.
// The F macro makes p_NAME() return the looked-up function, hence the double calls such as
// p_SSL_new()(ctx). The password is copied into Ctx because OpenSSL keeps only the pointer it is
// given. In the two-key call, only the signing key and its password reach OpenSSL; the encryption
// pair only affects the line recorded.
inline const char* kStandinSource = R"SRC(
#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* sym(const char* n)
{
    static void* h = 0;
    if (h == 0) h = dlopen("libssl.so.3", RTLD_NOW);
    if (h == 0) h = dlopen("libssl.so", RTLD_NOW);
    return h != 0 ? dlsym(h, n) : 0;
}
#define F(ret, name, params) typedef ret(*name##_t) params; static name##_t p_##name(void) { return (name##_t)sym(#name); }
F(const void*, TLS_client_method, (void))
F(const void*, TLS_server_method, (void))
F(void*, SSL_CTX_new, (const void*))
F(void, SSL_CTX_free, (void*))
F(int, SSL_CTX_use_certificate_chain_file, (void*, const char*))
F(int, SSL_CTX_use_PrivateKey_file, (void*, const char*, int))
F(void, SSL_CTX_set_default_passwd_cb_userdata, (void*, void*))
F(int, SSL_CTX_load_verify_locations, (void*, const char*, const char*))
F(void, SSL_CTX_set_verify, (void*, int, void*))
F(void, SSL_CTX_set_verify_depth, (void*, int))
F(int, SSL_CTX_check_private_key, (const void*))
F(void*, SSL_new, (void*))
F(void, SSL_free, (void*))
F(int, SSL_set_fd, (void*, int))
F(int, SSL_connect, (void*))
F(int, SSL_accept, (void*))
F(int, SSL_read, (void*, void*, int))
F(int, SSL_write, (void*, const void*, int))
F(int, SSL_shutdown, (void*))

static void rec(const char* fmt, ...)
{
    const char* path = getenv("RVI_GMSSL_LOG");
    if (path == 0) return;
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    FILE* f = fopen(path, "a");
    if (f == 0) return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

struct Ctx { void* ctx; int client; char pass[256]; };
struct Conn { void* ssl; int client; };
static Ctx* C(void* b) { return *(Ctx**)b; }
static Conn* K(void* b) { return *(Conn**)b; }

extern "C" {
#ifndef NO_VERSION
int gmssl_version_num(void) { return STANDIN_VERSION; }
#endif

int tls_ctx_init(void* b, int protocol, int client)
{
    rec("tls_ctx_init %d %d", protocol, client);
    Ctx* c = (Ctx*)calloc(1, sizeof(Ctx));
    c->client = client;
    c->ctx = p_SSL_CTX_new()(client ? p_TLS_client_method()() : p_TLS_server_method()());
    *(Ctx**)b = c;
    return c->ctx != 0 ? 1 : -1;
}
void tls_ctx_cleanup(void* b)
{
    rec("tls_ctx_cleanup");
    Ctx* c = C(b);
    if (c == 0) return;
    if (c->ctx) p_SSL_CTX_free()(c->ctx);
    free(c);
    *(Ctx**)b = 0;
}
int tls_ctx_set_cipher_suites(void* b, const int* s, size_t n)
{
    rec("tls_ctx_set_cipher_suites %zu %d", n, n > 0 ? s[0] : -1);
    return n == 1 && s[0] == 0xE013 ? 1 : -1;
}
int tls_ctx_set_ca_certificates(void* b, const char* file, int depth)
{
    rec("tls_ctx_set_ca_certificates %d", depth);
    Ctx* c = C(b);
    if (p_SSL_CTX_load_verify_locations()(c->ctx, file, 0) != 1) return -1;
    p_SSL_CTX_set_verify()(c->ctx, c->client ? 1 : 3, 0);
    p_SSL_CTX_set_verify_depth()(c->ctx, depth);
    return 1;
}
static int use(Ctx* c, const char* chain, const char* key, const char* pass)
{
    snprintf(c->pass, sizeof c->pass, "%s", pass != 0 ? pass : "");
    p_SSL_CTX_set_default_passwd_cb_userdata()(c->ctx, c->pass);
    return p_SSL_CTX_use_certificate_chain_file()(c->ctx, chain) == 1 &&
                   p_SSL_CTX_use_PrivateKey_file()(c->ctx, key, 1) == 1 && p_SSL_CTX_check_private_key()(c->ctx) == 1
               ? 1 : -1;
}
int tls_ctx_set_certificate_and_key(void* b, const char* chain, const char* key, const char* pass)
{
    rec("tls_ctx_set_certificate_and_key");
    return use(C(b), chain, key, pass);
}
int tls_ctx_set_tlcp_server_certificate_and_keys(void* b, const char* chain, const char* sk, const char* sp,
                                                 const char* ek, const char* ep)
{
    rec("tls_ctx_set_tlcp_server_certificate_and_keys %s", strcmp(sp, ep) != 0 ? "two-passwords" : "one-password");
    return use(C(b), chain, sk, sp);
}
int tls_init(void* b, const void* ctxb)
{
    rec("tls_init");
    Ctx* c = C((void*)ctxb);
    Conn* k = (Conn*)calloc(1, sizeof(Conn));
    *(Conn**)b = k;
    k->client = c->client;
    k->ssl = p_SSL_new()(c->ctx);
    return k->ssl != 0 ? 1 : -1;
}
int tls_set_socket(void* b, int fd)
{
    rec("tls_set_socket");
    return p_SSL_set_fd()(K(b)->ssl, fd) == 1 ? 1 : -1;
}
int tls_do_handshake(void* b)
{
    Conn* k = K(b);
    int r = k->client ? p_SSL_connect()(k->ssl) : p_SSL_accept()(k->ssl);
    rec("tls_do_handshake %s %d", k->client ? "client" : "server", r);
    return r == 1 ? 1 : -1;
}
int tls_send(void* b, const uint8_t* in, size_t len, size_t* sent)
{
    rec("tls_send %zu", len);
    int r = p_SSL_write()(K(b)->ssl, in, (int)len);
    if (r <= 0) return -1;
    *sent = (size_t)r;
    return 1;
}
int tls_recv(void* b, uint8_t* out, size_t len, size_t* got)
{
    int r = p_SSL_read()(K(b)->ssl, out, (int)(len > 1048576 ? 1048576 : len));
    if (r == 0) return 0;
    if (r < 0) return -1;
    *got = (size_t)r;
    return 1;
}
int tls_shutdown(void* b)
{
    rec("tls_shutdown");
    Conn* k = K(b);
    return k != 0 && p_SSL_shutdown()(k->ssl) >= 0 ? 1 : -1;
}
void tls_cleanup(void* b)
{
    Conn* k = K(b);
    rec("tls_cleanup %s", k != 0 ? "object" : "empty");
    if (k == 0) return;
    if (k->ssl) p_SSL_free()(k->ssl);
    free(k);
    *(Conn**)b = 0;
}
}
)SRC";

// The calls recorded in the file RVI_GMSSL_LOG named, one a line.
inline std::vector<std::string> call_log(const std::string& path)
{
    // Lines come back in the order the calls were recorded. A file that cannot be opened gives an
    // empty list, the same as a log without calls. The library appends to the file on every call,
    // so a test that wants only its own calls needs a fresh path or has to remove the old file.
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Builds the variant (version: a number, or -1 for no version entry point) into dest.
inline bool build_standin(int version, const std::string& dest, std::string* why)
{
    // Looked up once per process and kept, as is the cache directory below, so later calls go
    // directly to the variant they need.
    static std::string compiler = plugtest::find_compiler();
    static const std::string cache = rvi_test::program_temp_dir("gmcache");
    // Each failure path stores its reason through why without testing the pointer, so callers must
    // pass a valid string. On success the string is left untouched.
    if (compiler.empty()) {
        *why = "no C++ compiler found to build the stand-in library";
        return false;
    }
    // Version 5 is cached as gm5 and -1 as gm0. The name gm0 therefore belongs to the variant
    // without a version entry point, and numbered variants must use a value above 0 to keep their
    // own file.
    std::string base = cache + "/gm" + std::to_string(version < 0 ? 0 : version);
    // A variant is compiled only if its library is not yet in the cache. The test looks at the
    // file's presence, not its contents, so a cached library is reused as it is.
    if (access((base + ".so").c_str(), R_OK) != 0) {
        // The define has to stand before the source, which tests NO_VERSION and expands
        // STANDIN_VERSION while it is being compiled.
        std::ofstream src(base + ".cpp");
        if (version < 0)
            src << "#define NO_VERSION 1\n";
        else
            src << "#define STANDIN_VERSION " << version << "\n";
        src << kStandinSource;
        // Closing flushes the stream. Without it, the compiler could read a file whose last part
        // is still in memory.
        src.close();
        // The timeout stops a compiler that hangs after 120 seconds and then gives a non-zero
        // status, so it is reported like a compile error. The compiler's messages go to the .err
        // file beside the source, and -ldl supplies dlopen and dlsym where they are not part of
        // the C library.
        std::string cmd = "timeout 120 " + compiler + " -shared -fPIC -O1 -o " + base + ".so " + base +
                          ".cpp -ldl 2>" + base + ".err";
        if (system(cmd.c_str()) != 0) {
            *why = "compiling the stand-in library failed: " + cmd;
            return false;
        }
    }
    // With an error_code the copy reports failure through ec and does not throw, so the caller
    // gets false and a reason. Overwriting is allowed so that a test can put another variant at
    // the same destination.
    std::error_code ec;
    std::filesystem::copy_file(base + ".so", dest, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *why = "cannot copy the stand-in library to " + dest;
        return false;
    }
    // Sets fixed permissions on the copy, so they do not depend on the umask in force when the
    // library was compiled.
    chmod(dest.c_str(), 0755);
    return true;
}

} // namespace gmtest

#endif
