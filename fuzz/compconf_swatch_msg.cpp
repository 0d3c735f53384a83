/* Every standby-watch message and block reader over arbitrary bytes.  The first input byte
 * picks the reader, the rest is the received message copied to a buffer of exactly its length,
 * so a read past the length is caught; every text handed back must be terminated. */
#include "compconf/swatch_msg.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Aborts unless a zero byte lies within the first cap bytes; memchr stops at cap, so the check
// itself cannot run past the text. The entry point passes the payload to run, which makes the
// calls of one case with scratch outputs and applies this check to a text the reader filled. The
// scratch is not initialised, so a text may be examined only after the reader reported success.
void term(const char* s, size_t cap)
{
    if (memchr(s, 0, cap) == nullptr)
        abort();
}

void run(uint8_t pick, const uint8_t* b, uint32_t l)
{
    // Text buffers have one byte more than a round size for the terminator. Within one call each
    // output needs a slot of its own, or two fields would overwrite each other unnoticed.
    char n[17], t1[257], t2[257], t3[257], t4[257], t5[257], t6[257], sql[513], t64[65];
    uint64_t u[8], id[4];
    uint8_t f[8], key[64], data[64];
    int32_t i[8];
    int16_t s[6];
    uint16_t w[6];
    uint32_t d[4];
    switch (pick % 19) {
    case 0:
        if (nmsg_udp_get_svr_info_n(b, l, &s[0], &i[0], n, &u[0], &u[1], &u[2], &u[3], &u[4], &u[5], &f[0],
                                    &f[1], &f[2], &i[1], &f[3], &i[2], &f[4], t1, &i[3], t2) >= 0)
            term(t2, 17);
        break;
    case 1:
        if (nmsg_udp_get_svr_info_new_n(b, l, &s[0], &i[0], n, &u[0], &u[1], &u[2], &u[3], &u[4], &f[0],
                                        &f[1], &f[2], &i[1], &f[3], &f[4], &f[5], &i[2], t64, &f[6]) >= 0)
            term(t64, 65);
        break;
    case 2:
        if (nmsg_udp_get_qsc_info_n(b, l, &f[0], &f[1], &f[2], t1, t2, &f[3]) >= 0)
            term(t2, 257);
        break;
    case 3:
        if (nmsg_udp_get_primary_qsc_info_n(b, l, &f[0], &f[1], &f[2], t1) >= 0)
            term(t1, 257);
        break;
    case 4:
        if (nmsg_udp_get_watch_ep_msg_n(b, l, t1, &f[0], &f[1], &f[2], &i[0], &f[3], &f[4], &f[5], &u[0],
                                        &u[1], &u[2], &u[3], &i[1], &i[2], &i[3], t2) >= 0)
            term(t2, 257);
        break;
    case 5:
        nmsg_udp_get_primary_global_msg_n(b, l, &i[0], t1, &f[0], &s[0], &s[1], &s[2]);
        break;
    case 6:
        nmsg_udp_get_primary_ep_msg_n(b, l, t1, &f[0], &f[1], &f[2], &f[3], &u[0], &u[1], &u[2], &u[3]);
        break;
    case 7:
        // data is passed with its size as the limit, while key and the texts go without one, so
        // their declared sizes must cover what the reader can write.
        if (nmsg_udp_get_monitor_msg_n(b, l, &s[0], &i[0], n, &i[1], &u[0], &i[2], &i[3], &w[0], &u[1], t2,
                                       &w[1], t64, &i[4], &u[2], t1, &d[0], &d[1], data, sizeof data, key, t3,
                                       &w[2], t4, &w[3]) >= 0)
            term(t4, 257);
        break;
    case 8:
        nmsg_udp_get_monitor_confirm_msg_n(b, l, 0, &i[0], &s[0], n, &i[1], t1, &i[2]);
        break;
    case 9:
        nmsg_udp_get_pub_key_info_n(b, l, n, key);
        break;
    case 10:
        // Both readers see the same bytes, whatever the first one answers; i[0] can be reused
        // because its first result is not needed.
        nmsg_udp_get_mpp_ctl_info_len_n(b, l, &i[0], &w[0]);
        nmsg_udp_get_mppctl_update_msg_n(b, l, &i[0], &d[0], &d[1]);
        break;
    case 11:
        if (nmsg_udp_get_dw_sql_msg_n(b, l, &i[0], sql) >= 0)
            term(sql, 513);
        break;
    case 12:
        // Four readers with small outputs share this case, so one input tests them all.
        nmsg_udp_get_dw_stat_msg_n(b, l, &i[0], &i[1], &i[2]);
        nmsg_udp_get_clear_msg_n(b, l, &i[0], &i[1]);
        nmsg_udp_get_inst_shutdown_msg_n(b, l, &i[0]);
        nmsg_udp_get_chk_login_msg_n(b, l, &i[0]);
        break;
    case 13:
        if (nmsg_udp_get_log_info_n(b, l, n, t1, &w[0]) >= 0)
            term(t1, 257);
        break;
    case 14: {
        char names[4][17];
        nmsg_udp_get_chg_march_msg_n(b, l, &i[0], &f[0], &i[1], &w[0], names, 4);
        break;
    }
    case 15: {
        uint64_t a1[4], a2[4];
        // The one limit of 4 covers a1 and a2 together, so both arrays must have that many
        // elements.
        nmsg_udp_parse_check_suspend_msg_n(b, l, &i[0], &i[1], n, &i[2], &w[0], a1, a2, 4);
        break;
    }
    case 16: {
        nmsg_log_buf_entry e[4];
        nmsg_udp_mdw_get_last_log_buf_msg_n(b, l, &i[0], &s[0], n, &w[0], e, 4);
        break;
    }
    case 17: {
        nmsg_bro2_fields g;
        int32_t arr[8];
        nmsg_bro_entry e[2];
        if (nmsg_upd_get_svr2_bro_msg_n(b, l, &g, &w[0], arr, 8, &w[1], e, 2) == 0)
            for (uint16_t k = 0; k < w[1]; k++)
                term(e[k].text, sizeof e[k].text);
        break;
    }
    default:
        nmsg_udp_get_watch_global_msg_n(b, l, &s[0], &i[0], n, t1, id, &f[0], &f[1], &u[0], &i[1], &i[2],
                                        &w[0], &s[1], &s[2], &i[3], &s[3], &f[2], &f[3], t2, t3, t4, &i[4],
                                        &i[5], &i[6], t5, t6, &s[4]);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte is needed to pick the reader, and the upper bound keeps the cast of the length to
    // 32 bits exact.
    if (size < 1 || size > 4096)
        return 0;
    uint32_t l = (uint32_t)(size - 1);
    uint8_t* b = static_cast<uint8_t*>(malloc(l == 0 ? 1 : l));
    memcpy(b, data + 1, l);
    // An empty message goes in as a null pointer with length 0, so readers must test the length
    // before touching the bytes.
    run(data[0], l == 0 ? nullptr : b, l);
    free(b);
    return 0;
}
