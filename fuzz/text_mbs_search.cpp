// Feeds a text, a pattern, a character set and a case setting into every
// multibyte search and compares each answer with a naive search.  Byte 0
// picks the set (bits 0-1) and the case word (bit 2), byte 1 the pattern's
// length; then come the pattern and the text, each in a heap block of
// exactly its length so that any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/calc/mbs_search_ref.h"
#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "calc/mbs_search.h"

namespace {

// Copies the bytes without a terminator, so a search that looks for a NUL instead of using the
// length leaves the block. An empty string still gets one byte, left uninitialised.
std::unique_ptr<char[]> exact(const std::string& s)
{
    std::unique_ptr<char[]> p(new char[s.size() ? s.size() : 1]);
    if (!s.empty())
        memcpy(p.get(), s.data(), s.size());
    return p;
}

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int32_t set = data[0] % 3;
    // These settings are globals that outlast the call, so every input sets them again.
    global_calc_var.char_code = set;
    global_calc_var.case_sensitive = (data[0] >> 2) & 1;
    global_calc_var.mb_case_fold = 1;
    zv_init_mb_char_fun();
    zv_init_mb_char_fun_ex();
    // The pattern length is cut to the bytes that remain: with size 10 and a length byte of 20,
    // the pattern takes all 8 and the text is empty.
    const size_t plen = std::min<size_t>(data[1], size - 2);
    const std::string pat(reinterpret_cast<const char*>(data + 2), plen);
    const std::string text(reinterpret_cast<const char*>(data + 2 + plen), size - 2 - plen);
    auto tx = exact(text), px = exact(pat);
    const char* t = tx.get();
    const char* p = px.get();
    const uint32_t tl = static_cast<uint32_t>(text.size()), m = static_cast<uint32_t>(pat.size());

    const auto st = mbsref::starts(set, text);
    // Both strings are folded whatever the case bit says, so the length-bounded searches below
    // must ignore case under either setting.
    const std::string ft = mbsref::folded(text), fp = mbsref::folded(pat);
    const auto at_starts = mbsref::occurrences(ft, fp, &st);
    const auto anywhere = mbsref::occurrences(ft, fp, nullptr);

    check(zv_get_occur_num(t, tl, p, m) == at_starts.size());
    std::vector<int32_t> positions(text.size() + 1);
    // Starting at -1 makes a call that never writes the count fail the next check.
    int32_t count = -1;
    zv_strbmncmp_arrex(t, tl, p, m, positions.data(), &count);
    check(count == static_cast<int32_t>(at_starts.size()));
    for (size_t i = 0; i < at_starts.size(); ++i)
        check(positions[i] == static_cast<int32_t>(at_starts[i] + 1));

    // The 1-based positions of the character starts, closed by a 0: a two-byte character followed
    // by a single byte gives 1, 3, 0.
    std::vector<int32_t> list;
    for (size_t g = 0; g < text.size(); ++g)
        if (st[g])
            list.push_back(static_cast<int32_t>(g) + 1);
    list.push_back(0);
    // Tries the first, second and last occurrence; the count from anywhere can exceed the one at
    // character starts, which also tests asking for one too many.
    for (size_t nth : {size_t{1}, size_t{2}, at_starts.size(), anywhere.size()}) {
        if (nth == 0)
            continue;
        // Positions count from 1, so 0 is free to mean no such occurrence: with matches at offsets
        // 0 and 4, the second gives 5 and the third 0.
        const uint32_t want = nth <= at_starts.size() ? at_starts[nth - 1] + 1 : 0;
        const uint32_t want_any = nth <= anywhere.size() ? anywhere[nth - 1] + 1 : 0;
        uint32_t pos = 0;
        int32_t ipos = 0;
        const int k = static_cast<int>(nth);
        check(zv_strbmncmp(t, tl, p, m, &pos, k) == (want ? 1 : 0) && (!want || pos == want));
        check(zv_strbmncmp_arr(t, tl, p, m, list.data(), k, &ipos, 0) == (want ? 1 : 0) &&
              (!want || ipos == static_cast<int32_t>(want)));
        check(zv_mbshiftor_ncmp_arr(t, static_cast<int>(tl), p, static_cast<int>(m), list.data(), k, &ipos,
                                    0) == (want ? 1 : 0) &&
              (!want || ipos == static_cast<int32_t>(want)));
        // This search gets no list of starts and is held to matches at any byte offset.
        check(zv_mbshiftor_ncmp(t, static_cast<int>(tl), p, static_cast<int>(m), &pos, k) ==
                  (want_any ? 1 : 0) &&
              (!want_any || pos == want_any));
    }

    // By characters on NUL-terminated copies (NUL bytes become 0x01).
    std::string tz = text, pz = pat;
    for (auto& c : tz)
        c = c ? c : '\x01';
    for (auto& c : pz)
        c = c ? c : '\x01';
    const auto stz = mbsref::starts(set, tz);
    const char* hit = zv_mbsstr(tz.c_str(), pz.c_str());
    // An empty pattern must be found at offset 0, even in an empty text.
    const int64_t first =
        pz.empty() ? 0 : mbsref::by_chars(mbsref::folded(tz), mbsref::folded(pz), stz, false);
    check((hit == nullptr ? -1 : hit - tz.c_str()) == first);
    if (!pz.empty()) {
        const char* last = zv_mbsrstr_low(tz.c_str(), mbsref::count_chars(set, tz), pz.c_str(),
                                          mbsref::count_chars(set, pz));
        // Lengths are passed in characters here, and the reference gets the unfolded strings, so
        // the last match must agree in case.
        check((last == nullptr ? -1 : last - tz.c_str()) == mbsref::by_chars(tz, pz, stz, true));
    }
    return 0;
}
