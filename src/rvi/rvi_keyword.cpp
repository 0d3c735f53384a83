// Keyword lists of the module: building, look-up and release.

#include "rvi/rvi_keyword.h"

#include "mem/ri_alloc.h"
#include "os/rwlock.h"
#include "rvi/rvi_module.h"
#include "util/ascii.h"

#include <stddef.h>
#include <string.h>
#include <strings.h>

namespace {

// The look-up reads this list under svc_rw_lock; the functions here that add or remove entries
// take no lock themselves.
rvi_list& lists()
{
    return rvi_module.key_words_lst;
}

// The generic list calls find an entry's links by this offset, so add, remove and step must all
// pass the same one.
constexpr size_t kLnk = offsetof(rvi_key_words, lnk);

rvi_key_words* next_of(const rvi_key_words* e)
{
    return static_cast<rvi_key_words*>(rvi_lst_next(e, kLnk));
}

bool is_trim_char(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

uint32_t cell_of(const hash_table* t, uint32_t fold)
{
    return hash_fold_cell(fold, t->n_cells);
}

// A null name matches the global list (the one entry without a name).
rvi_key_words* find_entry(const char* name)
{
    for (auto* e = static_cast<rvi_key_words*>(lists().head); e != nullptr; e = next_of(e)) {
        if (name == nullptr ? e->name == nullptr : e->name != nullptr && utl_ascii_casecmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

// The name needs no free of its own, since it lies in the entry's block. The entry must already be
// off the list.
void free_entry(rvi_key_words* e)
{
    rvi_mdl_free_key_words_hash_low(e->table);
    ri_free(&rvi_mem_mgmt, e);
}

// Splits at commas without changing the text: "ab, c,,d" stores AB, C and D, and the empty piece
// between the two commas is dropped because its trimmed length is 0.
void fill_table(hash_table* t, const char* text)
{
    const char* p = text;
    for (;;) {
        const char* comma = strchr(p, ',');
        size_t len = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        const char* word = nullptr;
        // A piece too long for 32 bits counts as empty, as the cast would otherwise cut its length
        // to a wrong smaller one.
        uint32_t n = len > UINT32_MAX ? 0 : rvi_get_key_word(p, static_cast<uint32_t>(len), &word);
        // A word that cannot be stored is skipped; the rest of the list is still built.
        if (n != 0 && n <= RVI_KEY_WORD_MAX)
            rvi_key_word_add(t, word, n);
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
}

} // namespace

extern "C" {

// Returns the trimmed length and points word into the piece itself, so the result is not
// terminated there: for " ab" followed by a tab, len 4, b stops at 1 and e at 3, giving 2.
uint32_t rvi_get_key_word(const char* piece, uint32_t len, const char** word)
{
    uint32_t b = 0, e = len;
    if (piece == nullptr) {
        e = 0;
    } else {
        while (b < e && is_trim_char(piece[b]))
            b++;
        while (e > b && is_trim_char(piece[e - 1]))
            e--;
    }
    if (word != nullptr)
        *word = piece == nullptr ? nullptr : piece + b;
    return e - b;
}

int32_t rvi_key_word_add(hash_table* table, const char* word, uint32_t len)
{
    if (table == nullptr || word == nullptr)
        return 0;
    // Node, text and terminator share one block, so one ri_free releases them. The 64-bit sum
    // keeps a len near the 32-bit limit from wrapping.
    auto* node = static_cast<rvi_key_word*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_key_word) + uint64_t{len} + 1, __FILE__, __LINE__));
    if (node == nullptr)
        return 0;
    node->text = reinterpret_cast<char*>(node + 1);
    // ASCII only: a locale set by the application must not change which bytes are raised,
    // or the words would no longer match what the statement layer folds and compares.
    for (uint32_t i = 0; i < len; i++) {
        char c = word[i];
        node->text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    node->text[len] = '\0';
    // The fold is taken from the raised text, so "abc" and "ABC" land in the same cell.
    hash_cell& cell = table->cells[cell_of(table, zv_hash_get_fold(node->text))];
    // Duplicates are not looked for; a repeated word simply goes in front of the earlier one.
    node->next = static_cast<rvi_key_word*>(cell.head);
    cell.head = node;
    return 1;
}

void rvi_mdl_free_key_words_hash_low(hash_table* table)
{
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < table->n_cells; i++) {
        auto* n = static_cast<rvi_key_word*>(table->cells[i].head);
        while (n != nullptr) {
            rvi_key_word* next = n->next;
            ri_free(&rvi_mem_mgmt, n);
            n = next;
        }
        table->cells[i].head = nullptr;
    }
    hash_table_free_from_os(table);
}

// Returns 1 when the name is free for a new list, because none existed or the old one was removed,
// and 0 when an existing list stays because replace is not 1.
int32_t rvi_mdl_free_key_words_hash(const char* name, uint8_t replace)
{
    rvi_key_words* e = find_entry(name);
    if (e == nullptr)
        return 1;
    if (replace != 1)
        return 0;
    rvi_lst_remove(&lists(), e, kLnk);
    free_entry(e);
    return 1;
}

void rvi_mdl_free_key_words_hash_all(void)
{
    while (auto* e = static_cast<rvi_key_words*>(rvi_lst_take_first(&lists(), kLnk)))
        free_entry(e);
}

int32_t rvi_mdl_set_key_words(const char* name, const char* text, uint8_t replace)
{
    if (text == nullptr)
        return 0;
    if (rvi_mdl_free_key_words_hash(name, replace) == 0)
        return 0;
    // The added 1 covers the terminator, which the memcpy below copies along with the name.
    size_t name_len = name == nullptr ? 0 : strlen(name) + 1;
    auto* e = static_cast<rvi_key_words*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_key_words) + name_len, __FILE__, __LINE__));
    if (e == nullptr)
        return 0;
    e->table = hash_create_from_os(RVI_KEY_WORDS_CELLS);
    if (e->table == nullptr) {
        ri_free(&rvi_mem_mgmt, e);
        return 0;
    }
    fill_table(e->table, text);
    // The entry is complete before it is linked: a reader never sees a half-filled table.
    if (name != nullptr) {
        e->name = reinterpret_cast<char*>(e + 1);
        memcpy(e->name, name, name_len);
        rvi_lst_add_last(&lists(), e, kLnk);
    } else {
        e->name = nullptr;
        // The global list must stay at the head, as the look-up tests only the head for a null
        // name; named lists are therefore appended at the end.
        rvi_lst_add_first(&lists(), e, kLnk);
    }
    return 1;
}

int32_t rvi_mdl_get_enable_keyword_replace(const char* name, hash_table** table)
{
    if (table != nullptr)
        *table = nullptr;
    if (rvi_mdl_get_initialized() == 0)
        return 0;
    // A refresh of zv_svc.conf appends lists while statements look them up.
    os_rwlock_s_lock(&rvi_module.svc_rw_lock);
    hash_table* found = nullptr;
    auto* head = static_cast<rvi_key_words*>(lists().head);
    // A null name skips the search and goes straight to the global list.
    for (rvi_key_words* e = head; e != nullptr && name != nullptr; e = next_of(e)) {
        if (e->name != nullptr && utl_ascii_casecmp(e->name, name) == 0) {
            found = e->table;
            break;
        }
    }
    if (found == nullptr && head != nullptr && head->name == nullptr)
        found = head->table;
    // The table is handed out by pointer and used after the unlock, so its list must not be freed
    // while a caller still reads it.
    os_rwlock_s_unlock(&rvi_module.svc_rw_lock);
    if (table != nullptr)
        *table = found;
    return found != nullptr ? 1 : 0;
}

} // extern "C"
