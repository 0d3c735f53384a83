/* Message formats of two side channels that host processes of the common
 * code use beside the frame protocol (the call interface uses neither):
 *
 * Registry messages of the cluster-registry service, carried on a port:
 * u32 total length (this field included), u16 version 1, 4 bytes for the
 * service, CRC-32 at offset 10 over the whole message computed while that
 * field is 0, then the body; all little-endian, at least 14 bytes.
 *
 * Call messages over a pair of named pipes to an external-function process:
 * an 18-byte header (2 bytes of the caller, i32 return code, u16 parameter
 * count, u16 return type, u16 return length, u16 return precision, u32 data
 * length; little-endian) and the data.
 *
 * Functions answer 1 for success (or valid) and 0 otherwise. */
#ifndef RVI_COMM_CMSG_H
#define RVI_COMM_CMSG_H

#include <stdint.h>

#include "comm/comm_port.h"
#include "os/pipe.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DCRS_MSG_HEAD_LEN 14
#define DCRS_MSG_LEN_OFF 0
#define DCRS_MSG_VERSION_OFF 4
#define DCRS_MSG_CRC_OFF 10
#define DCRS_MSG_VERSION 1

#define CMSG_HEAD_LEN 18
#define CMSG_RETCODE_OFF 2
#define CMSG_PARAM_NUM_OFF 6
#define CMSG_RET_TYPE_OFF 8
#define CMSG_RET_LEN_OFF 10
#define CMSG_RET_PREC_OFF 12
#define CMSG_DATA_LEN_OFF 14
#define CMSG_BUF_MIN 4096        /* the caller's buffer, and the first read */
#define CMSG_MSG_MAX 0x7FFFFFFFu /* whole message */

uint32_t dcrs_msg_calc_crc(const void* data, uint32_t length);
/* Stores the CRC into the message (length bytes, at least 14) and sends it. */
int32_t dcrs_msg_send(comm_port* port, uint8_t* message, uint32_t length);
int32_t dcrs_msg_is_valid_version(uint16_t version);
int32_t dcrs_msg_is_valid(const uint8_t* message, uint32_t length);
/* Receives one message (buffer handling as comm_inet_msg_recv_for_ecs) and
 * checks it. */
int32_t dcrs_msg_recv(void* env, comm_port* port, uint8_t** buffer, uint32_t capacity, uint32_t* length);

uint16_t cmsg_get_param_num(const uint8_t* msg);
void cmsg_set_param_num(uint8_t* msg, uint16_t v);
uint16_t cmsg_get_ret_type(const uint8_t* msg);
void cmsg_set_ret_type(uint8_t* msg, uint16_t v);
uint16_t cmsg_get_ret_len(const uint8_t* msg);
void cmsg_set_ret_len(uint8_t* msg, uint16_t v);
uint16_t cmsg_get_ret_prec(const uint8_t* msg);
void cmsg_set_ret_prec(uint8_t* msg, uint16_t v);
uint32_t cmsg_get_data_len(const uint8_t* msg);
void cmsg_set_data_len(uint8_t* msg, uint32_t v);
int32_t cmsg_get_retcode(const uint8_t* msg);
void cmsg_set_retcode(uint8_t* msg, int32_t v);

/* Fills the 18-byte header msg with data length 0 and the code, sends it. */
int32_t cmsg_send_err_msg(os_pipe* pipe, uint8_t* msg, int32_t code);
/* Receives one message into *buffer (capacity at least 4,096).  A message
 * that does not fit is received into a new block of exactly its length
 * (mem_malloc_ex) that replaces *buffer and *capacity; the old buffer is
 * freed when its capacity was above 4,096 (a block of an earlier call).
 * Each read waits up to timeout_ms. */
int32_t cmsg_recv_buf(void* env, os_pipe* pipe, uint8_t** buffer, uint32_t* capacity, int32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
