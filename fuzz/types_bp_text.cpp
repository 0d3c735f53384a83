// The display text of bind-parameter history values: the first byte picks
// the type id (the server's ids and the history's 100 to 113), the rest is
// the form.  Source and text are exactly sized blocks (the text by the
// room the header states), so a read or write past either shows under ASan;
// the text must end with its zero byte inside that room.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "errlog/errstk.h"
#include "types/dop_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x8000)
        return 0;
    const uint16_t type = static_cast<uint16_t>(data[0] % 120);
    const auto len = static_cast<uint16_t>(size - 1);
    std::vector<uint8_t> src(data + 1, data + size);
    std::vector<char> text(std::max<size_t>(DOP_BP_TEXT_MIN, 2u * len + 3));
    exec_env env{};
    zverr_stk stk{};
    zverr_stk_init(&env, &stk);
    uint32_t n = 0;
    uint16_t blanks = 0;
    const int32_t rc = dop_data_unpack_for_bp(&env, src.empty() ? data : src.data(), type, len, text.data(), &n,
                                              &blanks);
    if (rc == 0 && (n >= text.size() || text[n] != '\0'))
        abort();
    if (rc > 0)
        abort();
    zverr_stk_deinit(&env);
    return 0;
}
