// What the fuzz targets over the interface's answer parsers share: one connection and one
// message buffer, made on first use and kept for the life of the process, and the answer put
// into the buffer's receive area as the frame layer leaves it.
#ifndef RVI_FUZZ_RVI_FUZZ_CON_H
#define RVI_FUZZ_RVI_FUZZ_CON_H

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "conv/rvi_text.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

namespace rvifuzz {

inline rvi_con* connection()
{
    static rvi_con* con = [] {
        rhenv env = nullptr;
        rhcon h = nullptr;
        if (rvi_alloc_env(&env) != RVSQL_SUCCESS || rvi_alloc_con(env, &h) != RVSQL_SUCCESS)
            abort();
        return static_cast<rvi_con*>(h);
    }();
    return con;
}

inline msgbuf* buffer()
{
    static msgbuf* b = [] {
        auto* m = static_cast<msgbuf*>(malloc(sizeof(msgbuf)));
        msgbuf_init(m, MSGBUF_KIND_HEAP);
        return m;
    }();
    return b;
}

// The answer (kept by the caller until the parse is over) as received from target.
inline void put_answer(msgbuf* b, std::vector<uint8_t>& answer, int32_t target)
{
    b->recv = answer.empty() ? b->recv_inline : answer.data();
    b->recv_len = static_cast<uint32_t>(answer.size());
    b->target = target;
}

// The code-page record chosen by a selector byte: client and server code pages from bits 1-2
// and 3-4, the language from bits 5-6, text from the server converted when bit 7 is set.
inline rvi_cnvt_info code_pages(uint8_t sel)
{
    static const int32_t pages[4] = {1, 2, 3, 10};
    rvi_cnvt_info cp{pages[(sel >> 1) & 3], pages[(sel >> 3) & 3], (sel >> 5) & 3, 0, 0, 0};
    cp.to_svr = rvi_need_cnvt(&cp, 1);
    cp.from_svr = (sel & 0x80) ? rvi_need_cnvt(&cp, 0) : 0;
    return cp;
}

// Back to an empty receive area before the answer goes away.
inline void drop_answer(msgbuf* b)
{
    b->recv = b->recv_inline;
    b->recv_len = 0;
    b->recv_own = nullptr;
}

} // namespace rvifuzz

#endif
