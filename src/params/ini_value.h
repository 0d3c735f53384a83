/* Reading and writing single parameter values by number, the process-wide parameter lock,
 * and the storage of the long and list texts.
 *
 * Reads take no lock: an integer or double is read whole, and a text is read in place
 * (by address) from a slot whose last byte always stays a terminator, so a read that meets
 * a concurrent rewrite may see a mix of two texts but never runs past the slot.  The lock
 * is not recursive: whoever holds it calls only the lock-free operations. */
#ifndef RVI_PARAMS_INI_VALUE_H
#define RVI_PARAMS_INI_VALUE_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "os/mutex.h"
#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

extern os_mutex2 ini_mutex;

void ini_mutex_create(void);
void ini_mutex_free(void);
void ini_enter(void);
void ini_leave(void);

/* ---- reading, no lock ---- */
/* With a session record and a session-level parameter, the session's value; else the
 * value in force. */
int32_t ini_get_value(const ini_info* sess, int32_t no);
/* selector (low 8 bits) 0: the value in force; 1: min; 2: max; other: the default. */
int32_t ini_get_value_ex(int32_t no, uint32_t selector);
const char* ini_get_str_value(int32_t no);
double ini_get_double_value(int32_t no);
double ini_get_default_double_value(int32_t no);
int32_t ini_get_tmp_ini_value(int32_t no);
double ini_get_tmp_ini_double_value(int32_t no);
const char* ini_get_tmp_ini_str_value(int32_t no);
ini_info* ini_info_get(void);
ini_info* ini_global_ini_info_get(void);
ini_info* ini_global_temp_ini_info_get(void);
ini_info* ini_default_ini_info_get(void);
int32_t ini_index_invalid_for_sp(int32_t no);
double ini_ckpt_flush_rate(void);
int32_t ini_get_ckpt_flush_pages(void);
int32_t ini_rlog_write_timeout_get(void);

/* ---- by name, under the lock ---- */
int32_t ini_para_is_integer_from_name(const char* name);
int32_t ini_para_is_double_from_name(const char* name);

/* ---- writing ---- */
void ini_set_value(int32_t no, int32_t value);
void ini_set_value_low(int32_t no, int32_t value, int32_t log_flag);
void ini_set_double_value_low(int32_t no, int32_t log_flag, double value);
void ini_set_file_value(int32_t no, int32_t value);
/* Without the lock stores a file value: a text is copied from the string value points to,
 * a double read from the 8 bytes it points to; for an integer value is the number itself. */
void ini_set_tmp_para_value(int32_t no, const void* value);
/* A text longer than its slot is not stored (the slot keeps its text). */
void ini_set_str_value(int32_t no, const char* text);
void ini_set_str_value_with_len(int32_t no, const char* text, uint32_t len);
/* record 0: the values in force; any other: the file values. */
void ini_set_long_str_value(int32_t no, int32_t record, const char* text, uint32_t len);
double ini_ckpt_flush_rate_set(double rate);
int32_t ini_set_mem_leak_check(exec_env* env, int32_t no, int32_t value);

#ifdef __cplusplus
}

namespace rvi::params {
/* Copies the text in force of a text parameter into out (size bytes), bounded by the
 * slot; the long and list texts are copied from their buffers.  Returns the length. */
size_t copy_str_value(int32_t no, char* out, size_t size);
/* Points a record's long and list texts back at the record's own arrays, frees their
 * lists and retires their heap buffers (below). */
void release_long_texts(ini_info* rec);
/* Keeps a heap block that no slot points to any more until free_retired_long_texts: a
 * reader without the lock may still be copying from it. */
void retire_long_text(char* block);
/* Frees every retired block: only when no reader can hold one (tear-down of the table). */
void free_retired_long_texts();
} // namespace rvi::params
#endif

#endif
