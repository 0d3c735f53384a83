// Reads arbitrary page 0 and page 4 images as a SYSTEM file (checksums mended by the harness
// so the record filler behind them is reached): every input must give a record or a code,
// never an overread; an accepted header has one of the four page sizes.
#include "compconf/ini_sysfile.h"
#include "params/cfg_hook.h"

#include "os/file_checksum.h"

#include "fuzz_memfile.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

int32_t fake_key(void*, const void*, uint32_t, void* out)
{
    auto* o = static_cast<ini_sysinfo_key_out*>(out);
    memset(o->key, 0x42, 16);
    o->len = 16;
    return 1;
}

void seal(unsigned char* page, uint32_t len)
{
    memset(page + OS_PAGE_CHECKSUM_OFF, 0, 4);
    uint32_t c = os_file_gen_page_checksum(page, OS_PAGE_CHECKSUM_CRC32, len);
    memcpy(page + OS_PAGE_CHECKSUM_OFF, &c, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const uint32_t sizes[] = {4096, 8192, 16384, 32768};
    uint32_t ps = sizes[data[0] & 3];
    bool force_size = (data[0] & 4) != 0;
    int32_t modify = (data[0] & 8) != 0 ? 1 : 0;
    uint32_t word_b = data[1] & 7;
    data += 2;
    size -= 2;
    for (int i = 0; i < 4; i++)
        global_cfg_hook.key_unwrap[i] = fake_key;

    // One buffer for every input: a fresh one of up to 192 KiB was a new mapping, and under
    // the sanitizer a new mapping's first touches cost more than the whole read.
    static std::vector<unsigned char> file;
    file.assign(6u * ps, 0);
    size_t n0 = size < 160 ? size : 160; // the header words live in the first 160 bytes
    memcpy(file.data(), data, n0);
    if (force_size)
        memcpy(file.data() + 132, &ps, 4);
    unsigned char* p4 = file.data() + 4u * ps;
    size_t n4 = size - n0 < ps ? size - n0 : ps;
    memcpy(p4, data + n0, n4);
    seal(file.data(), ps);
    if (p4[516] != 0)
        seal(p4, ps);
    else
        memset(p4 + OS_PAGE_CHECKSUM_OFF, 0, 4);

    fuzzmem::put(file.data(), file.size());

    exec_env env{};
    ini_sysinfo_hdr hdr{};
    ini_sysinfo info{};
    int32_t rc = ini_sysinfo_read(&env, fuzzmem::path(), "", &hdr, &info, modify, word_b, 0x7000B);
    if (rc == 0) {
        if (hdr.page_size != 4096 && hdr.page_size != 8192 && hdr.page_size != 16384 &&
            hdr.page_size != 32768)
            abort();
        if (memchr(info.external_crypto_name, 0, sizeof info.external_crypto_name) == nullptr)
            abort();
    }
    return 0;
}
