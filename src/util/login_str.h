/* Login strings of the command-line tools:
 *
 *     user[/password][@server | :port][#{KEY=value,...}] [AS <kind>]
 *
 * parsed into user, password and server texts (129-byte buffers each) and
 * the extension record utl_uid_ext, plus the separate KEY=value list of the
 * extra-option record utl_esvr_info.  The text comes from outside (a command
 * line, a configuration file), so every part is measured before it is
 * copied: no fixed field is ever written past its size.
 *
 * Results of the login parser: 0 success, 1 syntax error or empty part,
 * 2 part too long or unknown option, 3 user given without password
 * (utl_resolve_userid only).  The extra-option parser answers -2206. */
#ifndef RVI_UTIL_LOGIN_STR_H
#define RVI_UTIL_LOGIN_STR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UTL_LOGIN_PART_MAX 128    /* user, password, server: bytes before the NUL */
#define UTL_LOGIN_QUOTED_MAX 256  /* inside of a quoted user or password */
#define UTL_LOGIN_PORT_MAX 5      /* characters of a port */
#define UTL_UID_OTHER_ITEMS 32768 /* size of other_items, NUL included */
#define UTL_UID_N_ITEMS 13

#define UTL_LOGIN_OK 0
#define UTL_LOGIN_SYNTAX 1
#define UTL_LOGIN_TOO_LONG 2
#define UTL_LOGIN_NO_PWD 3
#define UTL_EC_INVALID_PARA_VALUE -2206 /* Invalid parameter value */

/* osauth_type values */
#define UTL_OSAUTH_SYSDBA 1
#define UTL_OSAUTH_SYSSSO 2
#define UTL_OSAUTH_SYSAUDITOR 3
#define UTL_OSAUTH_AUTO 4
#define UTL_OSAUTH_USERS 5

typedef struct utl_uid_ext {
    int16_t mpp_type;    /* -1 unset, 0 GLOBAL, 1 LOCAL */
    int16_t inet_type;   /* -1 unset, 0 TCP, 1 UDP, 2 IPC, 3 RDMA, 4 UNIXSOCKET */
    int16_t osauth_type; /* -1 unset, else UTL_OSAUTH_* */
    char ssl_path[257];
    char ssl_pwd[513];
    char ukey_name[129];
    char ukey_pin[513];
    char shake_crypto[129];
    char user_new_pwd[129];
    uint8_t fe_mode;                       /* 1 TRUE, 0 FALSE */
    char other_items[UTL_UID_OTHER_ITEMS]; /* pass-on items as written, joined by ',' */
    uint32_t other_items_len;
} utl_uid_ext;

typedef struct utl_uid_ext_item {
    const char* name;
    uint32_t name_len;
    uint32_t id;
    uint32_t pass_on; /* 1: appended to other_items unread */
} utl_uid_ext_item;

extern const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_N_ITEMS];

typedef struct utl_esvr_info {
    char proxy_client[129];
    char u[129];
    char parse_type[129];
} utl_esvr_info;

void utl_init_uid_ext(utl_uid_ext* ext);

/* user, pwd and server need 129 bytes each and are emptied first.  *last
 * receives the separator state of the last part read (0: a user name
 * alone).  ext may be NULL: options are then checked but kept nowhere. */
int utl_resolve_userid_low(const char* text, char* user, char* pwd, char* server, utl_uid_ext* ext,
                           uint8_t* last);

/* The complete login: optional "USERID=" key (skip_key), the clause
 * " AS <kind>" (osauth), the parts, the default server "LOCALHOST:5236"
 * and the default password of the tool.  text is not modified. */
int utl_resolve_userid(const char* text, int skip_key, int osauth, char* user, char* pwd, char* server,
                       utl_uid_ext* ext, int32_t* pwd_flag);

/* Cuts a trailing " AS <kind>" clause off text in place: *cut points at the
 * NUL written over the blank (the caller puts the blank back).  0 with
 * *cut = NULL when text has no unquoted blank, 0 with *type set when the
 * clause was found, 1 for anything else after the blank. */
int utl_resolve_userid_osauth_type(char* text, char** cut, int16_t* type);
int utl_resolve_osauth_type(const char* as_word, const char* type_word, int16_t* type);

int utl_resolve_uid_ext(const char* text, uint32_t len, utl_uid_ext* ext);
uint32_t utl_get_one_ext_item(const char* text, uint32_t len);
int utl_resolve_single_ext(const char* item, uint32_t len, utl_uid_ext* ext);
const utl_uid_ext_item* utl_find_uid_ext_item(const char* key, uint32_t len);
/* dst needs len bytes (the output is never longer); no NUL is written. */
void utl_userid_remove_filter(const char* src, uint32_t len, char* dst, uint32_t* out_len);

void utl_init_esvr(utl_esvr_info* e);
int utl_resolve_single_esvr(const char* item, uint32_t len, utl_esvr_info* e);
int utl_resolve_esvr_option(const char* text, uint32_t len, utl_esvr_info* e);

/* The tool's default password, filled in by utl_resolve_userid for a login
 * that names a user and a separator but no password.  Empty unless a tool
 * sets it; nothing is built in.  NULL clears it.  0, or 2 when longer than
 * 128 bytes (the setting is then unchanged). */
int utl_set_tool_default_pwd(const char* pwd);

#ifdef __cplusplus
}
#endif

#endif
