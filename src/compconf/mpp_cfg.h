/* The MPP configuration: the process-wide record of the database instances (EPs) that
 * share one database, each with a sequence number 0..1,023, its service and instance
 * names, its error flag (out of service) and its mail site; the order list (the first
 * entry is the master EP), the error-site list, the self node, the system state with its
 * login and DDL rules, and the two hash maps that place rows on EPs.
 *
 * The text file "zvmpp.ini" is read through the generic component-file reader (type code
 * 3) into slots 0, 1, ... in file order; the binary control file (mpp_ctl.h) loads,
 * validates and re-orders the record so that the node with sequence number s lies in slot
 * s, which every lookup by sequence number relies on.  The record is zero in a process
 * that loads nothing, and every query then answers "none" (-1, 0 or 0xFFFF).
 *
 * Lock: mpp_cfg_sys_spin guards the node slots and counts while a file is read or sites
 * change, the state and the 2PC flag.  Lookups and EP queries take no lock: they run
 * after the load, while changes go through the locked operations of mpp_ctl.h.  The lock
 * is not re-entrant.
 *
 * Results are 0 or a negative code of the common error table; they are only returned. */
#ifndef RVI_COMPCONF_MPP_CFG_H
#define RVI_COMPCONF_MPP_CFG_H

#include <stddef.h>
#include <stdint.h>

#include "os/mutex.h"
#include "params/ini_mail.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPP_NAME_MAX 128
#define MPP_MAX_NODES 1024
#define MPP_HASH_MAP_SIZE 10000
#define MPP_NO_EP 0xFFFFu
/* Buffer of mpp_cfg_get_ctl_path and mpp_cfg_get_ini_path. */
#define MPP_PATH_BUF 1024

#define MPP_ERR_CTL_OPEN (-140)
#define MPP_ERR_NOT_SELF (-900)
#define MPP_ERR_TOO_MANY (-901)
#define MPP_ERR_SEQNO (-902)
#define MPP_ERR_SAME_SEQNO (-903)
#define MPP_ERR_INST_NAME (-904)
#define MPP_ERR_SAME_SERVICE (-907)
#define MPP_ERR_SAME_INST (-908)
#define MPP_ERR_EMPTY (-909)
#define MPP_ERR_HASH_MAP (-911)
#define MPP_ERR_NO_VALID (-913)
#define MPP_ERR_SPACE (-523)
#define MPP_ERR_LOGIN (-607)
#define MPP_ERR_DDL (-5009)
#define MPP_ERR_NO_MAL (-9501)

/* System states. */
#define MPP_STATE_OK 0
#define MPP_STATE_ERROR 1
#define MPP_STATE_RECOVERY 2
#define MPP_STATE_CORRUPT 4
#define MPP_STATE_COUNT 6

typedef struct mpp_cfg {
    char service_name[MPP_NAME_MAX + 1]; /* compared without regard to ASCII case */
    char inst_name[MPP_NAME_MAX + 1];    /* upper-case */
    int16_t ep_seqno;                    /* -1: unused slot */
    int32_t err_flag;                    /* 1 while the EP is out of service */
    mal_cfg* mal;                        /* the mail site of the instance, or none */
} mpp_cfg;

typedef struct mpp_cfg_sys {
    uint32_t loaded;
    uint16_t state;
    uint8_t twopc_flag;
    uint8_t failover_flag;
    uint16_t n_node;
    uint16_t n_err;
    int16_t err_sites[MPP_MAX_NODES];
    mpp_cfg nodes[MPP_MAX_NODES];
    int16_t order[MPP_MAX_NODES];
    uint16_t old_hash_map[MPP_HASH_MAP_SIZE];
    uint16_t hash_map[MPP_HASH_MAP_SIZE];
    mpp_cfg* self;
    uint16_t load_mode; /* 0 server; 2 no validation or re-ordering; other: no bound, no self */
    uint8_t ctl_checksum;
} mpp_cfg_sys;

extern os_mutex2 mpp_cfg_sys_spin;
/* Indexed by the system state: 1 where logins (hash optimisation) are allowed. */
extern const uint8_t mpp_cfg_login_map[MPP_STATE_COUNT];
extern const uint8_t mpp_cfg_hash_opt_map[MPP_STATE_COUNT];

