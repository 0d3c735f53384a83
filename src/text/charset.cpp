// Character-set conversion: local code pages <-> UTF-8, GBK <-> GB18030.
//
// The East-Asian and single-byte code pages go through the generated direct
// indexes (charset_tab_*.cpp): local code -> packed UTF-8 by lead-byte rows,
// code point -> packed local code by 256-point pages.  ASCII runs are copied
// eight bytes at a time without any lookup.
//
// Damaged input is never allowed to hide or create an ASCII byte: when a
// multi-byte character is malformed (a UTF-8 continuation byte that is not
// 0x80..0xBF, an unmapped local code whose second byte is ASCII, a GB18030
// four-byte code of the wrong shape) only its lead byte is replaced and the
// conversion goes on at the next byte.  Otherwise a quote or backslash that
// an application escaped could vanish into, or appear out of, a neighbouring
// character on its way to the server.
#include "text/charset.h"
#include "text/charset_step.h"

#include <cstring>
#include <type_traits>

namespace {

using rvi::text::tab::cp_index;
using rvi::text::cvt::Cursor;
using rvi::text::cvt::finish;
using rvi::text::cvt::in;
using rvi::text::cvt::make_cursor;
using rvi::text::cvt::packed_len;

constexpr int32_t kOk = CHARSET_CVT_OK;
constexpr int32_t kFull = CHARSET_CVT_DEST_FULL;
constexpr int32_t kCut = CHARSET_CVT_CUT_CHAR;
constexpr int32_t kUnsupported = CHARSET_CVT_UNSUPPORTED;

constexpr uint32_t kUtf8Replacement = 0xEFBFBD;  // U+FFFD
constexpr uint32_t kGbQuestion = 0xA3BF;         // full-width question mark

// Four-byte GB18030 codes: the linear index of b1 b2 b3 b4 and the first
// supplementary-plane code (90 30 81 30 = U+10000).
constexpr uint32_t gb4_linear(uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4) {
    // The fourth byte has 10 values, the third 126 (81..FE) and the second 10, which gives the
    // weights 10, 10 * 126 = 1260 and 12600. The arguments must already be in range, as the
    // subtractions are unsigned.
    return (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
}
// Works out as (0x90 - 0x81) * 12600 = 189000.
constexpr uint32_t kGb4SupplementaryBase = gb4_linear(0x90, 0x30, 0x81, 0x30);

// Writes the packed value v (len bytes, most significant first).  The caller
// has checked that len bytes fit.
inline void put_packed(Cursor& c, uint32_t v, uint32_t len) {
    uint8_t* d = c.d + c.o;
    switch (len) {
    case 1: d[0] = static_cast<uint8_t>(v); break;
    case 2: {
        uint16_t be = __builtin_bswap16(static_cast<uint16_t>(v));
        std::memcpy(d, &be, 2);
        break;
    }
    // For 0xE282AC the upper half 0xE282 is swapped and stored as E2 82, then AC follows. The
    // swaps assume a little-endian host.
    case 3: {
        uint16_t be = __builtin_bswap16(static_cast<uint16_t>(v >> 8));
        std::memcpy(d, &be, 2);
        d[2] = static_cast<uint8_t>(v);
        break;
    }
    default: {
        uint32_t be = __builtin_bswap32(v);
        std::memcpy(d, &be, 4);
        break;
    }
    }
    c.o += len;
}

// Copies the ASCII bytes at the cursor, as far as they go and fit.
inline void ascii_run(Cursor& c) {
    uint32_t lim = c.n - c.i;
    // The run is limited by the shorter of source and destination, so the eight-byte steps below
    // stay inside both buffers.
    if (c.cap - c.o < lim) lim = c.cap - c.o;
    const uint8_t* s = c.s + c.i;
    uint8_t* d = c.d + c.o;
    uint32_t k = 0;
    while (k + 8 <= lim) {
        uint64_t w;
        std::memcpy(&w, s + k, 8);
        // The mask leaves a bit for each byte of 0x80 or more. On a little-endian host the lowest
        // such bit belongs to the earliest byte: with a non-ASCII byte at position 3 the count is
        // 31, and 31 / 8 = 3 ASCII bytes are copied. The test for zero is needed because
        // __builtin_ctzll is undefined for 0.
        uint64_t hi = w & 0x8080808080808080ULL;
        if (hi) {
            uint32_t ascii = static_cast<uint32_t>(__builtin_ctzll(hi)) / 8;
            std::memcpy(d + k, &w, ascii);
            k += ascii;
            goto done;
        }
        std::memcpy(d + k, &w, 8);
        k += 8;
    }
    while (k < lim && s[k] < 0x80) {
        d[k] = s[k];
        ++k;
    }
done:
    c.i += k;
    c.o += k;
    c.chars += k;
}

// Writes one character (the packed value v, len bytes) taken from w source
// bytes, or says the destination is full.
inline int32_t emit(Cursor& c, uint32_t v, uint32_t len, uint32_t w) {
    // Comparing with the room left avoids an overflow in o + len. On kFull the cursor has not
    // moved, so output ends after a whole character and the source position still points at the
    // one that did not fit.
    if (len > c.cap - c.o) return kFull;
    put_packed(c, v, len);
    c.i += w;
    ++c.chars;
    return kOk;
}

// Copies the ASCII run at the cursor; 101 when an ASCII byte did not fit.
inline int32_t ascii_or_full(Cursor& c) {
    ascii_run(c);
    // The run stops at the source end, at a non-ASCII byte or at a full destination; an ASCII byte
    // still waiting can only mean the last.
    return (c.i < c.n && c.s[c.i] < 0x80) ? kFull : kOk;
}

// Must list the same code pages as with_table_cp: the converters dereference this result without a
// check for the ids dispatched there.
const cp_index* index_of(int32_t cp) {
    using namespace rvi::text::tab;
    switch (cp) {
    case PG_GBK: return &cp_gbk;
    case PG_BIG5: return &cp_big5;
    case PG_ISO_8859_9: return &cp_iso8859_9;
    case PG_EUC_JP: return &cp_euc_jp;
    case PG_EUC_KR: return &cp_euc_kr;
    case PG_KOI8R: return &cp_koi8r;
    case PG_GB18030: return &cp_gb18030;
    case PG_ISO_8859_11: return &cp_iso8859_11;
    default: return nullptr;
    }
}


// Calls f with the table code page as a compile-time constant.
template <typename F>
int32_t with_table_cp(int32_t cp, F&& f) {
    switch (cp) {
    case PG_GBK: return f(std::integral_constant<int, PG_GBK>{});
    case PG_BIG5: return f(std::integral_constant<int, PG_BIG5>{});
    case PG_ISO_8859_9: return f(std::integral_constant<int, PG_ISO_8859_9>{});
    case PG_EUC_JP: return f(std::integral_constant<int, PG_EUC_JP>{});
    case PG_EUC_KR: return f(std::integral_constant<int, PG_EUC_KR>{});
    case PG_KOI8R: return f(std::integral_constant<int, PG_KOI8R>{});
    case PG_GB18030: return f(std::integral_constant<int, PG_GB18030>{});
    case PG_ISO_8859_11: return f(std::integral_constant<int, PG_ISO_8859_11>{});
    default: return kUnsupported;
    }
}

// lead_row turns the lead byte into a row number and each row has 256 entries, so the index is row
// * 256 + second byte. Callers read 0 as "not mapped".
inline uint32_t lu2(const cp_index& x, uint32_t b1, uint32_t b2) {
    return x.rows[(static_cast<uint32_t>(x.lead_row[b1]) << 8) | b2];
}
inline uint32_t lu3(const cp_index& x, uint32_t b2, uint32_t b3) {
    return x.rows[(static_cast<uint32_t>(x.lead3_row[b2]) << 8) | b3];
}
// Two-level lookup: the code point 0x4E2D uses page_dir[0x4E] to find the page and entry 0x2D
// within it. There is no range check, so the 0xFFFFFFFF marker of u8_step must be filtered out
// before the call.
inline uint32_t ul_lookup(const cp_index& x, uint32_t cp) {
    return x.pages[(static_cast<uint32_t>(x.page_dir[cp >> 8]) << 8) | (cp & 0xFF)];
}


// ------------------------------------------------------------ local -> UTF-8
enum class Step { Ok, Cut };

// One non-ASCII local character at c.i: its width in *w and its UTF-8
// (packed) in *v.  CP is the code page.
template <int CP>
inline Step l2u_step(const cp_index& x, const uint8_t* s, uint32_t rem, uint32_t* w, uint32_t* v) {
    // The caller guarantees at least one byte and that it is 0x80 or more; the single-byte tables
    // are indexed by b - 0x80.
    const uint32_t b = s[0];
    if constexpr (CP == PG_ISO_8859_9 || CP == PG_KOI8R || CP == PG_ISO_8859_11) {
        *w = 1;
        *v = x.single[b - 0x80];
        if (!*v) *v = '?';
        return Step::Ok;
    } else if constexpr (CP == PG_GB18030) {
        *w = 1;
        *v = kUtf8Replacement;
        // These two bytes cannot lead a character, so they are replaced alone, even at the end of
        // the input where another byte would give Cut.
        if (b == 0x80 || b == 0xFF) return Step::Ok;
        if (rem < 2) return Step::Cut;
        const uint32_t b2 = s[1];
        // A digit as second byte announces a four-byte code. Each byte is checked before the next
        // is required, so a wrong third byte is reported as malformed rather than as cut when the
        // fourth is absent.
        if (in(b2, 0x30, 0x39)) {
            if (rem < 3) return Step::Cut;
            const uint32_t b3 = s[2];
            if (!in(b3, 0x81, 0xFE)) return Step::Ok;
            if (rem < 4) return Step::Cut;
            const uint32_t b4 = s[3];
            if (!in(b4, 0x30, 0x39)) return Step::Ok;
            *w = 4;
            const uint32_t lin = gb4_linear(b, b2, b3, b4);
            // Indexes below four_count come from the table, and those from 189000 on are computed.
            // The gap between them, and zero entries in the table, keep U+FFFD but still take all
            // four bytes.
            if (lin < x.four_count) {
                if (x.four[lin]) *v = x.four[lin];
            } else if (lin >= kGb4SupplementaryBase) {
                *v = zv_unicode2utf8(0x10000 + (lin - kGb4SupplementaryBase));
            }
            return Step::Ok;
        }
        // An unmapped pair takes both bytes only if the second is 0x80 or more; an ASCII second
        // byte is left in the source and converted by itself on the next round.
        if (b2 >= 0x40 && b2 != 0x7F && b2 != 0xFF) {
            uint32_t m = lu2(x, b, b2);
            if (m) {
                *w = 2;
                *v = m;
            } else if (b2 >= 0x80) {
                *w = 2;
            }
        }
        return Step::Ok;
    } else {
        // GBK, BIG5, EUC-JP, EUC-KR: one or two bytes, EUC-JP also 8F xx yy.
        const uint32_t bad = (CP == PG_GBK) ? kUtf8Replacement : '?';
        *w = 1;
        *v = bad;
        if constexpr (CP == PG_GBK) {
            if (b == 0x80) {
                *v = 0xE282AC;  // the euro sign
                return Step::Ok;
            }
            // Settled before the length test, so a final FF is replaced instead of being reported
            // as cut.
            if (b == 0xFF) return Step::Ok;
        } else if constexpr (CP == PG_EUC_JP || CP == PG_EUC_KR) {
            if (b == 0x80) return Step::Ok;
        }
        if (rem < 2) return Step::Cut;
        const uint32_t b2 = s[1];
        if (b2 < 0x80) {
            // A mapped code with an ASCII second byte (GBK 81 40 ...) is a
            // character; an unmapped one gives up only its lead byte.
            if (CP != PG_EUC_JP || b != 0x8F) {
                // 8F in EUC-JP opens a three-byte code, so it is not looked up as a pair; with an
                // ASCII byte behind it, only the 8F is replaced.
                uint32_t m = lu2(x, b, b2);
                if (m) {
                    *w = 2;
                    *v = m;
                }
            }
            return Step::Ok;
        }
        if constexpr (CP == PG_EUC_JP) {
            if (b == 0x8F) {
                if (rem < 3) return Step::Cut;
                const uint32_t b3 = s[2];
                // The width is still 1 here, so the second byte is looked at again as a possible
                // lead and the ASCII third byte survives.
                if (b3 < 0x80) return Step::Ok;
                *w = 3;
                uint32_t m = lu3(x, b2, b3);
                if (m) *v = m;
                return Step::Ok;
            }
        }
        *w = 2;
        uint32_t m = lu2(x, b, b2);
        if (m) *v = m;
        return Step::Ok;
    }
}

template <int CP>
int32_t l2u_table(Cursor& c, bool lenient) {
    const cp_index& x = *index_of(CP);
    while (c.i < c.n) {
        if (c.s[c.i] < 0x80) {
            if (ascii_or_full(c) != kOk) return kFull;
            // After the run the next byte, if there is one, is non-ASCII, which is what l2u_step
            // requires.
            if (c.i >= c.n) break;
        }
        uint32_t w, v;
        // Lenient mode reports success for a character cut off at the end. The cursor stays before
        // it, so a caller converting in pieces can put those bytes in front of the next piece.
        if (l2u_step<CP>(x, c.s + c.i, c.n - c.i, &w, &v) == Step::Cut) return lenient ? kOk : kCut;
        if (emit(c, v, packed_len(v), w) != kOk) return kFull;
    }
    return kOk;
}

int32_t l2u_dispatch(Cursor& c, int32_t cp, bool lenient) {
    // A code page without a table gives kUnsupported with the cursor untouched.
    return with_table_cp(cp, [&](auto k) { return l2u_table<decltype(k)::value>(c, lenient); });
}

// ------------------------------------------------------------ UTF-8 -> local
// One non-ASCII UTF-8 character at s: its width in *w and, when it is a
// well-formed character, its code point in *cp (else *cp is 0 and the caller
// writes '?').  Overlong forms, surrogates and values above U+10FFFF are
// complete but not characters: *cp = 0xFFFFFFFF.
inline Step u8_step(const uint8_t* s, uint32_t rem, uint32_t* w, uint32_t* cp) {
    const uint32_t b = s[0];
    uint32_t need;
    uint32_t val;
    // C0 and C1 are accepted as leads so that an overlong pair such as C0 80 is taken as one unit
    // of two bytes and rejected as a whole below.
    if (in(b, 0xC0, 0xDF)) {
        need = 2;
        val = b & 0x1F;
    } else if (in(b, 0xE0, 0xEF)) {
        need = 3;
        val = b & 0x0F;
    } else if (in(b, 0xF0, 0xF7)) {
        need = 4;
        val = b & 0x07;
    } else {
        *w = 1;
        *cp = 0;
        return Step::Ok;
    }
    for (uint32_t k = 1; k < need; ++k) {
        // Earlier bytes have been checked by now: E2 41 at the end of the input is malformed,
        // whereas E2 82 is cut.
        if (k >= rem) return Step::Cut;
        const uint32_t t = s[k];
        if ((t & 0xC0) != 0x80) {
            *w = 1;
            *cp = 0;
            return Step::Ok;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
        val = (val << 6) | (t & 0x3F);
    }
    *w = need;
    // The lower bounds reject overlong forms, since a value that fits a shorter sequence must use
    // it.
    bool ok = (need == 2 && val >= 0x80) ||
              (need == 3 && val >= 0x800 && !in(val, 0xD800, 0xDFFF)) ||
              (need == 4 && in(val, 0x10000, 0x10FFFF));
    *cp = ok ? val : 0xFFFFFFFF;
    return Step::Ok;
}

enum class U2L { Table, Latin1, Ascii };

// K selects what becomes of a decoded character: Table looks it up for CP, Latin1 keeps code
// points up to 0xFF, and Ascii writes one '?' per character. CP is 0 for the last two, which have
// no index.
template <U2L K, int CP>
int32_t u2l(Cursor& c, bool lenient) {
    const cp_index* x = (K == U2L::Table) ? index_of(CP) : nullptr;
    // The GB code pages use the two-byte full-width mark for a complete character they cannot
    // represent. A malformed byte (cp 0) becomes a plain '?' in every code page.
    constexpr uint32_t bad = (CP == PG_GBK || CP == PG_GB18030) ? kGbQuestion : '?';
    while (c.i < c.n) {
        if (c.s[c.i] < 0x80) {
            if (ascii_or_full(c) != kOk) return kFull;
            if (c.i >= c.n) break;
        }
        uint32_t w, cp;
        if (u8_step(c.s + c.i, c.n - c.i, &w, &cp) == Step::Cut) return lenient ? kOk : kCut;
        uint32_t v = '?';
        if (cp != 0) {
            if constexpr (K == U2L::Latin1) {
                // The 0xFFFFFFFF marker falls outside this range too, so it keeps the '?'.
                if (in(cp, 0x80, 0xFF)) v = cp;
            } else if constexpr (K == U2L::Table) {
                if (cp == 0xFFFFFFFF) {
                    v = bad;
                } else {
                    v = ul_lookup(*x, cp);
                    if (!v) {
                        // GB18030 supplementary codes are computed, the inverse of gb4_linear. For
                        // U+1F600, n = 62976 and r = 12576, so the digits are 4, 9, 123 and 6 and
                        // the result is 94 39 FC 36.
                        if (CP == PG_GB18030 && cp >= 0x10000) {
                            uint32_t n = cp - 0x10000, r = n % 12600;
                            v = ((0x90 + n / 12600) << 24) | ((0x30 + r / 1260) << 16) |
                                ((0x81 + (r % 1260) / 10) << 8) | (0x30 + r % 10);
                        } else {
                            v = bad;
                        }
                    }
                }
            }
        }
        if (emit(c, v, packed_len(v), w) != kOk) return kFull;
    }
    return kOk;
}

int32_t u2l_dispatch(Cursor& c, int32_t cp, bool lenient) {
    if (cp == PG_ISO_8859_1) return u2l<U2L::Latin1, 0>(c, lenient);
    if (cp == PG_SQL_ASCII) return u2l<U2L::Ascii, 0>(c, lenient);
    return with_table_cp(cp, [&](auto k) { return u2l<U2L::Table, decltype(k)::value>(c, lenient); });
}


// ------------------------------------------------------------ code points
template <int CP>
int32_t unicode_vals(const uint8_t* s, uint32_t n, uint32_t* vals, uint32_t* count) {
    const cp_index* x = index_of(CP);
    uint32_t i = 0, k = 0;
    int32_t rc = kOk;
    // A zero byte ends the text even before n is reached. Each value uses up at least one source
    // byte, so vals needs room for no more than n entries.
    while (i < n && s[i] != 0) {
        uint32_t w = 1, v = s[i];
        if (s[i] >= 0x80) {
            if constexpr (CP == PG_UTF8) {
                uint32_t cp;
                // On a cut character the values found so far are still delivered through count,
                // together with kCut.
                if (u8_step(s + i, n - i, &w, &cp) == Step::Cut) {
                    rc = kCut;
                    break;
                }
                v = (cp == 0 || cp == 0xFFFFFFFF) ? 0xFFFD : cp;
            } else if constexpr (CP == PG_ISO_8859_1 || CP == PG_SQL_ASCII) {
                // the byte is its own value
            } else {
                uint32_t u8;
                if (l2u_step<CP>(*x, s + i, n - i, &w, &u8) == Step::Cut) {
                    rc = kCut;
                    break;
                }
                // The tables hold packed UTF-8, so the code point is recovered by decoding it; an
                // unmapped character arrives as its replacement, U+FFFD or '?'.
                v = utf8_to_unicode_value(u8);
            }
        }
        vals[k++] = v;
        i += w;
    }
    *count = k;
    return rc;
}

int32_t unicode_vals_dispatch(const uint8_t* s, uint32_t n, int32_t cp, uint32_t* vals,
                              uint32_t* count) {
    switch (cp) {
    case PG_UTF8: return unicode_vals<PG_UTF8>(s, n, vals, count);
    case PG_ISO_8859_1: return unicode_vals<PG_ISO_8859_1>(s, n, vals, count);
    case PG_SQL_ASCII: return unicode_vals<PG_SQL_ASCII>(s, n, vals, count);
    default:
        return with_table_cp(
            cp, [&](auto k) { return unicode_vals<decltype(k)::value>(s, n, vals, count); });
    }
}

// ------------------------------------------------------------ the front doors
int32_t local_to_utf(const char* src, uint32_t src_len, int32_t cp, char* dst, uint32_t cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written, bool lenient) {
    Cursor c = make_cursor(src, src_len, dst, cap);
    int32_t rc;
    switch (cp) {
    case PG_ISO_8859_1:
        // The callee builds its own cursor from the same arguments and finishes it, so c is not
        // used on this path.
        return iso8859_1_to_utf8(src, src_len, dst, cap, n_chars, consumed, written);
    // Bytes are copied as they are, including those of 0x80 and above, and each counts as one
    // character.
    case PG_SQL_ASCII: {
        uint32_t k = c.n < c.cap ? c.n : c.cap;
        if (k) std::memcpy(c.d, c.s, k);
        c.i = c.o = c.chars = k;
        rc = k < c.n ? kFull : kOk;
        break;
    }
    case PG_GBK: case PG_BIG5: case PG_ISO_8859_9: case PG_EUC_JP: case PG_EUC_KR:
    case PG_KOI8R: case PG_GB18030: case PG_ISO_8859_11:
        rc = l2u_dispatch(c, cp, lenient);
        break;
    default:
        // The cursor has not moved and dst holds nothing, so kOk does not mean that the text was
        // copied; the caller has to use the source itself.
        rc = kOk;  // UTF-8 itself and unknown ids: nothing to convert
        break;
    }
    return finish(c, rc, n_chars, consumed, written);
}

int32_t utf_to_local(const char* src, uint32_t src_len, int32_t cp, char* dst, uint32_t cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written, bool lenient) {
    Cursor c = make_cursor(src, src_len, dst, cap);
    int32_t rc = kOk;
    // This test relies on the numeric order of the code page ids. Ids outside the range return kOk
    // with nothing written, while an id inside it that has no converter gives kUnsupported.
    if (cp >= PG_GBK && cp <= PG_ISO_8859_11) rc = u2l_dispatch(c, cp, lenient);
    return finish(c, rc, n_chars, consumed, written);
}

// ------------------------------------------------------------ GBK <-> GB18030
int32_t find_pair(const charset_map_pair* map, uint32_t count, uint32_t key, uint32_t* to) {
    int32_t k = bin_search2(map, count, key);
    // The search returns the nearest position, not a match, so the key itself must be compared.
    if (k < 0 || map[k].from != key) return 0;
    *to = map[k].to;
    return 1;
}

// Copies the n bytes at the cursor as one character.
inline int32_t copy_char(Cursor& c, uint32_t n) {
    // Used for bytes that pass through unchanged; on kFull nothing moves, as in emit.
    if (n > c.cap - c.o) return kFull;
    std::memcpy(c.d + c.o, c.s + c.i, n);
    c.o += n;
    c.i += n;
    ++c.chars;
    return kOk;
}

}  // namespace

extern "C" {

const uint8_t pg_mblen_arr[13] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};

int32_t LocalToUtf(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                   uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return local_to_utf(src, src_len, code_page, dst, dst_cap, n_chars, consumed, written, false);
}

int32_t LocalToUtf_ex(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                      uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return local_to_utf(src, src_len, code_page, dst, dst_cap, n_chars, consumed, written, true);
}

int32_t UtfToLocal(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                   uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return utf_to_local(src, src_len, code_page, dst, dst_cap, n_chars, consumed, written, false);
}

int32_t UtfToLocal_ex(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                      uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return utf_to_local(src, src_len, code_page, dst, dst_cap, n_chars, consumed, written, true);
}

int32_t LocalToUtf_convert_code_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                         char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                         uint32_t* consumed, uint32_t* written, int32_t lenient) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    return finish(c, l2u_dispatch(c, code_page, lenient != 0), n_chars, consumed, written);
}

