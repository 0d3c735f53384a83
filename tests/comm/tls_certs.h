// Certificates for the TLS tests and benchmark, made at run time with the
// openssl command line in a temporary directory (never kept, never checked
// in): two authorities (the trusted one and a stranger), server certificates
// with and without a subject alternative name, for another name, self-signed,
// expired and not yet valid, client certificates (one for the Kerberos user
// "///"), an
// encrypted copy of the client key and a key of another type.  Also builds
// certificate directories as the transport expects them, and opens the
// loopback listener the TLS links are made on.
#ifndef RVI_TESTS_COMM_TLS_CERTS_H
#define RVI_TESTS_COMM_TLS_CERTS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace tlstest {

constexpr const char* kUser = "tlsuser";
constexpr const char* kKeyPassword = "s3cret-pw";
// The common name of the certificate a Kerberos user ("///") logs in with, as the openssl
// command's subject wants it written (a '/' of a value escaped): "///".
constexpr const char* kKrbCn = "\\/\\/\\/";

// A listening socket on 127.0.0.1 with a port of the system's choice: the
// socket, or -1.
inline int listen_loopback(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sin), len) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(sin.sin_port);
    return fd;
}

class Certs {
  public:
    // Empty when the openssl command is missing or a step failed; why() says.
    static Certs& get()
    {
        static Certs certs;
        return certs;
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    const std::string& root() const { return root_; }

    // A directory below the root holding the given files, copied under the
    // names a certificate directory uses: {{"ca-cert.pem", "ca.pem"}, ...}.
    // A source beginning with '=' is written as text instead.
    std::string make_dir(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files) const
    {
        std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0700);
        for (const auto& [dest, src] : files) {
            std::ofstream out(dir + "/" + dest, std::ios::binary | std::ios::trunc);
            if (!src.empty() && src[0] == '=') {
                out << src.substr(1);
            } else {
                std::ifstream in(path(src), std::ios::binary);
                out << in.rdbuf();
            }
        }
        return dir;
    }

    ~Certs()
    {
        if (!root_.empty())
            run("rm -rf '" + root_ + "'", false);
    }

  private:
    Certs()
    {
        if (system("openssl version >/dev/null 2>&1") != 0) {
            why_ = "the openssl command is not installed";
            return;
        }
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/rvi_tls_XXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        if (mkdtemp(t.data()) == nullptr) {
            why_ = "no temporary directory";
            return;
        }
        root_ = t.data();
        ok_ = make_all();
    }

    bool run(const std::string& cmd, bool record = true)
    {
        std::string full = "cd '" + root_ + "' && " + cmd + " >>openssl.log 2>&1";
        if (system(full.c_str()) == 0)
            return true;
        if (record)
            why_ = "openssl step failed: " + cmd;
        return false;
    }

    bool key(const std::string& name)
    {
        return run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + name);
    }

    bool ca(const std::string& name, const std::string& cn)
    {
        return key(name + ".key") && run("openssl req -x509 -new -config ext.cnf -extensions v3_ca -key " +
                                         name + ".key -subj '/CN=" + cn + "' -days 2 -out " + name + ".pem");
    }

    // A certificate for name.key (made here) signed by the authority ca.
    bool leaf(const std::string& name, const std::string& cn, const std::string& ca, const std::string& ext,
              int serial)
    {
        return key(name + ".key") &&
               run("openssl req -new -config ext.cnf -key " + name + ".key -subj '/CN=" + cn + "' -out " +
                   name + ".csr") &&
               run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
                   ".key -set_serial " + std::to_string(serial) + " -days 2 -extfile ext.cnf -extensions " +
                   ext + " -out " + name + ".pem");
    }

    // A server certificate for name.key (made here) signed by the authority "ca", valid from
    // start to end (YYMMDDHHMMSSZ): one that has expired or is not yet valid.
    bool dated(const std::string& name, const std::string& start, const std::string& end, int serial)
    {
        std::ofstream(root_ + "/ca_db.serial") << serial << "\n"; // hexadecimal digits
        return key(name + ".key") &&
               run("openssl req -new -config ext.cnf -key " + name + ".key -subj '/CN=rvi dated server' -out " +
                   name + ".csr") &&
               run("openssl ca -batch -config ca_db.cnf -cert ca.pem -keyfile ca.key -in " + name +
                   ".csr -startdate " + start + " -enddate " + end + " -extfile ext.cnf -extensions v3_server -out " +
                   name + ".pem");
    }

    bool make_all()
    {
        // The database "openssl ca" keeps for the dated certificates (the x509 command of
        // OpenSSL 3.0 cannot set the dates).
        std::ofstream(root_ + "/ca_db.index").close();
        std::ofstream(root_ + "/ca_db.cnf")
            << "[ca]\ndefault_ca = tca\n[tca]\ndatabase = ca_db.index\nnew_certs_dir = .\nserial = ca_db.serial\n"
               "default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n";
        std::ofstream cnf(root_ + "/ext.cnf");
        cnf << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
               "[v3_ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
               "subjectKeyIdentifier = hash\n"
               "[v3_server]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
               "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost,IP:127.0.0.1\n"
               "[v3_server_plain]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
               "extendedKeyUsage = serverAuth\n"
               "[v3_server_other]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
               "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:other.example,IP:10.9.9.9\n"
               "[v3_client]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
               "extendedKeyUsage = clientAuth\n";
        cnf.close();
        return ca("ca", "rvi test CA") && ca("stranger", "rvi stranger CA") &&
               leaf("server", "rvi test server", "ca", "v3_server", 11) &&
               leaf("server_stranger", "rvi test server", "stranger", "v3_server", 12) &&
               leaf("server_cn_ip", "127.0.0.1", "ca", "v3_server_plain", 13) &&
               leaf("client", kUser, "ca", "v3_client", 14) &&
               leaf("client_other", "someone", "ca", "v3_client", 15) &&
               leaf("client_stranger", kUser, "stranger", "v3_client", 16) &&
               leaf("client_krb", kKrbCn, "ca", "v3_client", 17) &&
               leaf("server_other_name", "rvi other server", "ca", "v3_server_other", 18) &&
               key("server_self.key") &&
               run("openssl req -x509 -new -config ext.cnf -extensions v3_server -key server_self.key "
                   "-subj '/CN=rvi self-signed server' -days 2 -out server_self.pem") &&
               dated("server_expired", "200101000000Z", "200102000000Z", 19) &&
               dated("server_future", "400101000000Z", "400102000000Z", 20) &&
               run(std::string("openssl pkey -in client.key -aes256 -passout pass:") + kKeyPassword +
                   " -out client_enc.key") &&
               run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key");
    }

    bool ok_ = false;
    std::string why_;
    std::string root_;
};

} // namespace tlstest

#endif
