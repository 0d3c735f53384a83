/* The archive, redo-apply progress, last-recovery and apply-statistics readers over arbitrary
 * bytes.  The first byte picks the reader; the rest is copied to a buffer of exactly its length
 * so a read past it is caught, and every text handed back must be terminated. */
#include "compconf/swatch_arch.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Each input drives one reader: the entry point copies the payload and run calls the reader with
// fixed output room. The record arrays here are shared by the cases and keep their content between
// inputs, so a record is inspected only after its reader returned zero or more. Cases without a
// term call test memory access alone.
nmsg_arch_stat g_rec[4];
nmsg_arch_send_stat g_send[4];
nmsg_recov_entry g_recov[4];
nmsg_apply_stat_blk g_blk[4];

void term(const char* s, size_t cap)
{
    if (memchr(s, 0, cap) == nullptr)
        abort();
}

void run(uint8_t pick, const uint8_t* b, uint32_t l)
{
    uint8_t types[4], f1[8], f2[8], n8, v3;
    uint16_t n, a, c, k;
    int16_t v;
    int32_t i0, i1;
    uint32_t u0;
    uint64_t x[255], y[255];
    char names[8][17], dest[17];
    switch (pick % 11) {
    case 0:
        if (nmsg_udp_arch_send_info_get_n(b, l, &g_send[0]) >= 0)
            term(g_send[0].text, sizeof g_send[0].text);
        break;
    case 1:
        // The high bit of the same byte sets the flag: 1 reaches this case with flag 0, 133 (12 *
        // 11 + 1) with flag 1.
        if (nmsg_udp_get_arch_info_ex_n(b, l, pick & 0x80 ? 1 : 0, &v, &a, &c, types, g_rec, 4) >= 0)
            term(g_rec[0].dest_name, 17);
        break;
    case 2:
        // Two lists go into the two halves of each array, hence a limit of 2 apiece.
        nmsg_udp_get_arch_info_n(b, l, &v, &a, types, g_rec, g_send, 2, &c, g_rec + 2, g_send + 2, 2);
        break;
    case 3:
        nmsg_udp_get_sync_arch_info_n(b, l, &n, types, g_rec, g_send, 4);
        break;
    case 4:
        nmsg_udp_get_subscb_arch_info_n(b, l, &n, g_rec, g_send, 4, &v, &k, x, y, 255);
        break;
    case 5:
        if (pick & 0x80)
            nmsg_udp_get_arch_arr_info_n(b, l, &v, &n8, names, f1, f2);
        else
            nmsg_udp_get_arch_arr_info_n(b, l, &v, &n8, names, (pick & 0x40) ? f1 : nullptr, nullptr);
        break;
    case 6:
        if (nmsg_udp_get_arch_send_pll_msg_n(b, l, &i0, dest) >= 0)
            term(dest, 17);
        break;
    case 7:
        nmsg_rlog_apply_info_parse_n(b, l, &u0, &i0, &n8, &i1, &v3, x, y, 255);
        break;
    case 8:
        nmsg_primary_rlog_apply_info_parse_n(b, l, &n8, &i1, &v3, x, y, 255);
        break;
    case 9:
        if (nmsg_udp_get_last_recov_info_n(b, l, &n, g_recov, 4) >= 0)
            for (uint16_t i = 0; i < n; i++)
                term(g_recov[i].text, sizeof g_recov[i].text);
        break;
    default:
        nmsg_rapply_stat_parse_n(b, l, &n, g_blk, 4);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    uint32_t l = (uint32_t)(size - 1);
    // malloc(0) may return null, which memcpy must not be given even for zero bytes.
    uint8_t* b = static_cast<uint8_t*>(malloc(l == 0 ? 1 : l));
    memcpy(b, data + 1, l);
    run(data[0], l == 0 ? nullptr : b, l);
    free(b);
    return 0;
}
