// Decimal arithmetic on the stored base-100 form.  Work arrays hold digit
// bytes in positive form, so that a result's pairs are copied straight into
// its stored form; every byte taken from a record is clamped to 1..100 first,
// which keeps the table indices inside the tables whatever a record holds.
#include "calc/dec_arith.h"

#include <string.h>

#include "errlog/elog.h"

namespace {

constexpr int32_t kMaxPairs = XDEC_REC_MAX - 1;
constexpr int32_t kWork = 24;     // positions 0..22 of an aligned sum and a carry
constexpr int32_t kProdWork = 48; // positions 0..40 of a full product
constexpr int32_t kBy16Work = 72; // up to 64 integer pairs of a division by 16

constexpr xdec_sum_table build_add()
{
    xdec_sum_table t{};
    for (int i = 0; i < 102; i++) {
        for (int j = 0; j < 102; j++) {
            if (i == 0 || j == 0) {
                t.e[i][j][0] = (uint8_t)(i == 0 ? j : i);
                t.e[i][j][1] = 1;
            } else {
                int s = (i - 1) + (j - 1);
                t.e[i][j][0] = (uint8_t)(s % 100 + 1);
                t.e[i][j][1] = (uint8_t)(s / 100 + 1);
            }
        }
    }
    return t;
}

constexpr xdec_sum_table build_sub()
{
    xdec_sum_table t{};
    for (int i = 0; i < 102; i++) {
        for (int j = 0; j < 102; j++) {
            if (i == 0 && j == 0) {
                t.e[i][j][0] = 102;
                t.e[i][j][1] = 2;
            } else if (j == 0) {
                t.e[i][j][0] = (uint8_t)i;
                t.e[i][j][1] = 1;
            } else {
                int d = (i == 0 ? 0 : i - 1) - (j - 1);
                t.e[i][j][0] = (uint8_t)((d % 100 + 100) % 100 + 1);
                t.e[i][j][1] = (uint8_t)(d >= 0 ? 1 : 2);
            }
        }
    }
    return t;
}

constexpr xdec_prod_table build_mul()
{
    xdec_prod_table t{};
    for (int i = 1; i < 101; i++) {
        for (int j = 1; j < 101; j++) {
            int p = (i - 1) * (j - 1);
            t.e[i][j][0] = (uint8_t)(p % 100 + 1);
            t.e[i][j][1] = (uint8_t)(p / 100 + 1);
        }
    }
    return t;
}

// The calculation length has two legal values; anything else a host might
// have written counts as 40-digit mode rather than steering array indices.
int32_t calc_len()
{
    return g_xdec_calcing_len == XDEC_REC_MAX - 1 ? XDEC_REC_MAX - 1 : XDEC_REC_MAX;
}

bool is_zero(const xdec* x)
{
    return x->sign == XDEC_SIGN_ZERO || x->len <= 1;
}

// Weight of a positive form from its exponent byte: the stored bytes decide
// the order, so weights taken from them never contradict xdec_cmp.
int32_t stored_weight(const xdec* x)
{
    return (int32_t)x->value[0] - XDEC_SIGN_POS;
}

uint8_t clamp_digit(uint8_t b)
{
    return b < 1 ? 1 : (b > 100 ? 100 : b);
}

// Copies the pairs of a positive record to dst[1..n], clamped; returns n.
int32_t load_pairs(const xdec* x, uint8_t* dst)
{
    int32_t n = (x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len) - 1;
    for (int32_t i = 1; i <= n; i++) {
        dst[i] = clamp_digit(x->value[i]);
    }
    return n < 0 ? 0 : n;
}

bool weight_out_of_range(int32_t w)
{
    return w < XDEC_MIN_WEIGHT || w > XDEC_MAX_WEIGHT;
}

// Writes a positive result from arr[1..len-1]; no pairs gives zero.
void store_positive(xdec* r, const uint8_t* arr, int32_t len, int32_t weight)
{
    xdec out;
    memset(&out, 0, sizeof out);
    if (len <= 1) {
        *r = xdec_zero;
        return;
    }
    out.sign = XDEC_SIGN_POS;
    out.weight = (int16_t)weight;
    out.len = (uint8_t)len;
    out.value[0] = (uint8_t)(XDEC_SIGN_POS + weight);
    memcpy(out.value + 1, arr + 1, (size_t)(len - 1));
    xdec_set_len_prec(&out);
    *r = out;
}

// Adds amount (1 or 10) at position pos and carries toward position 1; a
// carry out of position 1 leaves the value 100^(weight + 1).
void add_at(uint8_t* arr, int32_t pos, int32_t amount, int32_t* weight)
{
    int32_t carry = amount;
    for (int32_t p = pos; p >= 1 && carry != 0; p--) {
        uint8_t row = arr[p] > 101 ? 101 : arr[p];
        const uint8_t* e = xdec_add_arr.e[row][carry + 1];
        arr[p] = e[0];
        carry = e[1] - 1;
    }
    if (carry != 0) {
        arr[1] = 2;
        (*weight)++;
    }
}

int32_t drop_trailing_zeros(const uint8_t* arr, int32_t len)
{
    while (len > 1 && arr[len - 1] == 1) {
        len--;
    }
    return len;
}

// The larger operand's pairs at positions 1.. of w, the other operand's pairs
// (cut to the rounding window) in od, to be read at an offset of c positions.
struct window {
    uint8_t w[kWork];
    uint8_t od[kWork];
    int32_t c;
    int32_t n_other;
    int32_t n; // aligned pairs
};

// False when the other operand starts past the rounding position and cannot
// change the result.
bool align_window(const xdec* frame, const xdec* other, window* win)
{
    int32_t cap = calc_len();
    win->c = stored_weight(frame) - stored_weight(other);
    if (win->c >= cap) {
        return false;
    }
    xdec cut;
    if (win->c + other->len - 1 > cap) {
        cut = *other;
        xdec_abs_move_over(&cut, cap - win->c);
        other = &cut;
    }
    memset(win->w, 1, sizeof win->w);
    int32_t nf = load_pairs(frame, win->w);
    win->n_other = load_pairs(other, win->od);
    win->n = nf > win->c + win->n_other ? nf : win->c + win->n_other;
    return true;
}

// Adds or subtracts (by the table) the other operand into the frame, from
// the last aligned position back to position 1; returns the carry or borrow
// out of position 1.
int32_t ripple(const xdec_sum_table& table, window* win)
{
    int32_t carry = 0;
    uint8_t* w = win->w;
    for (int32_t p = win->c + win->n_other; p > win->c; p--) {
        const uint8_t* e = table.e[w[p]][win->od[p - win->c] + carry];
        w[p] = e[0];
        carry = e[1] - 1;
    }
    for (int32_t p = win->c; p >= 1 && carry != 0; p--) {
        const uint8_t* e = table.e[w[p]][1 + carry];
        w[p] = e[0];
        carry = e[1] - 1;
    }
    return carry;
}

int32_t report(int32_t code, int32_t line)
{
    elog_try_report_zverr(code, __FILE__, line);
    return code;
}

// Product of two pair strings into prod[1..nx+ny] (positive form), exactly.
// A one-pair multiplier walks the product table; longer ones multiply limbs
// of four pairs, whose constant divisors compile to multiplications.
void multiply_pairs(const uint8_t* xd, int32_t nx, const uint8_t* yd, int32_t ny, uint8_t* prod)
{
    int32_t total = nx + ny;
    if (ny == 1) {
        uint8_t y = yd[1];
        int32_t carry = 0;
        for (int32_t i = nx; i >= 1; i--) {
            const uint8_t* m = xdec_mul_arr.e[xd[i]][y];
            const uint8_t* s = xdec_add_arr.e[m[0]][carry + 1];
            prod[i + 1] = s[0];
            carry = (m[1] - 1) + (s[1] - 1);
        }
        prod[1] = (uint8_t)(carry + 1);
        return;
    }
    constexpr uint64_t kLimb = 100000000;
    uint64_t xl[5] = {0, 0, 0, 0, 0};
    uint64_t yl[5] = {0, 0, 0, 0, 0};
    int32_t nxl = (nx + 3) / 4;
    int32_t nyl = (ny + 3) / 4;
    for (int32_t i = nx, k = 0; i >= 1; i--, k++) {
        static const uint64_t scale[4] = {1, 100, 10000, 1000000};
        xl[k / 4] += (uint64_t)(xd[i] - 1) * scale[k % 4];
    }
    for (int32_t i = ny, k = 0; i >= 1; i--, k++) {
        static const uint64_t scale[4] = {1, 100, 10000, 1000000};
        yl[k / 4] += (uint64_t)(yd[i] - 1) * scale[k % 4];
    }
    uint64_t acc[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < nxl; i++) {
        for (int32_t j = 0; j < nyl; j++) {
            acc[i + j] += xl[i] * yl[j];
        }
    }
    uint64_t carry = 0;
    for (int32_t k = 0; k < nxl + nyl; k++) {
        uint64_t v = acc[k] + carry;
        carry = v / kLimb;
        acc[k] = v % kLimb;
    }
    for (int32_t k = 0; k < nxl + nyl; k++) {
        uint32_t v = (uint32_t)acc[k];
        uint32_t lo = v % 10000;
        uint32_t hi = v / 10000;
        uint32_t digits[4] = {lo % 100, lo / 100, hi % 100, hi / 100};
        for (int32_t m = 0; m < 4; m++) {
            int32_t pos = total - (4 * k + m);
            if (pos >= 1) {
                prod[pos] = (uint8_t)(digits[m] + 1);
            }
        }
    }
}

// remainder * 100 of a long division (zero stays zero, a negative remainder
// keeps its sign).
void times_hundred(xdec* x)
{
    if (x->sign == XDEC_SIGN_ZERO) {
        return;
    }
    x->weight++;
    x->value[0] = (uint8_t)(x->sign == XDEC_SIGN_NEG ? x->value[0] - 1 : x->value[0] + 1);
}

void one_pair(xdec* t, uint32_t pair)
{
    *t = xdec_zero;
    if (pair == 0) {
        return;
    }
    t->sign = XDEC_SIGN_POS;
    t->len = 2;
    t->value[0] = XDEC_SIGN_POS;
    t->value[1] = (uint8_t)(pair + 1);
    xdec_set_len_prec(t);
}

// Long and short drivers stop re-computing position 1 after this many
// leading zeros; only a malformed operand gets that far.
constexpr int32_t kMaxLeadZeros = 2 * XDEC_REC_MAX + 4;

template <typename Word>
int32_t short_division(const xdec* a, const xdec* b, xdec* result, uint32_t (*step)(Word*, uint32_t, Word))
{
    uint8_t ad[kWork];
    uint8_t bd[kWork];
    int32_t na = load_pairs(a, ad);
    int32_t m = load_pairs(b, bd);
    Word divisor = 0;
    for (int32_t i = 1; i <= m; i++) {
        divisor = divisor * 100 + (Word)(bd[i] - 1);
    }
    if (divisor == 0) {
        return XDEC_EC_DIV_ZERO;
    }
    // The first step reads the dividend's first m pairs: start from the first
    // m - 1 as a remainder (below the divisor) and feed pair m.
    Word rem = 0;
    for (int32_t i = 1; i < m; i++) {
        rem = rem * 100 + (Word)(i <= na ? ad[i] - 1 : 0);
    }
    int32_t next = m;
    int32_t len = calc_len();
    uint8_t q[kWork];
    memset(q, 1, sizeof q);
    int32_t pos = 1;
    int32_t lead = 0;
    while (pos <= len) {
        uint32_t pair = next <= na ? (uint32_t)(ad[next] - 1) : 0;
        next++;
        uint32_t qd = step(&rem, pair, divisor);
        bool used_up = rem == 0 && next > na;
        if (pos == 1 && qd == 0) {
            if (used_up || ++lead > kMaxLeadZeros) {
                *result = xdec_zero;
                return 0;
            }
            continue;
        }
        q[pos++] = (uint8_t)((qd > 99 ? 99 : qd) + 1);
        if (used_up) {
            break;
        }
    }
    return xdec_set_result(result, q, pos - 1, lead);
}

// Product or quotient of nonzero values: the magnitudes' result, negated
// when the signs differ.
int32_t by_magnitudes(const xdec* left, const xdec* right, xdec* result,
                      int32_t (*magnitude_op)(const xdec*, const xdec*, xdec*))
{
    bool negate = (left->sign == XDEC_SIGN_NEG) != (right->sign == XDEC_SIGN_NEG);
    xdec l;
    xdec r;
    xdec_abs(left, &l);
    xdec_abs(right, &r);
    int32_t rc = magnitude_op(&l, &r, result);
    if (rc < 0) {
        return report(rc, __LINE__);
    }
    if (negate) {
        xdec_neg(result, result);
    }
    return 0;
}

} // namespace

