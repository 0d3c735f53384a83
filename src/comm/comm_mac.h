/* Host facts for a listening host: the MAC address of an accepted peer
 * (the host's own for local peers, else from the ARP table), the host's
 * interfaces' MAC addresses, whether a network interface is up and
 * running, and the output of a helper command.  Lookups fail quietly: no
 * MAC text, result 0. */
#ifndef RVI_COMM_COMM_MAC_H
#define RVI_COMM_COMM_MAC_H

#include <stdint.h>

#include "comm/vio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_MAC_TEXT_LEN 18   /* "XX:XX:XX:XX:XX:XX" and the NUL */
#define COMM_MAC_SLOT_LEN 65   /* one text of comm_get_mac */
#define COMM_MAC_IF_MAX 16     /* interfaces read from the system */
#define COMM_NET_LINE_LEN 1024 /* characters of one line of ifconfig output */
#define COMM_IF_NAME_LEN 16

/* Writes the peer's MAC text into v->peer_mac (nothing when unknown). */
void zv_vio_get_mac(vio* v);
/* The interface whose IPv4 address is the text (*exact = 1) or lies in its
 * /24 (same first three numbers); name: COMM_IF_NAME_LEN bytes.  0 (name
 * empty when none matches), or the failing call's result. */
int32_t zv_vio_get_eth_name_by_ip(const char* ip, char* name, int32_t* exact);
/* The MAC texts of the first count interfaces; the number handled. */
int32_t comm_get_mac(int32_t count, char (*out)[COMM_MAC_SLOT_LEN]);
int32_t comm_get_mac_ex(int32_t count, char (*out)[COMM_MAC_TEXT_LEN], int32_t style);
/* 1 when the interface is listed by ifconfig as running. */
int32_t comm_net_check(const char* name);
/* The command's output, at most size - 1 bytes and a NUL; 1, or 0 when it
 * cannot run or prints nothing. */
int32_t nsvr_popen(const char* command, char* buffer, uint32_t size);

#ifdef __cplusplus
}

namespace rvi::comm {
/* The interface address text matches the IPv4 text: equal (*exact = 1),
 * or it begins with the text's first three numbers and their dots. */
bool eth_addr_matches(const char* if_addr, const char* ip, int32_t* exact);
/* From the text of /proc/net/arp, the MAC of the line for ip; out:
 * COMM_MAC_TEXT_LEN bytes. */
bool arp_table_mac(const char* table, const char* ip, char* out);
/* Reads ifconfig output: 1 when the block of the interface is running. */
bool ifconfig_says_running(const char* output, const char* name);
} // namespace rvi::comm
#endif

#endif
