// The common hash table's layout in a caller's buffer: folds, the prime cell
// count, the one-block creators, clearing and the flag-driven iteration.
#include "util/hash_core.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

namespace {

using rvi::util::hash_lay_one_block;
using rvi::util::hash_no_flags;
using rvi::util::hash_one_block_bytes;
using rvi::util::hash_zero_user_words;

// A one-block table is sized (prime + 5) * 16; the header must fit the 80.
static_assert(rvi::util::kHashHeaderBytes <= 5 * HASH_CELL_SIZE, "hash_table header outgrew its reserve");
// The reset functions clear n_cells times these constants, so a size mismatch would clear too
// little or too much.
static_assert(sizeof(hash_cell) == HASH_CELL_SIZE, "hash cells are 16 bytes");
static_assert(sizeof(hash_cell2) == HASH_CELL2_SIZE, "second-form cells are 48 bytes");

bool is_prime_candidate(uint32_t c)
{
    if (c == 2 || c == 3)
        return true;
    // Primes above 3 leave remainder 1 or 5 modulo 6. From 5 to 24 that leaves just 5, 7, 11, 13,
    // 17, 19 and 23, so no division is needed there.
    uint32_t r = c % 6;
    if (r != 1 && r != 5)
        return false;
    if (c <= 24)
        return true;
    if (c % 5 == 0 || c % 7 == 0)
        return false;
    // Tries the pairs 11 and 13, 17 and 19, and so on up to the square root; 121 is caught by 11.
    // The 64-bit k keeps the square from wrapping for large c.
    for (uint64_t k = 12; (k - 1) * (k - 1) <= c; k += 6) {
        if (c % (k - 1) == 0 || c % (k + 1) == 0)
            return false;
    }
    return true;
}

uint32_t sat_u32(double d)
{
    // Written as a negation so that NaN also gives 0. Converting a double outside the uint32_t
    // range is undefined, hence both bounds; in range the fraction is dropped.
    if (!(d > 0.0))
        return 0;
    if (d >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(d);
}

// Cells of the group that holds cell c end here (the last group ends at n_cells).
uint32_t group_end(const hash_table* t, uint32_t c)
{
    // With flag_shift 4, cell 20 is in group 1, which ends at 32, or at 25 if the table has 25
    // cells.
    uint64_t end = ((uint64_t{c} >> t->flag_shift) + 1) << t->flag_shift;
    return end < t->n_cells ? static_cast<uint32_t>(end) : t->n_cells;
}

// From cell c on: the first non-empty cell, skipping groups whose flag is
// zero; stores the cursor.  A table without flags is scanned cell by cell.
void* scan_from(hash_table* t, uint64_t c)
{
    while (c < t->n_cells) {
        if (t->cells_per_flag != 0 && t->cell_flags != nullptr) {
            uint32_t g = static_cast<uint32_t>(c >> t->flag_shift);
            if (g >= t->n_flags)
                break;
            // A zero flag hides the whole group, even if its cells hold nodes. With flag_shift 4,
            // if flag 5 is the next one set, the scan resumes at cell 80.
            if (t->cell_flags[g] == 0) {
                uint32_t ng = hash_cell_get_valid_nth_ctl(t, g + 1);
                if (ng == UINT32_MAX)
                    break;
                c = uint64_t{ng} << t->flag_shift;
                continue;
            }
            // A set flag does not promise a node; if the group turns out empty, c stands at the
            // next group and the outer loop goes on.
            uint32_t end = group_end(t, static_cast<uint32_t>(c));
            for (; c < end; ++c) {
                if (t->cells[c].head != nullptr) {
                    t->cur_cell = static_cast<uint32_t>(c);
                    t->cur_node = t->cells[c].head;
                    return t->cur_node;
                }
            }
            continue;
        }
        if (t->cells[c].head != nullptr) {
            t->cur_cell = static_cast<uint32_t>(c);
            t->cur_node = t->cells[c].head;
            return t->cur_node;
        }
        ++c;
    }
    // A cursor equal to n_cells marks the end, so further next calls return null until a new first
    // call.
    t->cur_cell = t->n_cells;
    t->cur_node = nullptr;
    return nullptr;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ folds

uint32_t hash_get_fold_ex(const char* data, uint32_t len)
{
    if (data == nullptr)
        return 0;
    uint32_t fold = 0;
    for (uint32_t i = 0; i < len; ++i) {
        // The signed type makes the fold independent of the platform's char: byte 0xFF adds -1,
        // modulo 2^32.
        auto b = static_cast<int8_t>(data[i]);
        fold += static_cast<uint32_t>(static_cast<int32_t>(b));
        // Lower-case ASCII letters count as upper case, so "ab" and "AB" both fold to 65 + 66 =
        // 131. Being a sum, the fold ignores order too: "ba" gives the same.
        if (b >= 'a' && b <= 'z')
            fold -= 32;
    }
    return fold;
}

uint32_t zv_hash_get_fold(const char* str)
{
    if (str == nullptr)
        return 0;
    return hash_get_fold_ex(str, static_cast<uint32_t>(strlen(str)));
}

// ------------------------------------------------------------- cell count

uint32_t zv_hash_find_prime(uint32_t n)
{
    // Picks a prime above n + 100 that stays away from powers of two. For n = 100, m is 200
    // between 128 and 256, no adjustment applies, scaling gives 202, and the next prime is 211.
    uint32_t m = n + 100;
    uint64_t lo = 1;
    while (lo * 2 < m)
        lo *= 2;
    uint64_t hi = lo * 2;
    if (static_cast<double>(m) < 1.05 * static_cast<double>(lo))
        m = sat_u32(static_cast<double>(m) * 1.0412321);
    if (0.95 * static_cast<double>(hi) < static_cast<double>(m))
        m = sat_u32(static_cast<double>(m) * 1.1131347);
    // hi is not recomputed, so an m enlarged by the previous step gets the 30 as well: n = 156
    // goes 256, 284, 314, 318 and ends at 331.
    if (m > static_cast<uint32_t>(hi - 20))
        m = m + 30;
    m = sat_u32(static_cast<double>(m) * 1.0132677);
    while (!is_prime_candidate(m))
        ++m;
    return m;
}

uint64_t hash_space_calc(int32_t n, uint32_t* prime_out)
{
    // Uses the same prime search as hash_create_ex, so the returned size is the one to allocate
    // for that n.
    uint32_t prime = zv_hash_find_prime(static_cast<uint32_t>(n));
    if (prime_out != nullptr)
        *prime_out = prime;
    return hash_one_block_bytes(prime);
}

// --------------------------------------------------- caller's buffers

hash_table* hash_create_ex(int32_t n, void* buf)
{
    // The buffer's size is not passed in, so the caller must supply at least hash_space_calc(n)
    // bytes.
    if (buf == nullptr)
        return nullptr;
    hash_table* t = hash_lay_one_block(buf, zv_hash_find_prime(static_cast<uint32_t>(n)));
    hash_zero_user_words(t);
    hash_no_flags(t);
    for (uint32_t i = 0; i < t->n_cells; ++i)
        t->cells[i].head = nullptr;
    return t;
}

hash_table* hash_create_with_space_without_reset(void* buf, uint32_t n_cells)
{
    if (buf == nullptr)
        return nullptr;
    // Takes the count as given, with no prime search, and does no clearing of its own.
    return hash_lay_one_block(buf, n_cells);
}

hash_table* hash_create_with_space(void* buf, uint32_t n_cells)
{
    hash_table* t = hash_create_with_space_without_reset(buf, n_cells);
    if (t != nullptr)
        zv_hash_reset(t);
    return t;
}

hash_table* hash_create_with_space2(void* buf, int32_t n, uint32_t size)
{
    if (buf == nullptr)
        return nullptr;
    // A table of n' entries needs more than (n' + 105) * 16 bytes, so the
    // search can start below that bound.
    int64_t start = n < 1 ? 1 : n;
    // Signed 64-bit, because a small buffer makes the bound negative; the search then starts at 1.
    int64_t bound = static_cast<int64_t>(size / HASH_CELL_SIZE) - 105;
    if (bound < start)
        start = bound < 1 ? 1 : bound;
    // Counts down to the largest entry count whose block fits. With size 4096 and n = 1000 it
    // starts at 151 and stops at 136: prime 239 needs 244 * 16 = 3904 bytes. Even one entry needs
    // prime 103, or 1728 bytes, so a smaller buffer returns null.
    for (int64_t k = start; k >= 1; --k) {
        uint32_t prime = 0;
        if (hash_space_calc(static_cast<int32_t>(k), &prime) <= size) {
            hash_table* t = hash_lay_one_block(buf, prime);
            hash_zero_user_words(t);
            hash_no_flags(t);
            zv_hash_reset(t);
            return t;
        }
    }
    return nullptr;
}

// --------------------------------------------------------- clearing

void zv_hash_reset(hash_table* t)
{
    if (t == nullptr || t->cells == nullptr)
        return;
    // Clears the cells alone; flags and cursor keep their values.
    memset(t->cells, 0, size_t{t->n_cells} * HASH_CELL_SIZE);
}

void zv_hash_reset2(hash_table2* t)
{
    if (t == nullptr || t->cells == nullptr)
        return;
    memset(t->cells, 0, size_t{t->n_cells} * HASH_CELL2_SIZE);
}

void hash_reset_arrary_flag(hash_table* t)
{
    if (t == nullptr || t->cell_flags == nullptr)
        return;
    memset(t->cell_flags, 0, t->n_flags);
}

void hash_reset_v2(hash_table* t)
{
    if (t == nullptr)
        return;
    // A table with flags has just its flags cleared, which is much less memory. Old heads stay in
    // the cells, hidden from the scan, so code that sets a flag again must have cleared that
    // group's cells or the old nodes reappear.
    if (t->cells_per_flag != 0)
        hash_reset_arrary_flag(t);
    else
        zv_hash_reset(t);
}

// ---------------------------------------------------- flags, iteration

void hash_get_flag_used_cells(hash_table* t, uint32_t* n_flags_out, int32_t* n_set_out)
{
    // A null table leaves both outputs unwritten, so callers should preset them.
    if (t == nullptr)
        return;
    int32_t set = 0;
    if (t->cell_flags != nullptr) {
        for (uint32_t i = 0; i < t->n_flags; ++i)
            set += t->cell_flags[i] != 0;
    }
    if (n_flags_out != nullptr)
        *n_flags_out = t->n_flags;
    if (n_set_out != nullptr)
        *n_set_out = set;
}

uint32_t hash_cell_get_valid_nth_ctl(hash_table* t, uint32_t pos)
{
    // UINT32_MAX stands for "none": no flags, pos past the end, or no set flag from pos on.
    if (t == nullptr || t->cell_flags == nullptr)
        return UINT32_MAX;
    for (uint32_t i = pos; i < t->n_flags; ++i) {
        if (t->cell_flags[i] != 0)
            return i;
    }
    return UINT32_MAX;
}

uint32_t hash_cell_flag_get_first_nth(hash_table* t)
{
    return hash_cell_get_valid_nth_ctl(t, 0);
}

void* hash_get_first_cell_v2(hash_table* t)
{
    if (t == nullptr)
        return nullptr;
    // The cursor lives in the table, so two iterations over the same table disturb each other.
    return scan_from(t, 0);
}

void* hash_get_next_cell_v2(hash_table* t)
{
    if (t == nullptr)
        return nullptr;
    if (t->cur_cell >= t->n_cells) {
        t->cur_node = nullptr;
        return nullptr;
    }
    // Moves to the next non-empty cell, not along the current chain; the caller has to follow the
    // chain from each returned head itself.
    return scan_from(t, uint64_t{t->cur_cell} + 1);
}

}  // extern "C"