extern "C" {

const xdec_sum_table xdec_add_arr = build_add();
const xdec_sum_table xdec_sub_arr = build_sub();
const xdec_prod_table xdec_mul_arr = build_mul();

int32_t xdec_cmp(const xdec* left, const xdec* right)
{
    // Comparing through the shorter form's zero byte compares the forms up
    // to their terminating zero bytes.
    int32_t n = left->len < right->len ? left->len : right->len;
    if (n > XDEC_VALUE_SIZE - 1) {
        n = XDEC_VALUE_SIZE - 1;
    }
    int c = memcmp(left->value, right->value, (size_t)n + 1);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void xdec_neg(const xdec* src, xdec* dst)
{
    xdec t = *src;
    if (t.sign == XDEC_SIGN_ZERO) {
        *dst = t;
        return;
    }
    int32_t len = t.len > XDEC_VALUE_SIZE - 1 ? XDEC_VALUE_SIZE - 1 : t.len;
    bool was_negative = t.sign == XDEC_SIGN_NEG;
    t.sign = (uint8_t)(255 - t.sign);
    if (len >= 1) {
        t.value[0] = (uint8_t)(255 - t.value[0]);
    }
    for (int32_t i = 1; i < len; i++) {
        t.value[i] = (uint8_t)(102 - t.value[i]);
    }
    if (!was_negative) {
        if (len <= XDEC_REC_MAX - 1) {
            t.value[len] = XDEC_NEG_TERM;
            len++;
        }
    } else if (len >= 2 && t.value[len - 1] == 0) {
        len--;
    }
    t.len = (uint8_t)len;
    t.value[len] = 0;
    *dst = t;
}

void xdec_abs(const xdec* src, xdec* dst)
{
    if (src->sign == XDEC_SIGN_NEG) {
        xdec_neg(src, dst);
    } else {
        *dst = *src;
    }
}

int32_t xdec_abs_calc_over(uint8_t* arr, int32_t len, int16_t* weight)
{
    int32_t cap = calc_len();
    int32_t w = *weight;
    if (len > cap) {
        if (cap == XDEC_REC_MAX || arr[1] - 1 >= 10) {
            bool up = arr[cap] - 1 >= 50;
            memset(arr + cap, 1, (size_t)(len - cap));
            len = cap;
            if (up) {
                add_at(arr, cap - 1, 1, &w);
            }
        } else {
            // 38 digits with a one-digit first pair: the last kept pair keeps
            // its tens digit and the units digit decides.
            int32_t last = cap;
            int32_t d = arr[last] - 1;
            int32_t units = d % 10;
            arr[last] = (uint8_t)(d - units + 1);
            if (len > last + 1) {
                memset(arr + last + 1, 1, (size_t)(len - last - 1));
            }
            len = last + 1;
            if (units >= 5) {
                add_at(arr, last, 10, &w);
            }
        }
    }
    *weight = (int16_t)w;
    return drop_trailing_zeros(arr, len);
}

void xdec_abs_move_over(xdec* x, int32_t keep)
{
    int32_t n = (x->len > XDEC_REC_MAX ? XDEC_REC_MAX : x->len) - 1;
    if (keep < n) {
        n = keep < 0 ? 0 : keep;
    }
    int32_t len = drop_trailing_zeros(x->value, n + 1);
    memset(x->value + len, 0, sizeof x->value - (size_t)len);
    if (len <= 1) {
        *x = xdec_zero;
        return;
    }
    x->len = (uint8_t)len;
    xdec_set_len_prec(x);
}

int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a)) {
        *result = *b;
        return 0;
    }
    if (is_zero(b)) {
        *result = *a;
        return 0;
    }
    const xdec* f = a;
    const xdec* g = b;
    if (stored_weight(b) > stored_weight(a)) {
        f = b;
        g = a;
    }
    window win;
    if (!align_window(f, g, &win)) {
        *result = *f;
        return 0;
    }
    uint8_t* w = win.w;
    int32_t n = win.n;
    int32_t weight = stored_weight(f);
    if (ripple(xdec_add_arr, &win) != 0) {
        memmove(w + 2, w + 1, (size_t)n);
        w[1] = 2;
        weight++;
        if (++n > kMaxPairs + 1) {
            n = kMaxPairs + 1; // an aligned length of 22 bytes loses its last pair
        }
    }
    int16_t w16 = (int16_t)weight;
    int32_t len = xdec_abs_calc_over(w, n + 1, &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, w, len, w16);
    return 0;
}

