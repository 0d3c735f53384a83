/* Handle tags: the first 8 bytes of every handle record hold one fixed 64-bit value per
 * handle kind (1 environment ... 8 BFILE).  The tag is written last when a handle is
 * initialised and cleared first when it is released, and every public call compares it
 * before any other work: a null pointer or a tag of another kind answers
 * RVSQL_INVALID_HANDLE without a diagnostic.  Tags are compared as one 64-bit load. */
#ifndef RVI_RVI_RVI_HHEAD_H
#define RVI_RVI_RVI_HHEAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_HNDL_KIND_MIN 1
#define RVI_HNDL_KIND_MAX 8

typedef uint64_t hhead;

/* The tag of kind (1 to 8); 0 for any other kind. */
uint64_t hhead_magic_of(int32_t kind);
/* Writes the kind's tag; an unknown kind writes nothing. */
void hhead_set_magic(void* handle, int32_t kind);
/* Writes 0, so later calls with a stale pointer are refused. */
void hhead_bzero(void* handle);
/* True when handle (not null) carries the tag of kind; false for any other kind. */
int32_t hhead_magic_valid(const void* handle, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
