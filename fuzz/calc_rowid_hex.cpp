// ROWID text, old-form ROWIDs, hexadecimal text, big-endian integers and
// base64 on arbitrary bytes.  Every reader gets a heap copy of exactly the
// length it is told, so a read past it shows under AddressSanitizer; what a
// reader accepts must print back to the text it read.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc/binhex.h"
#include "calc/rowid.h"

namespace {

// Calls abort() rather than assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash on the current input.
void check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<char> exact(const uint8_t* data, size_t n)
{
    return std::vector<char>(data, data + n);
}

// Goes through memcpy because p may be unaligned; the value has the byte order of the machine.
uint64_t get64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

void rowid_text(const char* text, size_t n)
{
    int32_t len = static_cast<int32_t>(n);
    uint8_t bin[ZVRD_BIN_LEN];
    int32_t rc = zvrd_base64_to_zvrd_bin(text, len, bin, ZVRD_BIN_LEN);
    int32_t valid = zvrd_base64_is_valid(text, len, 0);
    check(rc == -1 || rc == ZVRD_BIN_LEN);
    check(valid == 0 || valid == ZVRD_TEXT_VALID);
    if (rc < 0)
        return;
    // Only one direction is required: what the converter accepts must pass the validity test,
    // while a text that passes it may still fail to convert.
    check(valid == ZVRD_TEXT_VALID);

    char back[ZVRD_TEXT_LEN];
    check(zvrd_base64_from_zvrd_bin(bin, ZVRD_BIN_LEN, back, ZVRD_TEXT_LEN) == ZVRD_TEXT_LEN);
    check(memcmp(back, text, ZVRD_TEXT_LEN) == 0);

    zvrd rd;
    check(zvrd_base64_to_zvrd(text, len, &rd) == ZVRD_BIN_LEN);
    check(zvrd_base64_from_zvrd(&rd, back, ZVRD_TEXT_LEN) == ZVRD_TEXT_LEN);
    check(memcmp(back, text, ZVRD_TEXT_LEN) == 0);
}

void old_form(const uint8_t* d)
{
    // Layout from the input: node bits up to 21 (one beyond any real one),
    // row width mostly 48 or 44, any largest numbers.
    uint16_t n = d[0] % 22;
    // An odd d[1] gives 48, otherwise bit 1 gives 44, otherwise d[1] itself is the width: 5 gives
    // 48, 6 gives 44, 8 stays 8.
    uint16_t r = d[1] & 1 ? 48 : (d[1] & 2 ? 44 : d[1]);
    uint32_t max_part;
    uint16_t max_node;
    memcpy(&max_part, d + 2, 4);
    memcpy(&max_node, d + 6, 2);
    uint64_t old = get64(d + 8);

    zvrd rd;
    // The return code must be 0 even for an old value that does not fit the layout; that case
    // shows only as the zero ROWID, which the comparison below allows for.
    check(zvrd_from_old_rowid(n, r, max_part, max_node, old, &rd) == 0);
    check(rd.part_no <= max_part && rd.node_no <= max_node);
    uint64_t again = 0;
    int32_t rc = zvrd_to_old_rowid(n, r, max_part, max_node, &rd, &again);
    zvrd zero = zvrd_zero_create();
    // Either the old value was taken whole, or it fell back to the zero ROWID.
    check((rc == 0 && again == old) || zvrd_is_equal(rd, zero));

    // The shift of 0 to 63 bits varies the size of the row number, so that both values that fit
    // the layout and values that are out of range occur.
    zvrd any{static_cast<uint16_t>(d[16] | d[17] << 8), static_cast<uint32_t>(get64(d + 16) >> 16),
             static_cast<int64_t>(get64(d + 8) >> (d[18] & 63))};
    rc = zvrd_to_old_rowid(n, r, max_part, max_node, &any, &again);
    check(rc == 0 || rc == ZVRD_EC_OUT_OF_RANGE);
    if (rc == 0) {
        zvrd back;
        zvrd_from_old_rowid(n, r, max_part, max_node, again, &back);
        check(zvrd_is_equal(back, any));
    }
}

// The text a successful hex read stands for, as the writer prints it.
std::string expected_hex(const char* text, size_t n, bool prefix)
{
    // With a prefix the first two characters are left out, but the parity below still comes from
    // the full n: "0xABC" has n = 5 and gives "0ABC".
    size_t skip = prefix ? (n < 2 ? n : 2) : 0;
    std::string s = (n & 1) ? "0" : "";
    for (size_t i = skip; i < n && text[i] != '\0'; ++i)
        s += static_cast<char>(toupper(text[i]));
    // A zero byte can end the digits early and leave an odd count; the last digit is then dropped,
    // so "ABC" and a zero byte (n = 4) give "AB".
    if (s.size() & 1)
        s.pop_back();
    return s;
}

void hex_text(const char* text, size_t n, bool prefix)
{
    std::vector<uint8_t> value(NBIN_VALUE_LEN_SIZE + n / 2 + 1);
    int32_t rc = nbin_from_char_ex(text, static_cast<uint32_t>(n), value.data(), prefix);
    check(rc == 0 || rc == NBIN_EC_EMPTY_STRING || rc == NBIN_EC_BAD_HEX || rc == NBIN_EC_TOO_LONG);
    // These two checks work both ways, so a text over the limit must report its length even if it
    // also holds bad digits.
    check((rc == NBIN_EC_EMPTY_STRING) == (n == 0));
    check((rc == NBIN_EC_TOO_LONG) == (n > NBIN_HEX_TEXT_MAX));
    if (rc != 0)
        return;
    uint32_t count;
    memcpy(&count, value.data(), 4);
    check(count <= n / 2 + 1);
    std::string out(2 * static_cast<size_t>(count) + 1, '#');
    check(nbin_to_char_without_ox(value.data() + 4, count, out.data()) == 0);
    out.resize(2 * static_cast<size_t>(count));
    check(out == expected_hex(text, n, prefix));

    if (n > 0) {
        std::vector<uint8_t> low(n / 2 + 1);
        uint32_t m = 0;
        rc = nbin_from_char_low_with_len(text, static_cast<uint32_t>(n), low.data(), &m);
        check(rc == 0 || rc == NBIN_EC_BAD_HEX);
        if (rc == 0)
            check(m == n / 2);
    }
}

void integers(const uint8_t* d, size_t n, uint32_t w)
{
    uint64_t v = 0;
    int32_t rc = nbin_to_int_by_ntype_len(d, static_cast<uint32_t>(n), w, &v);
    // At most the last k bytes form the value, and a nonzero byte before them must report
    // overflow. With w = 2, bytes 00 02 03 give 515 and 01 02 03 overflow; with w = 0 only zero
    // bytes pass.
    size_t k = n < w ? n : w;
    if (k > 8)
        k = 8;
    bool lead = false;
    for (size_t i = 0; i + k < n; ++i)
        lead |= d[i] != 0;
    check(rc == (lead ? NBIN_EC_OVERFLOW : 0));
    if (rc == 0) {
        uint64_t want = 0;
        for (size_t i = n - k; i < n; ++i)
            want = want << 8 | d[i];
        check(v == want);
    }
}

void base64(const uint8_t* d, size_t n, uint32_t size)
{
    std::vector<char> out(size);
    uint32_t len = base64_encode(d, static_cast<uint32_t>(n), size ? out.data() : nullptr, size);
    uint64_t need = 4 * ((n + 2) / 3);
    // The terminator needs its own byte: 4 input bytes need 8 characters, so size 9 succeeds and
    // size 8 must return 0.
    if (size < need + 1) {
        check(len == 0);
    } else {
        check(len == need && out[len] == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Bit 0 turns on the hex prefix, bits 1 to 4 give an integer width of 0 to 15, and bit 7 makes
    // the base64 buffer one byte too small.
    uint8_t ctl = data[0];
    const uint8_t* body = data + 1;
    size_t n = size - 1;

    std::vector<char> all = exact(body, n);
    rowid_text(all.data(), n);
    // The cut text gets its own block, since a read past ZVRD_TEXT_LEN would go unnoticed inside
    // the longer copy.
    if (n >= ZVRD_TEXT_LEN) {
        std::vector<char> first = exact(body, ZVRD_TEXT_LEN);
        rowid_text(first.data(), ZVRD_TEXT_LEN);
    }
    // old_form reads eight bytes from offset 16, so it needs all 24.
    if (n >= 24)
        old_form(body);

    hex_text(all.data(), n, ctl & 1);
    integers(body, n, ctl >> 1 & 15);
    integers(body, n, 8);
    base64(body, n, static_cast<uint32_t>(4 * ((n + 2) / 3) + 1 - (ctl >> 7)));
    return 0;
}
