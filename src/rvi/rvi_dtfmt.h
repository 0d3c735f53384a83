/* Date-format holders: the parsed form of a connection's five session date/time formats,
 * one per kind (RVI_DTFMT_DATE 0, TIME 1, TIMESTAMP 2, TIMESTAMP_TZ 3, TIME_TZ 4).
 *
 * A holder (rvi_dtfmt) owns a memory heap, created when a format is first parsed into it,
 * and the heap mark taken just after creation; clearing rewinds the heap to the mark.
 *
 * A connection does not re-parse a holder in place: conversion contexts copy the model
 * record and keep pointing into the holder's heap (its element list), possibly on another
 * thread and for as long as a statement lives, while a login or execute answer installs a
 * new format.  So every installed format is a holder of its own inside a counted reference
 * (rvi_dtfmt_ref), never changed once published; the connection's set (rvi_dtfmt_set) holds
 * one reference per kind, a context takes its own, and the last one released frees the
 * holder.  Installing swaps the set's reference under the set's mutex and raises the set's
 * generation, which contexts compare to learn that their copies are out of date.
 * Installed formats are shared further, by text, between all the connections of the process
 * (rvi_set_dtfmt_str parses each distinct text once); rvi_dtfmt_cache_clear drops that cache.
 *
 * Kinds index the holders everywhere.  The connection's format texts (nls_formats) keep the
 * server's slot order (date, timestamp, time, timestamp with zone, time with zone);
 * rvi_dtfmt_slot maps a kind to its slot. */
#ifndef RVI_RVI_RVI_DTFMT_H
#define RVI_RVI_RVI_DTFMT_H

#include "conv/rvi_zone.h"
#include "mem/heap.h"
#include "os/mutex.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds RVI_DTFMT_DATE .. RVI_DTFMT_TIME_TZ are the conversion context's (conv/rvi_zone.h). */
#define RVI_DTFMT_TEXT_MAX 75 /* bytes of a format text; its slot has a terminator more */

struct dfm;
struct rvi_con;

typedef struct rvi_dtfmt {
    mem_heap* heap;    /* null until the first parse */
    void* mark;        /* heap top right after creation */
    struct dfm* model; /* parsed format model, in heap; null when none */
} rvi_dtfmt;

/* One installed format, shared read-only by the connection and the contexts. */
typedef struct rvi_dtfmt_ref {
    volatile int32_t refs;
    rvi_dtfmt holder;
} rvi_dtfmt_ref;

/* The connection's five installed formats by kind.  mutex guards cur and the connection's
 * format texts; gen is raised under it at every change and read without it. */
typedef struct rvi_dtfmt_set {
    os_mutex2 mutex;
    volatile int64_t gen;
    rvi_dtfmt_ref* cur[RVI_DTFMT_KINDS]; /* null: no model for the kind */
} rvi_dtfmt_set;

/* No heap, no mark, no model. */
void rvi_init_dtfmt(rvi_dtfmt* h);
/* Rewinds the heap to its mark, releasing the model; the model becomes none. */
void rvi_clear_dtfmt(rvi_dtfmt* h);
/* Frees the whole heap and initialises the holder again. */
void rvi_deinit_dtfmt(rvi_dtfmt* h);
/* Parses a zero-terminated format text into the holder (heap created on first use, no
 * fraction precision).  An empty text changes nothing and returns 0; 70000; -70015 (the
 * holder cleared) for a text that is not a valid format or longer than 75 bytes; -70017
 * when the heap cannot be created. */
int32_t rvi_parse_dtfmt(const char* text, rvi_dtfmt* h);

/* The slot of nls_formats that holds a kind's text; -1 for any other kind. */
int32_t rvi_dtfmt_slot(int32_t kind);

/* Creates the mutex; generation 0, no formats. */
void rvi_init_dtfmt_set(rvi_dtfmt_set* set);
/* Drops the five formats (logout); the texts stay. */
void rvi_clear_dtfmt_set(rvi_dtfmt_set* set);
/* Drops the formats and frees the mutex. */
void rvi_deinit_dtfmt_set(rvi_dtfmt_set* set);

/* Installs a format text of len bytes for a kind: the text goes into the kind's slot of
 * the connection's texts, terminated, and its parsed model replaces the kind's model (a
 * text parsed before in this process gives the model parsed then).  Returns rvi_parse_dtfmt's result (an invalid or empty text leaves the kind without a
 * model); the kind itself for a kind outside 0..4, and -70101 for a length outside 0..75
 * or a null text, both changing nothing; -70017 (nothing changed) when memory is short. */
int32_t rvi_set_dtfmt_str(int32_t kind, struct rvi_con* con, const char* text, int32_t len);

/* Drops the process's cache of parsed formats (library tear-down); the formats that
 * connections and contexts still hold stay until they release them. */
void rvi_dtfmt_cache_clear(void);
/* The cache's mutex across a fork (os/fork.h): taken before it, given back after it in both
 * processes. */
void rvi_dtfmt_cache_fork_take(void);
void rvi_dtfmt_cache_fork_give(void);

/* A reference to each of the set's formats (null where none) and the generation they
 * belong to, taken together under the mutex. */
int64_t rvi_dtfmt_set_take(rvi_dtfmt_set* set, rvi_dtfmt_ref* out[RVI_DTFMT_KINDS]);
/* The set's generation as last published (an acquire load; inline, since a kept
 * conversion context compares it on every fetch call). */
static inline int64_t rvi_dtfmt_set_gen(const rvi_dtfmt_set* set)
{
    return __atomic_load_n(&set->gen, __ATOMIC_ACQUIRE);
}
/* Drops one reference (null ignored); the last frees the holder. */
void rvi_dtfmt_ref_release(rvi_dtfmt_ref* ref);


#ifdef __cplusplus
}
#endif

#endif