int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a)) {
        xdec_neg(b, result);
        return 0;
    }
    if (is_zero(b)) {
        *result = *a;
        return 0;
    }
    int32_t order = xdec_cmp(a, b);
    if (order == 0) {
        *result = xdec_zero;
        return 0;
    }
    bool swapped = order < 0;
    if (swapped) {
        const xdec* t = a;
        a = b;
        b = t;
    }
    window win;
    if (!align_window(a, b, &win)) {
        if (swapped) {
            xdec_neg(a, result);
        } else {
            *result = *a;
        }
        return 0;
    }
    uint8_t* w = win.w;
    int32_t n = win.n;
    ripple(xdec_sub_arr, &win);
    int16_t weight = (int16_t)stored_weight(a);
    int32_t len = n + 1;
    // Rounded only when the difference fills the window from position 1 on;
    // after cancellation the pair at the rounding position still fits.
    if (n == calc_len() && w[1] != 1) {
        len = xdec_abs_calc_over(w, len, &weight);
    }
    int32_t first = 1;
    while (first < len && w[first] == 1) {
        first++;
    }
    if (first > 1) {
        memmove(w + 1, w + first, (size_t)(len - first));
        len -= first - 1;
        weight = (int16_t)(weight - (first - 1));
    }
    len = drop_trailing_zeros(w, len);
    if (weight_out_of_range(weight)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, w, len, weight);
    if (swapped) {
        xdec_neg(result, result);
    }
    return 0;
}

