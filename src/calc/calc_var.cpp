// Settings record of the value calculus and its host initialisers.
#include "calc/calc_var.h"

#include "calc/dec_value.h"
#include "text/mbs_len.h"

static_assert(sizeof(calc_var) == 12 * sizeof(int32_t), "twelve words, no padding");

namespace {

void store_first_words(int32_t w0, int32_t w1, int32_t w2, int32_t w3)
{
    global_calc_var.char_code = w0;
    global_calc_var.case_sensitive = w1;
    global_calc_var.compat_mode = w2;
    global_calc_var.word3 = w3;
}

// The multibyte text functions follow the stored character set.
void select_text_functions()
{
    zv_init_mb_char_fun();
    zv_init_mb_char_fun_ex();
}

} // namespace

extern "C" {

calc_var global_calc_var = {0, 0, 0, 0, 1000, 0, 0, 1, 1, 1, 1, 0};

void calc_dll_var_init(int32_t w0, int32_t w1, int32_t w2, int32_t w3)
{
    store_first_words(w0, w1, w2, w3);
    xdec_sys_init();
    select_text_functions();
}

void calc_dll_var_init_for_exe(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w6,
                               int32_t w7, int32_t w8, int32_t w9, int32_t w10, int32_t w11)
{
    store_first_words(w0, w1, w2, w3);
    global_calc_var.word4 = w4;
    global_calc_var.word6 = w6;
    global_calc_var.word7 = w7;
    global_calc_var.word8 = w8;
    global_calc_var.word9 = w9;
    global_calc_var.mb_case_fold = w10;
    global_calc_var.word11 = w11;
    xdec_sys_init();
    select_text_functions();
}

} // extern "C"
