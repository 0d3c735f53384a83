// Stored decimals from arbitrary bytes: the validator, and loading without
// validation into every operation, the remainder included.  A malformed form may give any number but
// no read outside a record or a digit table; well-formed operands must give
// well-formed results.
//
// Input: a control byte (bit 0: 38-digit mode; bits 1-7: an extra argument),
// the first operand's length (mod 22) and bytes, then the second operand.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/dec_arith.h"
#include "calc/dec_pow.h"
#include "calc/dec_value.h"

namespace {

// An exactly sized heap copy, so that an overread shows under ASan.
std::vector<uint8_t> take(const uint8_t*& p, const uint8_t* end)
{
    if (p >= end) {
        return {};
    }
    size_t n = *p++ % 22;
    if (n > static_cast<size_t>(end - p)) {
        n = static_cast<size_t>(end - p);
    }
    std::vector<uint8_t> out(p, p + n);
    p += n;
    return out;
}

bool sound(const xdec& v)
{
    // A negative form closed right after its exponent byte is accepted by the
    // validator but holds no pairs; operations treat it as zero.
    return xdec_validate(v.value, v.len) == 0 && !(v.len == 2 && v.value[1] == XDEC_NEG_TERM);
}

void expect_sound(int32_t rc, const xdec& r)
{
    if (rc == 0 && (xdec_validate(r.value, r.len) != 0 || r.value[r.len] != 0)) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    uint8_t control = data[0];
    std::vector<uint8_t> ab = take(p, end);
    std::vector<uint8_t> bb = take(p, end);

    for (const auto& b : {ab, bb}) {
        uint8_t* exact = static_cast<uint8_t*>(malloc(b.size() ? b.size() : 1));
        if (!b.empty()) {
            memcpy(exact, b.data(), b.size());
        }
        xdec_validate(exact, static_cast<uint16_t>(b.size()));
        char text[XDEC_VALUE_DUMP_BUF];
        xdec_value_dump(exact, static_cast<uint16_t>(b.size()), text);
        free(exact);
    }

    int32_t saved_len = g_xdec_calcing_len;
    g_xdec_calcing_len = (control & 1) ? 20 : 21;

    xdec a;
    xdec b;
    if (xdec_move_from_nrec(&a, ab.data(), static_cast<uint16_t>(ab.size())) != 0) {
        xdec_fill_zero(&a);
    }
    if (xdec_move_from_nrec(&b, bb.data(), static_cast<uint16_t>(bb.size())) != 0) {
        xdec_fill_one(&b);
    }
    bool checked = sound(a) && sound(b);

    xdec r;
    using Op = int32_t (*)(const xdec*, const xdec*, xdec*);
    for (Op op : {xdec_add, xdec_sub, xdec_mul, xdec_div}) {
        int32_t rc = op(&a, &b, &r);
        if (checked) {
            expect_sound(rc, r);
        }
        op(&b, &a, &r);
        op(&a, &a, &r);
    }
    xdec pa;
    xdec pb;
    xdec_abs(&a, &pa);
    xdec_abs(&b, &pb);
    for (Op op : {xdec_add_abs, xdec_sub_abs, xdec_mul_abs, xdec_div_abs}) {
        int32_t rc = op(&pa, &pb, &r);
        if (checked) {
            expect_sound(rc, r);
        }
        op(&a, &b, &r); // signs the magnitude operations were not meant for
    }
    // The remainder is exact: sound operands give a sound remainder with the
    // dividend's sign, below the divisor in magnitude; -6103 for a zero
    // divisor, -6102 for one whose first pair would lie below 10^-128 (only
    // operands with pairs that low give one).
    for (int k = 0; k < 2; k++) {
        const xdec& x = k == 0 ? a : b;
        const xdec& y = k == 0 ? b : a;
        int32_t rc = xdec_mod(&x, &y, &r);
        if (!checked) {
            continue;
        }
        if (rc != 0 && rc != XDEC_EC_DIV_ZERO && rc != XDEC_EC_OVERFLOW) {
            abort();
        }
        expect_sound(rc, r);
        xdec ra;
        xdec ya;
        xdec_abs(&r, &ra);
        xdec_abs(&y, &ya);
        if (rc == 0 && (xdec_cmp(&ra, &ya) >= 0 || (r.sign != XDEC_SIGN_ZERO && r.sign != x.sign))) {
            abort();
        }
    }
    xdec_cmp(&a, &b);
    xdec_neg(&a, &r);
    if (checked) {
        expect_sound(0, r);
    }
    int32_t rem = 0;
    xdec q = xdec_zero;
    q.weight = pa.weight;
    xdec_div_get_quotient_int_by_16(&pa, &q, &rem);
    if (rem < 0 || rem > 15) {
        abort();
    }

    uint32_t high = 0;
    uint32_t low = 0;
    xdec_div_get_high_low(&a, control, &high, &low);
    if (high > 99 || low > high) {
        abort();
    }

    xdec m;
    xdec_fill_max_with_len_prec(&m, control >> 1, bb.empty() ? 0 : bb[0] % 42);
    expect_sound(0, m);

    uint8_t out[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(&a, out, &n);
    if (n < 1 || n > XDEC_REC_MAX) {
        abort();
    }
    char text[XDEC_DUMP_BUF];
    xdec_dump(&a, text);
    xdec_remove_zero(&a);
    xdec_set_len_prec(&a);
    xdec_validate_for_calc(&a, "fuzz");

    g_xdec_calcing_len = saved_len;
    return 0;
}
