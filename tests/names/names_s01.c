/* By-name rows of the runtime foundation: text hooks, string routines, process and system
 * information, memory registries and the error table, each called or read as an application
 * declares it from the documentation, with a case whose result the documentation states. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- declarations, as the documentation gives them ---- */

/* The segmented array: the array record is the caller's (an opaque area of ample size here). */
int32_t mem2_arr_init(void* arr, uint32_t pref_n, uint32_t elem_size);
void* mem2_arr_slice_new(void* arr);
int32_t mem2_arr_push(void* arr, const void* value);
int32_t mem2_arr_pop(void* arr, void* out);
uint64_t mem2_arr_get_size(void* arr);
void* mem2_arr_get(void* arr, uint64_t index);
void mem2_arr_shrink(void* arr, uint64_t n);
void* mem2_arr_last_slice(void* arr);
void mem2_slice_free(void* arr, void* slice);
void mem2_arr_clear(void* arr);
void mem2_arr_destroy(void* arr);
int32_t mem2_arr_is_empty(void* arr);
void mem_heap_info_reinit(void);
void mem_heap_info_deinit(void* env);
int32_t mem_heap_get_inited(void);

void ucvt_init(void);
void ucvt_deinit(void);
extern void* g_ucvt;
int32_t local_to_ucvt(const char* text, char* dst, int32_t code_page);
int32_t local_to_ucvt_low(const char* text, uint32_t len, int32_t code_page, char* dst);
int32_t ucvt_to_local(const char* text, char* dst, int32_t code_page);

void* utl_process_string_using_quote(char* text, char q);
void* utl_process_string_with_single_quotes(char* text);
void* utl_process_string_with_double_quotes(char* text);

int32_t os_var_get_asmsvr_info(char* text, uint16_t* port);
uint64_t os_total_jiffies(const char* line, int32_t n_values);
void os_cpu_rate_info_get(float* user, float* system, float* idle);
extern uint64_t last_user_jf, last_system_jf, last_idle_jf, last_total_jf;
extern uint64_t user_jf, system_jf, idle_jf, total_jf, dif;
void os_net_info_get(uint64_t* tx_bytes, uint64_t* rx_bytes, uint64_t* tx_bytes_ps, uint64_t* rx_bytes_ps,
                     uint64_t* tx_packets_ps, uint64_t* rx_packets_ps);
int64_t os_open_and_read_file(const char* path, char** buf, int64_t size);

/* An interface record of the traffic table: name text, the last received and transmitted
 * packets and bytes, the next record of the bucket. */
struct s01_net_rec {
  char name[64];
  uint64_t rx_packets, tx_packets, rx_bytes, tx_bytes;
  struct s01_net_rec* next;
};
extern struct s01_net_rec* os_net_stats[101];

int32_t os_prcs_get_cur_id(void);
int32_t os_prcs_get_name(int32_t pid, char* buf, int32_t log_flag);

void* mem2_pool_create_low(void* env, void* acct, const char* name, uint64_t size, uint64_t step,
                           uint64_t target, int32_t shared, uint8_t kind, void* buf, const char* file,
                           int32_t line);
void* mem2_pool_destroy(void* env, void* pool);
int32_t mem2_pool_is_shared(void* pool);
void mem2_pool_set_shared(void* pool);

/* The live-heap registry: the platform mutex, wait time and owner word of an os_mutex2, the
 * initialised flag, the number of registered heaps and the list of nodes. */
struct s01_heap_registry {
  union {
    uint64_t align;
    uint8_t bytes[40];
  } platform;
  uint16_t wait_time;
  int32_t owner;
  int32_t inited;
  int32_t count;
  void* head;
  void* tail;
};
extern struct s01_heap_registry g_heap_info;
void mem_heap_lst_init(int32_t flag);
void mem_heap_lst_deinit(void);
void* mem_heap_create_low(void* env, void* acct, void* parent, uint32_t len, void* buf, const char* file,
                          int32_t line, int32_t zero_fill);
void mem_heap_free(void* env, void* heap);

/* The file layer's process-wide record, used here by address only. */
struct s01_os_sys;
extern struct s01_os_sys os_sys;
struct s01_os_sys* os_sys_get(void);

