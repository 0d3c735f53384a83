/* Validators of text that users type: database and instance names, IPv4
 * and domain texts, BFILE locator texts (directory:file[:id]), LOB
 * data-file references and password rules.  Pure functions. */
#ifndef RVI_UTIL_VALIDATE_H
#define RVI_UTIL_VALIDATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UTL_EC_INVALID_BFILE -2255      /* Invalid BFILE data */
#define UTL_EC_LOB_FORMAT -9114         /* Invalid lob data format */
#define UTL_EC_LOB_PATH -9107           /* invalid blob data file path */
#define UTL_EC_LOB_OFFSET -9110         /* invalid lob data offset */
#define UTL_EC_LOB_LEN -9109            /* invalid lob data len */
#define UTL_EC_PWD_LENGTH -2504         /* Password length invalid */
#define UTL_EC_PWD_SAME_AS_USER -2160   /* Password must be different from login name */
#define UTL_EC_PWD_COMPLEXITY -2502     /* Password not accord with complexity rule */

/* Password rule bits. */
#define PWD_RULE_DIFF_USER 1
#define PWD_RULE_MIN_LEN 2
#define PWD_RULE_MIXED_CASE 4
#define PWD_RULE_DIGIT 8
#define PWD_RULE_SPECIAL 16

#define UTL_BFILE_DIR_MAX 128
#define UTL_BFILE_FILE_MAX 256

int utl_is_valid_db_or_ins_name(const char* name);
int utl_ip_is_valid(const char* text);
int utl_is_valid_domain_name(const char* text);

/* Cuts trailing blanks by shortening *len; 1 when exactly one ':' splits a
 * directory of at most 128 and a file name of at most 256 bytes. */
int utl_is_valid_bfile_str(const char* text, uint32_t* len, int* empty);
/* dir of 129 bytes, file of 257 bytes. */
void utl_get_bfile_info(const char* text, uint32_t len, char* dir, char* file, int32_t* id);
void utl_trunc_bfile_id(const char* text, uint16_t* len);
int utl_trunc_bfile_id_ex(const char* text, uint16_t* len);

/* file:offset:length; file of 257 bytes. */
int utl_lob_get_info(const char* text, char* file, uint64_t* offset, int64_t* length);
/* file.offset.length/ ; cuts text in place; file of 257 bytes. */
int utl_lob_get_info_db2(char* text, char* file, uint64_t* offset, int64_t* length);

int pwd_policy_check(const char* user, const char* pwd, uint32_t rules, uint32_t min_len);
int passwd_policy_check_classes(const char* pwd);
int zv_check_passwd_policy(uint32_t rules);

#ifdef __cplusplus
}
#endif

#endif
