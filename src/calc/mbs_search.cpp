// Multibyte search: first and last occurrence by characters, Boyer-Moore and
// shift-or scans restricted to character starts, and occurrence counts.
#include "calc/mbs_search.h"

#include <string.h>

#include <algorithm>

#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "calc/mbs_ops.h"
#include "os/os_mem.h"

using rvi::calc::mb_len_nul;

namespace {

constexpr uint32_t kStackTable = 256; // pattern bytes whose tables live on the stack
constexpr uint32_t kStackCopy = 4096; // bytes of a zv_mbsstr_low copy on the stack
constexpr uint32_t kShiftOrMax = 32;  // bits of the shift-or state
constexpr uint32_t kNoStart = UINT32_MAX;

bool folding()
{
    return global_calc_var.case_sensitive == 0;
}

// Which occurrences count: any, those at a character start of the text, or
// those whose position (plus a base) is in a caller's ascending list.
// Occurrences are offered in ascending order, so both walks only go forward.
class StartFilter {
  public:
    static StartFilter any() { return StartFilter(kAny); }
    static StartFilter char_starts(const char* text, uint32_t len)
    {
        StartFilter f(kChar);
        f.text_ = text;
        f.len_ = len;
        return f;
    }
    // A byte offset g counts when g + 1 + base is in the list.
    static StartFilter listed(const int32_t* list, int64_t base)
    {
        StartFilter f(kList);
        f.list_ = list;
        f.base_ = base;
        return f;
    }

    // Whether an occurrence at byte offset g counts; when it does not,
    // *next receives the first offset after g that might (kNoStart: none).
    bool counts(uint32_t g, uint32_t* next)
    {
        switch (kind_) {
        case kAny:
            return true;
        case kChar: {
            // zv_char_start walks from the last start found, never from the
            // text's beginning: the starts are those of the whole text.
            if (g < cur_) {
                // cur_ is the first start after an earlier offset.
                *next = cur_;
                return false;
            }
            int32_t rel = 0;
            if (zv_char_start(text_ + cur_, len_ - cur_, g - cur_, &rel)) {
                cur_ = g;
                return true;
            }
            const uint32_t n = cur_ + static_cast<uint32_t>(rel);
            if (n >= len_) {
                *next = kNoStart;
            } else {
                cur_ = n;
                *next = n;
            }
            return false;
        }
        case kList: {
            const int64_t v = static_cast<int64_t>(g) + 1 + base_;
            if (list_ == nullptr) {
                *next = kNoStart;
                return false;
            }
            while (list_[idx_] != 0 && list_[idx_] < v)
                ++idx_;
            if (list_[idx_] == v)
                return true;
            const int64_t n = list_[idx_] == 0 ? -1 : list_[idx_] - 1 - base_;
            *next = n > static_cast<int64_t>(g) && n < kNoStart ? static_cast<uint32_t>(n) : kNoStart;
            return false;
        }
        }
        return false;
    }

  private:
    enum Kind { kAny, kChar, kList };
    explicit StartFilter(Kind k) : kind_(k) {}
    Kind kind_;
    const char* text_ = nullptr;
    uint32_t len_ = 0;
    uint32_t cur_ = 0; // a character start at or before every offset still to come
    const int32_t* list_ = nullptr;
    size_t idx_ = 0;
    int64_t base_ = 0;
};

// What a scan does with each counted occurrence: stop at the nth, or record
// (and count) them all.
struct Sink {
    int64_t nth = 0;              // > 0: stop at this one
    int32_t* positions = nullptr; // every occurrence's position when set
    uint32_t count = 0;
    uint32_t found = 0; // position of the nth

