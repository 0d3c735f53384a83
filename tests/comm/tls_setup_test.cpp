// The TLS client side's set-up: the codes of the client context from the
// files of a certificate directory, the user-name rules of the default
// directory, loading and unloading the libraries, and the server context.
#include "comm/vio_ssl.h"
#include "comm/vio_ssl_lib.h"
#include "tls_certs.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rvi_t_tls_setup_test { // own names: the test programs are unity builds

namespace {

using tlstest::Certs;
using tlstest::kKeyPassword;
using tlstest::kUser;
using Files = std::vector<std::pair<std::string, std::string>>;

// Builds small certificate directories and checks the exact code or pointer that client and server
// set-up give for each. The fixture skips when certificates or libssl are unavailable. Its helpers
// make a directory, open a client context on it, close the context and hand back the code, so most
// tests are one call and one expected number. The loaded libraries, the function table
// ssl_func_lib and ssl_server_ctx are process-wide state shared by the tests. A test that unloads
// the libraries or swaps the symbol lookup must therefore put both back before it ends.
class TlsSetup : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!Certs::get().ok())
            GTEST_SKIP() << Certs::get().why();
        if (vio_ssl_client_init() != 1)
            GTEST_SKIP() << "libssl cannot be loaded";
    }
    static const Certs& certs() { return Certs::get(); }
    // A complete directory, with the given files replaced (or dropped when the
    // source is empty).
    static std::string dir(const std::string& name, const Files& changes)
    {
        Files files = {
            {"ca-cert.pem", "ca.pem"}, {"client-cert.pem", "client.pem"}, {"client-key.pem", "client.key"}};
        // Only the three names listed above can be changed: an entry of changes with another
        // destination matches nothing and is silently ignored. For example, {"ca-cert.pem", ""}
        // blanks the first source, and the loop below then leaves that file out.
        for (const auto& [dest, src] : changes)
            for (auto& f : files)
                if (f.first == dest)
                    f.second = src;
        Files kept;
        for (const auto& f : files)
            if (!f.second.empty())
                kept.push_back(f);
        return certs().make_dir(name, kept);
    }
    static int32_t startup(const std::string& user, int32_t case_sensitive, const std::string& cert_dir,
                           const char* password = nullptr)
    {
        // Starts at a value no test expects from a start-up, so a call that returns without
        // writing the code cannot pass as success.
        int32_t code = -1;
        void* ctx = vio_ssl_client_startup(user.c_str(), case_sensitive, &code, cert_dir.c_str(), password);
        // Checks both directions: a null context with code 0 fails, and so does a context returned
        // along with an error code.
        EXPECT_EQ(ctx != nullptr, code == 0) << "a context exactly when the code is 0";
        // Reached on failure too, when ctx is null; closing a null context has to be harmless.
        vio_ssl_client_close(ctx);
        return code;
    }
};

// One start-up case: the name also becomes the directory's name, so it must be unique among the
// rows, and changes lists only the differences from a complete directory.
struct CodeRow {
    const char* name;
    Files changes;
    const char* user;
    int32_t case_sensitive;
    const char* password;
    int32_t code;
    const char* why;
};