int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(a) || is_zero(b)) {
        *result = xdec_zero;
        return 0;
    }
    const xdec* x = a;
    const xdec* y = b;
    if (b->len > a->len) {
        x = b;
        y = a;
    }
    int32_t weight = stored_weight(x) + stored_weight(y);
    if (weight_out_of_range(weight)) {
        return XDEC_EC_OVERFLOW;
    }
    uint8_t xd[kWork];
    uint8_t yd[kWork];
    int32_t nx = load_pairs(x, xd);
    int32_t ny = load_pairs(y, yd);
    uint8_t prod[kProdWork];
    multiply_pairs(xd, nx, yd, ny, prod);
    int32_t total = nx + ny;
    uint8_t* arr = prod;
    if (prod[1] != 1) {
        if (weight_out_of_range(++weight)) {
            return XDEC_EC_OVERFLOW;
        }
    } else {
        arr = prod + 1; // the first significant pair is position 2
        total--;
    }
    int16_t w16 = (int16_t)weight;
    int32_t len = xdec_abs_calc_over(arr, drop_trailing_zeros(arr, total + 1), &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, arr, len, w16);
    return 0;
}

int32_t xdec_set_result(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros)
{
    int32_t first = 1;
    while (first <= filled && q[first] == 1) {
        first++;
    }
    int32_t weight = result->weight - lead_zeros - (first - 1);
    if (first > filled) {
        *result = xdec_zero;
        return 0;
    }
    if (first > 1) {
        memmove(q + 1, q + first, (size_t)(filled - first + 1));
        filled -= first - 1;
    }
    // Checked after rounding only: a carry may lift a weight of -65 into range.
    int16_t w16 = (int16_t)(weight < -1000 ? -1000 : weight);
    int32_t len = xdec_abs_calc_over(q, filled + 1, &w16);
    if (weight_out_of_range(w16)) {
        return XDEC_EC_OVERFLOW;
    }
    store_positive(result, q, len, w16);
    return 0;
}

