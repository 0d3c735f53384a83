/* Service settings: the per-connection copy of the settings that zv_svc.conf may override
 * inside a service's section, the per-service IPv6 zone-id rules, and the module's list of
 * services with its refresh when the file changes on disk.
 *
 * rvi_svc_set is the part of a connection record that carries those settings.  A
 * connection starts from the module's values (rvi_init_svc_conf) and a login that names a
 * service overwrites what the service's section sets (rvi_set_svc_conf); the _svc_set forms
 * do the same on a set of their own.  The set owns its
 * copy of the RECONNECTERRORS codes: a refresh of the file frees the service nodes, and a
 * failover walk must not read codes out of a freed node.  A set starts zeroed (or
 * initialised) and is released with rvi_deinit_svc_conf.
 *
 * The service list svc_name_lst is guarded by the module's read-write lock svc_rw_lock:
 * rvi_refresh_cfg_val re-reads the file under the write lock when its modification time
 * changed and returns with the lock held for reading; whoever reads a service node holds
 * the read lock until it has copied what it needs.  The zone-id entries and the keyword
 * lists of services that a refresh adds are appended under the same write lock; readers
 * of the zone-id list hold the read lock (or run at start-up).
 *
 * The address seed spreads logins over a service's servers; it changes under the module's
 * svc_mutex and is drawn from a generator of this library's own, never from the process's
 * rand(). */
#ifndef RVI_RVI_RVI_SVC_H
#define RVI_RVI_RVI_SVC_H

#include "comm/zoneid.h"
#include "os/rwlock.h"
#include "rvi/rvi_lst.h"
#include "rvi/rvi_module.h"
#include "svcconf/svc_keys.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_ZID_FLAG_NOT_SET 2

/* The connection's service settings, the one place of each in the connection record: the
 * connection attributes 12348, 12408, 12409, 12411, 12413 and 12426 change tz, rw_sep,
 * rw_percent, udp_mode, inet_type and shake_crypto here.  Language, code page and compress
 * are what the configuration asks for: the login copies them into the connection's
 * code-page record and its primary session. */
typedef struct rvi_svc_set {
    char svc_name[RVI_MDL_NAME_LEN + 1];      /* the service logged in to; empty for an address */
    int16_t tz;                               /* session time zone, minutes (TIME_ZONE) */
    int32_t langid;                           /* LANGUAGE */
    int32_t local_coding;                     /* CHAR_CODE */
    int32_t compress;                         /* primary session: 2 compress, 0 not (COMPRESS_MSG) */
    uint8_t login_encrypt;                    /* LOGIN_ENCRYPT */
    int16_t login_mode;                       /* LOGIN_MODE */
    int32_t ep_selection;                     /* EP_SELECTION: 1-based first server, 0 by seed */
    int32_t auto_reconnect;                   /* AUTO_RECONNECT */
    int64_t switch_times;                     /* SWITCH_TIMES */
    int64_t switch_intv;                      /* SWITCH_INTERVAL, ms */
    uint8_t dec2doub;                         /* DEC2DOUB */
    uint8_t chr_chk;                          /* CHAR_CHK */
    uint8_t chr_trunc;                        /* character truncation rule (global only) */
    uint8_t rw_sep;                           /* RW_SEPARATE */
    int32_t rw_percent;                       /* RW_PERCENT */
    int32_t inet_type;                        /* PROTOCOL_TYPE; 4 Unix socket (attribute only) */
    int32_t udp_mode;                         /* UDP_MODE */
    int32_t udp_trace_mode;                   /* UDP_TRACE_MODE */
    int32_t connect_timeout;                  /* CONNECT_TIMEOUT, ms */
    char login_cert[RVI_MDL_CERT_MAX + 1];    /* LOGIN_CERTIFICATE */
    char shake_crypto[RVI_MDL_SHAKE_MAX + 1]; /* SHAKE_CRYPTO */
    uint8_t login_qsc_ctrl;                   /* LOGIN_QSC_CTRL */
    int32_t tcp_ack_timeout;                  /* TCP_ACK_TIMEOUT */
    int32_t* reconnect_errors;                /* owned copy (malloc), null when none */
    uint32_t reconnect_error_cnt;
    comm_zid_adapt* zid_adapt; /* the service's zone-id rules; owned by the module */
} rvi_svc_set;

