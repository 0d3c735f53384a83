/* The parameter reference decoder over arbitrary bytes: the first byte chooses whether the
 * type byte is asked for, the rest is the reference with its length.  What it answers must
 * lie inside the bytes given and name a parameter of this table or none. */
#include "compconf/ini_sync.h"

#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    bool want_type = (data[0] & 1) != 0;
    uint32_t len = static_cast<uint32_t>(size - 1);
    int32_t no = -2;
    uint8_t type = 200;
    int32_t rc = ini_index_decode_ex_n(data + 1, len, &no, want_type ? &type : nullptr, "fuzz");
    if (rc == INI_SYNC_E_BAD_MSG)
        return 0;
    if (rc < 5 || static_cast<uint32_t>(rc) > len || no < -1 || no >= INI_PARA_COUNT)
        abort();
    if (no >= 0) {
        unsigned char again[512];
        // A resolved reference is one this table can write again.
        if (ini_index_encode_len(no, INI_SYNC_TYPE_NONE) > sizeof again)
            abort();
        ini_index_encode(again, no, INI_SYNC_TYPE_NONE);
        if (want_type && type != INI_SYNC_TYPE_NONE && type > INI_SYNC_TYPE_TEXT)
            abort();
    }
    return 0;
}
