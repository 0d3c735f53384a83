/* Vocabulary of the service configuration file zv_svc.conf: the records the
 * reader fills, every key with the field it sets, its accepted values, the
 * "not set" marker the field keeps otherwise and the consumer bit that
 * selects it.
 *
 * Consumer mask: every caller of the reader passes a bit mask and receives
 * only the keys of its drivers (CONF_MASK_*).  LANGUAGE, CHAR_CODE,
 * IPV6_ZID_FLAG and IPV6_ZID are applied under every mask, 0 included.
 *
 * Texts on the heap are wiped before they are freed: DUMP_PASSWORD,
 * AUTO_LOGIN and SSL_CONFIG (which carries SSL_PWD) hold secrets in the
 * clear, and nothing here ever logs a value. */
#ifndef RVI_SVCCONF_SVC_KEYS_H
#define RVI_SVCCONF_SVC_KEYS_H

#include <limits.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Consumer mask bits. */
#define CONF_MASK_RVI 0x1u      /* this interface; with 0x2 and 0x4 the service list */
#define CONF_MASK_OCI 0x2u      /* the OCI-compatible driver */
#define CONF_MASK_QCI 0x4u      /* the QCI driver */
#define CONF_MASK_DUMP 0x8u     /* DUMMY, DIRECT, DUMP_CONN_STR, DUMP_PASSWORD */
#define CONF_MASK_QPC 0x10u     /* QPC_TRACE */
#define CONF_MASK_CIPHER 0x20u  /* CIPHER_PATH */
#define CONF_MASK_AUTOLOG 0x40u /* AUTO_LOGIN */
#define CONF_MASK_XA 0x80u      /* XA_TRACE */
#define CONF_MASK_LOGMNR 0x100u /* LOGMNR_TRACE */
#define CONF_MASK_SVC_LIST (CONF_MASK_RVI | CONF_MASK_OCI | CONF_MASK_QCI)

/* "Not set" markers. */
#define CONF_NOT_SET_TZ ((int16_t)0x7FFF)
#define CONF_NOT_SET_U16 ((uint16_t)0xFFFF)
#define CONF_NOT_SET_ENUM INT_MAX /* language, code page */
#define CONF_NOT_SET_INT (-1)
#define CONF_NOT_SET_BOOL 2

/* Sizes of the inline texts (characters; the fields hold one more byte). */
#define CONF_ZID_MAX 128
#define CONF_CERT_MAX 256
#define CONF_SHAKE_MAX 128
#define CONF_WALLET_MAX 256
#define CONF_REMAP_TEXT_MAX 128

/* Longest line kept by the reader, and the size of a buffer holding one. */
#define CONF_LINE_MAX 4096
#define CONF_LINE_BUF (CONF_LINE_MAX + 1)

