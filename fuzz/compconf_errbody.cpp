/* The server's reader of an error body's message text over arbitrary bytes, copied to a
 * buffer of exactly the received length; the destination must be left terminated whether the
 * body reads or not, its text at most 2,048 bytes long. */
#include "compconf/errbody.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    uint8_t* b = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (size > 0)
        memcpy(b, data, size);
    char out[MSG_ERR_TEXT_MAX + 1];
    memset(out, 'X', sizeof out);
    const char* got = nmsg_resp_get_err_msg_n(size == 0 ? nullptr : b, (uint32_t)size, out);
    if (memchr(out, 0, sizeof out) == nullptr || (got == nullptr && out[0] != '\0'))
        abort();
    free(b);
    return 0;
}