int32_t UtfToLocal_convert_with_map(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                                    uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed,
                                    uint32_t* written, int32_t lenient) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    // u2l_dispatch would also accept ISO-8859-1 and SQL_ASCII; the index test limits this entry to
    // code pages that have a table.
    int32_t rc = index_of(code_page) ? u2l_dispatch(c, code_page, lenient != 0) : kUnsupported;
    return finish(c, rc, n_chars, consumed, written);
}

int32_t iso8859_1_to_utf8(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                          uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n) {
        const uint32_t b = c.s[c.i];
        if (b < 0x80) {
            ascii_run(c);
            if (c.i < c.n && c.s[c.i] < 0x80) {
                rc = kFull;
                break;
            }
            continue;
        }
        // A high byte grows to two, so a destination of twice the source length is enough for
        // every input.
        if (c.cap - c.o < 2) {
            rc = kFull;
            break;
        }
        // The upper two bits go into the lead and the lower six into the continuation: E9 becomes
        // C3 A9.
        c.d[c.o++] = static_cast<uint8_t>(0xC0 | (b >> 6));
        c.d[c.o++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
        ++c.i;
        ++c.chars;
    }
    return finish(c, rc, n_chars, consumed, written);
}

int32_t utf8_to_iso8859_1(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                          uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                          int32_t lenient) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    return finish(c, u2l<U2L::Latin1, 0>(c, lenient != 0), n_chars, consumed, written);
}

