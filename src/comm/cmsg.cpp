/*
 * Builds, sends, receives and checks two kinds of message without keeping state between calls. A
 * registry message gets its CRC just before it goes out on a port, and on arrival its length,
 * version and CRC must all match. A call message travels on a pipe: the accessors work on header
 * fields in place, without checking the pointer, and the receiver learns the whole size from the
 * header in its first read, then fetches what is missing.
 */
#include "comm/cmsg.h"

#include <string.h>

#include "comm/comm_stream.h"
#include "mem/mem2_pool.h"
#include "util/crc.h"

namespace {

// Built from single bytes, so neither alignment nor the host's byte order matters: hex 34 12 gives
// 0x1234.
uint16_t rd16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void wr16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

/* CRC of the message as if its CRC field held zeros, without writing to
 * it: the message may be shared or read-only. */
uint32_t crc_with_zero_field(const uint8_t* m, uint32_t len)
{
    // Three pieces are chained: bytes 0 to 9, four zeros in place of the field, then the rest from
    // offset 14. len must be at least 14, or len - body would wrap; at exactly 14 the last piece
    // is empty.
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t c = utl_calc_crc32_general(m, DCRS_MSG_CRC_OFF);
    c = utl_calc_crc32_with_crc(zeros, sizeof zeros, ~c);
    const uint32_t body = DCRS_MSG_CRC_OFF + 4;
    return utl_calc_crc32_with_crc(m + body, len - body, ~c);
}

/* Reads until n bytes are there; a read that returns nothing (the writer
 * closed, or the time ran out) fails. */
bool read_all(os_pipe* pipe, uint8_t* p, uint64_t n, int32_t timeout_ms)
{
    uint64_t off = 0;
    while (off < n) {
        uint64_t want = n - off;
        uint32_t got = 0;
        if (!os_pipe_read(pipe, p + off, want > CMSG_BUF_MIN ? CMSG_BUF_MIN : (uint32_t)want, &got,
                          timeout_ms) ||
            got == 0)
            return false;
        off += got;
    }
    return true;
}

} // namespace

