// Protocol peers whose startup answer asks for TLS, for tests of the login road through TLS:
// the certificates of tests/comm/tls_certs.h laid out as the peer's server directory and as
// client certificate directories, the peer's settings with the TLS user added, and why such a
// test cannot run here (libcrypto, libssl or the openssl command missing).  The library's own
// start-up starts its TLS client side: nothing here does it for the tests.
#ifndef RVI_TESTS_PEER_TLS_PEER_CERTS_H
#define RVI_TESTS_PEER_TLS_PEER_CERTS_H

#include "comm/tls_certs.h"
#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"

#include <dlfcn.h>

#include <string>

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

} // namespace tlspeer

#endif
