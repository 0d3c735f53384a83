// Random answers into the get-data parser: one piece of a row's LOB column into a caller's
// buffer.  The first byte is the buffer's size (0 to 255); the rest is the received answer, in
// a block of exactly its size.  Checks: a piece taken fits the buffer (its bytes are read back,
// so a length past the answer shows as an overread); a refused answer changes neither the
// LOB information's next position nor the length output.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rvi.h"
#include "rvi_fuzz_con.h"
#include "stmt/lob_resp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t cap = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    rvi_con* con = rvifuzz::connection();
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);
    static rvi_diag* diag = [] {
        auto* d = static_cast<rvi_diag*>(calloc(1, sizeof(rvi_diag)));
        rvi_init_diag(d, RVSQL_HANDLE_STMT, nullptr);
        return d;
    }();
    rvi_diag_clear(diag);
    static lob_info li;
    rvi_init_lob_info(&li);
    li.next_file = 0xABCD;
    std::vector<uint8_t> dst(cap);
    int32_t len = -7;
    int32_t r = rvi_resp_get_data(diag, &li, b, dst.data(), cap, &len, &con->cnvt);
    if (r == 0) {
        if (len < 0 || static_cast<uint32_t>(len) > cap)
            abort();
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < len; ++i)
            sum = static_cast<uint8_t>(sum + dst[static_cast<size_t>(i)]);
        (void)sum;
    } else if (r != RVSQL_ERROR || len != -7 || li.next_file != 0xABCD) {
        abort();
    }
    rvifuzz::drop_answer(b);
    return 0;
}
