// Feeds random text to the length-bounded multibyte operations under each
// character set.  Byte 0 picks the set and case settings, byte 1 a count;
// the rest is the text, in a heap block of exactly its length so that any
// read past it is caught.  Checks: counts and offsets stay within the text,
// the counters agree with each other, and reversing twice gives the text
// back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "calc/mbs_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    global_calc_var.char_code = data[0] % 3;
    global_calc_var.mb_case_fold = (data[0] >> 2) & 1;
    global_calc_var.case_sensitive = (data[0] >> 3) & 1;
    zv_init_mb_char_fun();
    zv_init_mb_char_fun_ex();
    const int n = data[1];
    const uint32_t len = static_cast<uint32_t>(size - 2);
    std::unique_ptr<char[]> text(new char[len ? len : 1]);
    if (len)
        memcpy(text.get(), data + 2, len);
    const char* t = text.get();

    uint32_t chars = 0, bytes = 0;
    const int32_t rc = zv_mbget_valid_chars(t, len, &chars, &bytes);
    if (bytes > len || (rc == 0 && bytes != len))
        abort();
    int32_t cut = 0;
    if (zv_mbstrlen_end(t, len, &cut) != chars || bytes + static_cast<uint32_t>(cut) != len)
        abort();
    if (zv_mbstrlen_ex(t, len) != chars + (cut ? 1 : 0))
        abort();

    std::unique_ptr<uint32_t[]> starts(new uint32_t[len + 1]);
    std::unique_ptr<uint8_t[]> flags(new uint8_t[len + 1]);
    uint32_t k = 0;
    if (zv_mbstrlen_cposition_ex(t, len, starts.get(), &k) != zv_mbstrlen_ex(t, len))
        abort();
    if (zv_mbstrlen_cflag_arr(t, len, flags.get()) != k)
        abort();
    if (k && char_get_alen_reverse(t, len) <= 0)
        abort();

    uint32_t left = 0;
    const char* p = zv_mbsninc_ex(t, len, n, &left);
    if (p && (p < t || p > t + len || static_cast<uint32_t>(t + len - p) != left))
        abort();
    const int32_t off = zv_mbget_byte_offset(t, len, static_cast<uint32_t>(n));
    if (off > static_cast<int32_t>(len) + 6)
        abort();
    uint32_t cnt = 0;
    zv_mbsninc_count_ex(t, len, n / 2, n, &cnt);
    if (cnt > len)
        abort();
    int32_t acc = 0;
    zv_char_start(t, len, static_cast<uint32_t>(n), &acc);
    zv_translate_from_str_has_mb(t, len);
    uint32_t width = 0;
    zv_calc_str_display_len(reinterpret_cast<const uint8_t*>(t), len, n & 1, &width);

    std::unique_ptr<char[]> dst(new char[len + 1]);
    uint32_t cb = 0, cc = 0;
    zv_mbcpy_chars(t, len, static_cast<uint32_t>(n), dst.get(), len, &cb, &cc);
    if (cb > len)
        abort();
    int32_t gb = 0, gcut = 0;
    zv_mbgetstr_end(t, len, n, dst.get(), &gb, &gcut);
    if (gb < 0 || static_cast<uint32_t>(gb) > len)
        abort();
    uint32_t dlen = 0;
    zv_mbsubstr_end(t, len, n / 3, n, dst.get(), &dlen, &gcut);
    if (dlen > len)
        abort();
    zv_mbsncmp_ex(t, len, t, len / 2, static_cast<uint32_t>(n));
    zv_mbsncmp_f(t, t, len);

    std::unique_ptr<char[]> work(new char[len ? len : 1]);
    if (len)
        memcpy(work.get(), t, len);
    zv_mbsupper_ex(work.get(), len);
    zv_mbslower_ex(work.get(), len);
    if (len)
        memcpy(work.get(), t, len);
    if (zv_mbsrev_ex(work.get(), len)) {
        // Characters stay intact and each one's length depends on its own
        // bytes, so reversing again gives the text back.
        if (!zv_mbsrev_ex(work.get(), len) || memcmp(work.get(), t, len) != 0)
            abort();
    }
    return 0;
}