TEST_F(TlsSetup, CodesFromTheCertificateDirectory)
{
    // The real client certificate stays first and an undecodable block follows it. The client's
    // own certificate therefore still loads and the failure falls on the chain, giving 2028, where
    // plain junk gives 2023. The leading '=' marks the rest as the file's contents instead of the
    // name of a source file.
    const std::string bad_chain = "=" + [] {
        std::ifstream in(Certs::get().path("client.pem"));
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return s + "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
    }();
    // Each row departs from the complete set-up in as little as possible, so its code points to
    // one check. The "other_cn" row, for instance, switches case sensitivity off, so that its 2024
    // can only come from a different name and not from letter case.
    const std::vector<CodeRow> rows = {
        {"complete", {}, kUser, 1, nullptr, 0, "every file in place"},
        {"no_ca", {{"ca-cert.pem", ""}}, kUser, 1, nullptr, 2022, "ca-cert.pem missing"},
        {"no_cert", {{"client-cert.pem", ""}}, kUser, 1, nullptr, 2023, "client-cert.pem missing"},
        {"junk_cert", {{"client-cert.pem", "=junk\n"}}, kUser, 1, nullptr, 2023, "not a PEM certificate"},
        {"other_cn",
         {{"client-cert.pem", "client_other.pem"}},
         kUser,
         0,
         nullptr,
         2024,
         "common name of another user"},
        {"upper_insens", {}, "TLSUSER", 0, nullptr, 0, "ASCII case ignored when the server allows it"},
        {"upper_sens", {}, "TLSUSER", 1, nullptr, 2024, "case counts when the server asks"},
        {"slash_user", {}, "/tlsuser", 1, nullptr, 0, "one leading '/' is not part of the name"},
        {"no_key", {{"client-key.pem", ""}}, kUser, 1, nullptr, 2025, "client-key.pem missing"},
        {"junk_ca",
         {{"ca-cert.pem", "=junk\n"}},
         kUser,
         1,
         nullptr,
         2027,
         "no authority loads, and the system's are not taken instead"},
        {"bad_chain",
         {{"client-cert.pem", bad_chain}},
         kUser,
         1,
         nullptr,
         2028,
         "a broken chain certificate"},
        {"enc_key_pw",
         {{"client-key.pem", "client_enc.key"}},
         kUser,
         1,
         kKeyPassword,
         0,
         "right key password"},
        {"enc_key_bad_pw",
         {{"client-key.pem", "client_enc.key"}},
         kUser,
         1,
         "wrong",
         2029,
         "wrong key password"},
        {"enc_key_no_pw",
         {{"client-key.pem", "client_enc.key"}},
         kUser,
         1,
         nullptr,
         2029,
         "encrypted key without password: refused, never a prompt"},
        {"plain_key_pw", {}, kUser, 1, "unused", 0, "a password for a plain key is not needed"},
        {"junk_key", {{"client-key.pem", "=junk\n"}}, kUser, 1, nullptr, 2029, "not a key"},
        {"other_key",
         {{"client-key.pem", "client_other.key"}},
         kUser,
         1,
         nullptr,
         2029,
         "a key of the same type that does not belong to the certificate"},
        {"rsa_key",
         {{"client-key.pem", "rsa.key"}},
         kUser,
         1,
         nullptr,
         2030,
         "a key of another type: installed beside the certificate, then the pair does not match"},
    };
    for (const CodeRow& r : rows)
        EXPECT_EQ(startup(r.user, r.case_sensitive, dir(r.name, r.changes), r.password), r.code)
            << r.name << ": " << r.why;

    // The directory is complete and case is ignored, so the 129-character name is the only thing
    // left to refuse.
    EXPECT_EQ(startup(std::string(129, 'a'), 0, dir("complete", {})), 2024) << "no common name is that long";
    // A directory that does not exist gives the same code as one without ca-cert.pem.
    EXPECT_EQ(startup(kUser, 1, certs().root() + "/absent_dir"), 2022);
    EXPECT_EQ(startup(kUser, 1, certs().root() + "/" + std::string(300, 'd')), 2022)
        << "a file name over 256 characters counts as missing";
}

// The default directory "./client_ssl/<user>" below the working directory.
class TlsDefaultDir : public TlsSetup {
  protected:
    void SetUp() override
    {
        TlsSetup::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only. Without this check the
        // set-up would go on without certificates.
        if (IsSkipped())
            return;
        // Saved before the directory changes, because TearDown needs the absolute path to get
        // back.
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        work_ = certs().make_dir("work", {});
        // The parent levels are made first, then the user's directory inside them with the three
        // client files.
        certs().make_dir("work/client_ssl", {});
        dir(std::string("work/client_ssl/") + kUser, {});
        ASSERT_EQ(chdir(work_.c_str()), 0);
        // Set only once chdir has succeeded. TearDown also runs after a skipped or failed set-up,
        // when old_ may never have been filled in, and this flag keeps it from using that buffer.
        moved_ = true;
    }
    void TearDown() override
    {
        // Later tests in the same process depend on the original working directory, such as the
        // one expecting no "./server_ssl".
        if (moved_)
            EXPECT_EQ(chdir(old_), 0);
    }
    char old_[PATH_MAX];
    std::string work_;
    bool moved_ = false;
};