int32_t GbkToGb18030_inner(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                           int32_t stop_before_cut) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n && rc == kOk) {
        const uint32_t b = c.s[c.i];
        if (b < 0x80) {
            rc = ascii_or_full(c);
            continue;
        }
        if (b == 0x80) {
            // The single-byte euro sign of GBK becomes the pair A2 E3; Gb18030ToGbk_inner turns it
            // back.
            rc = emit(c, 0xA2E3, 2, 1);
            continue;
        }
        if (b == 0xFF) {
            rc = copy_char(c, 1);
            continue;
        }
        if (c.n - c.i < 2) {
            // A lone lead byte at the end is either copied as it is or, with stop_before_cut, left
            // unconsumed for the next call. Neither way reports kCut.
            if (!stop_before_cut) rc = copy_char(c, 1);
            break;
        }
        const uint32_t code = (b << 8) | c.s[c.i + 1];
        uint32_t to;
        // Codes outside the map's first and last key skip the binary search. This and the search
        // need the map sorted by from.
        if (in(code, GBKmapGB18030[0].from, GBKmapGB18030[GBKmapGB18030_count - 1].from) &&
            find_pair(GBKmapGB18030, GBKmapGB18030_count, code, &to)) {
            rc = emit(c, to, packed_len(to), 2);
        } else {
            // Codes not listed in the map are the same in both encodings here and are copied
            // unchanged.
            rc = copy_char(c, 2);
        }
    }
    return finish(c, rc, n_chars, consumed, written);
}

