/*
 * Writes record heads, length words, marks, 48-bit words and a trailer into small buffers and
 * compares the bytes as hex text. Heads and length words come out high byte first, the 48-bit
 * words and the trailer items low byte first. The buffers are reused, so a check looks just at the
 * bytes that matter to it.
 */
#include "types/nrec_fmt.h"

#include <gtest/gtest.h>

#include "types/dop_samples.h"

namespace rvi_t_nrec_fmt_test { // own names: the test programs are unity builds

using dtatest::hexs;
using namespace rvi::types;

TEST(NrecFormat, HeadsMarksAndWords)
{
    uint8_t b[8] = {};
    EXPECT_EQ(nrec_head_write(b, 127), 1u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(nrec_head_write(b, 300), 2u);
    EXPECT_EQ(hexs(b, 2), "01 2C");
    EXPECT_EQ(nrec_app_head_write(b, 8191, 1), 2u);
    EXPECT_EQ(hexs(b, 2), "3F FF");
    EXPECT_EQ(nrec_app_head_write(b, 31, 1), 1u);
    EXPECT_EQ(b[0], 0xBF);
    EXPECT_EQ(nrec_app_head_write(b, 0, 0), 1u);
    EXPECT_EQ(b[0], 0x80);
    uint8_t r[4] = {0xFF, 0xFF, 0xFF, 0};
    nrec_len_write(r, 0xFFFF);
    EXPECT_EQ(hexs(r, 2), "7F FF") << "15 bits";
    // Mark 1 sits in bits 2 and 3 of the byte after the length word: 0xFF becomes 0xF7, its pair
    // 01, the other six bits still set.
    nrec_mark_set(r, 1, NREC_MARK_NULL);
    nrec_mark_set(r, 1, NREC_MARK_OUT_TEXT);
    EXPECT_EQ(r[2], 0xF7) << "a mark replaced, the others kept";
    EXPECT_EQ(nrec_header_size(0), 2u);
    EXPECT_EQ(nrec_header_size(5), 4u);
    nrec_word_write(b, 0xFFFF123456789ABCull);
    EXPECT_EQ(hexs(b, 6), "BC 9A 78 56 34 12") << "the low 48 bits";
}

TEST(NrecFormat, TrailerItemsInTheirOrder)
{
    uint8_t b[32];
    const uint64_t extra = 1, row = 2;
    // The first two fields offer 9 + 32 one bits, yet their five bytes in the trailer show 39: FF
    // FF FF FF 7F.
    const nrec_rbp rbp{0x1FF, 0xFFFFFFFF, 3};
    nrec_trailer t{};
    t.trx = 4;
    EXPECT_EQ(nrec_trailer_write(b, t), 6u);
    t.extra = &extra;
    t.rbp_before = &NREC_RBP_PLACEHOLDER;
    t.row = &row;
    t.rbp_after = &rbp;
    ASSERT_EQ(nrec_trailer_size(t), 32u);
    EXPECT_EQ(nrec_trailer_write(b, t), 32u);
    EXPECT_EQ(hexs(b, 32), "01 00 00 00 00 00 FF FF FF FF 7F FF FF 02 00 00 00 00 00 FF FF FF FF 7F 03 00 "
                           "04 00 00 00 00 00");
}

} // namespace rvi_t_nrec_fmt_test
