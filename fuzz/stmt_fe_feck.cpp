// Random answers to the column-key request: the return code, the error block with every
// conversion mode, and the key id, cipher id and length-prefixed key text.  The first byte
// chooses the code-page record; the rest is the received answer.  Checks: a text is taken only
// when its length stays inside the answer and below 1,024, it ends in a terminator inside its
// buffer, the zero fill behind it is whole, and results are the documented ones.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_resp.h"
#include "rvi_fuzz_con.h"
#include "stmt/fenc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> answer(data + 1, data + size);
    msgbuf* b = rvifuzz::buffer();
    rvifuzz::put_answer(b, answer, 0);

    const rvi_cnvt_info cp = rvifuzz::code_pages(sel);

    std::vector<char> err(RVI_RESP_TEXT_CAP, 'e');
    err[0] = '\0';
    std::vector<char> text(RVI_FE_KEY_TEXT_CAP, 'k');
    int32_t key_id = -7, alg = -7;
    const int32_t rc = rvi_resp_fe_get_feck(b, &cp, err.data(), &key_id, &alg, text.data());
    int32_t ret = 0;
    const bool has_head = rvi_resp_get_ret_code(b, &ret) == 0;
    if (!has_head) {
        if (rc != RVI_ERR_COMM_MESSAGE)
            abort();
    } else if (ret < 0) {
        if (rc != ret || strnlen(err.data(), err.size()) == err.size())
            abort();
    } else if (rc == RVI_WARN_SUCCESS) {
        if (answer.size() < RVI_FE_ANSWER_TEXT_LEN + 2u)
            abort();
        const uint32_t n = answer[RVI_FE_ANSWER_TEXT_LEN] | answer[RVI_FE_ANSWER_TEXT_LEN + 1] << 8;
        if (n >= RVI_FE_KEY_TEXT_CAP || RVI_FE_ANSWER_TEXT_LEN + 2u + n > answer.size())
            abort();
        if (memcmp(text.data(), answer.data() + RVI_FE_ANSWER_TEXT_LEN + 2, n) != 0)
            abort();
        for (size_t i = n; i < text.size(); ++i)
            if (text[i] != '\0')
                abort();
        int32_t id = 0;
        memcpy(&id, answer.data() + RVI_FE_ANSWER_KEY_ID, 4);
        if (id != key_id)
            abort();
    } else if (rc != RVI_ERR_FE_GET_CK && rc != RVI_ERR_COMM_MESSAGE) {
        abort();
    } else if (key_id != -7 || alg != -7) {
        abort(); // a refused answer leaves the outputs alone
    }
    rvifuzz::drop_answer(b);
    return 0;
}
