/* Standby-watch datagram header, envelope and command names.
 *
 * The watcher, the monitor and the instances exchange UDP datagrams that open with a 64-byte
 * header; some end with an envelope of trailing fields after which the whole datagram is
 * summed into a one-byte checksum and exclusive-ored with it.  That scramble only detects
 * damage in transit: it is no protection against anyone who reads or forges datagrams.
 *
 * These functions only build and read buffers the caller owns.  The bounded readers (_n)
 * take the received length and the bounded builders (_cap) the buffer capacity; a field that
 * does not fit is refused with NMSG_E_BAD_MSG and the outputs are left untouched.  The library
 * uses those; the forms without a bound take the documented arguments and the bound their
 * contract implies (stated where they are declared). */
#ifndef RVI_COMPCONF_SWATCH_HDR_H
#define RVI_COMPCONF_SWATCH_HDR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NMSG_UDP_HDR_LEN 64
#define NMSG_UDP_NAME_LEN 16
#define NMSG_UDP_KEY_LEN 64
/* A datagram's length travels in UDP's 16-bit length field: no message or block is longer. */
#define NMSG_UDP_ROOM 65535u
/* A field past the end of a message, a text above its slot or a count above its limit. */
#define NMSG_E_BAD_MSG (-6006)

/* Header field offsets. */
#define NMSG_OFF_LEN 0
#define NMSG_OFF_SUM 4
#define NMSG_OFF_CMD 5
#define NMSG_OFF_VAL 7
#define NMSG_OFF_NAME 11
#define NMSG_OFF_ENV_VAL 27
#define NMSG_OFF_ENV_OFF 31
#define NMSG_OFF_VERSION 33

/* The header itself is only a byte layout; it is never overlaid on a buffer. */
typedef struct nmsg_udp_header {
    uint8_t bytes[NMSG_UDP_HDR_LEN];
} nmsg_udp_header;

/* Zeroes the 64 header bytes of `buf` (at least 64 bytes) and writes the command, the
 * sender value and the name cut to 16 bytes; returns 64. */
int32_t nmsg_udp_fill_msg_header(uint8_t* buf, int16_t cmd, int32_t val, const char* name);

/* Reads the header of a received message of `len` bytes; any output may be null.  `name`
 * gets 17 bytes (the name and a terminator).  Returns 0, or NMSG_E_BAD_MSG when `len` is
 * below 64. */
int32_t nmsg_udp_get_msg_header_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                  int32_t* env_val, uint16_t* env_off);

void nmsg_udp_set_len(uint8_t* buf, uint32_t len);
uint32_t nmsg_udp_get_len(const uint8_t* buf);

/* Appends the trailing fields at `off` (the message length so far), sets the total length,
 * the checksum and scrambles the datagram.  Returns the final length, or NMSG_E_BAD_MSG
 * (nothing written) when `off` is below 64 or the result would not fit in `cap` bytes. */
int32_t nmsg_udp_envelope_cap(uint8_t* buf, uint32_t cap, uint32_t off, int32_t env_val, const char* txt1,
                              const char* txt2, uint16_t len1, uint16_t len2, const uint8_t* key);

/* Unscrambles a received datagram of `len` bytes in place; 0 when its checksum matches, else
 * -1.  Below 5 bytes nothing is touched and -1 is returned. */
int32_t nmsg_udp_unenvelope(uint8_t* buf, uint32_t len);

/* Name of a command code for logging; "UNKNOWN" for codes without one. */
const char* nmsg_udp_get_cmd_str(int32_t cmd);

/* The same two under their documented arguments: the header reader reads the 64 header
 * bytes; the envelope is appended to a buffer with room for the whole datagram (at most
 * NMSG_UDP_ROOM bytes). */
int32_t nmsg_udp_get_msg_header(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                uint16_t* env_off);
int32_t nmsg_udp_envelope(uint8_t* buf, uint32_t off, int32_t env_val, const char* txt1, const char* txt2,
                          uint16_t len1, uint16_t len2, const uint8_t* key);

#ifdef __cplusplus
}
#endif

#endif
