/* Names of the codes the voting disks store and use: request commands,
 * EP and voting-disk statuses, group types, I/O task types of the parallel
 * engine, copy states and disk-set changes.  Both on-disk versions share
 * the codes; only command 18 is named differently.
 *
 * The command functions copy into a caller buffer of at least
 * VTD_CMD_STR_LEN bytes and return it (null for a null buffer); every other
 * function returns a constant text that the caller must not change or free.
 * Pure functions, callable from any thread. */
#ifndef RVI_CLUSTER_VTDSK_VOCAB_H
#define RVI_CLUSTER_VTDSK_VOCAB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "SUSPEND EP WORKER THREAD" and its terminator. */
#define VTD_CMD_STR_LEN 25

char* vtd_cmd_str_get(uint16_t code, char* buf);
char* vtd3_cmd_str_get(uint16_t code, char* buf);
const char* vtd_ep_status_to_str(uint8_t code);
const char* vtd3_ep_status_to_str(uint8_t code);
const char* vtd_status_str_get(uint8_t code);
const char* vtd3_status_str_get(uint8_t code);
const char* vtd_type_str_get(uint16_t code);
const char* vtd3_io_type_str_get(uint16_t code);
const char* vtd3_dcrv_status_to_str(uint8_t code);
const char* vtd3_mdcrv_type_str_get(uint8_t code);

#ifdef __cplusplus
}
#endif

#endif