extern "C" {

uint32_t dcrs_msg_calc_crc(const void* data, uint32_t length)
{
    return utl_calc_crc32_general(data, length);
}

int32_t dcrs_msg_send(comm_port* port, uint8_t* message, uint32_t length)
{
    if (port == nullptr || message == nullptr || length < DCRS_MSG_HEAD_LEN)
        return 0;
    // The field must be zero while the CRC is computed, because the receiver checks it that way.
    // Length and version are not filled in here; the caller must have set them.
    wr32(message + DCRS_MSG_CRC_OFF, 0);
    wr32(message + DCRS_MSG_CRC_OFF, dcrs_msg_calc_crc(message, length));
    return comm_inet_msg_send(port, message, length);
}

int32_t dcrs_msg_is_valid_version(uint16_t version)
{
    return version == DCRS_MSG_VERSION ? 1 : 0;
}

int32_t dcrs_msg_is_valid(const uint8_t* message, uint32_t length)
{
    if (message == nullptr || length < DCRS_MSG_HEAD_LEN)
        return 0;
    // A cut or padded message already fails here, before any CRC is computed.
    if (rd32(message + DCRS_MSG_LEN_OFF) != length ||
        !dcrs_msg_is_valid_version(rd16(message + DCRS_MSG_VERSION_OFF)))
        return 0;
    return crc_with_zero_field(message, length) == rd32(message + DCRS_MSG_CRC_OFF) ? 1 : 0;
}

int32_t dcrs_msg_recv(void* env, comm_port* port, uint8_t** buffer, uint32_t capacity, uint32_t* length)
{
    if (port == nullptr || buffer == nullptr || length == nullptr)
        return 0;
    if (!comm_inet_msg_recv_for_ecs(env, nullptr, port, DCRS_MSG_HEAD_LEN, length, buffer, capacity))
        return 0;
    return dcrs_msg_is_valid(*buffer, *length);
}

uint16_t cmsg_get_param_num(const uint8_t* msg)
{
    return rd16(msg + CMSG_PARAM_NUM_OFF);
}
void cmsg_set_param_num(uint8_t* msg, uint16_t v)
{
    wr16(msg + CMSG_PARAM_NUM_OFF, v);
}
uint16_t cmsg_get_ret_type(const uint8_t* msg)
{
    return rd16(msg + CMSG_RET_TYPE_OFF);
}
void cmsg_set_ret_type(uint8_t* msg, uint16_t v)
{
    wr16(msg + CMSG_RET_TYPE_OFF, v);
}
uint16_t cmsg_get_ret_len(const uint8_t* msg)
{
    return rd16(msg + CMSG_RET_LEN_OFF);
}
void cmsg_set_ret_len(uint8_t* msg, uint16_t v)
{
    wr16(msg + CMSG_RET_LEN_OFF, v);
}
uint16_t cmsg_get_ret_prec(const uint8_t* msg)
{
    return rd16(msg + CMSG_RET_PREC_OFF);
}
void cmsg_set_ret_prec(uint8_t* msg, uint16_t v)
{
    wr16(msg + CMSG_RET_PREC_OFF, v);
}
uint32_t cmsg_get_data_len(const uint8_t* msg)
{
    return rd32(msg + CMSG_DATA_LEN_OFF);
}
void cmsg_set_data_len(uint8_t* msg, uint32_t v)
{
    wr32(msg + CMSG_DATA_LEN_OFF, v);
}
int32_t cmsg_get_retcode(const uint8_t* msg)
{
    return (int32_t)rd32(msg + CMSG_RETCODE_OFF);
}
void cmsg_set_retcode(uint8_t* msg, int32_t v)
{
    // The casts keep the bit pattern, so negative codes survive: -1 is stored as four FF bytes and
    // read back as -1.
    wr32(msg + CMSG_RETCODE_OFF, (uint32_t)v);
}

int32_t cmsg_send_err_msg(os_pipe* pipe, uint8_t* msg, int32_t code)
{
    if (pipe == nullptr || msg == nullptr)
        return 0;
    // Only these two fields change; the rest of the header goes out as msg holds it, so msg must
    // be writable and at least 18 bytes long.
    cmsg_set_data_len(msg, 0);
    cmsg_set_retcode(msg, code);
    return os_pipe_send(pipe, msg, CMSG_HEAD_LEN) ? 1 : 0;
}

int32_t cmsg_recv_buf(void* env, os_pipe* pipe, uint8_t** buffer, uint32_t* capacity, int32_t timeout_ms)
{
    if (pipe == nullptr || buffer == nullptr || *buffer == nullptr || capacity == nullptr ||
        *capacity < CMSG_BUF_MIN)
        return 0;
    uint8_t* buf = *buffer;
    uint32_t got = 0;
    if (!os_pipe_read(pipe, buf, CMSG_BUF_MIN, &got, timeout_ms) || got == 0)
        return 0;
    /* one read may end inside the header when the writer's pieces are cut */
    if (got < CMSG_HEAD_LEN) {
        if (!read_all(pipe, buf + got, CMSG_HEAD_LEN - got, timeout_ms))
            return 0;
        got = CMSG_HEAD_LEN;
    }
    // Summed in 64 bits: a data length near 4 GiB plus 18 would wrap in 32 bits and pass the limit
    // below.
    const uint64_t total = (uint64_t)CMSG_HEAD_LEN + cmsg_get_data_len(buf);
    if (total > CMSG_MSG_MAX)
        return 0;
    if (got >= total)
        return 1;
    // With 5,000 bytes of data, total is 5,018: after a first read of 4,096 into a 4,096-byte
    // buffer, a block of 5,018 is made, 4,096 bytes are copied and 922 remain to be read.
    if (*capacity < total) {
        uint8_t* nb = static_cast<uint8_t*>(mem_malloc_ex(env, (uint32_t)total, __FILE__, __LINE__));
        if (nb == nullptr)
            return 0;
        memcpy(nb, buf, got);
        if (*capacity > CMSG_BUF_MIN)
            mem_free(env, buf);
        // The caller's pointer and capacity change before the last read, so even if that read
        // fails they name the live block, not a freed one.
        buf = nb;
        *buffer = nb;
        *capacity = (uint32_t)total;
    }
    return read_all(pipe, buf + got, total - got, timeout_ms) ? 1 : 0;
}

} // extern "C"