/* The common hash table: its cell count, then the cells (16 bytes, chain head first). */
struct s01_hash_cell {
  void* head;
  void* user;
};
struct s01_hash_table {
  uint32_t n_cells;
  struct s01_hash_cell* cells;
};
/* An error entry: code, five text pointers and the Traditional text in UTF-8, chain link. */
struct s01_zverr_inf {
  int32_t code;
  const char* texts[6];
  struct s01_zverr_inf* next;
};
extern struct s01_hash_table* zverr_inf_hash;
extern struct s01_hash_table* zverr_cvt_hash;
int32_t zverr_sys_init(int32_t override_flag, int32_t unicode_flag);
void zverr_sys_deinit(void);
int32_t zverr_sys_is_inited(void);
int32_t zverr_cvt_lookup(int32_t code);

uint32_t utl_calc_crc32(const void* data, uint32_t len);

/* A pair of a mapping table, sorted by its first member. */
struct s01_pair {
  uint32_t from, to;
};
int32_t choose_map2(int32_t code_page, int32_t to_utf16, const struct s01_pair** map, uint32_t* count);
extern const struct s01_pair LU16mapGBK[], U16LmapGBK[], LU16mapISO8859_9[], U16LmapISO8859_9[];
extern const struct s01_pair LU16mapEUCKR[], U16LmapEUCKR[], LU16mapGB18030_2022[], U16LmapGB18030_2022[];

/* ---- rows ---- */

/* GB18030 "error" (two characters) and its UTF-8 form. */
static const char s01_gb[] = "\xB4\xED\xCE\xF3";
static const char s01_u8[] = "\xE9\x94\x99\xE8\xAF\xAF";

/* Runs a check with the library's converter pair installed, leaving the hooks as found. */
static const char* s01_with_hooks(const char* (*check)(void)) {
  const int own = g_ucvt == NULL;
  if (own) ucvt_init();
  const char* why = check();
  if (own) ucvt_deinit();
  return why;
}

static const char* s01_local_to_ucvt_body(void) {
  char dst[32];
  memset(dst, 'Z', sizeof dst);
  NAMES_EXPECT(local_to_ucvt(s01_gb, dst, 10) == 0, "GB18030 text to UTF-8 did not give 0");
  NAMES_EXPECT(strcmp(dst, s01_u8) == 0, "the UTF-8 text differs");
  NAMES_EXPECT(local_to_ucvt(NULL, dst, 10) == 0 && dst[0] == 0, "a null text is not empty");
  return NULL;
}
static const char* local_to_ucvt_row(void) { return s01_with_hooks(s01_local_to_ucvt_body); }

static const char* s01_local_to_ucvt_low_body(void) {
  char dst[32];
  NAMES_EXPECT(local_to_ucvt_low(s01_gb, 2, 10, dst) == 0, "the first two bytes did not give 0");
  NAMES_EXPECT(strcmp(dst, "\xE9\x94\x99") == 0, "the first character's UTF-8 differs");
  return NULL;
}
static const char* local_to_ucvt_low_row(void) { return s01_with_hooks(s01_local_to_ucvt_low_body); }

static const char* s01_ucvt_to_local_body(void) {
  char dst[32];
  NAMES_EXPECT(ucvt_to_local(s01_u8, dst, 10) == 0, "UTF-8 to GB18030 did not give 0");
  NAMES_EXPECT(strcmp(dst, s01_gb) == 0, "the GB18030 text differs");
  return NULL;
}
static const char* ucvt_to_local_row(void) { return s01_with_hooks(s01_ucvt_to_local_body); }

static const char* utl_process_string_using_quote_row(void) {
  char text[16] = "a|b||c";
  NAMES_EXPECT(utl_process_string_using_quote(text, '|') == NULL, "the result is not null");
  NAMES_EXPECT(strcmp(text, "a||b||||c") == 0, "the quote characters are not doubled");
  return NULL;
}

static const char* utl_process_string_with_single_quotes_row(void) {
  char text[16] = "it's";
  NAMES_EXPECT(utl_process_string_with_single_quotes(text) == NULL, "the result is not null");
  NAMES_EXPECT(strcmp(text, "it''s") == 0, "the single quote is not doubled");
  return NULL;
}

static const char* utl_process_string_with_double_quotes_row(void) {
  char text[16] = "say \"x\"";
  NAMES_EXPECT(utl_process_string_with_double_quotes(text) == NULL, "the result is not null");
  NAMES_EXPECT(strcmp(text, "say \"\"x\"\"") == 0, "the double quotes are not doubled");
  return NULL;
}

static const char* os_var_get_asmsvr_info_row(void) {
  /* Without a host there is no storage connection: nothing to copy. */
  char text[16] = "junk";
  uint16_t port = 77;
  NAMES_EXPECT(os_var_get_asmsvr_info(text, &port) == 0, "reported a server without a connection");
  NAMES_EXPECT(text[0] == 0 && port == 0, "the text and port are not emptied");
  return NULL;
}

