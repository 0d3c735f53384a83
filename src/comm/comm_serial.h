/* A serial line for host processes, read line by line: raw 8N1 at 9,600
 * baud, no translation, flow control, echo or signals.  The descriptor is
 * the caller's.  Functions answer 1 for success and 0 for failure. */
#ifndef RVI_COMM_COMM_SERIAL_H
#define RVI_COMM_COMM_SERIAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t comm_serial_port_init(const char* device, int32_t* fd);
int32_t comm_serial_port_send(const int32_t* fd, const void* data, uint32_t length);
/* Reads one line (LF ends it and is not stored) into buffer; a full buffer
 * also ends it, and the byte that found it full is dropped.  Waits for
 * input without limit.  0 at end of input or on an error; *count = bytes
 * stored. */
int32_t comm_serial_port_recv(const int32_t* fd, void* buffer, uint32_t size, uint32_t* count);
void comm_serial_port_close(int32_t* fd);

#ifdef __cplusplus
}
#endif

#endif
