/* The common hash table's layout and bucket rule, and the tables laid in a
 * caller's buffer: the cell records, the header, the fold of a key, the prime
 * cell count, clearing and the flag-driven iteration.  None of it allocates,
 * so the OS layer's shared segments and the allocators' monitor lay tables
 * with it below the memory sources of containers/hash.h.
 *
 * The table owns only an array of 16-byte cells whose first word heads a
 * chain of the user's nodes; users compute the cell from a fold as
 * (fold XOR HASH_FOLD_MASK) mod n_cells, link their nodes at the head of
 * the chain through a next pointer of their own and walk the chain with
 * their own key compare.  The cell count is a prime from
 * zv_hash_find_prime; other processes lay out shared memory with the same
 * count, so the rule is bit-exact.
 *
 * The table has no lock: its owner serialises every access. */
#ifndef RVI_UTIL_HASH_CORE_H
#define RVI_UTIL_HASH_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HASH_FOLD_MASK 0x62946A4Fu
#define HASH_CELL_SIZE 16u
#define HASH_CELL2_SIZE 48u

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

/* ---- tables in a caller's buffer of (cells + 5) * 16 bytes ---- */
hash_table* hash_create_ex(int32_t n, void* buf);
hash_table* hash_create_with_space(void* buf, uint32_t n_cells);
hash_table* hash_create_with_space_without_reset(void* buf, uint32_t n_cells);
hash_table* hash_create_with_space2(void* buf, int32_t n, uint32_t size);

/* ---- clearing ---- */
void zv_hash_reset(hash_table* t);
void zv_hash_reset2(hash_table2* t);
void hash_reset_arrary_flag(hash_table* t);
void hash_reset_v2(hash_table* t);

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

namespace rvi::util {
/* The one-block layout the creators of every memory source share: the
 * header rounded up to 8 bytes, then the cells; (n + 5) * 16 bytes. */
constexpr size_t kHashHeaderBytes = (sizeof(hash_table) + 7) & ~size_t{7};
constexpr size_t kHash2HeaderBytes = (sizeof(hash_table2) + 7) & ~size_t{7};
inline uint64_t hash_one_block_bytes(uint32_t n_cells)
{
    return (uint64_t{n_cells} + 5) * HASH_CELL_SIZE;
}
/* Sets n_cells and the cells pointer of a one-block table at buf. */
inline hash_table* hash_lay_one_block(void* buf, uint32_t n_cells)
{
    auto* t = static_cast<hash_table*>(buf);
    t->n_cells = n_cells;
    t->cells = reinterpret_cast<hash_cell*>(static_cast<char*>(buf) + kHashHeaderBytes);
    return t;
}
inline void hash_zero_user_words(hash_table* t)
{
    t->user32 = 0;
    t->user64 = 0;
}
/* No flag array; the iteration cursor starts empty. */
inline void hash_no_flags(hash_table* t)
{
    t->cur_cell = 0;
    t->cur_node = nullptr;
    t->cell_flags = nullptr;
    t->n_flags = 0;
    t->cells_per_flag = 0;
    t->flag_shift = 0;
    t->group_bytes = 0;
}
} // namespace rvi::util
#endif

#endif