/* Settings a service section may override; they also open global_conf. */
typedef struct svc_conf {
    int16_t time_zone;             /* TIME_ZONE, minutes -779..840; 0x7FFF */
    int32_t language;              /* LANGUAGE CN 0, EN 1, CNT_HK 2; INT_MAX */
    int32_t code_page;             /* CHAR_CODE PG_*; INT_MAX */
    int32_t compress_msg;          /* COMPRESS_MSG 0/1; 2 */
    int32_t login_encrypt;         /* LOGIN_ENCRYPT 0/1; 2 */
    int32_t rs_cache;              /* ENABLE_RS_CACHE 0/1; 2 */
    int32_t rs_cache_size;         /* RS_CACHE_SIZE 1..65534; -1 */
    int32_t rs_refresh_freq;       /* RS_REFRESH_FREQ 0..10000; -1 */
    uint16_t login_mode;           /* LOGIN_MODE, LOGIN_PRIMARY "0".."4"; 0xFFFF */
    int32_t ep_selection;          /* EP_SELECTION, EP_SELECTOR >= 0; -1 */
    int32_t auto_reconnect;        /* AUTO_RECONNECT 0/1; -1 */
    int64_t switch_times;          /* SWITCH_TIME, SWITCH_TIMES > 0; -1 */
    int64_t switch_interval;       /* SWITCH_INTERVAL > 0; -1 */
    int32_t dec2doub;              /* DEC2DOUB 0/1; 2 */
    int32_t char_chk;              /* CHAR_CHK 0/1; 2 */
    int32_t rw_separate;           /* RW_SEPARATE "0", "1", "4"; 2 */
    int32_t rw_percent;            /* RW_PERCENT 0..100; -1 */
    int32_t protocol;              /* PROTOCOL_TYPE TCP 0, UDP 1, IPC 2, RDMA 3; -1 */
    int32_t udp_mode;              /* UDP_MODE 1 or 2; -1 */
    int32_t udp_trace_mode;        /* UDP_TRACE_MODE 0 or 1; -1 */
    int32_t ipv6_zid_flag;         /* IPV6_ZID_FLAG 0/1; 2 */
    char ipv6_zid[CONF_ZID_MAX + 1]; /* IPV6_ZID; empty */
    int32_t connect_timeout;       /* CONNECT_TIMEOUT >= 0; -1 */
    char* keywords;                /* KEYWORDS, KEY_WORDS, PRIMARY_KEY; null */
    char login_cert[CONF_CERT_MAX + 1];    /* LOGIN_CERTIFICATE; empty */
    char shake_crypto[CONF_SHAKE_MAX + 1]; /* SHAKE_CRYPTO; empty */
    int32_t login_qsc_ctrl;        /* LOGIN_QSC_CTRL TRUE/"1", FALSE/"0"; 2 */
    int32_t tcp_ack_timeout;       /* TCP_ACK_TIMEOUT 0..100; -1 */
    int32_t* reconnect_codes;      /* RECONNECTERRORS; null */
    uint32_t n_reconnect_codes;    /* 0 */
    int32_t driver_mode;           /* OCI_MODE (0x2), QCI_MODE (0x4) "0".."3"; -1 */
    int32_t batch_errors_adaptive; /* BATCH_ERRORS_ADAPTIVE 0/1 (0x2, 0x4); -1 */
} svc_conf;

/* One named service; the node and both texts are one heap block. */
typedef struct svc_node {
    char* name;             /* as written on its defining line */
    char* addr;             /* the value of NAME=(...), raw */
    svc_conf* conf;         /* null when its section set nothing */
    struct svc_node* next;  /* towards older nodes */
    struct svc_node* prev;  /* towards newer nodes */
} svc_node;

/* Service list: names are unique (compared case-insensitively). */
typedef struct svc_list {
    uint32_t count;
    svc_node* first; /* newest */
    svc_node* last;  /* oldest */
} svc_list;

/* ADDRESS_REMAP / USER_REMAP entry; entry and both texts are one heap block. */
typedef struct conf_remap_obj {
    char* from;
    char* to;
    struct conf_remap_obj* next; /* towards older entries */
    struct conf_remap_obj* prev; /* towards newer entries */
} conf_remap_obj;

typedef struct conf_remap_list {
    uint32_t count;
    conf_remap_obj* first; /* newest */
    conf_remap_obj* last;  /* oldest */
} conf_remap_list;

/* The reader's output; the caller owns the record (as a rule on its stack)
 * and frees what it holds with conf_destroy_global_conf. */
