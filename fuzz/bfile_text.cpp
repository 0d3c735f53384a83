// Feeds random bytes to the BFILE text readers: the split into directory, file name and id,
// the check of application text and the cut of the id.  Checks: no access outside the text
// (ASan: the text is a heap block of exactly its length), names within their limits and
// terminated, an id only from a ten-character field, and the text that the split accepts
// written back by rvi_bfile_text and split again to the same parts.
#include "conv/bfile_conv.h"
#include "util/validate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    std::unique_ptr<char[]> text(new char[size + 1]);
    if (size != 0)
        memcpy(text.get(), data, size);
    text[size] = '\0';
    const uint32_t len = static_cast<uint32_t>(size);

    char dir[UTL_BFILE_DIR_MAX + 1];
    char file[UTL_BFILE_FILE_MAX + 1];
    int32_t id = -1;
    memset(dir, 'x', sizeof dir);
    memset(file, 'x', sizeof file);
    // An exact-length copy without terminator for the split, which takes a length.
    std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
    if (size != 0)
        memcpy(exact.get(), data, size);
    utl_get_bfile_info(exact.get(), len, dir, file, &id);
    check(memchr(dir, '\0', sizeof dir) != nullptr);
    check(memchr(file, '\0', sizeof file) != nullptr);
    check(id >= 0);
    if (memchr(data, ':', size) == nullptr)
        check(dir[0] == '\0' && file[0] == '\0' && id == 0);

    // Names without colons written back and split again give the same parts.
    if (dir[0] != '\0' && file[0] != '\0' && strchr(dir, ':') == nullptr && strchr(file, ':') == nullptr) {
        char again[RVI_BFILE_TEXT_MAX + 1];
        const int32_t n = rvi_bfile_text(dir, file, id, again, sizeof again);
        check(n == static_cast<int32_t>(strlen(dir) + strlen(file) + 12));
        char d2[UTL_BFILE_DIR_MAX + 1], f2[UTL_BFILE_FILE_MAX + 1];
        int32_t id2 = -1;
        utl_get_bfile_info(again, static_cast<uint32_t>(n), d2, f2, &id2);
        check(strcmp(d2, dir) == 0 && strcmp(f2, file) == 0 && id2 == id);
    }

    uint32_t vlen = len;
    int empty = 0;
    if (strlen(text.get()) == size && utl_is_valid_bfile_str(text.get(), &vlen, &empty) == 1)
        check(vlen <= len);

    if (size <= UINT16_MAX) {
        uint16_t l16 = static_cast<uint16_t>(size);
        utl_trunc_bfile_id(exact.get(), &l16);
        check(l16 <= size);
    }
    return 0;
}
