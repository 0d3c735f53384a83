/* Handle tags: the first 8 bytes of every handle record hold one fixed 64-bit value per
 * handle kind (1 environment ... 8 BFILE).  The tag is written last when a handle is
 * initialised and cleared first when it is released, and every public call compares it
 * before any other work: a null pointer or a tag of another kind answers
 * RVSQL_INVALID_HANDLE without a diagnostic.  Tags are compared as one 64-bit load.  The tag is
 * read and written as one atomic word (relaxed): a call may look at it while another thread's
 * release changes it (rvi_cancel beside a logout, stmt/stmt_lock.h).  Records are 8-byte
 * aligned: a pointer that is not is refused before anything is read. */
#ifndef RVI_RVI_RVI_HHEAD_H
#define RVI_RVI_RVI_HHEAD_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_HNDL_KIND_MIN 1
#define RVI_HNDL_KIND_MAX 8

typedef uint64_t hhead;

/* The tag of kind (1 to 8); 0 for any other kind.  Inline so that a call checking its handle
 * against a constant kind compares against a constant. */
static inline uint64_t hhead_tag_of(int32_t kind)
{
    static const uint64_t tags[RVI_HNDL_KIND_MAX + 1] = {
        0,
        UINT64_C(0x6EC730A9589CF1DA), /* environment */
        UINT64_C(0x3165C89ACB408217), /* connection */
        UINT64_C(0xCF88291D720A4403), /* statement */
        UINT64_C(0x812CA6D8B12963B6), /* descriptor */
        UINT64_C(0x7DCF59201BA85C72), /* LOB locator */
        UINT64_C(0x4C149D3F4A513EF2), /* object */
        UINT64_C(0x3B5F27683C902341), /* object descriptor */
        UINT64_C(0x4CFF3A792388ECA2), /* BFILE */
    };
    return kind >= RVI_HNDL_KIND_MIN && kind <= RVI_HNDL_KIND_MAX ? tags[kind] : 0;
}

/* hhead_magic_valid without the call: the hot gates (a fetch of every row) check here. */
static inline int32_t hhead_tag_valid(const void* handle, int32_t kind)
{
    const uint64_t tag = hhead_tag_of(kind);
    /* A record is 8-byte aligned: a pointer that is not names none (and is not read). */
    if (handle == NULL || tag == 0 || ((uintptr_t)handle & 7u) != 0)
        return 0;
    const uint64_t have = __atomic_load_n((const uint64_t*)handle, __ATOMIC_RELAXED);
    return have == tag ? 1 : 0;
}

/* The tag of kind (1 to 8); 0 for any other kind. */
uint64_t hhead_magic_of(int32_t kind);
/* Writes the kind's tag; an unknown kind writes nothing. */
void hhead_set_magic(void* handle, int32_t kind);
/* Writes 0, so later calls with a stale pointer are refused.  Inline: every release writes it,
 * some twice. */
static inline void hhead_bzero(void* handle)
{
    if (handle != NULL)
        __atomic_store_n((uint64_t*)handle, (uint64_t)0, __ATOMIC_RELAXED);
}
/* True when handle (not null) carries the tag of kind; false for any other kind. */
int32_t hhead_magic_valid(const void* handle, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