/* One entry of the module's zone-id list; the entry and its name are one block. */
typedef struct rvi_zid_ent {
    char* name;
    comm_zid_adapt* adapt;
    rvi_lnk lnk; /* in the module's zid_adapt_lst */
} rvi_zid_ent;

/* ---- per-connection settings ---- */
/* Copies every module value into set (no zone-id rules); codes held before are freed.
 * 70000, or -70017 when the codes cannot be copied (the set then has none). */
int32_t rvi_init_svc_set(rvi_svc_set* set);
/* Overwrites each setting that the service's section sets.  70000 (also for a node without
 * settings), or -70017 when its RECONNECTERRORS cannot be copied (the codes held stay).
 * The caller holds svc_rw_lock for reading. */
int32_t rvi_apply_svc_node(const svc_node* node, rvi_svc_set* set);
/* Read/write separation on forces LOGIN_MODE 1 (the primary only). */
void rvi_adjust_svc_set(rvi_svc_set* set);
/* The same three on a connection's settings (its svc_set); a null connection is left. */
struct rvi_con;
int32_t rvi_init_svc_conf(struct rvi_con* con);
int32_t rvi_set_svc_conf(const svc_node* node, struct rvi_con* con);
void rvi_adjust_svc_conf_if_necessary(struct rvi_con* con);
/* Frees the codes; the set is left zeroed. */
void rvi_deinit_svc_conf(rvi_svc_set* set);

/* ---- zone-id entries ---- */
/* Creates the service's entry, or changes the rules of an existing one when replace is 0
 * (replace 1 rebuilds it).  A flag of 2 takes the module's IPV6_ZID_FLAG.  No entry is
 * made when the rules come out empty or memory is short. */
void rvi_mdl_set_zid_adapt(const char* name, const char* text, int32_t flag, uint8_t replace);
/* The service's rules (name ignoring case), or null.  The caller holds svc_rw_lock for
 * reading, or runs at start-up. */
comm_zid_adapt* rvi_mdl_get_zid_adapt(const char* name);
/* 1 when there is no entry of that name, or it was freed (replace 1); 0 when it exists and
 * replace is 0: *entry is then the entry. */
int32_t rvi_free_zid_adapt(const char* name, rvi_zid_ent** entry, uint8_t replace);
void rvi_free_zid_adapt_all(void);

/* ---- the service list ---- */
/* Builds the keyword lists and zone-id entries of the services of list that carry their
 * own settings, in file order.  Start-up passes replace 1 (existing entries are rebuilt, a
 * zone-id entry only for a service with IPV6_ZID); a refresh passes 0 (existing entries
 * stay, every such service gets its zone-id rules). */
void rvi_mdl_apply_svc_lists(svc_list* list, uint8_t replace);
/* Re-reads the service list when zv_svc.conf changed on disk; returns svc_rw_lock held for
 * reading.  Global settings are not re-read. */
os_rwlock* rvi_refresh_cfg_val(void);
/* The next start seed of a login walk: a fresh draw of 0..1,000,000 the first time, then
 * one more each call. */
uint32_t rvi_mdl_get_svc_ip_seed(void);

#ifdef __cplusplus
}

namespace rvi::svc {
/* Test seam: called under the write lock each time a refresh reads the file (null: none). */
using RefreshHook = void (*)();
void set_refresh_hook_for_test(RefreshHook fn);
/* Test seam: the allocator of the RECONNECTERRORS copies, whose blocks are released with
 * free (null: malloc). */
using CodesAllocFn = void* (*)(size_t);
void set_codes_alloc_for_test(CodesAllocFn fn);
} // namespace rvi::svc
#endif

#endif