TEST_F(TlsDefaultDir, UserNameBecomesTheDirectory)
{
    EXPECT_EQ(startup(kUser, 1, ""), 0);
    EXPECT_EQ(startup("/tlsuser", 1, ""), 0) << "the leading '/' is dropped from the directory too";
    struct {
        const char* user;
        const char* why;
    } refused[] = {
        {"../client_ssl/tlsuser", "leaves the directory"},
        {"tlsuser/..", "climbs out again"},
        {"a/b", "two components"},
        {"//tlsuser", "two leading slashes are kept, and a '/' is refused"},
        {"..", "the parent itself"},
        {"", "the directory of all users"},
        {"/", "a lone '/' is kept, and refused"},
    };
    // The first row would resolve to the complete directory, since
    // ./client_ssl/../client_ssl/tlsuser is ./client_ssl/tlsuser. Its 2022 thus shows that the
    // name itself is refused, not that files are missing. Case sensitivity is off, yet the code is
    // 2022 and not 2024, so the refusal comes before the common name is compared.
    for (const auto& r : refused)
        EXPECT_EQ(startup(r.user, 0, ""), 2022) << "'" << r.user << "': " << r.why;
}

TEST_F(TlsDefaultDir, ConfiguredDirectoryIsTheOnlyOneConsulted)
{
    // The configured directory lacks its authority file while the default one is complete, so a
    // fall-back to the default would show up as code 0.
    std::string configured = dir("configured", {{"ca-cert.pem", ""}});
    EXPECT_EQ(startup(kUser, 1, configured), 2022)
        << "\"./client_ssl/tlsuser\" is complete but not looked at";
}

TEST_F(TlsSetup, DestroyThenInitLoadsTheLibrariesAgain)
{
    std::string complete = dir("complete", {});
    vio_ssl_client_destroy();
    EXPECT_EQ(ssl_func_lib.ssl_handle, nullptr);
    // The function pointers must be cleared with the handle, or a later call could jump into an
    // unloaded library.
    EXPECT_EQ(ssl_func_lib.SSL_new, nullptr);
    EXPECT_EQ(startup(kUser, 1, complete), 2021) << "not initialised";
    vio_ssl_client_destroy(); // nothing to undo
    ASSERT_EQ(vio_ssl_client_init(), 1);
    EXPECT_NE(ssl_func_lib.SSL_new, nullptr);
    EXPECT_EQ(vio_ssl_client_init(), 1) << "already initialised";
    EXPECT_EQ(startup(kUser, 1, complete), 0);
}

// The substitute lookups share dlsym's signature and pass on every name they do not treat
// specially, so the rest of the table is filled with real functions.
void* no_ctx_new(void* handle, const char* name)
{
    return strcmp(name, "SSL_CTX_new") == 0 ? nullptr : dlsym(handle, name);
}

vio_ossl_ctx* refused_ctx_new(const vio_ossl_method*)
{
    return nullptr;
}

// Here the symbol is found, so loading succeeds and the failure appears only when a context is
// made. With no_ctx_new the load itself fails.
void* ctx_new_refuses(void* handle, const char* name)
{
    return strcmp(name, "SSL_CTX_new") == 0 ? reinterpret_cast<void*>(refused_ctx_new) : dlsym(handle, name);
}

void* no_deprecated(void* handle, const char* name)
{
    for (const char* gone : {"ERR_get_error_line_data", "ERR_remove_state", "TLS_client_method",
                             "SSL_library_init", "SSL_load_error_strings"})
        if (strcmp(name, gone) == 0)
            return nullptr;
    return dlsym(handle, name);
}

