// Protocol peers whose startup answer asks for TLS, for tests of the login road through TLS:
// the certificates of tests/comm/tls_certs.h laid out as the peer's server directory and as
// client certificate directories, the peer's settings with the TLS user added, and why such a
// test cannot run here (libcrypto, libssl or the openssl command missing).  The library's own
// start-up starts its TLS client side: nothing here does it for the tests.
//
// The same for TLCP (mode 3): the stand-in "libgmssl.so" of the transport tests (OpenSSL TLS
// under GmSSL's entry points; no TLCP library exists for the build machines) in the bin
// directory of a ZV_HOME of its own, the peer's encrypted signing and encryption keys, and a
// peer started with that ZV_HOME, which opens the stand-in as the library opens any.
#ifndef RVI_TESTS_PEER_TLS_PEER_CERTS_H
#define RVI_TESTS_PEER_TLS_PEER_CERTS_H

#include "comm/gmssl_standin.h"
#include "comm/tls_certs.h"
#include "comm/vio_gmssl.h"
#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

namespace tlspeer {

using tlstest::Certs;
using tlstest::kKeyPassword;
using tlstest::kUser; // the common name of the client certificate, a user of the peers below

constexpr const char* kPassword = "tls pass 1";

// True when libssl is installed, probed apart from the library (which must have found it).
inline bool libssl_present()
{
    for (const char* name : {"libssl.so.3", "libssl.so"}) {
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(h);
            return true;
        }
    }
    return false;
}

// Empty when TLS logins can be tested, else the reason to skip.
inline std::string unavailable()
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        return "libcrypto not loaded: no login";
    if (!Certs::get().ok())
        return Certs::get().why();
    if (!libssl_present())
        return "libssl is not installed";
    return std::string();
}

// The peers' certificate directory.
inline const std::string& server_dir()
{
    static const std::string dir = Certs::get().make_dir(
        "peer_server", {{"ca-cert.pem", "ca.pem"}, {"server-cert.pem", "server.pem"}, {"server-key.pem", "server.key"}});
    return dir;
}

// A client's certificate directory of the files named.
inline std::string client_dir(const std::string& name, const std::string& ca, const std::string& cert,
                              const std::string& key)
{
    return Certs::get().make_dir(name, {{"ca-cert.pem", ca}, {"client-cert.pem", cert}, {"client-key.pem", key}});
}

// The directory of the TLS user whose certificate the peers accept.
inline const std::string& user_dir()
{
    static const std::string dir = client_dir("client_main", "ca.pem", "client.pem", "client.key");
    return dir;
}

// A peer whose TCP sessions switch to TLS in the mode (1 or 2) after the startup answer.
inline rvi::peer::peer_options options(uint8_t mode)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.users.push_back({kUser, kPassword});
    o.tls_mode = mode;
    o.tls_dir = server_dir();
    return o;
}

// ---- TLCP ----

constexpr const char* kSignPw = "sign pw 1";
constexpr const char* kEncPw = "enc pw 2";

// The stand-in library, the encrypted server keys and the peer's directory, made once.
struct TlcpSetup {
    std::string why;  // empty when TLCP can be tested
    std::string home; // a ZV_HOME with the stand-in in its bin directory
    std::string server_dir;

    static const TlcpSetup& get()
    {
        static TlcpSetup s;
        return s;
    }

  private:
    TlcpSetup()
    {
        why = unavailable();
        if (!why.empty())
            return;
        if (void* h = dlopen("libgmssl.so", RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(h);
            why = "a libgmssl.so is installed: the stand-in would not be the library found";
            return;
        }
        const std::string r = "cd '" + Certs::get().root() + "' && ";
        for (const auto& [key, pw] : {std::pair{"gm_sign.key", kSignPw}, std::pair{"gm_enc.key", kEncPw}}) {
            const std::string cmd = r + "openssl pkey -in server.key -aes256 -passout 'pass:" + pw + "' -out " +
                                    key + " >/dev/null 2>&1";
            if (system(cmd.c_str()) != 0) {
                why = "openssl could not encrypt the TLCP server keys";
                return;
            }
        }
        home = rvi_test::program_temp_dir("gm_home");
        mkdir((home + "/bin").c_str(), 0700);
        if (!gmtest::build_standin(VIO_GMSSL_SUPPORTED_VERSION, home + "/bin/libgmssl.so", &why))
            return;
        server_dir = Certs::get().make_dir("gm_peer_server", {{"double_certs.pem", "server.pem"},
                                                              {"signkey.pem", "gm_sign.key"},
                                                              {"enckey.pem", "gm_enc.key"},
                                                              {"cacert.pem", "ca.pem"}});
    }
};

// A TLCP client's directory of the given root authority, certificate and key.
inline std::string tlcp_client_dir(const std::string& name, const char* ca, const char* cert, const char* key)
{
    return Certs::get().make_dir(name, {{"rootcacert.pem", ca}, {"clientcert.pem", cert}, {"clientkey.pem", key}});
}

// The directory of the TLS user for TLCP (its key opens with kKeyPassword).
inline const std::string& tlcp_user_dir()
{
    static const std::string dir = tlcp_client_dir("gm_client_main", "ca.pem", "client.pem", "client_enc.key");
    return dir;
}

// A peer whose sessions switch to TLCP after the startup answer (o: its other settings; the
// TLS user is added).  The peer's side opens the stand-in under ZV_HOME's bin, set for its start.
inline std::unique_ptr<peertest::Peer> tlcp_peer(rvi::peer::peer_options o = peertest::base_options())
{
    const TlcpSetup& s = TlcpSetup::get();
    o.users.push_back({kUser, kPassword});
    o.tls_mode = 3;
    o.tls_dir = s.server_dir;
    o.tlcp_sign_pwd = kSignPw;
    o.tlcp_enc_pwd = kEncPw;
    const char* old = getenv("ZV_HOME");
    const std::string kept = old != nullptr ? old : "";
    setenv("ZV_HOME", s.home.c_str(), 1);
    auto peer = std::make_unique<peertest::Peer>(o);
    if (old != nullptr)
        setenv("ZV_HOME", kept.c_str(), 1);
    else
        unsetenv("ZV_HOME");
    return peer;
}

} // namespace tlspeer

#endif