int32_t Gb18030ToGbk_inner(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                           int32_t stop_before_cut) {
    Cursor c = make_cursor(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n && rc == kOk) {
        const uint32_t b = c.s[c.i];
        if (b < 0x80) {
            rc = ascii_or_full(c);
            continue;
        }
        if (!in(b, 0x81, 0xFE)) {
            rc = copy_char(c, 1);
            continue;
        }
        const uint32_t rem = c.n - c.i;
        uint32_t w = 2;
        if (rem >= 2) {
            const uint32_t b2 = c.s[c.i + 1];
            // Bytes 40..7E and 80..FE can end a two-byte code; anything else as second byte, such
            // as the 30 in 81 30 81 30, selects the four-byte form.
            if (!in(b2, 0x40, 0xFE) || b2 == 0x7F) w = 4;
        }
        if (rem < w) {
            // Here rem is 1 to 3 and the whole remainder is copied as one character; with
            // stop_before_cut it stays unconsumed instead.
            if (!stop_before_cut) rc = copy_char(c, rem);
            break;
        }
        const uint8_t* p = c.s + c.i;
        uint32_t to;
        if (w == 4) {
            const uint32_t code = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                  (uint32_t(p[2]) << 8) | p[3];
            if (in(code, GB18030mapGBK[0].from, GB18030mapGBK[GB18030mapGBK_count - 1].from) &&
                find_pair(GB18030mapGBK, GB18030mapGBK_count, code, &to)) {
                rc = emit(c, to, 2, 4);
            } else {
                // A four-byte code without an entry in the map keeps its four bytes in the output.
                rc = copy_char(c, 4);
            }
        } else if (p[0] == 0xA2 && p[1] == 0xE3) {
            rc = emit(c, 0x80, 1, 2);
        } else {
            rc = copy_char(c, 2);
        }
    }
    return finish(c, rc, n_chars, consumed, written);
}

