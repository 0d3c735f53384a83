// The system's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6), read by tests that must
// see what a connection of another process, or of the library, is doing without waiting on it:
// a request that reached a frozen server and lies unread in its socket, a connection a call opened.
#ifndef RVI_TESTS_SUPPORT_TCP_TABLE_H
#define RVI_TESTS_SUPPORT_TCP_TABLE_H

#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace rvi_test {

struct TcpRow {
    uint16_t local_port = 0;
    uint16_t remote_port = 0;
    unsigned state = 0;    // 1 established, 2 SYN sent, 10 listen, ...
    uint64_t rx_queue = 0; // bytes received and not read
};

constexpr unsigned kTcpEstablished = 1;

// Every row of both tables.
inline std::vector<TcpRow> tcp_table()
{
    std::vector<TcpRow> rows;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = fopen(path, "re");
        if (f == nullptr)
            continue;
        char line[512];
        if (fgets(line, sizeof line, f) == nullptr) { // the heading
            fclose(f);
            continue;
        }
        while (fgets(line, sizeof line, f) != nullptr) {
            unsigned lport = 0, rport = 0, st = 0;
            unsigned long long tx = 0, rx = 0;
            char laddr[64], raddr[64];
            if (sscanf(line, " %*d: %63[0-9A-Fa-f]:%x %63[0-9A-Fa-f]:%x %x %llx:%llx", laddr, &lport, raddr,
                       &rport, &st, &tx, &rx) == 7)
                rows.push_back(TcpRow{static_cast<uint16_t>(lport), static_cast<uint16_t>(rport), st, rx});
        }
        fclose(f);
    }
    return rows;
}

// The established connections whose local end is the port (a server's side of them).
inline std::vector<TcpRow> served_on(uint16_t port)
{
    std::vector<TcpRow> out;
    for (const TcpRow& r : tcp_table())
        if (r.local_port == port && r.state == kTcpEstablished)
            out.push_back(r);
    return out;
}

} // namespace rvi_test

#endif
