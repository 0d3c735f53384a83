/* The wallet reader and the typed file header.
 *
 * A login with an empty user and password, when WALLET_LOCATION names a directory, takes its
 * credentials from "zvwallet.prikey" in that directory.  The file: the 64-byte typed header
 * ("ZVFILE", u32 type, u32 writer version, creation time, CRC-32 of bytes 0..59 at 60), the
 * wallet head (bytes 64..119: format version 1, plain body length, two 12-byte time stamps,
 * body cipher id, digest id, CRC of the plain body, stored body length, CRC of the stored
 * body, code page of the texts), then the stored body: i32 d and the d-byte digest of the
 * wallet password in the clear, then the rest of the plain body encrypted with the body key
 * (SHA-256 of the head's creation time and the d digest bytes).  The plain body continues
 * with i32 k and an RSA private-key blob (crypto/cyt_rsa.h), then i32 n credentials: i32
 * record word, i32 + service name, i32 + user, i32 e + a 256-byte PKCS #1 v1.5 RSA block
 * holding the password and its terminator, followed by the digest of those bytes.
 *
 * The body key is derived from bytes stored in the clear: the wallet is protected by the
 * file's permissions alone.  A wallet file that is not a regular file owned by the effective
 * user, or that group or others may read or write, is not used (-86516).  Every length read
 * from the file is checked against the bytes left before use; a service name or user longer
 * than 256 bytes, or a password block of the wrong size, is -86529.
 *
 * All steps return 0 or a wallet error code; the login lookup prints nothing. */
#ifndef RVI_RVI_MKSTORE_H
#define RVI_RVI_MKSTORE_H

#include "crypto/cyt_lib.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVF_HEAD_LEN 64
#define ZVF_TYPE_MIN 0x63000000u
#define ZVF_TYPE_MAX 0x63000006u
#define ZVF_TYPE_WALLET 0x63000006u

#define MKSTORE_FILE_NAME "zvwallet.prikey"
#define MKSTORE_HEAD_LEN 120
#define MKSTORE_VERSION 1
#define MKSTORE_BODY_MAX (64u * 1024u * 1024u)
#define MKSTORE_TEXT_MAX 256 /* service names and users */
#define MKSTORE_PWD_MAX 96   /* a password with its terminator */
#define MKSTORE_RSA_BLOCK 256
#define MKSTORE_DIR_MAX 256
#define MKSTORE_PATH_MAX 256
#define MKSTORE_KEY_LEN 32
#define MKSTORE_DEF_CIPHER 260
#define MKSTORE_DEF_DIGEST 4608 /* SHA-1 */
#define MKSTORE_KEY_DIGEST 2304 /* SHA-256, the body key */
#define MKSTORE_WHY_MAX 200     /* a refusal's reason */

/* Wallet error codes. */
#define MKSTORE_ERR_DIR (-86504)       /* "%s (No such directory)" / an invalid directory */
#define MKSTORE_ERR_DIR_LEN (-86505)   /* the directory text is empty or too long */
#define MKSTORE_ERR_NO_FILE (-86506)   /* "%s (No such file)" */
#define MKSTORE_ERR_MEMORY (-86513)    /* "Out of memory" */
#define MKSTORE_ERR_OPEN (-86516)      /* "Unable to open file.%s" */
#define MKSTORE_ERR_GEN_DIGEST (-86521) /* "Failed to generate digest." */
#define MKSTORE_ERR_DIGEST (-86522)    /* "Failed to check digest." */
#define MKSTORE_ERR_DECRYPT (-86524)   /* "Failed to decrypt." */
#define MKSTORE_ERR_TWICE (-86527)     /* the wallet location given twice */
#define MKSTORE_ERR_CLOSE (-86528)     /* "Unable to close file.%s" */
#define MKSTORE_ERR_CHECK (-86529)     /* "Failed to check file." */
#define MKSTORE_ERR_MODULE (-86530)    /* "Please check encryption module." */
#define MKSTORE_ERR_MAC (-86531)       /* "Invalid MAC for Wallet. Wallet verification failed." */
#define MKSTORE_ERR_CONVERT (-86538)   /* "Failed to convert coding" */

typedef struct mkstore_cred {
    int32_t word;
    char name[MKSTORE_TEXT_MAX + 1];
    char user[MKSTORE_TEXT_MAX + 1];
    char pwd[MKSTORE_PWD_MAX + 1];
    struct mkstore_cred* next;
} mkstore_cred;

/* One lookup's reader context, on the caller's stack. */
typedef struct mkstore_ctl_info {
    char dir[MKSTORE_DIR_MAX + 1];
    char path[MKSTORE_PATH_MAX + 1];
    int32_t client_cp; /* GBK counts as GB18030 */
    int32_t cvt;       /* 0 none, 1 the wallet's texts differ from the client's code page */
    /* the head */
    uint32_t file_type;
    int32_t version;
    uint32_t plain_len;
    uint8_t ctime[12];
    uint8_t mtime[12];
    int32_t cipher_id;
    int32_t digest_id;
    uint32_t plain_crc;
    uint32_t stored_len;
    uint32_t stored_crc;
    int32_t wallet_cp;
    uint32_t digest_len;
    /* the body */
    uint8_t pwd_digest[64];
    uint32_t pwd_digest_len;
    uint8_t key[MKSTORE_KEY_LEN];
    cyt_ossl_rsa* rsa;
    mkstore_cred* creds;
    mkstore_cred* tail;
    uint32_t n_creds;
    int32_t report; /* 0: codes only, nothing printed */
    int32_t lang;   /* message language (module setting): 0 Simplified, 2 Traditional, else English */
    const char* typed_pwd; /* tools: the wallet password typed by the user (report on) */
    char why[MKSTORE_WHY_MAX + 1]; /* the first refusal's reason, "" none: the file or check and why */
} mkstore_ctl_info;