uint32_t xdec_div_get_quotient_bytes_int(uint32_t* rem, uint32_t next_pair, uint32_t divisor)
{
    uint32_t r = *rem * 100 + next_pair;
    if (divisor == 0 || r < divisor) {
        *rem = r;
        return 0;
    }
    if (r == divisor) {
        *rem = 0;
        return 1;
    }
    *rem = r % divisor;
    return r / divisor;
}

uint32_t xdec_div_get_quotient_bytes_int64(uint64_t* rem, uint32_t next_pair, uint64_t divisor)
{
    uint64_t r = *rem * 100 + next_pair;
    if (divisor == 0 || r < divisor) {
        *rem = r;
        return 0;
    }
    if (r == divisor) {
        *rem = 0;
        return 1;
    }
    *rem = r % divisor;
    return (uint32_t)(r / divisor);
}

uint32_t xdec_div_get_quotient_bytes_int_by_16(uint32_t* rem, uint32_t next_pair)
{
    return xdec_div_get_quotient_bytes_int(rem, next_pair, 16);
}

int32_t xdec_div_get_quotient_int(const xdec* dividend, const xdec* divisor, xdec* result)
{
    return short_division<uint32_t>(dividend, divisor, result, xdec_div_get_quotient_bytes_int);
}

int32_t xdec_div_get_quotient_int64(const xdec* dividend, const xdec* divisor, xdec* result)
{
    return short_division<uint64_t>(dividend, divisor, result, xdec_div_get_quotient_bytes_int64);
}

