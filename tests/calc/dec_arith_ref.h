// The decimal arithmetic as it stood before its fast paths, kept as the
// reference of the differential tests (dec_arith_ref.inc holds the code; one
// source file of each test program includes it).  Same names and contracts
// as calc/dec_arith.h, in namespace decref; the digit tables and the
// calculation length are shared with the library.
#pragma once

#include <stdint.h>

#include "calc/dec_arith.h"
#include "calc/dec_value.h"

namespace decref {

extern const xdec_sum_table xdec_add_arr;
extern const xdec_sum_table xdec_sub_arr;
extern const xdec_prod_table xdec_mul_arr;

int32_t xdec_cmp(const xdec* left, const xdec* right);
void xdec_neg(const xdec* src, xdec* dst);
void xdec_abs(const xdec* src, xdec* dst);
int32_t xdec_add(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_sub(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_mul(const xdec* left, const xdec* right, xdec* result);
int32_t xdec_div(const xdec* dividend, const xdec* divisor, xdec* result);

int32_t xdec_add_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_sub_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_mul_abs(const xdec* a, const xdec* b, xdec* result);
int32_t xdec_div_abs(const xdec* a, const xdec* b, xdec* result);

int32_t xdec_abs_calc_over(uint8_t* arr, int32_t len, int16_t* weight);
void xdec_abs_move_over(xdec* x, int32_t keep);
int32_t xdec_set_result(xdec* result, uint8_t* q, int32_t filled, int32_t lead_zeros);

int32_t xdec_div_get_quotient_int(const xdec* dividend, const xdec* divisor, xdec* result);
int32_t xdec_div_get_quotient_int64(const xdec* dividend, const xdec* divisor, xdec* result);
int32_t xdec_div_get_quotient_ex(const xdec* dividend, const xdec* divisor, xdec* result);
uint32_t xdec_div_get_quotient_bytes_int(uint32_t* rem, uint32_t next_pair, uint32_t divisor);
uint32_t xdec_div_get_quotient_bytes_int64(uint64_t* rem, uint32_t next_pair, uint64_t divisor);
int32_t xdec_div_get_sub_count(xdec* rem, const xdec* divisor, uint32_t d3, uint32_t* pair);
void xdec_div_get_high_low(const xdec* rem, uint32_t d3, uint32_t* high, uint32_t* low);

int32_t xdec_div_get_quotient_int_by_16(const xdec* value, xdec* result, int32_t* remainder);
uint32_t xdec_div_get_quotient_bytes_int_by_16(uint32_t* rem, uint32_t next_pair);

} // namespace decref
