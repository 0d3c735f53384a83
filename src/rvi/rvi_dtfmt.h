/* Date-format holders: the parsed form of one of a connection's five session date/time
 * formats (kinds 0 date, 1 time, 2 timestamp, 3 timestamp with time zone, 4 time with time
 * zone).  A holder owns a memory heap, created when a format is first parsed into it, and
 * the heap mark taken just after creation; clearing rewinds the heap to the mark, so a
 * holder re-parsed many times keeps one heap.  This unit holds the holder's life cycle;
 * parsing a format text into it comes with the format-model road. */
#ifndef RVI_RVI_RVI_DTFMT_H
#define RVI_RVI_RVI_DTFMT_H

#include "mem/heap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DTFMT_KINDS 5

struct dfm;
struct rvi_con;

typedef struct rvi_dtfmt {
    mem_heap* heap;    /* null until the first parse */
    void* mark;        /* heap top right after creation */
    struct dfm* model; /* parsed format model, in heap; null when none */
} rvi_dtfmt;

/* No heap, no mark, no model. */
void rvi_init_dtfmt(rvi_dtfmt* h);
/* Rewinds the heap to its mark, releasing the model; the model becomes none. */
void rvi_clear_dtfmt(rvi_dtfmt* h);
/* Frees the whole heap and initialises the holder again. */
void rvi_deinit_dtfmt(rvi_dtfmt* h);

/* Installs a format text of len bytes for a kind: the text goes into the kind's slot of
 * the connection's texts, terminated, and its parsed model replaces the kind's model.
 * Returns rvi_parse_dtfmt's result (an invalid or empty text leaves the kind without a
 * model); the kind itself for a kind outside 0..4, and -70101 for a length outside 0..75
 * or a null text, both changing nothing; -70017 (nothing changed) when memory is short. */
int32_t rvi_set_dtfmt_str(int32_t kind, struct rvi_con* con, const char* text, int32_t len);

#ifdef __cplusplus
}
#endif

#endif