int32_t GbkToGb18030(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return GbkToGb18030_inner(src, src_len, dst, dst_cap, n_chars, consumed, written, 0);
}
int32_t GbkToGb18030_ex(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return GbkToGb18030_inner(src, src_len, dst, dst_cap, n_chars, consumed, written, 1);
}
int32_t Gb18030ToGbk(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return Gb18030ToGbk_inner(src, src_len, dst, dst_cap, n_chars, consumed, written, 0);
}
int32_t Gb18030ToGbk_ex(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return Gb18030ToGbk_inner(src, src_len, dst, dst_cap, n_chars, consumed, written, 1);
}

// ---------------------------------------------------------------- helpers
uint32_t zv_unicode2utf8(uint32_t cp) {
    // The result is packed with the lead byte highest: 0x20AC gives 0xE282AC. Values above
    // 0x10FFFF become U+FFFD, which l2u_step relies on for four-byte codes beyond the last code
    // point.
    if (cp < 0x80) return cp;
    if (cp < 0x800) return ((0xC0 | (cp >> 6)) << 8) | (0x80 | (cp & 0x3F));
    if (cp < 0x10000)
        return ((0xE0 | (cp >> 12)) << 16) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) |
               (0x80 | (cp & 0x3F));
    if (cp <= 0x10FFFF)
        return ((0xF0 | (cp >> 18)) << 24) | ((0x80 | ((cp >> 12) & 0x3F)) << 16) |
               ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (0x80 | (cp & 0x3F));
    return kUtf8Replacement;
}

