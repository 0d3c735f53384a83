// Random answers to the XA request.  Byte 0 chooses the verb (recover or another) and the
// code-page record; the rest is the received answer.  Checks: results from the documented
// set, a recover list exactly when the count is not 0 and never more ids than the answer
// carries, the redirect text terminated inside its room.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "os/os_mem.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_req_ext.h"
#include "rvi/rvi_resp_ext.h"
#include "rvi_fuzz_con.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    rvi_cnvt_info cp{(sel & 2) ? 2 : 1, 1, 1, 0, 0, (sel & 2) ? 1 : 0};
    const int32_t op = (sel & 1) ? RVI_XA_RECOVER : 1;
    char text[RVI_RESP_TEXT_CAP];
    int32_t result = 0;
    uint32_t count = 0;
    rvi_xid* list = nullptr;
    const int32_t r = rvi_resp_xa(b, &cp, text, &result, op, &count, &list);
    if (r == RVI_WARN_SUCCESS) {
        if (op == RVI_XA_RECOVER && result >= 0) {
            if ((count == 0) != (list == nullptr))
                abort();
            if (static_cast<uint64_t>(count) * RVI_XID_WIRE_LEN > answer.size())
                abort();
            for (uint32_t i = 0; i < count; ++i) // every id was written
                if (static_cast<uint8_t>(list[i].data[RVI_XID_DATA_LEN - 1]) != answer[MSG_HEAD_SIZE + 12 + 140 * i + 12 + 127])
                    abort();
        }
    } else if (r == RVI_XA_RESULT_REDIRECT && result == RVI_XA_RESULT_REDIRECT) {
        // The answer's own redirect, not a server error of that code.
        if (strnlen(text, sizeof text) > RVI_XA_SVR_NAME_MAX + 8 || text[0] != '[')
            abort();
    } else if (r >= 0) {
        abort();
    } else if (list != nullptr) {
        abort();
    }
    os_free(list);
    rvifuzz::drop_answer(b);
    return 0;
}
