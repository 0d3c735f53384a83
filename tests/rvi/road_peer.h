// The transports a session can use, each served by a protocol peer of its own: TCP, TLS (the
// whole connection, or a handshake then plain frames), TLCP (over the stand-in libgmssl of the
// transport tests, for which the library is started again with the stand-in's ZV_HOME), reliable
// UDP in both transfer modes, and the Unix socket file; and the settings a connection logs in with
// over each.  For tests that run one behaviour over every road (TEST_P over all_roads()).
#ifndef RVI_TESTS_RVI_ROAD_PEER_H
#define RVI_TESTS_RVI_ROAD_PEER_H

#include "peer/peer_client.h"
#include "peer/tls_peer_certs.h"
#include "rvi.h"
#include "rvi_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace roadtest {

enum class Road { tcp, tls_whole, tls_handshake, tlcp, udp_single, udp_windowed, unix_socket };

struct Case {
    const char* name;
    Road road;
};
inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

inline bool is_udp(Road r)
{
    return r == Road::udp_single || r == Road::udp_windowed;
}
inline bool is_tls(Road r)
{
    return r == Road::tls_whole || r == Road::tls_handshake || r == Road::tlcp;
}

inline auto all_roads()
{
    return ::testing::Values(Case{"tcp", Road::tcp}, Case{"tls_whole", Road::tls_whole},
                             Case{"tls_handshake", Road::tls_handshake}, Case{"tlcp", Road::tlcp},
                             Case{"udp_single", Road::udp_single}, Case{"udp_windowed", Road::udp_windowed},
                             Case{"unix_socket", Road::unix_socket});
}
inline std::string case_name(const ::testing::TestParamInfo<Case>& i)
{
    return i.param.name;
}

// The faults of the peer's fault script (peer/peer_options.h), each "kind@N[:ARG]".
inline std::vector<rvi::peer::peer_fault> faults(const std::vector<std::string>& specs)
{
    std::vector<rvi::peer::peer_fault> out;
    for (const std::string& spec : specs) {
        rvi::peer::peer_fault f;
        std::string err;
        EXPECT_EQ(rvi::peer::peer_fault_parse(spec, &f, &err), 0) << err;
        out.push_back(f);
    }
    return out;
}

// The peer of one road.  Owns the library's restart for TLCP: the handles of the test are freed
// before it goes.
class RoadPeer {
  public:
    explicit RoadPeer(Road r) : road_(r) {}
    ~RoadPeer()
    {
        peer_.reset();
        if (restarted_) {
            // The next test starts from a library that found no TLCP library.
            rvitest::release_all();
            rvi_init();
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    RoadPeer(const RoadPeer&) = delete;
    RoadPeer& operator=(const RoadPeer&) = delete;

    // Empty when the road can be tested here, else the reason to skip.
    std::string unavailable() const
    {
        if (road_ == Road::tlcp)
            return tlspeer::TlcpSetup::get().why;
        if (is_tls(road_))
            return tlspeer::unavailable();
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            return "libcrypto not loaded: no login";
        return std::string();
    }

    // Starts the peer with the fault script (and o's other settings on the roads without TLS);
    // false with a test failure when it does not start.
    bool start(const std::vector<rvi::peer::peer_fault>& script,
               rvi::peer::peer_options o = peertest::base_options())
    {
        if (road_ == Road::tlcp) {
            // The library started again as an application started with ZV_HOME naming the
            // stand-in's home would be.
            setenv("ZV_HOME", tlspeer::TlcpSetup::get().home.c_str(), 1);
            rvitest::release_all();
            EXPECT_EQ(rvi_init(), 0);
            unsetenv("ZV_HOME");
            restarted_ = true;
        }
        switch (road_) {
        case Road::tls_whole:
        case Road::tls_handshake:
            o = tlspeer::options(road_ == Road::tls_whole ? 1 : 2);
            break;
        case Road::udp_single:
        case Road::udp_windowed:
            o.tcp = false;
            o.udp = true;
            break;
        case Road::unix_socket:
            dir_ = rvi_test::make_temp_dir("road_unix");
            o.tcp = false;
            o.unix_path = dir_ + "/peer.sock";
            break;
        default:
            break;
        }
        o.faults.insert(o.faults.end(), script.begin(), script.end());
        peer_ = road_ == Road::tlcp ? tlspeer::tlcp_peer(o) : std::make_unique<peertest::Peer>(o);
        EXPECT_TRUE(peer_->ok());
        return peer_->ok();
    }

    peertest::Peer& peer() { return *peer_; }

    std::string server_text() const
    {
        if (road_ == Road::unix_socket)
            return rvi::peer::peer_unix_path(peer_->srv());
        const uint16_t port = is_udp(road_) ? rvi::peer::peer_udp_port(peer_->srv()) : peer_->port();
        return "127.0.0.1:" + std::to_string(port);
    }

    // The road's settings on a connection: its protocol type, UDP transfer mode and certificates.
    void prepare(rhcon c) const
    {
        const srint4 protocol = road_ == Road::unix_socket ? 4 : is_udp(road_) ? 1 : 0;
        EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(protocol), 0),
                  RVSQL_SUCCESS);
        if (is_udp(road_))
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_UDP_MODE,
                                       reinterpret_cast<rpointer>(road_ == Road::udp_single ? 1 : 2), 0),
                      RVSQL_SUCCESS);
        if (is_tls(road_)) {
            const std::string& dir = road_ == Road::tlcp ? tlspeer::tlcp_user_dir() : tlspeer::user_dir();
            EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PATH, const_cast<char*>(dir.c_str()), RVSQL_NTS),
                      RVSQL_SUCCESS);
            if (road_ == Road::tlcp)
                EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_SSL_PWD, const_cast<char*>(tlspeer::kKeyPassword),
                                           RVSQL_NTS),
                          RVSQL_SUCCESS);
        }
    }
    const char* user() const { return is_tls(road_) ? tlspeer::kUser : "SYSDBA"; }
    const char* password() const { return is_tls(road_) ? tlspeer::kPassword : "pass word 9"; }

  private:
    Road road_;
    bool restarted_ = false;
    std::string dir_;
    std::unique_ptr<peertest::Peer> peer_;
};

} // namespace roadtest

#endif
