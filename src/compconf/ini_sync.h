/* Parameter values exchanged between instances that must agree on them: the parameter
 * reference (number and name, so a peer built with another table still finds the
 * parameter), the QPC check message with which the MP node hands its values to the other
 * nodes (adopted or checked there), the for-all and necessary synchronisation messages
 * (value in force and file value of each parameter chosen) and the synchronisation level
 * of one parameter.  The host carries the bytes; this unit encodes, sizes and decodes them.
 * Every multi-byte field is little-endian and unaligned.
 *
 * Decoders take the length of what they were given and check every entry against it
 * before anything is adopted: a message cut short, a length field above the bytes left or
 * bytes after the last entry answer INI_SYNC_E_BAD_MSG.  A well-formed message whose value
 * cannot be adopted, or that differs from the values in force when checked, stops the
 * process.  The key texts never travel. */
#ifndef RVI_COMPCONF_INI_SYNC_H
#define RVI_COMPCONF_INI_SYNC_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_SYNC_TYPE_INT 0
#define INI_SYNC_TYPE_DOUBLE 1
#define INI_SYNC_TYPE_TEXT 2
#define INI_SYNC_TYPE_NONE 255

/* 51 check-array entries and ELOG_ERR_ARR. */
#define INI_QPC_CHECK_MSG_CNT 52
#define INI_SYNC_E_BAD_MSG (-6006)
#define INI_SYNC_NOTHING 100
#define INI_SYNC_E_NO_MEMORY (-503)

/* ---- parameter reference ---- */
uint32_t ini_index_encode_len(int32_t no, uint8_t type);
/* Writes the reference of a parameter of this table (type INI_SYNC_TYPE_NONE: no type
 * byte); its length, 0 for a number outside the table. */
uint32_t ini_index_encode(unsigned char* buf, int32_t no, uint8_t type);
/* Reads a reference of len bytes: bytes taken, or INI_SYNC_E_BAD_MSG when the name's zero
 * byte (or the type byte asked for) lies past len.  *out_no is -1 for a name this table
 * does not know; *out_type (when asked for) is the wire type when it matches the local
 * parameter's, else INI_SYNC_TYPE_NONE. */
int32_t ini_index_decode_ex_n(const unsigned char* ref, uint32_t len, int32_t* out_no, uint8_t* out_type,
                              const char* peer);
/* The same on a whole reference: its length is the one the reference gives itself, the
 * number, the name up to its zero byte and the type byte when one is asked for. */
int32_t ini_index_decode_ex(const unsigned char* ref, int32_t* out_no, uint8_t* out_type, const char* peer);

/* ---- QPC check message ---- */
int32_t ini_check_para_need_sync_for_qpc(int32_t no);
uint32_t ini_qpc_encode_len(void);
/* Writes the message into cap bytes: its length, or 0 when it does not fit (a text grew
 * since the message was sized). */
uint32_t ini_qpc_encode_cap(unsigned char* buf, uint32_t cap);
/* The same into a buffer of ini_qpc_encode_len() bytes, the size for the values in force
 * at the call; a text that grows between sizing and writing must not race it, which the
 * library's own callers rule out by passing their size to ini_qpc_encode_cap. */
uint32_t ini_qpc_encode(unsigned char* buf);
/* Adopts the values of a message of len bytes: bytes taken or INI_SYNC_E_BAD_MSG. */
int32_t ini_qpc_decode_n(exec_env* env, const unsigned char* msg, uint32_t len);
/* Compares a message of len bytes with the values in force: bytes taken,
 * INI_SYNC_E_BAD_MSG, or INI_SYNC_E_NO_MEMORY without room for a text copy; a difference
 * stops the process. */
int32_t ini_qpc_decode_and_check_n(const unsigned char* msg, uint32_t len);
/* The same two on a whole message, whose length is the one it gives itself: the entry
 * count and each entry's length field (read before anything else of the entry). */
int32_t ini_qpc_decode(exec_env* env, const unsigned char* msg);
int32_t ini_qpc_decode_and_check(const unsigned char* msg);
void ini_qpc_adjust_related_param_value(void);

/* ---- synchronisation messages ---- */
int32_t ini_need_sync_for_all(int32_t no);
uint32_t ini_calc_msg_len_by_index(int32_t no);
uint32_t ini_sync_msg_len_calc_for_all(int32_t name_flag);
/* Writes at most len bytes: 0, or INI_SYNC_E_BAD_MSG when the message no longer fits
 * (a text grew since the message was sized). */
int32_t ini_sync_msg_build_for_all_low(uint32_t len, int32_t name_flag, unsigned char* buf,
                                       uint32_t* out_len);
int32_t ini_sync_msg_build_for_all(void* mem_env, int32_t name_flag, uint32_t* out_len,
                                   unsigned char** out_buf);
uint32_t ini_sync_calc_necessary_dw(int32_t name_flag);
uint32_t ini_sync_calc_necessary_qsc(int32_t name_flag);
uint32_t ini_sync_calc_necessary_qpc(int32_t name_flag);
int32_t ini_sync_msg_build_dw(void* mem_env, int32_t name_flag, uint32_t* out_len, unsigned char** out_buf,
                              int32_t* out_code);
int32_t ini_sync_msg_build_qsc(void* mem_env, int32_t name_flag, uint32_t* out_len, unsigned char** out_buf);
int32_t ini_sync_msg_build_qpc(void* mem_env, int32_t name_flag, uint32_t* out_len, unsigned char** out_buf);
int32_t ini_sync_msg_build_for_necessary(void* mem_env, int32_t name_flag, uint32_t* out_len,
                                         unsigned char** out_buf, int32_t* out_code);
int32_t ini_sync_msg_build(void* mem_env, int16_t for_all, int32_t name_flag, unsigned char** out_buf,
                           uint32_t* out_len, int32_t* out_code);
int32_t ini_is_necessary_for_qsc(void* unused, int32_t no);
int32_t ini_get_sync_level(void* unused, int32_t no);

#ifdef __cplusplus
}

namespace rvi::params {
/* The stop of a decoder that meets a value it may not adopt or a checked difference:
 * zv_sys_halt, or a test's stand-in, after which the decoder abandons the message and
 * answers -801.  A null restores the halt. */
using SyncHaltFn = void (*)(const char* msg, int32_t code);
void set_sync_halt_for_test(SyncHaltFn fn);
} // namespace rvi::params
#endif

#endif
