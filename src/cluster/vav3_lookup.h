/* The two registry lookups of the configuration host hooks: where this
 * cluster's storage-manager (ASM) server listens, and which database group
 * of the registry this instance belongs to.
 *
 * Both read the registry through the vav3_dll_ lookups (cluster/vav3_sys.h)
 * and three settings of the registry-daemon configuration: whether it names
 * a registry path, this node's VAV sequence number (ZVDCR_SEQNO) and the ASM
 * port (ZVDCR_ASM_PORT).  They are read from the record of the registry-daemon
 * file (cluster/zvdcr_cfg.h) unless another source is installed (tests).  Failures fill the caller's error text (at least
 * ZVERR_DESC_LEN bytes) and code and are returned. */
#ifndef RVI_CLUSTER_VAV3_LOOKUP_H
#define RVI_CLUSTER_VAV3_LOOKUP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* host receives at most 128 bytes and a terminator (129 bytes).  The _ex form takes the
 * room of host (host_cap bytes, terminator included) and refuses a host name that does not
 * fit with -6108, host then empty. */
int32_t cfg_get_asm_host_from_vav(void* env, const char* name, uint16_t ep_seqno, int32_t* found, char* host,
                                  uint16_t* port, char* err_text, int32_t* err_code);
int32_t cfg_get_asm_host_from_vav_ex(void* env, const char* name, uint16_t ep_seqno, int32_t* found,
                                     char* host, size_t host_cap, uint16_t* port, char* err_text,
                                     int32_t* err_code);
int32_t cfg_get_db_from_vav_by_instname(void* env, uint16_t* n_ep, uint16_t* position, char* err_text,
                                        int32_t* err_code);

#ifdef __cplusplus
}

namespace rvi::cluster {

/* The registry-daemon settings the lookups need. */
struct dcr_settings {
    bool has_vav_path; /* ZVDCR_PATH is set */
    uint8_t seqno;     /* ZVDCR_SEQNO */
    uint16_t asm_port; /* ZVDCR_ASM_PORT, 0 when not set */
};
using DcrSettingsFn = void (*)(dcr_settings* out);
/* Installs another source of the settings (null: the registry-daemon record again). */
void set_dcr_settings_source(DcrSettingsFn fn);

} // namespace rvi::cluster
#endif

#endif