// Only the lead byte is examined. Continuation bytes are masked, not checked, so the sequence must
// be well formed; bytes beyond its length are ignored.
uint32_t zv_utf82unicode(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (b0 < 0x80) return b0;
    if (in(b0, 0xC0, 0xDF)) return ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
    if (in(b0, 0xE0, 0xEF)) return ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (in(b0, 0xF0, 0xF7))
        return ((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((b2 & 0x3Fu) << 6) | (b3 & 0x3Fu);
    return 0xFFFD;
}

uint32_t utf8_to_unicode_value(uint32_t packed) {
    uint32_t len = packed_len(packed);
    uint8_t b[4] = {0, 0, 0, 0};
    // Unpacks from the top: 0xC3A9 has length 2, so the shifts are 8 and 0 and b starts C3 A9.
    for (uint32_t k = 0; k < len; ++k) b[k] = static_cast<uint8_t>(packed >> (8 * (len - 1 - k)));
    return zv_utf82unicode(b[0], b[1], b[2], b[3]);
}

uint32_t zv_gb18030_utf8_ex(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    if (!in(b1, 0x81, 0xFE) || !in(b2, 0x30, 0x39) || !in(b3, 0x81, 0xFE) || !in(b4, 0x30, 0x39))
        return kUtf8Replacement;
    uint32_t lin = gb4_linear(b1, b2, b3, b4);
    // Handles supplementary-plane codes only; a valid four-byte code below 189000 needs the table
    // and gives U+FFFD here. 94 39 FC 36 has index 251976, minus 189000 is 0xF600, hence U+1F600.
    if (lin < kGb4SupplementaryBase) return kUtf8Replacement;
    return zv_unicode2utf8(0x10000 + (lin - kGb4SupplementaryBase));
}

uint32_t zv_utf8_gb18030_ex(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const uint8_t s[4] = {b0, b1, b2, b3};
    uint32_t w, cp;
    // Returns 0 unless the four bytes are one well-formed character of U+10000 or above, which
    // also keeps the subtraction below from wrapping.
    if (b0 < 0xF0 || u8_step(s, 4, &w, &cp) != Step::Ok || w != 4 || cp == 0 || cp == 0xFFFFFFFF)
        return 0;
    uint32_t n = cp - 0x10000, r = n % 12600;
    return ((0x90 + n / 12600) << 24) | ((0x30 + r / 1260) << 16) | ((0x81 + (r % 1260) / 10) << 8) |
           (0x30 + r % 10);
}


int32_t zv_get_char_unicode_vals(const char* text, uint32_t len, int32_t code_page, uint32_t* vals,
                                 uint32_t* count) {
    uint32_t k = 0;
    int32_t rc = kOk;
    if (code_page == PG_UTF16 || !pg_check_encoding(code_page)) {
        rc = kUnsupported;
    } else if (text && vals) {
        rc = unicode_vals_dispatch(reinterpret_cast<const uint8_t*>(text), len, code_page, vals, &k);
    }
    if (count) *count = k;
    return rc;
}

int32_t choose_map(int32_t code_page, int32_t to_utf8, const charset_map_pair** map,
                   uint32_t* count) {
    const cp_index* x = index_of(code_page);
    if (!x) return kUnsupported;
    // Hands out the index's own array, not a copy; either output may be null if the caller does
    // not need it.
    if (map) *map = to_utf8 ? x->lu : x->ul;
    if (count) *count = to_utf8 ? x->lu_count : x->ul_count;
    return kOk;
}

// Finds the first entry whose from is not below key, or the last entry when all are below. With
// keys 10, 20, 30 a search for 20 gives 1, and both 25 and 99 give 2. The result is -1 only for a
// null or empty map, so callers must compare the entry found.
int32_t bin_search2(const charset_map_pair* map, uint32_t count, uint32_t key) {
    if (!map || count == 0) return -1;
    uint32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (map[mid].from < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<int32_t>(lo);
}

}  // extern "C"

// ------------------------------------------------------------ for other converters
namespace rvi::text {

// Converts one character for code outside this unit. s must start with a byte of 0x80 or more, as
// l2u_step requires, and width and utf8 are meaningful only when the result is kOk; for a code
// page without a table they are not written.
int32_t local_char_to_utf8(int32_t code_page, const uint8_t* s, uint32_t rem, uint32_t* width,
                           uint32_t* utf8) {
    return with_table_cp(code_page, [&](auto k) -> int32_t {
        return l2u_step<decltype(k)::value>(*index_of(decltype(k)::value), s, rem, width, utf8) ==
                       Step::Cut
                   ? kCut
                   : kOk;
    });
}

}  // namespace rvi::text