static const char* os_total_jiffies_row(void) {
  NAMES_EXPECT(os_total_jiffies("cpu  1 2 3 4", 4) == 10, "four values do not sum to 10");
  NAMES_EXPECT(os_total_jiffies("cpu  1 2 3 4 5 6 7 8", 8) == 28, "iowait, irq and softirq not added");
  return NULL;
}

static const char* os_cpu_rate_info_get_row(void) {
  float user = -1, sys = -1, idle = -1;
  os_cpu_rate_info_get(&user, &sys, &idle);
  NAMES_EXPECT(user >= 0 && sys >= 0 && idle >= 0, "a percentage is negative");
  NAMES_EXPECT(user <= 100.5f && sys <= 100.5f && idle <= 100.5f, "a percentage is above 100");
  /* The current readings become the previous ones. */
  NAMES_EXPECT(last_user_jf == user_jf && last_system_jf == system_jf && last_idle_jf == idle_jf &&
                   last_total_jf == total_jf,
               "the readings were not kept as the previous ones");
  NAMES_EXPECT(total_jf >= user_jf + idle_jf, "the total is below user plus idle");
  return NULL;
}

/* The bucket of an interface name: h = h * 31 + byte from 0, modulo 101. */
static uint32_t s01_net_bucket(const char* name, size_t n) {
  uint32_t h = 0;
  for (size_t i = 0; i < n; i++) h = h * 31 + (unsigned char)name[i];
  return h % 101;
}

