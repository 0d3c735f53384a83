/* Standby-watch header, envelope and command names. */
#include "compconf/swatch_hdr.h"

#include "compconf/swatch_bytes.h"

#include <string.h>

using namespace swb;

namespace {

// Writes and reads the 64-byte header that opens a datagram, and closes a datagram with its
// envelope. A builder fills the header first, puts its body behind it and may then call the
// envelope function, which appends the trailing fields, stores the total length and scrambles
// everything from byte 5 on. A receiver undoes that with the unenvelope function before it reads
// any field other than the length and the checksum, which stay in clear. All state lives in the
// caller's buffer; the command table serves only the lookup from code to name.
struct cmd_name {
    int32_t code;
    const char* name;
};

// The codes have gaps, so the table is searched by code and never indexed by position.
const cmd_name k_cmd_names[] = {
    {0, "DW_DEF"},
    {1, "DW_SQL_EXEC"},
    {3, "DW_SWITCHOVER"},
    {4, "DW_MON_CLEAR"},
    {5, "DW_TAKEOVER"},
    {6, "DW_OPEN_SINGLE"},
    {8, "DW_OPEN_FORCE"},
    {9, "DW_INST_STARTUP"},
    {10, "DW_INST_SHUTDOWN"},
    {11, "DW_SHUTDOWN_SINGLE"},
    {12, "DW_STARTUP_SINGLE"},
    {13, "DW_LOGIN_CHECK"},
    {14, "DW_CLEAR"},
    {40, "DW_LOC_LAST_LOG_BUF"},
    {41, "DW_CHK_OPEN_FORCE"},
    {45, "DW_INST_INFO"},
    {46, "DWM_RES_CONFIRM"},
    {47, "DW2_SVR_BROADCAST"},
    {48, "DW2_SVR_INFO"},
    {73, "DW_CHG_MPPCTL_UPDATE_STAT"},
    {100, "MDW_CHG_MARCH"},
    {102, "MDW_MPPCTL_UPDATE"},
    {103, "MDW_LAST_LOG_BUF"},
    {104, "MDW_RECOVER"},
    {105, "MDW_CHECK"},
    {200, "DW2_TCP_STARTUP"},
    {201, "DW2_MON_STARTUP"},
    {202, "DW2_STATUS_SWITCH"},
    {203, "DW2_SET_PARA"},
    {204, "DW2_MON_SETMID"},
    {205, "DW2_SET_RECOVER_TIME"},
    {206, "DW2_SET_ARCH_INVALID"},
    {207, "DW2_CHANGE_ARCH_STATUS"},
    {208, "DW2_DETACH_INST"},
    {209, "DW2_ATTACH_INST"},
    {210, "DW2_ARCH_SEND_PLL"},
    {211, "DW2_TCP_STARTUP2"},
    {212, "DW2_MON_STARTUP2"},
    {213, "DW2_KILL_INSTANCE"},
    {214, "DW2_FO_ARCH_INVALID"},
    {215, "DW2_SEND_INFO_CLEAR"},
    {216, "DW2_RAPPLY_STAT_CLEAR"},
    {217, "DW2_SET_DW_STAT"},
    {218, "DW2_MON_HEART_BEAT"},
    {219, "CSS_MON_HEART_BEAT"},
    {220, "SET_CSS_AUTO_FLAG"},
    {224, "DW2_CHG_MON_EXEC_STATUS"},
    {225, "DW2_CHECK_SUSPEND"},
};

// Sums modulo 256 from byte 5, past the length (bytes 0 to 3) and the checksum itself (byte 4), so
// storing either of them does not change the sum.
uint8_t byte_sum(const uint8_t* buf, uint32_t len)
{
    uint32_t s = 0;
    for (uint32_t i = 5; i < len; i++)
        s += buf[i];
    return (uint8_t)s;
}

} // namespace