void xdec_div_get_high_low(const xdec* rem, uint32_t d3, uint32_t* high, uint32_t* low)
{
    uint8_t rd[kWork];
    memset(rd, 1, sizeof rd);
    load_pairs(rem, rd);
    uint32_t b = (uint32_t)(rd[1] - 1) * 10000 + (uint32_t)(rd[2] - 1) * 100 + (uint32_t)(rd[3] - 1);
    if (stored_weight(rem) != 0) {
        b = b * 100 + (uint32_t)(rd[4] - 1);
    }
    uint32_t d = d3 == 0 ? 1 : d3;
    uint32_t h = b / d;
    uint32_t l = b / (d + 1);
    *high = h > 99 ? 99 : h;
    *low = l > *high ? *high : l;
}

int32_t xdec_div_get_sub_count(xdec* rem, const xdec* divisor, uint32_t d3, uint32_t* pair)
{
    int32_t order = xdec_cmp(rem, divisor);
    if (order == 0) {
        *pair = 1;
        return 1;
    }
    if (order < 0) {
        *pair = 0;
        times_hundred(rem);
        return 0;
    }
    uint32_t high;
    uint32_t low;
    xdec_div_get_high_low(rem, d3, &high, &low);
    xdec trial;
    xdec prod;
    uint32_t mid = (high + low) / 2;
    if (high != low) {
        while (mid + 1 < high) {
            one_pair(&trial, mid);
            int32_t rc = xdec_mul_abs(divisor, &trial, &prod);
            if (rc < 0) {
                return rc;
            }
            int32_t c = xdec_cmp(&prod, rem);
            if (c == 0) {
                *pair = mid;
                return 1;
            }
            if (c < 0) {
                low = mid;
            } else {
                high = mid;
            }
            mid = (high + low) / 2;
        }
    }
    const uint32_t candidates[3] = {high, mid, low};
    uint32_t tried = 100; // no pair: the first candidate is always multiplied
    for (int32_t i = 0; i < 3; i++) {
        uint32_t cand = candidates[i];
        if (cand != tried) {
            one_pair(&trial, cand);
            int32_t rc = xdec_mul_abs(divisor, &trial, &prod);
            if (rc < 0) {
                return rc;
            }
            tried = cand;
        }
        int32_t c = xdec_cmp(&prod, rem);
        if (c == 0) {
            *pair = cand;
            return 1;
        }
        if (c < 0 || i == 2) {
            *pair = cand;
            int32_t rc = xdec_sub_abs(rem, &prod, rem);
            if (rc < 0) {
                return rc;
            }
            times_hundred(rem);
            return 0;
        }
    }
    return 0;
}

