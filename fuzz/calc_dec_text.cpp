// Decimal text from arbitrary bytes: the reader and the readers fitted to a
// column type.  An accepted value must be a sound record, and every printed
// form of it must read back to it (or, rounded to fit a room or scale, to a
// sound value that fits); printers must stay inside their rooms.  Texts run
// up to 32,768 bytes: a control bit pads the input with blanks to the
// reader's limit or one past it.
//
// Input: control byte (bit 0: 38-digit mode; bit 1: pad; bit 2: pad one
// more; bits 3-7: a room), precision byte, scale byte, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/dec_round.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"

namespace {

void check(bool ok)
{
    if (!ok) {
        abort();
    }
}

void expect_sound(const xdec& v)
{
    check(v.len >= 1 && v.len <= XDEC_REC_MAX);
    check(xdec_validate(v.value, v.len) == 0 && v.value[v.len] == 0);
    xdec t = v;
    xdec_set_len_prec(&t);
    check(t.ndigits == v.ndigits && t.rscale == v.rscale);
}

bool same(const xdec& a, const xdec& b)
{
    return a.len == b.len && memcmp(a.value, b.value, a.len) == 0;
}

void read_back(const xdec& v, const char* text, uint32_t n)
{
    xdec back;
    check(xdec_from_char(&back, text, n) == 0);
    check(same(v, back));
}

// Every printer on an accepted value.
void print_all(const xdec& v, uint32_t room, uint8_t p, uint8_t s)
{
    char sci[XDEC_SCI_TEXT_BUF];
    uint32_t n = 0;
    check(xdec_to_char(&v, sci, sizeof sci, &n) == 0 && n <= 47 && strlen(sci) == n);
    read_back(v, sci, n);

    int32_t len = xdec_to_char_len(&v);
    std::vector<char> plain(static_cast<size_t>(len) + 1);
    check(xdec_to_char2(&v, plain.data(), static_cast<uint32_t>(len), &n) == 0);
    read_back(v, plain.data(), n);

    // An exactly sized buffer of room + 1 bytes shows any overrun.
    std::vector<char> small(room + 1);
    if (xdec_to_char2(&v, small.data(), room, &n) == 0) {
        check(n <= room && strlen(small.data()) == n);
        xdec back;
        check(xdec_from_char(&back, small.data(), n) == 0);
        expect_sound(back);
    }
    if (xdec_to_char_with_zero(&v, small.data(), room, p, s, &n) == 0) {
        check(n <= room && strlen(small.data()) == n);
        xdec back;
        check(xdec_from_char(&back, small.data(), n) == 0);
        expect_sound(back);
    }
    std::vector<char> digits(XDEC_DIGITS_BUF);
    int32_t idx = -1;
    if (xdec_to_char2_without_dot(&v, digits.data(), s % 64, &idx) == 0) {
        check(idx >= 0 && idx < XDEC_DIGITS_BUF - 1 && strlen(digits.data()) == static_cast<size_t>(idx) + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint8_t control = data[0];
    const uint8_t p = data[1];
    const uint8_t s = (data[2] & 0x80) ? XDEC_FLOAT_SCALE : data[2] % 48;
    const uint32_t room = control >> 3;

    // An exactly sized heap copy, padded when asked to the reader's limit.
    size_t n = size - 3;
    size_t total = n;
    if (control & 2) {
        total = XDEC_TEXT_MAX + ((control & 4) ? 1 : 0);
        if (total < n) {
            total = n;
        }
    }
    char* text = static_cast<char*>(malloc(total ? total : 1));
    memcpy(text, data + 3, n);
    memset(text + n, ' ', total - n);

    int32_t saved_calc = g_xdec_calcing_len;
    int32_t saved_max = g_xdec_max_len;
    if (control & 1) {
        g_xdec_calcing_len = 20;
        g_xdec_max_len = 38;
    }

    xdec v;
    int32_t rc = xdec_from_char(&v, text, static_cast<uint32_t>(total));
    check(rc == 0 || rc == 109 || rc == -6102 || rc == -6111 || rc == -6128);
    check(total <= XDEC_TEXT_MAX || rc == -6102);
    if (rc >= 0) {
        expect_sound(v);
        print_all(v, room, p, s);
        xdec r;
        int32_t d = static_cast<int32_t>(p) - 128;
        if (xdec_round(&v, 0, d, &r) == 0) {
            expect_sound(r);
        }
        xdec_trunc_scale_with_pos(&v, d, &r);
        expect_sound(r);
    }

    for (int32_t flag : {0, 1}) {
        xdec f;
        int32_t frc = xdec_from_char_with_len_prec_low(text, static_cast<uint32_t>(total), p, s, flag, &f);
        if (frc < 0) {
            continue;
        }
        check(frc == 0 || (frc == 109 && flag == 0));
        expect_sound(f);
        if (s != XDEC_FLOAT_SCALE && f.sign != XDEC_SIGN_ZERO) {
            check(f.rscale <= s || (p == 0 && s == 0));
            check(p == 0 || f.ndigits - f.rscale <= p - s);
        }
        if (s == XDEC_FLOAT_SCALE) {
            check(xdec_check_float_format(&f, p) == 1);
        }
        print_all(f, room, p, s);
    }

    g_xdec_calcing_len = saved_calc;
    g_xdec_max_len = saved_max;
    free(text);
    return 0;
}
