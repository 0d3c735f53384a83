/* Keyword lists: the words the statement layer quotes when they appear as names in SQL
 * text (KEYWORDS of zv_svc.conf, globally and per service).
 *
 * The module keeps them in key_words_lst (rvi/rvi_module.h): the global list, when there
 * is one, at the head, and one list per service name behind it.  Each list is a common hash
 * table of 500 requested cells whose chains hold the upper-cased words; a word hangs from
 * cell (zv_hash_get_fold(word) XOR HASH_FOLD_MASK) mod n_cells.
 *
 * Lists are written at start-up and, for services that a refresh of zv_svc.conf adds,
 * under the write lock svc_rw_lock; a list, once made, is never changed or freed before
 * tear-down.  Readers therefore take svc_rw_lock for reading only while they walk the list
 * of lists (rvi_mdl_get_enable_keyword_replace does so itself), and may keep the table they
 * got. */
#ifndef RVI_RVI_RVI_KEYWORD_H
#define RVI_RVI_RVI_KEYWORD_H

#include "containers/hash.h"
#include "rvi/rvi_lst.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_KEY_WORDS_CELLS 500
#define RVI_KEY_WORD_MAX 32 /* longer words are dropped */

/* One word of a table: the node and its upper-case text are one block. */
typedef struct rvi_key_word {
    char* text;
    struct rvi_key_word* next; /* chain of the cell */
} rvi_key_word;

/* One list of key_words_lst: the entry and its name are one block. */
typedef struct rvi_key_words {
    char* name; /* null for the global list */
    hash_table* table;
    rvi_lnk lnk; /* in key_words_lst */
} rvi_key_words;

/* Builds the list of a service (name null: the global list) from a comma-separated text.
 * An existing list of that name is replaced when replace is 1 and kept when it is 0 (the
 * answer is then 0).  1 when the list was made, 0 when it was kept or memory ran out.
 * Runs at start-up or under the write lock svc_rw_lock. */
int32_t rvi_mdl_set_key_words(const char* name, const char* text, uint8_t replace);
/* 1 with the service's table, or with the global table when the service has none; else 0
 * and *table null.  Takes svc_rw_lock for reading: not to be called while holding it. */
int32_t rvi_mdl_get_enable_keyword_replace(const char* name, hash_table** table);
/* 1 when no named list of that name exists, or it existed and was freed (replace 1); 0
 * when it exists and replace is 0. */
int32_t rvi_mdl_free_key_words_hash(const char* name, uint8_t replace);
void rvi_mdl_free_key_words_hash_all(void);
/* Frees every word of the table, then the table. */
void rvi_mdl_free_key_words_hash_low(hash_table* table);

/* One piece [piece, piece + len) without leading and trailing tab, LF, CR and blank: its
 * start in *word and its length as the answer. */
uint32_t rvi_get_key_word(const char* piece, uint32_t len, const char** word);
/* Adds the upper-case form of the word ('a'..'z' raised) at the front of its chain; 1, or
 * 0 when memory ran out.  Duplicates are not detected. */
int32_t rvi_key_word_add(hash_table* table, const char* word, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