static const char* os_net_stats_row(void) {
  uint64_t o[6];
  os_net_info_get(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
  for (int b = 0; b < 101; b++)
    for (const struct s01_net_rec* r = os_net_stats[b]; r; r = r->next) {
      NAMES_EXPECT(s01_net_bucket(r->name, strlen(r->name)) == (uint32_t)b, "a record is in another bucket");
      NAMES_EXPECT(strncmp(r->name, "lo", 2) != 0 && strncmp(r->name, "bond", 4) != 0,
                   "a loopback or bond interface was kept");
    }
  /* Every other interface of /proc/net/dev has its record. */
  char text[4096];
  char* buf = text;
  if (os_open_and_read_file("/proc/net/dev", &buf, sizeof text) < 0) return NULL;
  const char* line = strchr(text, '\n');
  line = line ? strchr(line + 1, '\n') : NULL;
  while (line && *++line) {
    while (*line == ' ') line++;
    const char* colon = strchr(line, ':');
    const char* end = strchr(line, '\n');
    if (!colon || (end && colon > end)) break;
    size_t n = (size_t)(colon - line);
    if (n < sizeof os_net_stats[0]->name && strncmp(line, "lo", 2) != 0 && strncmp(line, "bond", 4) != 0) {
      const struct s01_net_rec* r = os_net_stats[s01_net_bucket(line, n)];
      while (r && (strlen(r->name) != n || memcmp(r->name, line, n) != 0)) r = r->next;
      NAMES_EXPECT(r != NULL, "an interface of /proc/net/dev has no record");
    }
    line = end;
  }
  return NULL;
}

static const char* os_prcs_get_name_row(void) {
  char name[256];
  memset(name, 'x', sizeof name);
  /* The third argument is the log flag. */
  NAMES_EXPECT(os_prcs_get_name(os_prcs_get_cur_id(), name, 1) == 0, "the own name was not found");
  NAMES_EXPECT(strcmp(name, "test_names") == 0, "the own program name differs");
  return NULL;
}

static const char* mem2_pool_set_shared_row(void) {
  void* pool = mem2_pool_create_low(NULL, NULL, "NAMES", 0x10000, 0x10000, 0, 0, 0, NULL, __FILE__, __LINE__);
  NAMES_EXPECT(pool != NULL, "no pool");
  const int before = mem2_pool_is_shared(pool);
  mem2_pool_set_shared(pool);
  const int after = mem2_pool_is_shared(pool);
  mem2_pool_destroy(NULL, pool);
  NAMES_EXPECT(before == 0, "a pool made with shared flag 0 is shared");
  NAMES_EXPECT(after == 1, "the pool is not marked shared");
  return NULL;
}

static const char* g_heap_info_row(void) {
  mem_heap_lst_init(1);
  const int32_t on = g_heap_info.inited, n0 = g_heap_info.count;
  void* a = mem_heap_create_low(NULL, NULL, NULL, 0, NULL, "names_s01.c", 1, 0);
  void* b = mem_heap_create_low(NULL, NULL, NULL, 0, NULL, "names_s01.c", 2, 0);
  const int32_t n2 = g_heap_info.count;
  const int newest_first = g_heap_info.head != NULL && g_heap_info.head != g_heap_info.tail;
  mem_heap_free(NULL, b);
  mem_heap_free(NULL, a);
  const int32_t n_end = g_heap_info.count;
  mem_heap_lst_deinit();
  NAMES_EXPECT(on == 1 && n0 == 0, "the registry is not on and empty after its start");
  NAMES_EXPECT(n2 == 2 && newest_first, "two heaps are not registered");
  NAMES_EXPECT(n_end == 0, "freed heaps stay registered");
  NAMES_EXPECT(g_heap_info.inited == 0, "the registry is still on");
  return NULL;
}

static const char* os_sys_row(void) {
  NAMES_EXPECT(os_sys_get() == &os_sys, "os_sys_get does not return the record's address");
  return NULL;
}

static const char* zverr_inf_hash_row(void) {
  const int own = zverr_sys_is_inited() == 0;
  if (own) NAMES_EXPECT(zverr_sys_init(0, 0) == 0, "the table did not load");
  const struct s01_hash_table* t = zverr_inf_hash;
  const char* why = NULL;
  if (t == NULL) {
    why = "no index after loading";
  } else if (t->n_cells != 1000) {
    why = "the index has not 1,000 cells";
  } else {
    /* -2 sits in the cell (code XOR 0x62946A4F) mod 1000. */
    const struct s01_zverr_inf* e = t->cells[(((uint32_t)-2) ^ 0x62946A4Fu) % 1000].head;
    while (e && e->code != -2) e = e->next;
    if (e == NULL) why = "-2 is not in its cell";
  }
  if (own) zverr_sys_deinit();
  if (own && why == NULL && zverr_inf_hash != NULL) why = "the index stays after unloading";
  return why;
}

static const char* zverr_cvt_hash_row(void) {
  const int own = zverr_sys_is_inited() == 0;
  if (own) NAMES_EXPECT(zverr_sys_init(0, 0) == 0, "the table did not load");
  const struct s01_hash_table* t = zverr_cvt_hash;
  const char* why = NULL;
  if (t == NULL || t->n_cells != 200)
    why = "the renumbering index is not a table of 200 cells";
  else if (zverr_cvt_lookup(-6108) != -6502 || zverr_cvt_lookup(-503) != -25 || zverr_cvt_lookup(12345) != 12345)
    why = "a renumbered code differs";
  if (own) zverr_sys_deinit();
  return why;
}

static const char* utl_calc_crc32_row(void) {
  NAMES_EXPECT(utl_calc_crc32("123456789", 9) == 0xCBF43926u, "the check value of CRC-32 differs");
  return NULL;
}

/* A pair of a table by binary search; NULL when the key is absent. */
static const struct s01_pair* s01_find(const struct s01_pair* map, uint32_t n, uint32_t key) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (map[mid].from < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < n && map[lo].from == key ? &map[lo] : NULL;
}

/* The UTF-16 tables of the four table code pages: GBK A1 E8 is U+00A4 both ways, ISO-8859-9 0xD0
 * is U+011E, EUC-KR B0 A1 is U+AC00, GB18030 81 30 81 30 is U+0080; BIG5 has none. */
static const char* choose_map2_row(void) {
  static const struct {
    int32_t cp;
    uint32_t count, local, code_point;
    const struct s01_pair *lu, *ul;
  } want[] = {
      {2, 21872, 0xA1E8, 0xA4, LU16mapGBK, U16LmapGBK},
      {4, 128, 0xD0, 0x11E, LU16mapISO8859_9, U16LmapISO8859_9},
      {6, 17048, 0xB0A1, 0xAC00, LU16mapEUCKR, U16LmapEUCKR},
      {10, 63360, 0x81308130, 0x80, LU16mapGB18030_2022, U16LmapGB18030_2022},
  };
  for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
    const struct s01_pair *lu = NULL, *ul = NULL;
    uint32_t n_lu = 0, n_ul = 0;
    NAMES_EXPECT(choose_map2(want[i].cp, 1, &lu, &n_lu) == 0 && choose_map2(want[i].cp, 0, &ul, &n_ul) == 0,
                 "a table code page has no UTF-16 table");
    NAMES_EXPECT(lu == want[i].lu && ul == want[i].ul, "not the named tables");
    NAMES_EXPECT(n_lu == want[i].count && n_ul == want[i].count, "a table count differs");
    const struct s01_pair* a = s01_find(lu, n_lu, want[i].local);
    const struct s01_pair* b = s01_find(ul, n_ul, want[i].code_point);
    NAMES_EXPECT(a && a->to == want[i].code_point, "a local code maps to another code point");
    NAMES_EXPECT(b && b->to == want[i].local, "a code point maps to another local code");
  }
  const struct s01_pair* m = NULL;
  uint32_t n = 0;
  NAMES_EXPECT(choose_map2(3, 1, &m, &n) == -2011, "BIG5 is not -2011");
  return NULL;
}

