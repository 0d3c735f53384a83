/*
 * Checks id lookups over 16-bit, signed and unsigned 32-bit arrays, and the functions that write
 * an array as bracketed text. Both kinds take an element count and must stay within it. The text
 * functions fill the caller's buffer, and a count of zero gives the text (NULL) instead of empty
 * brackets.
 */
#include "containers/idarr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rvi_t_idarr_test { // own names: the test programs are unity builds

namespace {

TEST(IdArr, Membership)
{
    const int16_t s[] = {3, -7, 9};
    EXPECT_EQ(utl_is_id_in(3, s, -7), 1);
    EXPECT_EQ(utl_is_id_in(1, s, -7), 0);  // only the first n entries
    EXPECT_EQ(utl_is_id_in(3, s, 9), 1);   // the last entry counts
    EXPECT_EQ(utl_is_id_in(2, s, 9), 0);
    EXPECT_EQ(utl_is_id_in(0, s, 3), 0);
    // With a count of 0 the array must not be read, so a null pointer is accepted.
    EXPECT_EQ(utl_is_id_in(0, nullptr, 3), 0);
    const int32_t l[] = {100000, -1};
    EXPECT_EQ(utl_is_id_in_ex(2, l, -1), 1);
    EXPECT_EQ(utl_is_id_in_ex(2, l, 1), 0);
    const uint32_t u[] = {0xFFFFFFFFu};
    EXPECT_EQ(utl_is_id_in_ulint(1, u, 0xFFFFFFFFu), 1);
    EXPECT_EQ(utl_is_id_in_ulint(1, u, 0), 0);
}

TEST(IdArr, ArrayTexts)
{
    char buf[256];
    const int32_t i32[] = {1, -2, 3};
    EXPECT_STREQ(utl_get_int_arr_str(buf, 3, i32), "[1, -2, 3]");
    EXPECT_STREQ(utl_get_int_arr_str(buf, 0, i32), "(NULL)");
    EXPECT_STREQ(utl_get_int_arr_str(buf, 1, i32), "[1]");
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 alone does
    // not fit a signed 64-bit literal.
    const int64_t i64[] = {-9223372036854775807LL - 1, 5};
    EXPECT_STREQ(utl_get_int64_arr_str(buf, 2, i64), "[-9223372036854775808, 5]");
    const uint8_t b[] = {0, 255};
    EXPECT_STREQ(utl_get_byte_arr_str(buf, 2, b), "[0, 255]");
    const uint16_t w[] = {65535, 2};
    // The last argument is the element width in bytes.
    EXPECT_STREQ(utl_get_num_arr_str(buf, 2, w, 2), "[65535, 2]");
    EXPECT_STREQ(utl_get_num_arr_str(buf, 2, i32, 4), "[1, -2]");
    char names[2][129];
    std::strcpy(names[0], "SYSDBA");
    std::memset(names[1], 'N', 129);  // not terminated: at most 128 shown
    utl_get_name_arr_str(buf, 0, 2, names);
    // Opening bracket, SYSDBA, comma and space, the cut name, closing bracket: 138 characters.
    EXPECT_EQ(std::strlen(buf), 1 + 6 + 2 + 128 + 1u);
    EXPECT_EQ(std::strncmp(buf, "[SYSDBA, NNN", 12), 0);
    EXPECT_STREQ(utl_get_name_arr_str(buf, 0, 0, names), "(NULL)");
}

}  // namespace

}  // namespace rvi_t_idarr_test
