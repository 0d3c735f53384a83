/*
 * Error stack of an execution environment: the common code pushes every
 * failure with the name of the function that raised it, so the stack holds
 * the chain of callers a failure passed through.
 */
#ifndef RVI_ERRLOG_ERRSTK_H
#define RVI_ERRLOG_ERRSTK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVERR_STK_MAX 100

typedef struct zverr_stk_entry {
    const char* name; /* failing function's name: a static text, not copied */
    int32_t code;
} zverr_stk_entry;

typedef struct zverr_stk {
    uint32_t count;
    zverr_stk_entry entries[ZVERR_STK_MAX];
} zverr_stk;

/*
 * Execution environment, as far as the common code reads it: a pointer to its
 * error stack, null when it has none (the environment that the call interface
 * hands to the common code has none), and whether a session is attached with
 * that session's time zone, which the date/time calculus takes as the zone of
 * values that carry none; and the flag word through which comparisons report
 * to their caller.  The environment's owner extends this record; the
 * stack pointer keeps its name and place.
 */
typedef struct exec_env {
    zverr_stk* err_stk;
    int32_t sess_attached; /* non-zero while a session is attached */
    int16_t sess_tz;       /* the session's zone, minutes east of UTC */
    /* Comparison flags the data layer's comparators set for their caller
     * (0x400: two strings were equal but for their trailing blanks). */
    uint64_t flags;
} exec_env;

/* Empties stk and hangs it on env; deinit unhooks it; clear empties it. */
void zverr_stk_init(exec_env* env, zverr_stk* stk);
void zverr_stk_deinit(exec_env* env);
void zverr_stk_clear(exec_env* env);

/*
 * Pushes {name, code}.  Nothing happens for a code that is not negative, a
 * null environment, an environment without a stack, or a full stack (the
 * code is dropped).  Unless the code equals the one on top, the event log's
 * watch list is consulted first, which may halt the process.
 */
void zverr_stk_push(exec_env* env, int32_t code, const char* name);

/*
 * Renders the stack into buf (size bytes, at least 14 for anything to show):
 * " Error stack:" then "\n\t%d# [%d] %s" per entry from the bottom while it
 * fits.  With clear_flag set the stack is emptied afterwards.
 */
void zverr_stk_dump(exec_env* env, char* buf, uint32_t size, int32_t clear_flag);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RVI_ERRLOG_ERRSTK_H */