/* Pushed values come back in reverse order; pop on an empty array is 100; shrink, slice free,
 * clear and destroy take the array alone. */
static const char* mem2_arr_row(void) {
  uint64_t arr[16];
  memset(arr, 0, sizeof arr);
  NAMES_EXPECT(mem2_arr_init(arr, 2, sizeof(int32_t)) == 0, "init failed");
  int32_t v = 0;
  NAMES_EXPECT(mem2_arr_pop(arr, &v) == 100, "pop of an empty array is not 100");
  for (int32_t i = 0; i < 7; i++)
    NAMES_EXPECT(mem2_arr_push(arr, &i) == 0, "push failed");
  NAMES_EXPECT(mem2_arr_get_size(arr) == 7, "not 7 elements");
  NAMES_EXPECT(*(int32_t*)mem2_arr_get(arr, 5) == 5, "element 5 is not 5");
  NAMES_EXPECT(mem2_arr_pop(arr, &v) == 0 && v == 6, "pop did not give the last value");
  void* extra = mem2_arr_slice_new(arr);
  NAMES_EXPECT(extra != NULL && mem2_arr_last_slice(arr) == extra, "the new slice is not the last");
  mem2_slice_free(arr, extra);
  NAMES_EXPECT(mem2_arr_last_slice(arr) != extra, "the freed slice is still the last");
  mem2_arr_shrink(arr, 0);
  NAMES_EXPECT(mem2_arr_get_size(arr) == 6, "shrink by nothing changed the size");
  mem2_arr_clear(arr);
  NAMES_EXPECT(mem2_arr_is_empty(arr) == 1, "clear left elements");
  NAMES_EXPECT(mem2_arr_push(arr, &v) == 0, "push after clear failed");
  mem2_arr_destroy(arr);
  return NULL;
}

/* The live-heap registry switched off (with the environment) and on again (without). */
static const char* mem_heap_info_row(void) {
  const int32_t was = mem_heap_get_inited();
  mem_heap_info_deinit(NULL);
  NAMES_EXPECT(mem_heap_get_inited() == 0, "the registry is still on");
  mem_heap_info_reinit();
  const int32_t on = mem_heap_get_inited();
  if (!was)
    mem_heap_info_deinit(NULL);
  /* A registry that was on exists, so switching it on again must take. */
  NAMES_EXPECT(!was || on == 1, "reinit did not switch the registry back on");
  return NULL;
}

static const struct names_row rows[] = {
    {"mem2_arr_push", mem2_arr_row},
    {"mem_heap_info_deinit", mem_heap_info_row},
    {"choose_map2", choose_map2_row},
    {"local_to_ucvt", local_to_ucvt_row},
    {"local_to_ucvt_low", local_to_ucvt_low_row},
    {"ucvt_to_local", ucvt_to_local_row},
    {"utl_process_string_using_quote", utl_process_string_using_quote_row},
    {"utl_process_string_with_single_quotes", utl_process_string_with_single_quotes_row},
    {"utl_process_string_with_double_quotes", utl_process_string_with_double_quotes_row},
    {"os_var_get_asmsvr_info", os_var_get_asmsvr_info_row},
    {"os_total_jiffies", os_total_jiffies_row},
    {"os_cpu_rate_info_get", os_cpu_rate_info_get_row},
    {"os_net_stats", os_net_stats_row},
    {"os_prcs_get_name", os_prcs_get_name_row},
    {"mem2_pool_set_shared", mem2_pool_set_shared_row},
    {"g_heap_info", g_heap_info_row},
    {"os_sys", os_sys_row},
    {"zverr_inf_hash", zverr_inf_hash_row},
    {"zverr_cvt_hash", zverr_cvt_hash_row},
    {"utl_calc_crc32", utl_calc_crc32_row},
};
NAMES_TABLE(s01, rows)
