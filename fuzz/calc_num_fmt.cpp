// Number format models, NLS texts, TO_NUMBER and TO_CHAR from arbitrary
// bytes.  A parsed model must be of a known kind with groups inside their
// slots; an accepted number must be a sound decimal that prints as plain
// text and reads back to the same value.  Values (read from the number text
// and from the same bytes taken as a stored form) are printed under the
// model and under a model spelled from the bytes element by element, so
// that valid models of every kind come up: the text is zero-terminated
// within the 1,024-byte buffer, nothing past it is written, and a refused
// model leaves the buffer untouched.
//
// Input: byte 0 (mod 81) the model length, byte 1 (mod 141) the NLS text
// length, then the model, the NLS text and the number text (the rest, so
// texts past the 40-character limit occur too).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calc/datefmt_internal.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/numfmt_model.h"
#include "calc/numfmt_to_char.h"
#include "calc/numfmt_to_number.h"

namespace {

void check(bool ok)
{
    if (!ok) {
        abort();
    }
}

void check_group(const num_to_char_new_fmt_grp* g)
{
    if (g != nullptr) {
        check(g->count >= 0 && g->count <= NUMFMT_MAX_LEN);
    }
}

void check_model(const num_to_char_fmt* f)
{
    check(f->kind >= NUMFMT_KIND_COMMON && f->kind <= NUMFMT_KIND_ROMAN_LOWER);
    int32_t n = 0;
    for (const num_to_char_new_fmt_grp* g = f->int_first; g != nullptr; g = g->next) {
        check_group(g);
        check(++n <= NUMFMT_MAX_LEN);
    }
    check(n == f->n_int_groups);
    check_group(f->zero_group);
    check_group(f->frac_group);
}

constexpr const char* kTokens[] = {"9", "9", "0",   ",",   ".",    "G",  "D",  "V",  "X",  "FM", "$",
                                   "B", "S", "TM9", "TME", "EEEE", "MI", "PR", "RN", "rn", "C",  "L"};

// A model spelled from bytes, one element per byte.
std::string spelled_model(const uint8_t* data, size_t size)
{
    std::string m;
    for (size_t i = 0; i < size && m.size() < NUMFMT_MAX_LEN - 4; i++) {
        m += kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])];
    }
    return m;
}

constexpr size_t kGuard = 64;
constexpr char kFill = 'Z';

void print_checked(const xdec& v, const char* model, size_t mlen, const char* nls, size_t nlen, bool with_nls)
{
    if (mlen > UINT16_MAX || nlen > UINT16_MAX) {
        return;
    }
    xdec before = v;
    char buf[NUMFMT_OUT_BUF + kGuard];
    memset(buf, kFill, sizeof buf);
    int32_t rc = with_nls ? xdec_to_char_with_nls(nullptr, &v, buf, model, static_cast<uint16_t>(mlen), nls,
                                                  static_cast<uint16_t>(nlen))
                          : xdec_to_char_with_fmt(nullptr, &v, buf, model, static_cast<uint16_t>(mlen));
    check(memcmp(&before, &v, sizeof v) == 0);
    for (size_t i = NUMFMT_OUT_BUF; i < sizeof buf; i++) {
        check(buf[i] == kFill);
    }
    if (rc != 0) {
        check(rc == NUMFMT_EC_BAD_FORMAT || rc == NUMFMT_EC_BAD_NLS || rc == NUMFMT_EC_NO_MEMORY);
        for (size_t i = 0; i < NUMFMT_OUT_BUF; i++) {
            check(buf[i] == kFill);
        }
        return;
    }
    check(memchr(buf, '\0', NUMFMT_OUT_BUF) != nullptr);
}

void print_all(const xdec& v, const char* model, size_t mlen, const char* nls, size_t nlen,
               const std::string& spelled)
{
    print_checked(v, model, mlen, nls, nlen, false);
    print_checked(v, model, mlen, nls, nlen, true);
    print_checked(v, spelled.data(), spelled.size(), nls, nlen, false);
    print_checked(v, spelled.data(), spelled.size(), nls, nlen, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    size_t mlen = data[0] % 81u, nlen = data[1] % 141u;
    data += 2;
    size -= 2;
    if (mlen > size) {
        mlen = size;
    }
    const char* model = reinterpret_cast<const char*>(data);
    data += mlen;
    size -= mlen;
    if (nlen > size) {
        nlen = size;
    }
    const char* nls = reinterpret_cast<const char*>(data);
    data += nlen;
    size -= nlen;
    const char* text = reinterpret_cast<const char*>(data);
    size_t tlen = size > 60 ? 60 : size;

    {
        rvi::calc::scratch_heap scratch(nullptr);
        num_to_char_fmt* fmt = num_to_char_fmt_create(nullptr, scratch.heap);
        num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(nullptr, scratch.heap);
        check(fmt != nullptr && ctx != nullptr);
        int32_t rc = num_to_char_fmt_ctx_set_text(ctx, model, static_cast<uint32_t>(mlen));
        check(rc == 0 || mlen > NUMFMT_MAX_LEN);
        if (rc == 0) {
            rc = num_to_char_fmt_str_parse(nullptr, ctx, fmt);
            check(rc == 0 || rc == NUMFMT_EC_BAD_FORMAT);
            if (rc == 0) {
                check_model(fmt);
            }
        }
        rc = num_to_char_nls_str_parse_n(nls, static_cast<uint32_t>(nlen), fmt);
        check(rc == 0 || rc == NUMFMT_EC_BAD_NLS);
        check(strlen(fmt->currency) <= NUMFMT_CURRENCY_MAX);
        check(rc != 0 || (fmt->prefix_set & NUMFMT_NLS_ISO_SET) == 0 ||
              ndec_get_currency(fmt->iso_territory) != nullptr);
        int32_t lang = -1;
        rc = to_char_nls_parse(nls, static_cast<uint32_t>(nlen), &lang);
        check(rc == NUMFMT_EC_BAD_NLS || lang == NUMFMT_LANG_EN || lang == NUMFMT_LANG_CN);
    }

    {
        std::string spelled = spelled_model(data, size);
        xdec pv;
        if (xdec_from_char(&pv, text, static_cast<uint32_t>(size)) >= 0) {
            print_all(pv, model, mlen, nls, nlen, spelled);
        }
        size_t rlen = size < XDEC_REC_MAX ? size : XDEC_REC_MAX;
        if (rlen > 0 && xdec_validate(data, static_cast<uint16_t>(rlen)) == 0 &&
            xdec_move_from_nrec(&pv, data, static_cast<uint16_t>(rlen)) == 0) {
            print_all(pv, model, mlen, nls, nlen, spelled);
        }
    }

    xdec v;
    int32_t rc = char_to_dec_with_fmt(nullptr, text, static_cast<uint16_t>(tlen), model,
                                      static_cast<uint16_t>(mlen), &v);
    if (rc != 0) {
        check(rc < 0 || rc == XDEC_EC_EMPTY_TEXT);
        return 0;
    }
    check(tlen <= NUMFMT_TEXT_MAX);
    check(v.len >= 1 && v.len <= XDEC_REC_MAX && xdec_validate(v.value, v.len) == 0);
    char buf[256];
    uint32_t out_len = 0;
    check(xdec_to_char2(&v, buf, sizeof buf - 1, &out_len) == 0);
    xdec back;
    check(xdec_from_char(&back, buf, out_len) == 0);
    check(back.len == v.len && memcmp(back.value, v.value, v.len) == 0);
    return 0;
}
