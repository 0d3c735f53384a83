/* Unscrambling and header reading of standby-watch datagrams over arbitrary bytes: the
 * unenvelope works on a copy of exactly the received length, so any read or write past it is
 * caught; an accepted datagram scrambled again with its own checksum must give the input. */
#include "compconf/swatch_hdr.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    uint8_t* buf = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (size > 0)
        memcpy(buf, data, size);
    int32_t rc = nmsg_udp_unenvelope(buf, (uint32_t)size);
    if (size < 5 && (rc != -1 || (size > 0 && memcmp(buf, data, size) != 0)))
        abort();
    if (size >= 5) {
        for (size_t i = 5; i < size; i++)
            if ((uint8_t)(buf[i] ^ buf[4]) != data[i])
                abort();
    }
    int16_t cmd;
    int32_t val, env;
    uint16_t off;
    char name[17];
    if (nmsg_udp_get_msg_header_n(buf, (uint32_t)size, &cmd, &val, name, &env, &off) == 0) {
        if (name[16] != '\0')
            abort();
        (void)nmsg_udp_get_cmd_str(cmd);
    }
    free(buf);
    return 0;
}
