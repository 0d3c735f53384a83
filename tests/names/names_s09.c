/* By-name rows of the tuples, keys, stored-record encryption and hash folds:
 * each function declared here as an application writes it from its
 * documentation, called once with a case whose result is documented. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

/* ---- records as documented ---- */

/* The environment: zeroed, so it carries no error stack and no session. */
static uint64_t env_area[16];
#define ENV ((void*)env_area)

/* An allocator as a record of function pointers. The rows fill in alloc, free, target and type and
   leave heap, pool and is_overflow NULL. */
typedef struct rt_memobj {
  void* heap;
  void* pool;
  void* (*alloc)(void* env, void* target, uint32_t len, const char* file, int32_t line);
  void (*free)(void* env, void* target, void* p);
  int32_t (*is_overflow)(void* target);
  void* target;
  uint32_t type;
} rt_memobj;

typedef struct ntype {
  uint16_t type;
  uint16_t len;
  uint16_t prec;
  uint16_t clen;
  void* cls;
} ntype;

/* data points at the bytes, which may be in the cell's own buf. A plain copy of such a struct
   keeps pointing into the original's buf. */
typedef struct nstr {
  int32_t status;
  uint32_t len;
  uint32_t n_blanks;
  char buf[48];
  char* data;
} nstr;

typedef struct zvrd {
  int16_t node_no;
  int32_t part_no;
  int64_t row_no;
} zvrd;

typedef struct cyt_col_desc {
  uint32_t algo_id;
  int8_t key_mode;
  /* Only the first key_len bytes are the key; aes_column uses 16 and leaves the rest zero. */
  uint8_t key[256]; /* the size of the key buffer is this library's */
  uint16_t key_len;
  uint32_t hash_id;
  uint16_t digest_len;
  uint32_t key_id;
  void* enc_info;
  void* dec_info;
  uint8_t user_key;
} cyt_col_desc;

/* The key-space row sets just key_data_size and extra_part and leaves the rest zero, which
   describes a table without columns or keys. */
typedef struct tuple4_tab_desc {
  uint16_t ncols;
  uint16_t n_flds;
  void* cols;
  const uint16_t* fld_map;
  uint16_t n_keys;
  const void* keys;
  uint16_t max_len;
  uint8_t rbp_flag, rowid_only_flag, implicit_rowid_flag, extra_word_flag, placeholder_flag;
  uint32_t data_size;
  int32_t key_data_size;
  uint32_t not_null;
  uint32_t app_view;
  uint32_t manual;
  uint32_t marker;
  uint32_t extra;
  uint32_t extra_part;
} tuple4_tab_desc;

typedef struct bdta3_coldata {
  void *get, *set, *cpy, *ptr;
  int16_t elem_size;
  uint32_t capacity;
  uint32_t str_used, str_end, str_freed, str_start;
  uint8_t* status;
  void* block;
  uint8_t* values;
  uint8_t recreated;
} bdta3_coldata;

typedef struct bdta3_col {
  int32_t all_not_null;
  uint32_t attached;
  uint16_t* row_map;
  bdta3_coldata* data;
} bdta3_col;

typedef struct bdta3 {
  uint32_t row_counter;
  uint16_t n_cols;
  uint32_t n_rows;
  uint16_t* types;
  bdta3_col* cols;
} bdta3;

/* Folds a whole column in one call, writing one number per row to out. The int32_t result is a
   status, not a fold. */