int32_t xdec_div_get_quotient_ex(const xdec* dividend, const xdec* divisor, xdec* result)
{
    xdec rem = *dividend;
    xdec dv = *divisor;
    rem.weight = 0;
    rem.value[0] = XDEC_SIGN_POS;
    dv.weight = 0;
    dv.value[0] = XDEC_SIGN_POS;
    uint8_t dd[kWork];
    memset(dd, 1, sizeof dd);
    load_pairs(&dv, dd);
    uint32_t d3 = (uint32_t)(dd[1] - 1) * 10000 + (uint32_t)(dd[2] - 1) * 100 + (uint32_t)(dd[3] - 1);
    int32_t len = calc_len();
    uint8_t q[kWork];
    memset(q, 1, sizeof q);
    int32_t pos = 1;
    int32_t lead = 0;
    while (pos <= len) {
        uint32_t qd = 0;
        int32_t done = xdec_div_get_sub_count(&rem, &dv, d3, &qd);
        if (done < 0) {
            return done;
        }
        if (pos == 1 && qd == 0 && done == 0) {
            if (is_zero(&rem) || ++lead > kMaxLeadZeros) {
                *result = xdec_zero;
                return 0;
            }
            continue;
        }
        q[pos++] = (uint8_t)((qd > 99 ? 99 : qd) + 1);
        if (done != 0) {
            break;
        }
    }
    return xdec_set_result(result, q, pos - 1, lead);
}

int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* result)
{
    if (is_zero(b)) {
        return XDEC_EC_DIV_ZERO;
    }
    if (is_zero(a)) {
        *result = xdec_zero;
        return 0;
    }
    xdec q = xdec_zero;
    q.weight = (int16_t)(stored_weight(a) - stored_weight(b));
    int32_t pairs = (b->len > XDEC_REC_MAX ? XDEC_REC_MAX : b->len) - 1;
    int32_t rc;
    if (pairs <= 3) {
        rc = xdec_div_get_quotient_int(a, b, &q);
    } else if (pairs <= 8) {
        rc = xdec_div_get_quotient_int64(a, b, &q);
    } else {
        rc = xdec_div_get_quotient_ex(a, b, &q);
    }
    if (rc == 0) {
        *result = q;
    }
    return rc;
}