    // True when the scan may stop.
    bool take(uint32_t g)
    {
        if (positions != nullptr)
            positions[count] = static_cast<int32_t>(g + 1);
        ++count;
        if (nth > 0 && count == nth) {
            found = g + 1;
            return true;
        }
        return false;
    }
};

void bm_scan(const uint8_t* y, uint32_t n, const uint8_t* x, uint32_t m, const int32_t* bc, const int32_t* gs,
             StartFilter& f, Sink& s)
{
    const int64_t mm = m;
    uint64_t j = 0;
    while (j + m <= n) {
        int64_t i = mm - 1;
        while (i >= 0 && x[i] == y[i + static_cast<int64_t>(j)])
            --i;
        int64_t shift;
        if (i < 0) {
            uint32_t next = kNoStart;
            if (f.counts(static_cast<uint32_t>(j), &next)) {
                if (s.take(static_cast<uint32_t>(j)))
                    return;
                shift = gs[0];
            } else {
                if (next == kNoStart)
                    return;
                shift = static_cast<int64_t>(next) - static_cast<int64_t>(j);
            }
        } else {
            shift = std::max<int64_t>(gs[i], bc[y[i + static_cast<int64_t>(j)]] - mm + 1 + i);
        }
        // Tables from a caller are not trusted to move the scan forward.
        j += static_cast<uint64_t>(std::max<int64_t>(shift, 1));
    }
}

void so_scan(const uint8_t* y, uint32_t n, uint32_t m, const uint32_t* mask, uint32_t limit, StartFilter& f,
             Sink& s)
{
    uint32_t state = ~0u;
    for (uint32_t e = 0; e < n; ++e) {
        state = mask[y[e]] | (state << 1);
        if (state < limit && e + 1 >= m) {
            uint32_t next;
            if (f.counts(e + 1 - m, &next) && s.take(e + 1 - m))
                return;
        }
    }
}

// Upper-cased copies of text and pattern while comparisons ignore case, or
// the caller's bytes; ok() is false when a copy could not be had.
class FoldedPair {
  public:
    FoldedPair(const char* text, uint32_t tlen, const char* pat, uint32_t m) : text_(text), pat_(pat)
    {
        if (!folding() || m == 0)
            return;
        tcopy_ = copy_upper(text, tlen);
        pcopy_ = copy_upper(pat, m);
        if (tcopy_ == nullptr || pcopy_ == nullptr) {
            ok_ = false;
            return;
        }
        text_ = tcopy_;
        pat_ = pcopy_;
    }
    ~FoldedPair()
    {
        if (tcopy_ != nullptr)
            os_free(tcopy_);
        if (pcopy_ != nullptr)
            os_free(pcopy_);
    }
    FoldedPair(const FoldedPair&) = delete;
    FoldedPair& operator=(const FoldedPair&) = delete;

    bool ok() const { return ok_; }
    const uint8_t* text() const { return reinterpret_cast<const uint8_t*>(text_); }
    const uint8_t* pat() const { return reinterpret_cast<const uint8_t*>(pat_); }

  private:
    static char* copy_upper(const char* s, uint32_t len)
    {
        char* c = static_cast<char*>(os_malloc(len ? len : 1));
        if (c != nullptr && len != 0) {
            memcpy(c, s, len);
            zv_mbsupper_ex(c, len);
        }
        return c;
    }
    const char* text_;
    const char* pat_;
    char* tcopy_ = nullptr;
    char* pcopy_ = nullptr;
    bool ok_ = true;
};

// Boyer-Moore tables of a pattern: the good-suffix table on the stack up to
// 256 bytes, else in system memory.
class BmTables {
  public:
    BmTables(const uint8_t* pat, uint32_t m)
    {
        gs_ = m <= kStackTable ? gs_stack_ : static_cast<int32_t*>(os_malloc(uint64_t{m} * sizeof(int32_t)));
        if (gs_ == nullptr)
            return;
        preprocess_bmbc(pat, static_cast<int>(m), bc_);
        preprocess_bmgs(pat, static_cast<int>(m), gs_);
    }
    ~BmTables()
    {
        if (gs_ != nullptr && gs_ != gs_stack_)
            os_free(gs_);
    }
    BmTables(const BmTables&) = delete;
    BmTables& operator=(const BmTables&) = delete;

