/* The common chained hash table.
 *
 * The table owns only an array of 16-byte cells whose first word heads a
 * chain of the user's nodes; users compute the cell from a fold as
 * (fold XOR HASH_FOLD_MASK) mod n_cells, link their nodes at the head of
 * the chain through a next pointer of their own and walk the chain with
 * their own key compare.  The cell count is a prime from
 * zv_hash_find_prime; other processes lay out shared memory with the same
 * count, so the rule is bit-exact.
 *
 * Tables are made in system memory, through an environment's allocator, in
 * an arena heap, in a memory object or in a caller's buffer.  Tables made by
 * the _v2 memory-object creators carry a used-cell flag array (one byte per
 * group of cells) that users set when they link a node, and that the _v2
 * iteration uses to skip empty groups.
 *
 * The table has no lock: its owner serialises every access. */
#ifndef RVI_CONTAINERS_HASH_H
#define RVI_CONTAINERS_HASH_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HASH_FOLD_MASK 0x62946A4Fu
#define HASH_CELL_SIZE 16u
#define HASH_CELL2_SIZE 48u

struct mem_heap;
struct rt_memobj;
struct darr2;

typedef struct hash_cell {
    void* head; /* first node of the chain, NULL when the cell is empty */
    void* user; /* the user's own word; cleared with the head by zv_hash_reset */
} hash_cell;

typedef struct hash_table {
    uint32_t n_cells;
    hash_cell* cells; /* in a one-block table: right after this header */
    uint32_t user32;  /* user words, zero at creation */
    uint64_t user64;
    uint32_t cur_cell; /* cursor of the _v2 iteration */
    void* cur_node;
    uint8_t* cell_flags;     /* used-cell flags of a _v2 table */
    uint32_t n_flags;        /* bytes of cell_flags */
    uint32_t cells_per_flag; /* 0: the table has no flag array */
    uint16_t flag_shift;     /* log2(cells_per_flag) */
    uint32_t group_bytes;    /* cells_per_flag * 16 */
} hash_table;

/* Second form: a short header followed by 48-byte cells. */
typedef struct hash_cell2 {
    void* head;
    uint8_t user[40];
} hash_cell2;

typedef struct hash_table2 {
    uint32_t n_cells;
    hash_cell2* cells;
} hash_table2;

/* A table paired with a segmented array and a spin lock for its owner
 * (the module itself never takes the lock). */
typedef struct hash_table3 {
    hash_table* table;
    uint32_t count;
    struct darr2* arr;
    pthread_spinlock_t lock;
} hash_table3;

/* The bucket rule of every user: the cell of a fold, on unsigned 32-bit
 * values.  The table never applies it itself; shared-memory layouts of other
 * processes depend on it bit for bit. */
static inline uint32_t hash_fold_cell(uint32_t fold, uint32_t n_cells)
{
    return (fold ^ HASH_FOLD_MASK) % n_cells;
}

/* ---- folds (wrap modulo 2^32) ---- */
/* Sum of the bytes as signed values, 'a'..'z' counted as 'A'..'Z'. */
uint32_t zv_hash_get_fold(const char* str);
uint32_t hash_get_fold_ex(const char* data, uint32_t len);

/* ---- cell count ---- */
uint32_t zv_hash_find_prime(uint32_t n);
/* Bytes of a one-block table of zv_hash_find_prime(n) cells:
 * (prime + 5) * 16; the prime goes to *prime_out when it is not NULL. */
uint64_t hash_space_calc(int32_t n, uint32_t* prime_out);

/* ---- creation: the table, or NULL when memory is short ---- */
hash_table* hash_create_low(void* env, int32_t n, int32_t use_mem, const char* file, uint32_t line);
hash_table* zv_hash_create(void* env, int32_t n, const char* file, uint32_t line);
hash_table* hash_create_from_os(int32_t n);
hash_table* hash_create_ex(int32_t n, void* buf);
hash_table* hash_create_in_heap(void* env, struct mem_heap* heap, int32_t n);
hash_table* hash_create_in_heap_without_prime(void* env, struct mem_heap* heap, int32_t n_cells);
hash_table* hash_create_in_memobj(void* env, struct rt_memobj* mo, int32_t n);
hash_table* hash_create_in_memobj_ex(void* env, struct rt_memobj* mo, uint32_t n, int32_t use_prime);
hash_table* hash_create_in_memobj_after_dhash(void* env, struct rt_memobj* mo, uint32_t n_cells);
hash_table* hash_create_in_memobj_v2(void* env, struct rt_memobj* mo, int32_t n, uint32_t per_flag);
hash_table* hash_create_in_memobj_v2_without_prime(void* env, struct rt_memobj* mo, uint32_t n_cells,
                                                   uint32_t per_flag);
hash_table* hash_create_with_space(void* buf, uint32_t n_cells);
hash_table* hash_create_with_space_without_reset(void* buf, uint32_t n_cells);
hash_table* hash_create_with_space2(void* buf, int32_t n, uint32_t size);
hash_table2* zv_hash_create2(void* env, int32_t n);
hash_table3* hash_create3_ex(void* env, struct rt_memobj* mo, int32_t n, uint32_t a, uint32_t b,
                             const char* file, uint32_t line);
/* n + 1 bytes of 0xFF from the memory object. */
uint8_t* hash_cell_conflict_flag_create(void* env, struct rt_memobj* mo, uint32_t n);

/* ---- clearing and freeing ---- */
void zv_hash_reset(hash_table* t);
void zv_hash_reset2(hash_table2* t);
void hash_reset_arrary_flag(hash_table* t);
void hash_reset_v2(hash_table* t);
void hash_table_free_low(void* env, hash_table* t, int32_t use_mem);
void zv_hash_table_free(void* env, hash_table* t);
void hash_table_free_from_os(hash_table* t);
void hash_table_free_by_memobj(void* env, hash_table* t, struct rt_memobj* mo);
void zv_hash_table_free2(void* env, hash_table2* t);
void hash_free3(void* env, hash_table3* r);

/* ---- flag array and iteration ---- */
void hash_get_flag_used_cells(hash_table* t, uint32_t* n_flags_out, int32_t* n_set_out);
/* Index of the first non-zero flag byte (at or after pos), or 0xFFFFFFFF. */
uint32_t hash_cell_flag_get_first_nth(hash_table* t);
uint32_t hash_cell_get_valid_nth_ctl(hash_table* t, uint32_t pos);
/* Head node of the first / next non-empty cell, NULL at the end. */
void* hash_get_first_cell_v2(hash_table* t);
void* hash_get_next_cell_v2(hash_table* t);

#ifdef __cplusplus
}
#endif

#endif