int32_t xdec_div_get_quotient_int_by_16(const xdec* value, xdec* result, int32_t* remainder)
{
    *remainder = 0;
    if (value->sign == XDEC_SIGN_NEG) {
        return XDEC_EC_INVALID;
    }
    int32_t w = stored_weight(value);
    if (is_zero(value) || w < 0) {
        *result = xdec_zero;
        return 0;
    }
    int32_t int_pairs = w + 1 > kBy16Work - 8 ? kBy16Work - 8 : w + 1;
    uint8_t vd[kWork];
    int32_t n = load_pairs(value, vd);
    uint8_t q[kBy16Work];
    memset(q, 1, sizeof q);
    uint32_t rem = 0;
    for (int32_t i = 1; i <= int_pairs; i++) {
        uint32_t pair = i <= n ? (uint32_t)(vd[i] - 1) : 0;
        q[i] = (uint8_t)(xdec_div_get_quotient_bytes_int_by_16(&rem, pair) + 1);
    }
    *remainder = (int32_t)rem;
    return xdec_set_result(result, q, int_pairs, 0);
}

int32_t xdec_add(const xdec* left, const xdec* right, xdec* result)
{
    if (right->sign == XDEC_SIGN_ZERO) {
        *result = *left;
        return 0;
    }
    if (left->sign == XDEC_SIGN_ZERO) {
        *result = *right;
        return 0;
    }
    bool lneg = left->sign == XDEC_SIGN_NEG;
    bool rneg = right->sign == XDEC_SIGN_NEG;
    xdec l;
    xdec r;
    int32_t rc;
    if (!lneg && !rneg) {
        rc = xdec_add_abs(left, right, result);
    } else if (lneg && rneg) {
        xdec_neg(left, &l);
        xdec_neg(right, &r);
        rc = xdec_add_abs(&l, &r, result);
        if (rc == 0) {
            xdec_neg(result, result);
        }
    } else if (!lneg) {
        xdec_neg(right, &r);
        rc = xdec_sub_abs(left, &r, result);
    } else {
        xdec_neg(left, &l);
        rc = xdec_sub_abs(right, &l, result);
    }
    return rc < 0 ? report(rc, __LINE__) : 0;
}

int32_t xdec_sub(const xdec* left, const xdec* right, xdec* result)
{
    if (right->sign == XDEC_SIGN_ZERO) {
        *result = *left;
        return 0;
    }
    if (left->sign == XDEC_SIGN_ZERO) {
        xdec_neg(right, result);
        return 0;
    }
    bool lneg = left->sign == XDEC_SIGN_NEG;
    bool rneg = right->sign == XDEC_SIGN_NEG;
    xdec l;
    xdec r;
    int32_t rc;
    if (!lneg && !rneg) {
        rc = xdec_sub_abs(left, right, result);
    } else if (lneg && rneg) {
        xdec_neg(left, &l);
        xdec_neg(right, &r);
        rc = xdec_sub_abs(&r, &l, result);
    } else if (!lneg) {
        xdec_neg(right, &r);
        rc = xdec_add_abs(left, &r, result);
    } else {
        xdec_neg(left, &l);
        rc = xdec_add_abs(&l, right, result);
        if (rc == 0) {
            xdec_neg(result, result);
        }
    }
    return rc < 0 ? report(rc, __LINE__) : 0;
}

int32_t xdec_mul(const xdec* left, const xdec* right, xdec* result)
{
    if (left->sign == XDEC_SIGN_ZERO || right->sign == XDEC_SIGN_ZERO) {
        *result = xdec_zero;
        return 0;
    }
    return by_magnitudes(left, right, result, xdec_mul_abs);
}

int32_t xdec_div(const xdec* dividend, const xdec* divisor, xdec* result)
{
    if (divisor->sign == XDEC_SIGN_ZERO) {
        return XDEC_EC_DIV_ZERO;
    }
    if (dividend->sign == XDEC_SIGN_ZERO) {
        *result = xdec_zero;
        return 0;
    }
    return by_magnitudes(dividend, divisor, result, xdec_div_abs);
}

} // extern "C"
