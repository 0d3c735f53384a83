// The wallet reader over outside bytes.  The first byte picks the form: even, the bytes are a
// whole wallet file; odd, they are a plain body that is wrapped into a wallet with a valid head,
// encryption and CRCs, so that the body's own reader (key blob, credential records, lengths)
// is reached past the CRC and decryption gates.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "crypto/cyt_lib.h"
#include "rvi/mkstore.h"

#include "../tests/rvi/wallet_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = cyt_sys_init(nullptr) == 0;
    if (!ready || size < 1 || size > 65536)
        return 0;
    std::vector<uint8_t> file;
    if ((data[0] & 1) == 0) {
        file.assign(data + 1, data + size);
    } else {
        // the plain body must start with a digest length the head's digest (SHA-1) accepts
        wallettest::Spec s;
        wallettest::Bytes plain;
        wallettest::a32(plain, 20);
        plain.insert(plain.end(), 20, 0x5A);
        plain.insert(plain.end(), data + 1, data + size);
        file = wallettest::build(s, plain);
    }
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(&ctl);
    if (!file.empty())
        mkstore_ctl_read_from_bytes(&ctl, file.data(), static_cast<uint32_t>(file.size()));
    if (ctl.creds != nullptr)
        mkstore_find_service_by_name(&ctl, "svc");
    mkstore_ctl_info_destroy(&ctl);
    return 0;
}
