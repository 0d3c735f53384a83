/*
 * Finds the hardware address behind a peer's address text and reads facts about the host's network
 * interfaces. The peer lookup narrows in steps: a loopback peer gets the host's own address, any
 * other IPv4 peer is matched against the interfaces by text, and the interface found is either the
 * answer itself or the device for an ARP query, with the kernel's ARP table text as the last
 * resort. Interface facts come from ioctls on a short-lived datagram socket or from parsed
 * ifconfig output. No state is kept between calls.
 */
#include "comm/comm_mac.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "util/aq_print.h"

namespace {

// Bounds the ARP table text too. It is 256 times the 4096-byte chunk of append_all, and fread
// falls short only at the end or on an error, so the test before each append stops exactly at this
// size.
constexpr size_t k_output_max = 1u << 20; /* bytes of ifconfig output read */
constexpr uint32_t k_mac_ex_line = 64;
const char k_zero_mac[] = "00:00:00:00:00:00";

void format_mac(const unsigned char* hw, char* out, size_t room)
{
    snprintf(out, room, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
}

/* The interfaces with an address (SIOCGIFCONF); -1 when they cannot be
 * read (perror with the caller's prefix). */
int list_interfaces(int fd, struct ifreq* reqs, int room, const char* who)
{
    struct ifconf ifc;
    memset(&ifc, 0, sizeof ifc);
    // ifc_len works both ways: the room in bytes goes in, the bytes filled come out. Interfaces
    // beyond the room are left out without an error.
    ifc.ifc_len = (int)(sizeof(struct ifreq) * (size_t)room);
    ifc.ifc_req = reqs;
    if (ioctl(fd, SIOCGIFCONF, &ifc) != 0) {
        std::string t = std::string(who) + " ioctl SIOCGIFCONF";
        aq_perror_inner(t.c_str());
        return -1;
    }
    return ifc.ifc_len / (int)sizeof(struct ifreq);
}

// On failure out keeps its old text; comm_get_mac relies on this when it tries the second
// interface.
bool hw_addr(int fd, const char* ifname, char* out, size_t room)
{
    struct ifreq r;
    memset(&r, 0, sizeof r);
    // At most 15 bytes go into the zeroed 16-byte name, so it stays terminated.
    size_t n = strnlen(ifname, IFNAMSIZ - 1);
    memcpy(r.ifr_name, ifname, n);
    if (ioctl(fd, SIOCGIFHWADDR, &r) != 0)
        return false;
    format_mac(reinterpret_cast<const unsigned char*>(r.ifr_hwaddr.sa_data), out, room);
    return true;
}

void copy_mac(vio* v, const char* mac)
{
    size_t n = strnlen(mac, sizeof v->peer_mac - 1);
    memcpy(v->peer_mac, mac, n);
    v->peer_mac[n] = '\0';
}

/* Appends what the stream gives, keeping at most k_output_max bytes but
 * reading to its end (a command's pipe must be drained). */
void append_all(FILE* f, std::string* out)
{
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        if (out->size() < k_output_max)
            out->append(buf, n);
}

bool read_file(const char* path, std::string* out)
{
    // The "e" sets close-on-exec, so a command started meanwhile by another thread does not
    // inherit the descriptor; the popen calls here do the same.
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return false;
    append_all(f, out);
    fclose(f);
    return true;
}

bool run_command(const char* command, std::string* out)
{
    FILE* p = popen(command, "re");
    if (p == nullptr)
        return false;
    append_all(p, out);
    pclose(p);
    return true;
}

} // namespace

namespace rvi::comm {

bool eth_addr_matches(const char* if_addr, const char* ip, int32_t* exact)
{
    *exact = 0;
    if (strcmp(if_addr, ip) == 0) {
        *exact = 1;
        return true;
    }
    /* the first three numbers with their dots, as a prefix: "10.1.1." must
     * not match "110.1.1.5" */
    const char* p = ip;
    for (int dots = 0; dots < 3; ++p) {
        if (*p == '\0')
            return false;
        if (*p == '.')
            ++dots;
    }
    return strncmp(if_addr, ip, (size_t)(p - ip)) == 0;
}

bool arp_table_mac(const char* table, const char* ip, char* out)
{
    const size_t iplen = strlen(ip);
    const char* line = strchr(table, '\n'); /* the first line is the heading */
    while (line != nullptr) {
        ++line;
        const char* end = strchr(line, '\n');
        const size_t len = end != nullptr ? (size_t)(end - line) : strlen(line);
        if (len > iplen && strncmp(line, ip, iplen) == 0 && line[iplen] == ' ') {
            const char* colon = static_cast<const char*>(memchr(line, ':', len));
            // The MAC starts two characters before the line's first colon, and all 17 of its
            // characters must lie within this line, since the table text runs on into the next
            // one.
            if (colon == nullptr || colon - line < 2 || (size_t)(colon - 2 - line) + 17 > len)
                return false;
            memcpy(out, colon - 2, 17);
            out[17] = '\0';
            return true;
        }
        line = end;
    }
    return false;
}

// An alias block such as "eth0:1" does not count as "eth0": a colon after the name must end the
// line or be followed by a space.
bool ifconfig_says_running(const char* output, const char* name)
{
    const size_t nlen = strlen(name);
    bool wanted = false, running = false;
    const char* line = output;
    while (line != nullptr && *line != '\0') {
        const char* end = strchr(line, '\n');
        std::string l(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        if (l.size() > COMM_NET_LINE_LEN)
            l.resize(COMM_NET_LINE_LEN);
        if (l.find_first_not_of(" \t\r") == std::string::npos) {
            wanted = running = false; /* a new interface block */
        } else {
            /* the block's first line names it: "eth0      Link ..." in the
             * old format, "eth0: flags=..." in the current one */
            if (nlen > 0 && l.compare(0, nlen, name) == 0 && l.size() > nlen &&
                (l[nlen] == ' ' || (l[nlen] == ':' && (l.size() == nlen + 1 || l[nlen + 1] == ' '))))
                wanted = true;
            // The old format puts the flags on a later line than the name, so both marks last
            // until a blank line ends the block.
            if (l.find("RUNNING") != std::string::npos)
                running = true;
            if (wanted && running)
                return true;
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

} // namespace rvi::comm

extern "C" {

int32_t zv_vio_get_eth_name_by_ip(const char* ip, char* name, int32_t* exact)
{
    if (ip == nullptr || name == nullptr || exact == nullptr)
        return 0;
    name[0] = '\0';
    *exact = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fd;
    struct ifreq reqs[COMM_MAC_IF_MAX];
    int n = list_interfaces(fd, reqs, COMM_MAC_IF_MAX, "zv_vio_get_eth_name_by_ip");
    close(fd);
    if (n < 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (reqs[i].ifr_addr.sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&reqs[i].ifr_addr)->sin_addr, text,
                  sizeof text);
        if (rvi::comm::eth_addr_matches(text, ip, exact)) {
            snprintf(name, COMM_IF_NAME_LEN, "%s", reqs[i].ifr_name);
            return 0;
        }
    }
    return 0;
}

int32_t comm_get_mac(int32_t count, char (*out)[COMM_MAC_SLOT_LEN])
{
    if (count <= 0 || out == nullptr)
        return 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_perror_inner("comm_get_mac socket");
        return 0;
    }
    struct ifreq reqs[COMM_MAC_IF_MAX];
    int n = list_interfaces(fd, reqs, COMM_MAC_IF_MAX, "comm_get_mac");
    if (n < 0) {
        close(fd);
        return 0;
    }
    int32_t done = 0;
    for (int i = 0; i < n && done < count; ++i) {
        if (!hw_addr(fd, reqs[i].ifr_name, out[done], COMM_MAC_SLOT_LEN))
            out[done][0] = '\0';
        // An unreadable interface still takes its slot, as empty text, so slot i belongs to
        // interface i.
        ++done;
    }
    /* the loopback interface usually comes first and has no address */
    if (count == 1 && done == 1 && strcmp(out[0], k_zero_mac) == 0 && n > 1)
        hw_addr(fd, reqs[1].ifr_name, out[0], COMM_MAC_SLOT_LEN);
    close(fd);
    return done;
}

int32_t comm_get_mac_ex(int32_t count, char (*out)[COMM_MAC_TEXT_LEN], int32_t style)
{
    if (count <= 0 || out == nullptr)
        return 0;
    // The address is the second word of an "ether" line in the current ifconfig format and the
    // fifth word of an "HWaddr" line in the old one. Only style 1 passes -a and so also lists
    // interfaces that are down.
    const char* cmd =
        style == 1 ? "ifconfig -a|grep ether|awk '{print $2}'" : "ifconfig|grep HWaddr|awk '{print $5}'";
    FILE* p = popen(cmd, "re");
    if (p == nullptr)
        return 0;
    char line[k_mac_ex_line + 2];
    int32_t taken = 0;
    while (taken < count && fgets(line, sizeof line, p) != nullptr) {
        size_t len = strcspn(line, "\r\n");
        if (len == 0)
            continue;
        // 17 characters and the NUL fill a slot of COMM_MAC_TEXT_LEN exactly.
        if (len > 17)
            len = 17;
        memcpy(out[taken], line, len);
        out[taken][len] = '\0';
        ++taken;
    }
    pclose(p);
    return taken;
}

int32_t comm_net_check(const char* name)
{
    if (name == nullptr)
        return 0;
    std::string out;
    if (!run_command("ifconfig", &out))
        return 0;
    // The name is only compared with the output and never becomes part of the command.
    return rvi::comm::ifconfig_says_running(out.c_str(), name) ? 1 : 0;
}

int32_t nsvr_popen(const char* command, char* buffer, uint32_t size)
{
    if (command == nullptr || buffer == nullptr || size == 0)
        return 0;
    FILE* p = popen(command, "re");
    if (p == nullptr)
        return 0;
    // With size 1 nothing is read and the result is 0. The command's exit status plays no part in
    // the result.
    size_t n = fread(buffer, 1, size - 1, p);
    buffer[n] = '\0';
    pclose(p);
    return n > 0 ? 1 : 0;
}

void zv_vio_get_mac(vio* v)
{
    if (v == nullptr)
        return;
    // Cleared first, so that each early return below leaves "unknown" rather than an earlier
    // peer's text.
    v->peer_mac[0] = '\0';
    const char* peer = v->peer_text;
    if (strcmp(peer, "::1") == 0 || strcmp(peer, "127.0.0.1") == 0 ||
        strstr(peer, "::ffff:127.0.0.1") != nullptr) {
        char own[1][COMM_MAC_SLOT_LEN];
        if (comm_get_mac(1, own) == 1)
            copy_mac(v, own[0]);
        return;
    }
    const char* ip = peer;
    if (strchr(peer, ':') != nullptr) {
        if (strncmp(peer, "::ffff:", 7) != 0 && strncmp(peer, "::FFFF:", 7) != 0)
            return;
        ip = peer + 7;
    }
    struct in_addr a;
    if (inet_pton(AF_INET, ip, &a) != 1)
        return;
    char ifname[COMM_IF_NAME_LEN];
    int32_t exact = 0;
    // An empty name means that no interface shares the peer's first three numbers, so there is no
    // device to ask about it.
    if (zv_vio_get_eth_name_by_ip(ip, ifname, &exact) != 0 || ifname[0] == '\0')
        return;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_perror_inner("zv_vio_get_mac socket");
        return;
    }
    char mac[COMM_MAC_SLOT_LEN];
    // The peer's address is one of the host's own, so the interface itself gives the MAC and ARP
    // is not asked.
    if (exact) {
        if (hw_addr(fd, ifname, mac, sizeof mac))
            copy_mac(v, mac);
        close(fd);
        return;
    }
    struct arpreq req;
    memset(&req, 0, sizeof req);
    struct sockaddr_in* pa = reinterpret_cast<struct sockaddr_in*>(&req.arp_pa);
    pa->sin_family = AF_INET;
    pa->sin_addr = a;
    snprintf(req.arp_dev, sizeof req.arp_dev, "%s", ifname);
    int r = ioctl(fd, SIOCGARP, &req);
    close(fd);
    // ATF_COM marks a completed entry; without it the hardware address in the reply is not valid.
    if (r == 0 && (req.arp_flags & ATF_COM)) {
        format_mac(reinterpret_cast<const unsigned char*>(req.arp_ha.sa_data), mac, sizeof mac);
        copy_mac(v, mac);
        return;
    }
    std::string table;
    // Reached when the query fails or its entry is incomplete; this search goes by address alone,
    // whatever the interface.
    if (read_file("/proc/net/arp", &table) && rvi::comm::arp_table_mac(table.c_str(), ip, mac))
        copy_mac(v, mac);
}

} // extern "C"