/* Record and lock. */
mpp_cfg_sys* mpp_cfg_sys_get(void);
uint32_t mpp_cfg_has_mppctl(void);
void mpp_cfg_sys_destroy(void);
void mpp_cfg_sys_mutex_create(void);
void mpp_cfg_sys_mutex_free(void);
void mpp_cfg_sys_enter(void);
void mpp_cfg_sys_exit(void);
int32_t mpp_cfg_get_n_site(void);
void mpp_cfg_set_n_site(uint16_t count);
/* The slot of a sequence number; none outside 0..1,023. */
mpp_cfg* mpp_cfg_get_by_ep_seqno(int32_t seqno);
void mpp_cfg_sys_set_self(mpp_cfg* node);
void mpp_cfg_sys_clear(void);
void mpp_cfg_init(mpp_cfg* node, const char* service_name);

/* zvmpp.ini: the generic reader's section and key handlers, and the writer. */
int32_t mpp_cfg_create(const char* name, mpp_cfg** current, const char* path);
int32_t mpp_cfg_add_value(mpp_cfg* node, const char* key, const char* value);
/* Appends the node's section to text, a std::string in C++ callers. */
void mpp_cfg_to_buf(void* text, const mpp_cfg* node);
int32_t mpp_cfg_write_to_file(void);
/* buf holds MPP_PATH_BUF bytes. */
void mpp_cfg_get_ctl_path(char* buf);
void mpp_cfg_get_ini_path(char* buf);

/* Load steps. */
int32_t mpp_cfg_sys_validate(void);
int32_t mpp_cfg_sys_adjust(void);

/* Lookups (ASCII case ignored; an empty name finds nothing). */
mpp_cfg* mpp_cfg_find_by_service(const char* name);
mpp_cfg* mpp_cfg_find_by_service_new(const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name(const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys* sys, const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name_ex2(const char* name);

/* EP queries. */
int32_t mpp_cfg_get_self_seqno(void);
int32_t mpp_cfg_get_master_seqno(void);
int32_t mpp_cfg_get_mal_seqno(int32_t ep);
uint16_t mpp_cfg_get_phy_mal_site(uint16_t ep);
int32_t mpp_cfg_get_ep_is_ok(int32_t ep);
uint16_t mpp_cfg_get_next_ok_ep(uint16_t ep);
uint16_t mpp_cfg_get_ep_seqno_by_mal_site(uint16_t mal_seqno);
int32_t mpp_cfg_get_eq_seqno_arr(uint16_t room, uint16_t* count, uint16_t* list, int32_t usable_only);
int32_t mpp_cfg_get_mal_site_arr(uint16_t room, uint16_t* count, uint16_t* list, uint16_t excluded,
                                 int32_t usable_only);
int32_t mpp_cfg_have_in_one_site(void);
int32_t mpp_cfg_chk_svr(const char* text, uint16_t port);

/* State and flags. */
int32_t mpp_cfg_sys_get_state(uint16_t* state);
int32_t mpp_cfg_sys_set_state(uint16_t state);
uint8_t mpp_cfg_sys_get_2pc_flag(void);
uint8_t mpp_cfg_sys_get_failover_flag(void);
void mpp_cfg_sys_set_failover_flag(uint8_t flag);
int32_t mpp_cfg_check_can_login(void);
int32_t mpp_cfg_check_can_ddl(void);
int32_t mpp_cfg_check_can_hash_opt(void);
const char* mpp_cfg_get_status_name(int32_t code);

/* Comparison. */
int32_t mpp_cfg_is_equal(const mpp_cfg* a, const mpp_cfg* b, int32_t with_err);
int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys* a, const mpp_cfg_sys* b, int32_t with_err);

#ifdef __cplusplus
}

namespace rvi::compconf {
/* Hands the generic reader the handlers of "zvmpp.ini", which the host reads through that
 * reader alone.  Run when the library loads (compconf/comp_hooks.h). */
void mpp_register_reader();
/* A record of the layout of a process that loaded nothing: every sequence number, order
 * entry and error-site entry -1, no node, nothing else set. */
void mpp_cfg_sys_reset(mpp_cfg_sys* sys);
/* This instance's INSTANCE_NAME equals name (case ignored); an empty one never does. */
bool mpp_is_this_instance(const char* name);
/* The first of all the slots of sys whose service name (instance name when by_inst) is
 * name, ASCII case ignored; none for an empty or missing name. */
mpp_cfg* mpp_slot_named(mpp_cfg_sys* sys, const char* name, bool by_inst);
/* Copies at most MPP_NAME_MAX characters of src (none when null) into dst, which holds
 * MPP_NAME_MAX + 1 bytes, upper-cased (ASCII) when asked. */
void mpp_copy_name(char* dst, const char* src, bool upper);
} // namespace rvi::compconf
#endif

#endif
