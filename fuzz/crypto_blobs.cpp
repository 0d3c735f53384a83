// Outside bytes read by the crypto module: RSA key blobs (from a wallet), DER certificates and
// packed text.  The first byte picks the reader.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "crypto/cyt_digest.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"
#include "mem/mem2_pool.h"

// Feeds one input to a single reader and, for a private key that parses, also to the writer that
// encodes it again. Return codes only steer the flow, so a finding has to come from a crash or a
// sanitizer report. If the one-time library start failed, selectors 0 and 1 also fall through to
// the text decoder, which runs without it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = cyt_sys_init(nullptr) == 0;
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t sel = data[0] % 3;
    const uint8_t* p = data + 1;
    const auto n = static_cast<uint32_t>(size - 1);
    if (sel == 0 && ready) {
        cyt_ossl_rsa* r = cyt_lib.RSA_new();
        if (r != nullptr) {
            if (cyt_rsa_read_private_key(r, p, n) == 1) {
                std::vector<uint8_t> out(n + 64);
                uint32_t len = 0;
                cyt_rsa_write_private_key(r, out.data(), static_cast<uint32_t>(out.size()), &len);
            }
            cyt_lib.RSA_free(r);
        }
    } else if (sel == 1 && ready) {
        char cn[CYT_CERT_CN_SIZE];
        uint8_t small[16];
        uint8_t* key = small;
        uint32_t key_len = sizeof small;
        // The reader may point key at a buffer of its own; only that one belongs to mem_free,
        // never the stack array.
        if (cyt_cert_get_info(nullptr, p, n, cn, &key, &key_len) == 1 && key != small)
            mem_free(nullptr, key);
    } else {
        std::vector<uint8_t> out(n + 1);
        uint32_t len = 0;
        cyt_decode_str(nullptr, p, n, out.data(), static_cast<uint32_t>(out.size()), &len);
    }
    return 0;
}
