/* Two-level segregated-fit allocator over caller-supplied areas.
 *
 * Constant-time allocation and free with immediate coalescing.  No locks:
 * the pool layer serialises every call on one control block.  Every call
 * takes an environment pointer first, passed through and never read. */
#ifndef RVI_MEM_TLSF_H
#define RVI_MEM_TLSF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEM3_FL_COUNT 25
#define MEM3_SL_COUNT 32
#define MEM3_CTL_SIZE 6504         /* bytes of the control block */
#define MEM3_BLK_OVERHEAD 16       /* area word + size word */
#define MEM3_AREA_OVERHEAD 32      /* block head + closing sentinel */
#define MEM3_MIN_BLOCK 32          /* smallest data size of a block */
#define MEM3_AREA_MAX 0x100000000ULL

/* Size-word flags. */
#define MEM3_FREE_BIT 1ULL
#define MEM3_PREV_FREE_BIT 2ULL

typedef struct mem3_tlsf {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[MEM3_FL_COUNT];
    void* heads[MEM3_FL_COUNT][MEM3_SL_COUNT];
} mem3_tlsf;

mem3_tlsf* mem3_tlsf_create(void* env, void* buf, uint64_t n, uint64_t* used);
uint64_t mem3_tlsf_add_eblk(void* env, mem3_tlsf* ctl, void* area, uint64_t len, int32_t extra);
void mem3_tlsf_remove_eblk(void* env, mem3_tlsf* ctl, void* area);
void* mem3_tlsf_malloc(void* env, mem3_tlsf* ctl, uint64_t size);
void* mem3_tlsf_free(void* env, mem3_tlsf* ctl, void* data);
uint64_t mem3_tlsf_block_size(void* data);
int32_t mem3_tlsf_is_eblk(void* data);
int32_t mem3_tlsf_is_eblk_free(void* addr, char mode);
int32_t mem3_tlsf_is_eblk_extra_share(void* addr, char mode);
void* mem3_tlsf_extra_eblk_get(void* data);
void* mem3_tlsf_init_eblk_get(mem3_tlsf* ctl);
void mem3_tlsf_destory(void* any);
void mem3_mapping_insert(uint64_t size, int32_t* fl, int32_t* sl);
void mem3_block_insert(mem3_tlsf* ctl, void* data);
void mem3_block_remove(mem3_tlsf* ctl, void* data);
void mem3_remove_free_block(mem3_tlsf* ctl, void* data, int32_t fl, int32_t sl);

#ifdef __cplusplus
}

namespace rvi::mem {
/* Class that an allocation request of `request` bytes is looked up in
 * (after rounding and the move to the next class); false when the request
 * can never be served. */
bool tlsf_search_class(uint64_t request, int32_t* fl, int32_t* sl);
}
#endif

#endif