/* 1 when the wallet was read (user and password filled when found, else empty); 0 when the
 * wallet cannot be read or is invalid.  user and pwd hold 257 bytes each. */
int32_t mkstore_file_find_service(void* env, int32_t client_cp, const char* dir, const char* service, char* user,
                                  char* pwd);
/* The same; on 0, why (cap bytes, may be null) gets "Wallet <file> not used: <reason> (<code>)",
 * the reason naming the check that failed: the file's owner or mode, a link, no such file, a size
 * that is not the one its head announces, a check (CRC-32) that fails, a decryption, a field. */
int32_t mkstore_file_find_service_why(void* env, int32_t client_cp, const char* dir, const char* service, char* user,
                                      char* pwd, char* why, uint32_t cap);

void mkstore_ctl_info_init(mkstore_ctl_info* ctl);
void mkstore_ctl_info_destroy(mkstore_ctl_info* ctl);
int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info* ctl, const char* dir);
int32_t mkstore_ctl_read_from_file(mkstore_ctl_info* ctl);
/* The checks of the file's bytes, after it was opened and read whole (file_len bytes). */
int32_t mkstore_ctl_read_from_bytes(mkstore_ctl_info* ctl, const uint8_t* file, uint32_t file_len);

/* The steps; pos is the offset into buf (of len bytes), moved past what was read. */
int32_t mkstore_ctl_read_header(mkstore_ctl_info* ctl, const uint8_t* head);
int32_t mkstore_ctl_read_wallet_pwd(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos);
int32_t mkstore_create_encrypt_key(mkstore_ctl_info* ctl);
int32_t mkstore_ctl_decrypt_buf(mkstore_ctl_info* ctl, const uint8_t* in, uint32_t in_len, uint8_t* out,
                                uint32_t out_cap, uint32_t* out_len);
int32_t mkstore_ctl_read_rsa(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos);
int32_t mkstore_ctl_read_credential(mkstore_ctl_info* ctl, const uint8_t* buf, uint32_t len, uint32_t* pos);
int32_t mkstore_ctl_read_service(mkstore_ctl_info* ctl, mkstore_cred* cred, const uint8_t* buf, uint32_t len,
                                 uint32_t* pos);
int32_t mkstore_ctl_rsa_decrypt_service_pwd(mkstore_ctl_info* ctl, mkstore_cred* cred, const uint8_t* block,
                                            uint32_t block_len);
int32_t mkstore_check_wallet_pwd(mkstore_ctl_info* ctl);
/* Converts src (src_len bytes) from one code page to the other into dst (cap bytes, always
 * terminated). */
int32_t mkstore_ctl_data_cvt(int32_t from_cp, int32_t to_cp, const char* src, uint32_t src_len, char* dst,
                             uint32_t cap);
/* The first credential of the name (case-insensitive), or null. */
const mkstore_cred* mkstore_find_service_by_name(const mkstore_ctl_info* ctl, const char* name);

/* The wallet message table: codes -86500 (row 0) to -86539. */
#define MKSTORE_MSG_FIRST (-86500)
#define MKSTORE_MSG_ROWS 40
struct rvi_msg_text;
extern const struct rvi_msg_text mkstore_err_info[MKSTORE_MSG_ROWS];

/* The message of code in the language, in code_page (Chinese texts through UTF-8), with
 * arg put in for a "%s"; a code without a text gives "Error <code>", a row without the
 * language's text its English one.  Written within cap bytes, terminated; returns the
 * length. */
uint32_t mkstore_msg_text(int32_t code, int32_t lang, int32_t code_page, const char* arg, char* out, uint32_t cap);

/* Messages: "mkstore<code>: " and the text, printed to stderr only with the report switch
 * on (the login lookup never prints); always return code. */
int32_t mkstore_set_errinfo(mkstore_ctl_info* ctl, int32_t code, const char* arg);
int32_t mkstore_report_error(mkstore_ctl_info* ctl, int32_t code, const char* arg);
int32_t mkstore_report_info(mkstore_ctl_info* ctl, int32_t code, const char* arg);
/* The message text alone, without the "mkstore<code>: " prefix, printed under the same rule;
 * always returns code. */
int32_t mkstore_print(mkstore_ctl_info* ctl, int32_t code, const char* arg);

/* The typed file header. */
void zvf_build_head(uint8_t* head, uint32_t type);
int32_t zvf_file_is_valid(const uint8_t* head, uint32_t expected_type);
int32_t zvf_file_type_is_valid(uint32_t type);
/* text: at least 20 bytes ("%04d-%02d-%02d %02d:%02d:%02d"). */
void zvf_resolve_head_info(const uint8_t* head, uint32_t* type, uint32_t* version, char* text);

#ifdef __cplusplus
}
#endif

#endif
