// Page and block checksums and the file-validity test.
#include "os/file_checksum.h"

#include <string.h>
#include <sys/stat.h>

#include "os/storage.h"
#include "util/crc.h"

namespace {

// Computes checksums over pages and blocks held in memory, and tells whether a path names a usable
// file. The two page functions drop the page tail through covered() and pass the rest to the CRC
// helpers, while os_file_gen_checksum picks one of two block sums by kind. A null page or buffer
// counts as empty and is not read.
constexpr uint32_t kDfsHead = 36;
constexpr uint32_t kDfsZeroByte = 21;

// CRC-16/ARC byte table (reflected 0xA001).
struct crc16_table {
    uint16_t v[256];
    constexpr crc16_table() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            v[i] = static_cast<uint16_t>(c);
        }
    }
};
constexpr crc16_table kCrc16;

// Bytes of a page that the page checksums cover.
uint32_t covered(uint32_t page_size)
{
    // The test keeps the unsigned subtraction from wrapping: 8192 gives 8184, while 8 or less
    // gives 0.
    return page_size > OS_PAGE_TAIL_LEN ? page_size - OS_PAGE_TAIL_LEN : 0;
}

}  // namespace

extern "C" {

uint32_t os_file_gen_page_checksum(const void* page, uint16_t kind, uint32_t page_size)
{
    uint32_t n = page == nullptr ? 0 : covered(page_size);
    if (kind == OS_PAGE_CHECKSUM_CRC32)
        return utl_calc_crc32_ex(page, n, OS_PAGE_CHECKSUM_OFF);
    return utl_calc_crc32c_fast_ex(page, n, OS_PAGE_CHECKSUM_OFF, kind == OS_PAGE_CHECKSUM_CRC32C_REMOVED);
}

uint32_t os_file_gen_page_checksum_for_dfs(const void* page, uint32_t unused, uint32_t page_size)
{
    uint32_t n = page == nullptr ? 0 : covered(page_size);
    // Bytes are zeroed in this copy, so the caller's page stays unchanged.
    uint8_t head[kDfsHead];
    uint32_t head_len = n < kDfsHead ? n : kDfsHead;
    if (head_len != 0)
        memcpy(head, page, head_len);
    if (head_len > kDfsZeroByte)
        head[kDfsZeroByte] = 0;
    for (uint32_t i = OS_PAGE_CHECKSUM_OFF; i < OS_PAGE_CHECKSUM_OFF + 4 && i < head_len; ++i)
        head[i] = 0;
    uint32_t crc = utl_calc_crc32(head, head_len);
    if (n <= kDfsHead)
        return crc;
    // Passing on the complement of the head's CRC makes the two pieces count as one stream.
    return utl_calc_crc32_with_crc(static_cast<const uint8_t*>(page) + kDfsHead, n - kDfsHead, ~crc);
}

// The checksum loops carry no fuzzer coverage hooks: their edges are the same for every input,
// and a hook per byte made them a fifth of a registry load under the fuzzer.
#if defined(__clang__)
#define RVI_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define RVI_NO_COVERAGE
#endif

RVI_NO_COVERAGE uint32_t os_file_calc_checksum_simple(const void* buf, uint32_t len, uint32_t start)
{
    uint32_t sum = start;
    if (buf == nullptr)
        return sum;
    const auto* p = static_cast<const uint8_t*>(buf);
    // The index is 64-bit because a 32-bit one would step from 0xFFFFFFF8 to 0 and loop forever
    // for a len of 0xFFFFFFFF.
    for (uint64_t i = 0; i < len; i += 8)
        sum += p[i];
    return sum;
}

RVI_NO_COVERAGE uint32_t os_file_calc_checksum_strict(const void* buf, uint32_t len)
{
    uint32_t crc = 0;
    if (buf != nullptr) {
        const auto* p = static_cast<const uint8_t*>(buf);
        for (uint32_t i = len; i > 0; --i)
            crc = (crc >> 8) ^ kCrc16.v[(crc ^ p[i - 1]) & 0xFF];
    }
    return crc | OS_FILE_CHECKSUM_STRICT_BIT;
}

uint32_t os_file_gen_checksum(const void* buf, uint32_t len, uint16_t kind)
{
    // Clearing the top bit keeps a simple sum distinct from a strict one, where that bit is set.
    if (kind == OS_FILE_CHECKSUM_SIMPLE)
        return os_file_calc_checksum_simple(buf, len, 0) & 0x7FFFFFFFu;
    return os_file_calc_checksum_strict(buf, len);
}

int32_t os_file_is_valid(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (os_file_path_is_asm(path) || os_file_path_is_dfs(path))
        return 1;
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    // stat follows symbolic links, so a link counts as its target; directories give 0.
    return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? 1 : 0;
}

}  // extern "C"
