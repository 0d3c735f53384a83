/* The rows of the by-name test: each row calls one exported function or
 * reads one exported data object the way an application written from the
 * documentation would, with the declaration spelled out in the C file that
 * holds the row (never the library's own headers, so that no overload or
 * default argument can hide a different argument list).
 *
 * A row's check returns NULL when the documented result is seen, or a short
 * text naming what differed.  The C files are compiled as C; the driver
 * (names_test.cpp) runs every table under GoogleTest. */
#ifndef RVI_TEST_NAMES_ROWS_H
#define RVI_TEST_NAMES_ROWS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const char* (*names_check_fn)(void);

struct names_row {
  const char* name;   /* the exported name the row calls */
  names_check_fn run; /* NULL result: the documented result was seen */
};

/* Hands a table to the driver (defined in names_test.cpp). */
void names_register(const char* table, const struct names_row* rows, size_t n);

/* One table per C file, registered before main runs:
 *   static const struct names_row rows[] = { {"name", check}, ... };
 *   NAMES_TABLE(s01, rows)                                              */
#define NAMES_TABLE(table, rows)                                          \
  __attribute__((constructor)) static void names_register_##table(void) { \
    names_register(#table, rows, sizeof(rows) / sizeof((rows)[0]));      \
  }

/* A check's failure text; the argument must be a string literal. */
#define NAMES_FAIL(why) (why)
#define NAMES_EXPECT(cond, why) \
  do {                          \
    if (!(cond)) return (why);  \
  } while (0)

#ifdef __cplusplus
}
#endif

#endif