typedef struct global_conf {
    svc_conf svc;                  /* settings common to all services */
    char* rvi_trace;               /* RVI_TRACE, <= 256 characters; null */
    int32_t use_con_pool;          /* USE_CON_POOL 0/1; 2 */
    int32_t con_cache_size;        /* CON_CACHE_SIZE > 0; -1 */
    int32_t udp_max_idle;          /* UDP_MAX_IDLE 5..60; -1 */
    int32_t udp_btu_count;         /* UDP_BTU_COUNT 4..32; -1 */
    char* ssl_config;              /* SSL_CONFIG (secret: holds SSL_PWD); null */
    char wallet_location[CONF_WALLET_MAX + 1]; /* WALLET_LOCATION; empty */
    conf_remap_list addr_remap;    /* ADDRESS_REMAP */
    conf_remap_list user_remap;    /* USER_REMAP */
    int32_t tcp_detect;            /* RVI_TCP_DETECT 0/1; 2 */
    int32_t fnum2char_mode;        /* FNUM2CHAR_MODE 0/1; -1 */
    int32_t detect_timeout;        /* DETECT_TIMEOUT >= 0; -1 */
    char* drv_trace;               /* OCI_TRACE (0x2), QCI_TRACE (0x4), <= 256; null */
    char* drv_err_map;             /* OCI_ERR_MAP (0x2), QCI_ERR_MAP (0x4); null */
    int32_t drv_errcode_mode;      /* OCI_/QCI_ERRCODE_MODE 0/1; -1 */
    uint16_t drv_errmsg_mode;      /* OCI_/QCI_ERRMSG_MODE 0/1; 0xFFFF */
    int32_t drv_version;           /* OCI_/QCI_VERSION 0/1; -1 */
    int32_t dummy;                 /* DUMMY Y/y 1, N/n 0; 2 */
    int32_t direct;                /* DIRECT Y/y 1, N/n 0; 2 */
    char* dump_conn_str;           /* DUMP_CONN_STR; null */
    char* dump_password;           /* DUMP_PASSWORD (secret); null */
    char* qpc_trace;               /* QPC_TRACE; null */
    char* cipher_path;             /* CIPHER_PATH; null */
    char* auto_login;              /* AUTO_LOGIN (secret); null */
    int32_t xa_trace;              /* XA_TRACE 0/1; 2 */
    char* logmnr_trace;            /* LOGMNR_TRACE, <= 255 characters; null */
    svc_list svc_list;             /* every other key names a service */
} global_conf;

/* Copies [begin, end) without leading and trailing blanks, tabs, CR and LF
 * to dst and terminates it; an empty or all-blank range gives "". */
void trim_str(const char* begin, const char* end, char* dst);
/* Wipes a heap text, then frees it (null is ignored). */
void conf_text_free(char* text);

/* 1: a key of this reader's tables, 0: a key of another driver (skipped),
 * 2: any other key (a service name).  Case-insensitive. */
int32_t conf_is_preset_item_name(const char* key);
/* True for the 70 keys of other drivers. */
int32_t conf_is_unsupport_preset_item_name(const char* key);

/* Applies a svc_conf key under the mask; 1 when the key belongs to that
 * table for this mask (also when the value was refused), else 0. */
int32_t conf_set_svc_value(uint32_t mask, svc_conf* conf, const char* key, const char* value);
/* cls 2 adds a service node (mask with 0x1, 0x2 or 0x4); cls 1 tries the
 * svc_conf keys, then the global-only keys of the mask.  1 when taken. */
int32_t conf_set_global_value(int32_t cls, uint32_t mask, global_conf* conf, const char* key,
                              const char* value);

/* Every field of a svc_conf at its marker (owns nothing afterwards). */
void conf_init_svc_conf(svc_conf* conf);
/* Frees the keyword text and the reconnect codes, and the record itself when
 * free_rec is non-zero (else the record is back at its markers). */
void conf_destory_svc_conf(svc_conf* conf, int32_t free_rec);

/* Service list. */
svc_node* conf_svc_node_create(const char* name, const char* addr);
void conf_svc_node_free(svc_node* node);
/* The node of that name, walking from the oldest; null when none. */
svc_node* conf_get_svc_node(svc_list* list, const char* name);
/* Adds name=(addr) in front, replacing an earlier node of that name; 1 when
 * added, 0 when the node could not be allocated (the list is unchanged). */
int32_t conf_add_svc_node(svc_list* list, const char* name, const char* addr);
/* Frees every node with its settings and empties the list. */
void conf_svc_list_free(svc_list* list);

/* Remap lists: "from,to", both parts trimmed and 1..128 characters long. */
conf_remap_obj* conf_rempa_obj_exist(conf_remap_list* list, const char* from);
int32_t conf_resolve_remap_obj(conf_remap_list* list, const char* value);
void conf_remap_list_free(conf_remap_list* list);

/* RECONNECTERRORS: appends the negative whole numbers of a comma-separated
 * value that are not listed yet. */
void conf_add_reconnect_codes(svc_conf* conf, const char* value);

#ifdef __cplusplus
}
#endif

#endif
