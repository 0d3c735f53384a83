/* The QPC check message decoders over arbitrary bytes: the first byte chooses adoption or
 * the check, the rest is the message with its length.  Adoption goes into the process's
 * records, put back to zero before every run; a value the decoder may not adopt, or a
 * difference found by the check, reaches the halt stand-in instead of ending the run. */
#include "compconf/ini_sync.h"
#include "params/cfg_seam.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

void no_halt(const char*, int32_t code)
{
    if (code != 801)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        rvi::params::set_sync_halt_for_test(no_halt);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 65536)
        return 0;
    rvi::params::reset_for_test();
    const unsigned char* msg = data + 1;
    uint32_t len = static_cast<uint32_t>(size - 1);
    int32_t rc =
        (data[0] & 1) != 0 ? ini_qpc_decode_and_check_n(msg, len) : ini_qpc_decode_n(nullptr, msg, len);
    // Bytes taken are the whole message: a decoder never answers a length it did not read.
    if (rc >= 0 && static_cast<uint32_t>(rc) != len)
        abort();
    if (rc < 0 && rc != INI_SYNC_E_BAD_MSG && rc != INI_SYNC_E_NO_MEMORY && rc != -801)
        abort();
    return 0;
}
