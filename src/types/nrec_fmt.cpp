// The byte format of stored records (see nrec_fmt.h).
#include "types/nrec_fmt.h"

#include "types/dta_bytes.h"

namespace {

// Bit 31 of the second part and the high byte of the first are dropped, so a pointer with part2
// 0x80000001 reads back as 1.
uint32_t rbp_write(uint8_t* p, const rvi::types::nrec_rbp& r)
{
    p[0] = static_cast<uint8_t>(r.part1 & 0xFF);
    rvi::types::st(p + 1, static_cast<uint32_t>(r.part2 & 0x7FFFFFFFu));
    rvi::types::st(p + 5, r.part3);
    return rvi::types::NREC_RBP_LEN;
}

} // namespace

namespace rvi::types {

// Bits above 48 are lost: 0x000123456789ABCD stores 0x6789ABCD, then 0x2345, and reads back as
// 0x23456789ABCD.
void nrec_word_write(uint8_t* p, uint64_t v)
{
    st(p, static_cast<uint32_t>(v));
    st(p + 4, static_cast<uint16_t>(v >> 32));
}

uint64_t nrec_word_read(const uint8_t* p)
{
    return uint64_t{ld<uint32_t>(p)} | (uint64_t{ld<uint16_t>(p + 4)} << 32);
}

nrec_rbp nrec_rbp_read(const uint8_t* p)
{
    return nrec_rbp{p[0], ld<uint32_t>(p + 1) & 0x7FFFFFFFu, ld<uint16_t>(p + 5)};
}

// Must add up the same items nrec_trailer_write emits, since callers size the record by it. With
// extra, row and rbp_after it is 6 + 6 + 7 + 6 = 25.
uint32_t nrec_trailer_size(const nrec_trailer& t)
{
    return (t.extra != nullptr ? NREC_WORD_LEN : 0) + (t.rbp_before != nullptr ? NREC_RBP_LEN : 0) +
           (t.row != nullptr ? NREC_WORD_LEN : 0) + (t.rbp_after != nullptr ? NREC_RBP_LEN : 0) + NREC_WORD_LEN;
}

uint32_t nrec_trailer_write(uint8_t* p, const nrec_trailer& t)
{
    uint8_t* q = p;
    if (t.extra != nullptr) {
        nrec_word_write(q, *t.extra);
        q += NREC_WORD_LEN;
    }
    if (t.rbp_before != nullptr)
        q += rbp_write(q, *t.rbp_before);
    if (t.row != nullptr) {
        nrec_word_write(q, *t.row);
        q += NREC_WORD_LEN;
    }
    if (t.rbp_after != nullptr)
        q += rbp_write(q, *t.rbp_after);
    // q is not moved past this last word, so the return adds its length.
    nrec_word_write(q, t.trx);
    return static_cast<uint32_t>(q + NREC_WORD_LEN - p);
}

} // namespace rvi::types