extern "C" {

int32_t nmsg_udp_fill_msg_header(uint8_t* buf, int16_t cmd, int32_t val, const char* name)
{
    // This also clears the length, checksum, envelope and version bytes, so those have to be
    // written after this call.
    memset(buf, 0, NMSG_UDP_HDR_LEN);
    st16(buf + NMSG_OFF_CMD, (uint16_t)cmd);
    st32(buf + NMSG_OFF_VAL, (uint32_t)val);
    uint32_t n = cut_len(name, NMSG_UDP_NAME_LEN);
    if (n > 0)
        memcpy(buf + NMSG_OFF_NAME, name, n);
    return NMSG_UDP_HDR_LEN;
}

int32_t nmsg_udp_get_msg_header_n(const uint8_t* buf, uint32_t len, int16_t* cmd, int32_t* val, char* name,
                                  int32_t* env_val, uint16_t* env_off)
{
    if (buf == nullptr || len < NMSG_UDP_HDR_LEN)
        return NMSG_E_BAD_MSG;
    if (cmd != nullptr)
        *cmd = (int16_t)ld16(buf + NMSG_OFF_CMD);
    if (val != nullptr)
        *val = (int32_t)ld32(buf + NMSG_OFF_VAL);
    if (name != nullptr) {
        memcpy(name, buf + NMSG_OFF_NAME, NMSG_UDP_NAME_LEN);
        name[NMSG_UDP_NAME_LEN] = '\0';
    }
    if (env_val != nullptr)
        *env_val = (int32_t)ld32(buf + NMSG_OFF_ENV_VAL);
    if (env_off != nullptr)
        *env_off = ld16(buf + NMSG_OFF_ENV_OFF);
    return 0;
}

void nmsg_udp_set_len(uint8_t* buf, uint32_t len)
{
    st32(buf + NMSG_OFF_LEN, len);
}

uint32_t nmsg_udp_get_len(const uint8_t* buf)
{
    return ld32(buf + NMSG_OFF_LEN);
}

int32_t nmsg_udp_envelope_cap(uint8_t* buf, uint32_t cap, uint32_t off, int32_t env_val, const char* txt1,
                              const char* txt2, uint16_t len1, uint16_t len2, const uint8_t* key)
{
    // A null text counts as empty whatever length came with it, and this must happen before the
    // total is formed.
    if (txt1 == nullptr)
        len1 = 0;
    if (txt2 == nullptr)
        len2 = 0;
    // Computed in 64 bits so that a large offset cannot wrap past the bounds test. With off 64, a
    // key and texts of 3 and 0 bytes it is 64 + 2 + 64 + 2 + 3 + 2 + 0 = 137.
    uint64_t total = (uint64_t)off + 2 + (key != nullptr ? NMSG_UDP_KEY_LEN : 0) + 2 + len1 + 2 + len2;
    /* The offset travels as a u16, so a longer message cannot carry an envelope. */
    if (buf == nullptr || off < NMSG_UDP_HDR_LEN || off > 0xFFFF || total > cap || total > INT32_MAX)
        return NMSG_E_BAD_MSG;
    st32(buf + NMSG_OFF_ENV_VAL, (uint32_t)env_val);
    st16(buf + NMSG_OFF_ENV_OFF, (uint16_t)off);
    uint8_t* p = buf + off;
    st16(p, key != nullptr ? NMSG_UDP_KEY_LEN : 0);
    p += 2;
    if (key != nullptr) {
        memcpy(p, key, NMSG_UDP_KEY_LEN);
        p += NMSG_UDP_KEY_LEN;
    }
    st16(p, len1);
    p += 2;
    if (len1 > 0)
        memcpy(p, txt1, len1);
    p += len1;
    st16(p, len2);
    p += 2;
    if (len2 > 0)
        memcpy(p, txt2, len2);
    uint32_t l = (uint32_t)total;
    nmsg_udp_set_len(buf, l);
    // Every byte from 5 on must be final here, the envelope value and offset included. The sum is
    // taken over the plain bytes, because the receiver removes the exclusive-or first and sums
    // afterwards.
    uint8_t k = byte_sum(buf, l);
    buf[NMSG_OFF_SUM] = k;
    for (uint32_t i = 5; i < l; i++)
        buf[i] ^= k;
    return (int32_t)l;
}

int32_t nmsg_udp_unenvelope(uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len < 5)
        return -1;
    uint8_t k = buf[NMSG_OFF_SUM];
    // The buffer stays unscrambled even when the sum then fails to match, and a second call on it
    // would scramble it again.
    for (uint32_t i = 5; i < len; i++)
        buf[i] ^= k;
    return byte_sum(buf, len) == k ? 0 : -1;
}

const char* nmsg_udp_get_cmd_str(int32_t cmd)
{
    for (const cmd_name& c : k_cmd_names)
        if (c.code == cmd)
            return c.name;
    return "UNKNOWN";
}

/* ---- documented forms ---- */

int32_t nmsg_udp_get_msg_header(const uint8_t* buf, int16_t* cmd, int32_t* val, char* name, int32_t* env_val,
                                uint16_t* env_off)
{
    // The fixed length passes the length test, so only a null buffer can fail here.
    return nmsg_udp_get_msg_header_n(buf, NMSG_UDP_HDR_LEN, cmd, val, name, env_val, env_off);
}

int32_t nmsg_udp_envelope(uint8_t* buf, uint32_t off, int32_t env_val, const char* txt1, const char* txt2,
                          uint16_t len1, uint16_t len2, const uint8_t* key)
{
    return nmsg_udp_envelope_cap(buf, NMSG_UDP_ROOM, off, env_val, txt1, txt2, len1, len2, key);
}

} // extern "C"