typedef int32_t (*bfd_fold_fn)(void* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
/* Folds a single cell and returns the fold itself, so an error can only come back through code. */
typedef uint32_t (*hc_fold_fn)(void* ctx, const void* cell, int32_t* code);
typedef int32_t (*dta_cmp_fn)(void* ctx, const void* a, const void* b, uint32_t flags);

/* The operator node of the hash layer, laid out as this library keeps it. */
typedef struct hc_key_col {
  uint16_t source;
  uint16_t col;
  uint32_t pad;
  uint64_t extra;
} hc_key_col;
typedef struct hc_node_ctx {
  void* env;
  rt_memobj* mo;
  uint32_t batch_rows, blk_mib, buf_mib;
} hc_node_ctx;
typedef struct hc_child {
  bdta3* cur;
} hc_child;
/* Members must keep this order, because the library reads the node by offset. The fold row zeroes
   it and then fills in the keys, types, folds and children for one key column. */
typedef struct hc_node {
  uint16_t kind;
  uint16_t n_keys;
  uint32_t use_saved;
  hc_node_ctx* ctx;
  bdta3* own;
  hc_child* left;
  hc_child* right;
  bdta3* buffered;
  bdta3* saved;
  /* One key list per child, with n_keys entries each. The row points both at the same single key. */
  const hc_key_col* keys1;
  const hc_key_col* keys2;
  const uint16_t* key_types;
  const bfd_fold_fn* folds;
  const bfd_fold_fn* fnv_folds;
  const uint16_t* null_equ;
  uint16_t n_out;
  const uint16_t* out_cols;
  const char* out_sides;
  bdta3* out;
  hc_key_col opt_keys[2];
  uint16_t opt_types[2];
} hc_node;

/* ---- the functions, as documented ---- */

void nrec_encrypt_it(void* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* plain, uint16_t len,
                     uint8_t* out, uint16_t* out_len);
/* plain_len works both ways: the room in out on entry, the number of plain bytes on return. */
int32_t nrec_decrypt_it_with_length(void* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* stored,
                                    uint16_t len, uint16_t* plain_len, uint8_t* out);
/* Returns the fold of the plain text, not a status; the stored length comes back through out_len. */
uint32_t cyt_col_data_encrypt_it(void* env, const cyt_col_desc* cd, void* unused, const uint8_t* plain,
                                 uint32_t len, uint8_t* out, uint32_t* out_len);
uint32_t cyt_get_cipher_text_size(uint32_t id, uint32_t len);
uint32_t hash_get_fold_ex(const char* data, uint32_t len);
/* side names the child to read, 'L' for the left one. any_null tells whether some key was NULL,
   and flags marks the rows concerned. */
int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_node* node, uint32_t* folds, char side,
                                                         uint32_t* any_null, uint8_t* flags);
bdta3* bdta3_create_with_col_data(void* env, rt_memobj* mo, uint16_t n_cols, const uint16_t* types,
                                  uint32_t capacity);