TEST_F(TlsSetup, RequiredEntryPoints)
{
    // SetUp has already loaded the libraries, and a further init would keep them. They must be
    // unloaded before each change of lookup for the new one to be consulted.
    vio_ssl_client_destroy();
    rvi::comm::set_ssl_sym_lookup_for_test(no_ctx_new);
    EXPECT_EQ(vio_load_ssl_lib(), 0) << "a required entry point is missing";
    EXPECT_EQ(ssl_func_lib.ssl_handle, nullptr) << "and both libraries are closed again";
    EXPECT_EQ(ssl_func_lib.crypto_handle, nullptr);
    // The client's init has to report the failed load as well, not just the loader called
    // directly.
    EXPECT_EQ(vio_ssl_client_init(), 0);

    rvi::comm::set_ssl_sym_lookup_for_test(no_deprecated);
    EXPECT_EQ(vio_ssl_client_init(), 1) << "optional or paired entries may be absent";
    int32_t code = -1;
    void* ctx = vio_ssl_client_startup(kUser, 1, &code, dir("complete", {}).c_str(), nullptr);
    EXPECT_EQ(code, 0) << "the older client method serves";
    vio_ssl_client_close(ctx);
    vio_ssl_client_destroy();

    rvi::comm::set_ssl_sym_lookup_for_test(ctx_new_refuses);
    ASSERT_EQ(vio_ssl_client_init(), 1);
    EXPECT_EQ(startup(kUser, 1, dir("complete", {})), 2026) << "the library makes no context";
    // Reset because the earlier start-up left 0 here; the 2026 below must then have been written
    // by this call.
    code = -1;
    EXPECT_EQ(vio_ssl_client_init_ex(&code), nullptr);
    EXPECT_EQ(code, 2026);
    vio_ssl_client_destroy();

    // Drops the substitute, which would otherwise stay in force for later tests, and the init
    // after it leaves the libraries loaded as SetUp did.
    rvi::comm::set_ssl_sym_lookup_for_test(nullptr);
    EXPECT_EQ(vio_ssl_client_init(), 1);
}

TEST_F(TlsSetup, ContextWithoutCertificates)
{
    int32_t code = -1;
    void* ctx = vio_ssl_client_init_ex(&code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(ctx, nullptr);
    vio_ssl_client_close(ctx);
    vio_ssl_client_close(nullptr);
    EXPECT_EQ(vio_ssl_ctx_use_privatekey_file_pass(nullptr, "x", "y"), -1);
}

TEST_F(TlsSetup, ServerContext)
{
    std::string good = certs().make_dir(
        "server_ok",
        {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "server.key"}});
    std::string no_key =
        certs().make_dir("server_no_key", {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}});
    std::string junk_ca = certs().make_dir(
        "server_junk_ca",
        {{"ca-cert.pem", "=junk\n"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "server.key"}});
    // The key file is valid but belongs to the client certificate, so the refusal comes from the
    // mismatch and not from reading the file.
    std::string wrong_key = certs().make_dir(
        "server_wrong_key",
        {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "client.key"}});

    EXPECT_EQ(rvi::comm::ssl_server_init_dir(no_key.c_str(), 0), -1) << "server-key.pem missing";
    EXPECT_EQ(rvi::comm::ssl_server_init_dir(junk_ca.c_str(), 0), -1) << "no authority: no fall-back";
    EXPECT_EQ(rvi::comm::ssl_server_init_dir(wrong_key.c_str(), 0), -1) << "key of another certificate";
    EXPECT_EQ(vio_ssl_server_init(0), -1) << "no \"./server_ssl\" here";
    // Checked after all four failures and before the first success: a failed set-up must not leave
    // a context behind.
    EXPECT_EQ(ssl_server_ctx, nullptr);

    EXPECT_EQ(rvi::comm::ssl_server_init_dir(good.c_str(), 0x0303), 0);
    EXPECT_NE(ssl_server_ctx, nullptr);
    EXPECT_EQ(rvi::comm::ssl_server_init_dir(good.c_str(), 0), 0) << "a second set-up replaces the context";

    // The libraries are shared by both sides and closed by whichever is destroyed last. Closing
    // them here would leave ssl_server_ctx pointing into unloaded code, and its own destroy still
    // has to call the library.
    vio_ssl_client_destroy();
    EXPECT_NE(ssl_func_lib.ssl_handle, nullptr) << "the server context still needs the libraries";
    vio_ssl_server_destroy();
    EXPECT_EQ(ssl_server_ctx, nullptr);
    EXPECT_EQ(ssl_func_lib.ssl_handle, nullptr) << "neither side needs them now";
    // A repeated destroy finds no context and no libraries, and must do nothing.
    vio_ssl_server_destroy();
    EXPECT_EQ(vio_ssl_client_init(), 1);
}

} // namespace

}  // namespace rvi_t_tls_setup_test