    bool ok() const { return gs_ != nullptr; }
    const int32_t* bc() const { return bc_; }
    const int32_t* gs() const { return gs_; }

  private:
    int32_t bc_[256];
    int32_t gs_stack_[kStackTable];
    int32_t* gs_ = nullptr;
};

// Boyer-Moore over the (folded) pair with fresh tables.
bool bm_search(const FoldedPair& fp, uint32_t tlen, uint32_t m, StartFilter& f, Sink& s)
{
    if (!fp.ok())
        return false;
    BmTables t(fp.pat(), m);
    if (!t.ok())
        return false;
    bm_scan(fp.text(), tlen, fp.pat(), m, t.bc(), t.gs(), f, s);
    return true;
}

// Shift-or over the (folded) pair; longer patterns than the state holds go
// to Boyer-Moore.
bool so_search(const FoldedPair& fp, uint32_t tlen, uint32_t m, StartFilter& f, Sink& s)
{
    if (!fp.ok())
        return false;
    if (m > kShiftOrMax)
        return bm_search(fp, tlen, m, f, s);
    uint32_t mask[256];
    const uint32_t limit = preshiftorprocess(fp.pat(), static_cast<int>(m), mask);
    so_scan(fp.text(), tlen, m, mask, limit, f, s);
    return true;
}

// The nth counted occurrence over the (folded) pair: its position, 0 when
// there is none or a copy or table could not be had.  make_filter builds
// the filter over the bytes searched.
template <class MakeFilter>
uint32_t find_nth(const char* text, uint32_t tlen, const char* pat, uint32_t m, bool bm, int nth,
                  MakeFilter make_filter)
{
    FoldedPair fp(text, tlen, pat, m);
    StartFilter f = make_filter(fp);
    Sink s;
    s.nth = nth;
    const bool ok = bm ? bm_search(fp, tlen, m, f, s) : so_search(fp, tlen, m, f, s);
    return ok ? s.found : 0;
}

StartFilter text_starts(const FoldedPair& fp, uint32_t tlen)
{
    return StartFilter::char_starts(reinterpret_cast<const char*>(fp.text()), tlen);
}

// The 1/0 result of a search, with the position handed out when found.
template <class T> int32_t found_at(uint32_t found, T* pos)
{
    if (found == 0)
        return 0;
    if (pos != nullptr)
        *pos = static_cast<T>(found);
    return 1;
}

// The 1/0 result of a search for every occurrence, with their count.
int32_t found_all(const Sink& s, bool ok, int32_t* count)
{
    if (!ok)
        return 0;
    if (count != nullptr)
        *count = static_cast<int32_t>(s.count);
    return s.count ? 1 : 0;
}

// Arguments every byte-length search needs: a pattern that fits the text.
bool searchable(const char* text, uint64_t tlen, const char* pat, uint64_t m)
{
    return text != nullptr && pat != nullptr && m != 0 && m <= tlen && m <= INT32_MAX;
}

// Byte length of the first chars characters of a NUL-terminated text.
uint32_t bytes_of(const char* s, uint32_t chars)
{
    const char* p = s;
    for (uint32_t k = 0; k < chars && *p != '\0'; ++k)
        p += mb_len_nul(p);
    return static_cast<uint32_t>(p - s);
}

// Whether the pchars characters at p are the pattern (pbytes bytes).
// zv_mbsncmp compares as many bytes as the text's characters take, so a
// last character that the text's end cuts short would match the longer one
// of the pattern without the pattern's last bytes being looked at: the
// byte lengths must agree too.
bool chars_match(const char* p, const char* pat, uint32_t pchars, uint32_t pbytes)
{
    return zv_mbsncmp(p, pat, pchars) == 0 && bytes_of(p, pchars) == pbytes;
}

// First (or last) occurrence by characters, bytes compared as they stand.
// Walking forward and keeping the last hit finds what trying the offsets
// from the end would, without re-counting characters.
const char* find_by_chars(const char* text, uint32_t tchars, const char* pat, uint32_t pchars, bool last)
{
    const uint32_t pbytes = bytes_of(pat, pchars);
    const char* p = text;
    const char* hit = nullptr;
    for (uint32_t k = 0; k <= tchars - pchars && *p != '\0'; ++k) {
        if (chars_match(p, pat, pchars, pbytes)) {
            hit = p;
            if (!last)
                break;
        }
        p += mb_len_nul(p);
    }
    return hit;
}

// A buffer on the stack for small sizes, else in system memory.
class ScratchCopy {
  public:
    explicit ScratchCopy(uint64_t n) { p_ = n <= kStackCopy ? stack_ : static_cast<char*>(os_malloc(n)); }
    ~ScratchCopy()
    {
        if (p_ != nullptr && p_ != stack_)
            os_free(p_);
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    char* get() const { return p_; }

  private:
    char stack_[kStackCopy];
    char* p_;
};

} // namespace

extern "C" {

// ------------------------------------------------------------------ by characters
char* zv_mbsstr(const char* text, const char* pat)
{
    if (text == nullptr || pat == nullptr)
        return nullptr;
    return zv_mbsstr_low(text, zv_mbstrlen(text), pat, zv_mbstrlen(pat));
}

char* zv_mbsstr_low(const char* text, uint32_t tchars, const char* pat, uint32_t pchars)
{
    if (text == nullptr || pat == nullptr || tchars < pchars)
        return nullptr;
    if (pchars == 0)
        return const_cast<char*>(text);
    if (!folding())
        return const_cast<char*>(find_by_chars(text, tchars, pat, pchars, false));
    // The copies are sized by the bytes the characters take: four bytes a
    // character would not hold the 5- and 6-byte UTF-8 forms.
    const uint32_t tbytes = bytes_of(text, tchars);
    const uint32_t pbytes = bytes_of(pat, pchars);
    ScratchCopy tc(uint64_t{tbytes} + 1), pc(uint64_t{pbytes} + 1);
    if (tc.get() == nullptr || pc.get() == nullptr)
        return nullptr;
    memcpy(tc.get(), text, tbytes);
    tc.get()[tbytes] = '\0';
    memcpy(pc.get(), pat, pbytes);
    pc.get()[pbytes] = '\0';
    zv_mbsupr(tc.get());
    zv_mbsupr(pc.get());
    // Upper-casing keeps every character's length, so offsets carry over.
    const char* hit = find_by_chars(tc.get(), tchars, pc.get(), pchars, false);
    return hit == nullptr ? nullptr : const_cast<char*>(text + (hit - tc.get()));
}

char* zv_mbsrstr_low(const char* text, uint32_t tchars, const char* pat, uint32_t pchars)
{
    if (text == nullptr || pat == nullptr || tchars < pchars)
        return nullptr;
    if (pchars == 0) {
        // The start of the last character; a text without characters has
        // no byte before it to point at.
        const char* p = text;
        for (uint32_t k = 0; k + 1 < tchars && *p != '\0'; ++k)
            p += mb_len_nul(p);
        return const_cast<char*>(p);
    }
    return const_cast<char*>(find_by_chars(text, tchars, pat, pchars, true));
}

// ------------------------------------------------------------------ Boyer-Moore
void preprocess_bmbc(const uint8_t* pat, int m, int32_t bc[256])
{
    if (bc == nullptr)
        return;
    for (int i = 0; i < 256; ++i)
        bc[i] = m;
    if (pat == nullptr)
        return;
    for (int i = 0; i < m - 1; ++i)
        bc[pat[i]] = m - 1 - i;
}

void preprocess_bm_suffix(const uint8_t* pat, int m, int32_t* suff)
{
    if (pat == nullptr || suff == nullptr || m < 1)
        return;
    suff[m - 1] = m;
    int g = m - 1, f = m - 1;
    for (int i = m - 2; i >= 0; --i) {
        if (i > g && suff[i + m - 1 - f] < i - g) {
            suff[i] = suff[i + m - 1 - f];
        } else {
            if (i < g)
                g = i;
            f = i;
            while (g >= 0 && pat[g] == pat[g + m - 1 - f])
                --g;
            suff[i] = f - g;
        }
    }
}

void preprocess_bmgs(const uint8_t* pat, int m, int32_t* gs)
{
    if (pat == nullptr || gs == nullptr || m < 1)
        return;
    int32_t stack[kStackTable];
    int32_t* suff = m <= static_cast<int>(kStackTable)
                        ? stack
                        : static_cast<int32_t*>(os_malloc(static_cast<uint64_t>(m) * sizeof(int32_t)));
    if (suff == nullptr) {
        // A shift of one never passes an occurrence.
        for (int i = 0; i < m; ++i)
            gs[i] = 1;
        return;
    }
    preprocess_bm_suffix(pat, m, suff);
    for (int i = 0; i < m; ++i)
        gs[i] = m;
    int j = 0;
    for (int i = m - 1; i >= 0; --i)
        if (suff[i] == i + 1)
            for (; j < m - 1 - i; ++j)
                if (gs[j] == m)
                    gs[j] = m - 1 - i;
    for (int i = 0; i <= m - 2; ++i)
        gs[m - 1 - suff[i]] = m - 1 - i;
    if (suff != stack)
        os_free(suff);
}

int32_t zv_strbmncmp(const char* text, uint32_t tlen, const char* pat, uint32_t m, uint32_t* pos, int nth)
{
    if (!searchable(text, tlen, pat, m) || nth < 1)
        return 0;
    return found_at(find_nth(text, tlen, pat, m, true, nth,
                             [tlen](const FoldedPair& fp) { return text_starts(fp, tlen); }),
                    pos);
}

int32_t zv_strbmncmp_arr_ex(const char* text, uint32_t tlen, const char* pat, uint32_t m, int nth,
                            uint32_t* pos, const int32_t* bc, const int32_t* gs)
{
    if (!searchable(text, tlen, pat, m) || nth < 1 || bc == nullptr || gs == nullptr)
        return 0;
    StartFilter f = StartFilter::char_starts(text, tlen);
    Sink s;
    s.nth = nth;
    bm_scan(reinterpret_cast<const uint8_t*>(text), tlen, reinterpret_cast<const uint8_t*>(pat), m, bc, gs, f,
            s);
    return found_at(s.found, pos);
}

int32_t zv_strbmncmp_arr(const char* text, uint32_t tlen, const char* pat, uint32_t m, const int32_t* starts,
                         int nth, int32_t* pos, int base)
{
    if (!searchable(text, tlen, pat, m) || nth < 1 || starts == nullptr || tlen > INT32_MAX)
        return 0;
    return found_at(find_nth(text, tlen, pat, m, true, nth,
                             [starts, base](const FoldedPair&) { return StartFilter::listed(starts, base); }),
                    pos);
}

int32_t zv_strbmncmp_arrex(const char* text, uint32_t tlen, const char* pat, uint32_t m, int32_t* positions,
                           int32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (!searchable(text, tlen, pat, m) || positions == nullptr || tlen > INT32_MAX)
        return 0;
    FoldedPair fp(text, tlen, pat, m);
    // Character starts come from walking the text, as the flags of
    // zv_mbstrlen_cflag_arr would mark them, without a flag array.
    StartFilter f = text_starts(fp, tlen);
    Sink s;
    s.positions = positions;
    return found_all(s, bm_search(fp, tlen, m, f, s), count);
}

int32_t zv_strbmncmp_arrex2(const char* text, uint32_t tlen, const char* pat, uint32_t m, int32_t* positions,
                            int32_t* count, const int32_t* bc, const int32_t* gs)
{
    if (count != nullptr)
        *count = 0;
    if (!searchable(text, tlen, pat, m) || positions == nullptr || bc == nullptr || gs == nullptr ||
        tlen > INT32_MAX)
        return 0;
    StartFilter f = StartFilter::char_starts(text, tlen);
    Sink s;
    s.positions = positions;
    bm_scan(reinterpret_cast<const uint8_t*>(text), tlen, reinterpret_cast<const uint8_t*>(pat), m, bc, gs, f,
            s);
    return found_all(s, true, count);
}

// ------------------------------------------------------------------ shift-or
uint32_t preshiftorprocess(const uint8_t* pat, int m, uint32_t mask[256])
{
    if (mask == nullptr)
        return ~0u;
    for (int i = 0; i < 256; ++i)
        mask[i] = ~0u;
    if (m < 1 || pat == nullptr)
        return ~0u;
    const int n = std::min(m, static_cast<int>(kShiftOrMax));
    for (int i = 0; i < n; ++i)
        mask[pat[i]] &= ~(1u << i);
    const uint32_t bits = n == 32 ? ~0u : (1u << n) - 1;
    return ~(bits >> 1);
}

int32_t zv_mbshiftor_ncmp(const char* text, int tlen, const char* pat, int m, uint32_t* pos, int nth)
{
    if (tlen < 1 || m < 1 || nth < 1 ||
        !searchable(text, static_cast<uint32_t>(tlen), pat, static_cast<uint32_t>(m)))
        return 0;
    return found_at(find_nth(text, static_cast<uint32_t>(tlen), pat, static_cast<uint32_t>(m), false, nth,
                             [](const FoldedPair&) { return StartFilter::any(); }),
                    pos);
}

int32_t zv_mbshiftor_ncmp_arr(const char* text, int tlen, const char* pat, int m, const int32_t* starts,
                              int nth, int32_t* pos, int base)
{
    if (tlen < 1 || m < 1 || nth < 1 || starts == nullptr ||
        !searchable(text, static_cast<uint32_t>(tlen), pat, static_cast<uint32_t>(m)))
        return 0;
    return found_at(find_nth(text, static_cast<uint32_t>(tlen), pat, static_cast<uint32_t>(m), false, nth,
                             [starts, base](const FoldedPair&) { return StartFilter::listed(starts, base); }),
                    pos);
}

int32_t zv_mbshiftor_ncmp_arr_ex(const char* text, int tlen, const char* /*unused*/, int m,
                                 const int32_t* starts, int nth, int32_t* pos, const uint32_t* mask,
                                 uint32_t limit, int base)
{
    if (text == nullptr || mask == nullptr || starts == nullptr || tlen < 1 || m < 1 || m > tlen ||
        m > static_cast<int>(kShiftOrMax) || nth < 1)
        return 0;
    StartFilter f = StartFilter::listed(starts, base);
    Sink s;
    s.nth = nth;
    so_scan(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(tlen), static_cast<uint32_t>(m),
            mask, limit, f, s);
    return found_at(s.found, pos);
}

int32_t zv_findnumber(int v, const int32_t* list)
{
    if (list == nullptr || list[0] == 0 || v < list[0])
        return 0;
    for (size_t k = 0; list[k] != 0; ++k) {
        if (list[k] == v)
            return 1;
        if (list[k] > v)
            return 0;
    }
    return 0;
}

// ------------------------------------------------------------------ counting
uint32_t zv_get_occur_num(const char* text, uint32_t tlen, const char* pat, uint32_t m)
{
    if (!searchable(text, tlen, pat, m))
        return 0;
    FoldedPair fp(text, tlen, pat, m);
    // One pass over the whole text counts what "find the first occurrence,
    // go on one byte after its start" counts, and both algorithms judge
    // character starts against the whole text: a restart inside a character
    // would see false starts, and the shift-or scan alone would count
    // matches inside GB18030, GBK or Korean characters.
    StartFilter f = text_starts(fp, tlen);
    Sink s;
    const bool ok = m < kShiftOrMax ? so_search(fp, tlen, m, f, s) : bm_search(fp, tlen, m, f, s);
    return ok ? s.count : 0;
}

} // extern "C"