void bdta3_free2(void* env, rt_memobj* mo, bdta3* b);
int32_t bfd_l4(void* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_ge4(void* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
int32_t bfd_time(void* env, const bdta3_col* col, uint32_t rows, uint32_t* out);
bfd_fold_fn bfd_get_fold_fun(uint16_t type, uint16_t key_flags);
bfd_fold_fn bfd_get_fold_fun_with_len(const ntype* t, uint16_t key_flags);
void* tuple4_fld_data_alloc_low(void* env, rt_memobj* mo, uint16_t type);
uint32_t tuple4_key_space_calc(const tuple4_tab_desc* d, uint8_t* flag);
uint16_t tuple4_get_header_size_for_nrec(uint16_t n_flds);
const int32_t* fback_get_pseudo_col_len_arr(void);
hc_fold_fn hc_get_fold_fun(uint16_t type);
dta_cmp_fn hc_get_cmp_fun(uint16_t type);
uint32_t hc_get_int_fold(void* ctx, const void* cell, int32_t* code);
uint32_t hc_get_datetime_fold(void* ctx, const void* cell, int32_t* code);
uint32_t hc_get_binary_fold_in_sqlserver_mode(void* ctx, const void* cell, int32_t* code);
int32_t dta_cmp_str(void* ctx, const void* a, const void* b, uint32_t flags);
uint32_t hc_get_varlen_fold_cs_low(const uint8_t* b, uint32_t n);
uint32_t bfd_varlen_low_cs_for_zvhash2(const uint8_t* s, uint32_t len);
uint32_t bfd_calc_rowid_fold_single(const zvrd* rd);

/* ---- a memory object over malloc that counts its live blocks ---- */

static int32_t live_blocks;
/* Only its address matters: it gives target a value other than NULL, and the two callbacks ignore
   it. */
static int pool_target;

static void* mem_alloc(void* env, void* target, uint32_t len, const char* file, int32_t line) {
  (void)env, (void)target, (void)file, (void)line;
  /* Blocks come back zeroed, and only a successful allocation is counted, so live_blocks matches
     what mem_free will later take off. */
  void* p = calloc(1, len);
  if (p != NULL) live_blocks++;
  return p;
}

static void mem_free(void* env, void* target, void* p) {
  (void)env, (void)target;
  /* A NULL was never counted, so it must not lower the count; free itself accepts NULL. */
  if (p != NULL) live_blocks--;
  free(p);
}

/* Returned by value, so each row has its own copy, while live_blocks is shared by all of them.
   Rows therefore compare the count with its value at their start and not with zero. */
static rt_memobj memobj(void) {
  rt_memobj mo;
  memset(&mo, 0, sizeof mo);
  mo.alloc = mem_alloc;
  mo.free = mem_free;
  mo.target = &pool_target;
  mo.type = 2;
  return mo;
}

/* A column-key AES-128-CBC column (algorithm 514) without a digest. */
static cyt_col_desc aes_column(void) {
  cyt_col_desc cd;
  memset(&cd, 0, sizeof cd);
  cd.algo_id = 514;
  cd.key_mode = 'C';
  /* Key bytes 0x40 to 0x4F, sixteen of them as AES-128 needs. */
  for (int i = 0; i < 16; i++) cd.key[i] = (uint8_t)(0x40 + i);
  cd.key_len = 16;
  /* Stands for no digest here, so nothing but the cipher text adds to the stored length. */
  cd.hash_id = 0xFFFFFFFFu;
  cd.user_key = 1;
  return cd;
}

/* The text has 19 characters and its terminator is the twentieth byte, so the array is filled
   exactly and the zero byte is encrypted along with the rest. */
static const uint8_t plain20[20] = "twenty plain bytes.";

/* ---- rows ---- */

/* Outside manual mode and without a digest the stored field is exactly the
 * cipher text, in a buffer of the plain length + 324; it decrypts back. */
static const char* row_nrec_encrypt_it(void) {
  const cyt_col_desc cd = aes_column();
  uint8_t* out = malloc(20 + 324);
  /* Starts at an unlikely length, so a call that never stores one fails the comparison below. */
  uint16_t n = 0xABCD;
  nrec_encrypt_it(ENV, &cd, NULL, plain20, 20, out, &n);
  const uint32_t text = cyt_get_cipher_text_size(514, 20);
  const char* why = NULL;
  if (n != text) why = NAMES_FAIL("stored length is not the cipher-text length");
  uint8_t back[64];
  /* Goes in as the 64 bytes of room and must come out as 20, the length of the plain text. */
  uint16_t cap = sizeof back;
  /* Tried only once the stored length is right, because n is what the decryption is told to read. */
  if (why == NULL && (nrec_decrypt_it_with_length(ENV, &cd, NULL, out, n, &cap, back) != 0 || cap != 20 ||
                      memcmp(back, plain20, 20) != 0))
    why = NAMES_FAIL("the stored field does not decrypt to the plain bytes");
  free(out);
  return why;
}

/* The column data form: cipher text, then the little-endian fold of the
 * plain text, which is also the result. */
static const char* row_cyt_col_data_encrypt_it(void) {
  const cyt_col_desc cd = aes_column();
  /* Asked for before encrypting, since it sizes the buffer: the cipher text and four bytes for the
     fold. */
  const uint32_t text = cyt_get_cipher_text_size(514, 20);
  uint8_t* out = malloc(text + 4);
  uint32_t n = 0;
  const uint32_t fold = cyt_col_data_encrypt_it(ENV, &cd, NULL, plain20, 20, out, &n);
  /* Computed separately from the same plain bytes. It is compared with the result and then with
     the lowest and highest of the four bytes behind the cipher text, which also settles their
     order. */
  const uint32_t want = hash_get_fold_ex((const char*)plain20, 20);
  const char* why = NULL;
  if (fold != want)
    why = NAMES_FAIL("result is not the fold of the plain text");
  else if (n != text + 4)
    why = NAMES_FAIL("stored length is not cipher text + 4");
  else if (out[text] != (uint8_t)want || out[text + 3] != (uint8_t)(want >> 24))
    why = NAMES_FAIL("the fold does not follow the cipher text");
  free(out);
  return why;
}

/* Kind 266 over the left child's INTEGER column 5, NULL, 7: folds 5, 0, 7,
 * the NULL row marked, the rest of the 10,000-byte area cleared. */
static const char* row_hc_batch_calc_child_fold_and_mark_key_null_flag(void) {
  rt_memobj mo = memobj();
  /* Taken before the batch is made, so that the check at the end covers creation and release
     together. */
  const int32_t before = live_blocks;
  const uint16_t types[1] = {7};
  bdta3* b = bdta3_create_with_col_data(ENV, &mo, 1, types, 3);
  if (b == NULL) return NAMES_FAIL("no batch");
  b->n_rows = 3;
  /* Makes the status bytes count; row 1 is marked as NULL through them. */
  b->cols[0].all_not_null = 0;
  /* The NULL row's cell holds 77 on purpose. If its status were ignored, the fold would be 77
     instead of 0. */
  const int32_t vals[3] = {5, 77, 7};
  memcpy(b->cols[0].data->values, vals, sizeof vals);
  b->cols[0].data->status[0] = 1;
  b->cols[0].data->status[1] = 0;
  b->cols[0].data->status[2] = 1;

  hc_node_ctx ctx = {ENV, &mo, 0, 0, 0};
  /* Both children show the same batch. The row tests the left side's folds and marks; the right
     child is there so that the node is complete. */
  hc_child left = {b}, right = {b};
  const hc_key_col key = {0, 0, 0, 0};
  /* Leaves an INTEGER as its own fold, which is why 5 and 7 are expected back unchanged. */
  const bfd_fold_fn folds_fn[1] = {bfd_l4};
  hc_node node;
  /* Everything not set below stays zero or NULL, including the saved and buffered batches. */
  memset(&node, 0, sizeof node);
  node.kind = 266;
  node.n_keys = 1;
  node.ctx = &ctx;
  node.left = &left;
  node.right = &right;
  node.keys1 = &key;
  node.keys2 = &key;
  node.key_types = types;
  node.folds = folds_fn;

  uint8_t* flags = malloc(10000);
  /* Filled with a nonzero byte, so every zero found later was written by the call. All 10,000
     bytes have to be there, because the call clears the area beyond the three rows. */
  memset(flags, 0xEE, 10000);
  /* The folds and the mark start at 9, a value none of them should end with. */
  uint32_t folds[3] = {9, 9, 9}, any = 9;
  const int32_t st = hc_batch_calc_child_fold_and_mark_key_null_flag(&node, folds, 'L', &any, flags);
  const char* why = NULL;
  /* Only a negative status counts as a failure. The flags past the rows are looked at last, and
     the loop stops at the first one that is not zero. */
  if (st < 0)
    why = NAMES_FAIL("failed");
  else if (folds[0] != 5 || folds[1] != 0 || folds[2] != 7)
    why = NAMES_FAIL("folds are not 5, 0, 7");
  else if (any != 1 || flags[0] != 0 || flags[1] != 1 || flags[2] != 0)
    why = NAMES_FAIL("the NULL row is not the one marked");
  else
    for (int i = 3; i < 10000 && why == NULL; i++)
      if (flags[i] != 0) why = NAMES_FAIL("the flag area past the rows is not cleared");
  free(flags);
  bdta3_free2(ENV, &mo, b);
  /* Must come after bdta3_free2, and an earlier reason is kept instead of being replaced by this
     one. */
  if (why == NULL && live_blocks != before) why = NAMES_FAIL("the batch's memory is not all given back");
  return why;
}

/* BOOLEAN has no single field cell. */
static const char* row_tuple4_fld_data_alloc_low(void) {
  rt_memobj mo = memobj();
  const int32_t before = live_blocks;
  /* 13 is the type code for BOOLEAN. NULL is the expected answer here and not a failure, so the
     block count is checked as well. */
  if (tuple4_fld_data_alloc_low(ENV, &mo, 13) != NULL) return NAMES_FAIL("a cell for BOOLEAN");
  return live_blocks == before ? NULL : NAMES_FAIL("memory taken for no cell");
}

/* (key data size + 24 + 16 p) x 2: no key column, the extra part, key data
 * size 8 + 24: p = 2, (32 + 24 + 32) x 2 = 176. */
static const char* row_tuple4_key_space_calc(void) {
  tuple4_tab_desc d;
  memset(&d, 0, sizeof d);
  /* 32 is the 8 + 24 of the formula. With p = 2 the sum is 32 + 24 + 32 = 88, doubled to 176. */
  d.key_data_size = 32;
  d.extra_part = 1;
  uint8_t flag = 0;
  if (tuple4_key_space_calc(&d, &flag) != 176) return NAMES_FAIL("not (32 + 24 + 32) x 2");
  return flag == 0 ? NULL : NAMES_FAIL("long-string flag set without a string column");
}

static const char* row_tuple4_get_header_size_for_nrec(void) {
  return tuple4_get_header_size_for_nrec(5) == 4 ? NULL : NAMES_FAIL("5 fields: not 2 + 2");
}

static const char* row_fback_get_pseudo_col_len_arr(void) {
  /* Seven entries are compared as raw int32_t values, so the returned array must have at least
     that many. */
  static const int32_t want[7] = {20, 20, 16, 16, 16, 16, 80};
  return memcmp(fback_get_pseudo_col_len_arr(), want, sizeof want) == 0 ? NULL : NAMES_FAIL("sizes differ");
}

static const char* row_bfd_get_fold_fun(void) {
  /* Compares function pointers: the row checks which fold is chosen and does not run it. */
  return bfd_get_fold_fun(7, 0) == bfd_ge4 ? NULL : NAMES_FAIL("INTEGER does not take bfd_ge4");
}

static const char* row_bfd_get_fold_fun_with_len(void) {
  /* Type 22 with length 7; the remaining members are zero and no class is attached. */
  const ntype t = {22, 7, 0, 0, NULL};
  return bfd_get_fold_fun_with_len(&t, 0) == bfd_time ? NULL : NAMES_FAIL("TIME WITH TIME ZONE: not bfd_time");
}

static const char* row_hc_get_fold_fun(void) {
  if (hc_get_fold_fun(7) != hc_get_int_fold) return NAMES_FAIL("INTEGER: not hc_get_int_fold");
  return hc_get_fold_fun(14) == hc_get_datetime_fold ? NULL : NAMES_FAIL("DATE: not hc_get_datetime_fold");
}

static const char* row_hc_get_cmp_fun(void) {
  return hc_get_cmp_fun(17) == dta_cmp_str ? NULL : NAMES_FAIL("BINARY: not dta_cmp_str");
}

/* X'4100': the zero byte trimmed, then the core of one byte, 1 ^ (5 x 65 +
 * 256) = 580. */
static const char* row_hc_get_binary_fold_in_sqlserver_mode(void) {
  /* The string value is followed by one more pointer, so the cell passed on is larger than an nstr
     alone. */
  struct {
    nstr v;
    void* owner;
  } cell;
  memset(&cell, 0, sizeof cell);
  cell.v.status = 1;
  /* The second byte is never assigned: it is the zero left by memset, which together with 'A'
     makes X'4100'. */
  cell.v.len = 2;
  cell.v.buf[0] = 'A';
  cell.v.data = cell.v.buf;
  /* Starts at 5, so the check for 0 proves that the function stored a code. */
  int32_t code = 5;
  /* After trimming, one byte with value 65 is left: 5 x 65 + 256 = 581, and 581 ^ 1 = 580. */
  const uint32_t h = hc_get_binary_fold_in_sqlserver_mode(NULL, &cell, &code);
  if (code != 0) return NAMES_FAIL("code not 0");
  return h == 580 ? NULL : NAMES_FAIL("X'4100' does not fold to 580");
}

static const char* row_hc_get_varlen_fold_cs_low(void) {
  return hc_get_varlen_fold_cs_low((const uint8_t*)"abc", 3) == 49572422u ? NULL : NAMES_FAIL("'abc' not 49572422");
}

static const char* row_bfd_varlen_low_cs_for_zvhash2(void) {
  /* The trailing blank adds nothing, so the result is that of "a" alone: 97, the byte 'a', times
     16777619, the 32-bit FNV prime. The product still fits 32 bits, so no wrapping is involved. */
  return bfd_varlen_low_cs_for_zvhash2((const uint8_t*)"a ", 2) == 97u * 16777619u ? NULL
                                                                                   : NAMES_FAIL("'a ' not 97 x P");
}

static const char* row_bfd_calc_rowid_fold_single(void) {
  /* The row number has bits above the low 32, and node and partition are not zero. A result of 7
     shows that none of these enter the fold. */
  const zvrd rd = {1, 2, 0x1000000007LL};
  return bfd_calc_rowid_fold_single(&rd) == 7 ? NULL : NAMES_FAIL("not the low word of the row number");
}

/* Each entry needs the function's name and its row. The row functions are static and are reached
   only through this table. */
static const struct names_row rows[] = {
    {"nrec_encrypt_it", row_nrec_encrypt_it},
    {"cyt_col_data_encrypt_it", row_cyt_col_data_encrypt_it},
    {"hc_batch_calc_child_fold_and_mark_key_null_flag", row_hc_batch_calc_child_fold_and_mark_key_null_flag},
    {"tuple4_fld_data_alloc_low", row_tuple4_fld_data_alloc_low},
    {"tuple4_key_space_calc", row_tuple4_key_space_calc},
    {"tuple4_get_header_size_for_nrec", row_tuple4_get_header_size_for_nrec},
    {"fback_get_pseudo_col_len_arr", row_fback_get_pseudo_col_len_arr},
    {"bfd_get_fold_fun", row_bfd_get_fold_fun},
    {"bfd_get_fold_fun_with_len", row_bfd_get_fold_fun_with_len},
    {"hc_get_fold_fun", row_hc_get_fold_fun},
    {"hc_get_cmp_fun", row_hc_get_cmp_fun},
    {"hc_get_binary_fold_in_sqlserver_mode", row_hc_get_binary_fold_in_sqlserver_mode},
    {"hc_get_varlen_fold_cs_low", row_hc_get_varlen_fold_cs_low},
    {"bfd_varlen_low_cs_for_zvhash2", row_bfd_varlen_low_cs_for_zvhash2},
    {"bfd_calc_rowid_fold_single", row_bfd_calc_rowid_fold_single},
};

NAMES_TABLE(s09, rows)
