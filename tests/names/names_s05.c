/* By-name rows of the type conversions: the dispatchers, workers and tables called and read as
 * an application declares them from their documentation, each with a case whose result the
 * documentation states. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "names/names_rows.h"

/* The wire type descriptor: type code, length or precision, scale word, type tree. */
struct s05_dtype {
  int32_t type;
  /* Byte size for INTEGER (4) and for the day-time interval (24), and the declared length for
     VARCHAR (10). */
  int32_t len;
  /* For an interval this packs kind x 256 + leading precision x 16 + fraction precision: DAY(2) TO
     SECOND(6) is 6 x 256 + 2 x 16 + 6 = 1574. The INTEGER and VARCHAR descriptors below leave it
     0. */
  int32_t scale;
  const void* tree;
};

/* The application interval structure: code, sign, two bytes without a value, five fields. */
struct s05_interval {
  int32_t code;
  /* 1 for a negative interval and 0 otherwise; the fields in f are unsigned and hold magnitudes,
     so the sign is kept here alone. */
  int16_t sign;
  uint16_t unused;
  /* By index: day, hour, minute, second, and the fraction in nanoseconds. With the 8 bytes in
     front the structure takes 28 bytes, the length and capacity the rows pass for it. */
  uint32_t f[5];
};

/* A day-time interval value: days, hours, minutes, seconds, microseconds, type word. */
struct s05_idt {
  /* A negative value carries the minus on each nonzero component, unlike the single sign of
     s05_interval. The fraction is in microseconds here, so a conversion to the C structure
     multiplies it by 1000. */
  int32_t days, hours, minutes, seconds, microseconds;
  /* Same packing as the scale word of the descriptor. With the five integers in front it makes the
     24 bytes of the stored form. */
  uint32_t type;
};

/* The signature shared by the C-to-database workers, the cells of c2d_map and the dispatcher,
   except that the dispatcher takes the C type after the source length. */
typedef int32_t (*s05_c2d_fn)(void* src, int64_t src_len, void* dst, uint64_t cap, const void* dt, void* ctx,
                              uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes);
typedef int32_t (*s05_d2c_fn)(const void* src, uint32_t src_len, const void* dt, void* dst, int64_t cap,
                              void* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed);
typedef int32_t (*s05_d2c_ex_fn)(const void* col, uint32_t first, uint32_t count, const void* dt, void* ctx,
                                 uint32_t* consumed, int64_t* stored, const void* fill, void* err);

int32_t rvi_ctype2dtype(void* src, int64_t src_len, int16_t ctype, void* dst, uint64_t cap, const void* dt,
                        void* ctx, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes);
void rvi_str_copy_escape(const char* src, uint32_t len, char* dst, uint32_t* out_len);
uint32_t rvi_ymdt_get_max_prec(int32_t kind);
int32_t rvi_divDT2cbin_low(const struct s05_idt* src, struct s05_interval* dst, int16_t kind);
int32_t rvi_divDT2cbin(const void* src, uint32_t src_len, const void* dt, void* dst, int64_t cap, void* ctx,
                       uint32_t* consumed, int64_t* stored, int64_t* needed);
int32_t rvi_divDT2cbin_ex(const void* col, uint32_t first, uint32_t count, const void* dt, void* ctx,
                          uint32_t* consumed, int64_t* stored, const void* fill, void* err);
int32_t rvi_divDT2civHS_low(const struct s05_idt* src, struct s05_interval* dst, int16_t kind);
int32_t rvi_divDT2civMIS_low(const struct s05_idt* src, struct s05_interval* dst, int16_t kind);
int32_t rvi_cslong2dint(void* src, int64_t src_len, void* dst, uint64_t cap, const void* dt, void* ctx,
                        uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes);
int32_t rvi_cfloat2dint(void* src, int64_t src_len, void* dst, uint64_t cap, const void* dt, void* ctx,
                        uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes);
int32_t rvi_civS2divDT(void* src, int64_t src_len, void* dst, uint64_t cap, const void* dt, void* ctx,
                       uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes);
int32_t rvi_dchr2cnchr(const void* src, uint32_t src_len, const void* dt, void* dst, int64_t cap, void* ctx,
                       uint32_t* consumed, int64_t* stored, int64_t* needed);

/* The source type picks the row in these maps: c2d_map is indexed C type x 29 + database type, the
   other two database type x 35 + C type. All three have 1015 cells, so a swapped index stays in
   bounds and reads another cell. */
extern const s05_c2d_fn c2d_map[35 * 29];
extern const s05_d2c_fn d2c_map[29 * 35];
extern const s05_d2c_ex_fn d2c_map_ex[29 * 35];

/* The conversion context, which the session fills from a connection: these rows pass one that
 * holds nothing, to members and checks that do not read it. */
static uint64_t s05_ctx[1024];

/* The DAY TO SECOND value -1 02:03:04.5. */
static const struct s05_idt s05_minus_1d_2h_3m_4_5s = {-1, -2, -3, -4, -500000, 0};

/* The counters start at 9 and the buffer at 0xEE, so a zero count shows that the call wrote it and
   an intact first byte shows that the target was left alone. */
static const char* ctype2dtype_empty_text(void) {
  struct s05_dtype integer = {7, 4, 0, NULL}, varchar = {2, 10, 0, NULL};
  char text[1] = {0};
  uint8_t dst[8];
  uint64_t n = 9, c = 9, b = 9;
  memset(dst, 0xEE, sizeof dst);
  /* Length -3 marks a terminated text, so the length comes from the zero byte and is 0 here. */
  NAMES_EXPECT(rvi_ctype2dtype(text, -3, 0, dst, sizeof dst, &integer, s05_ctx, &n, &c, &b) == 70001,
               "an empty terminated text toward INTEGER is not 70001");
  NAMES_EXPECT(n == 0 && c == 0 && b == 0 && dst[0] == 0xEE, "the empty value wrote something");
  /* Same source as before: the target type alone turns 70001 into 70000, since an empty text is a
     value for VARCHAR and not for INTEGER. */
  NAMES_EXPECT(rvi_ctype2dtype(text, -3, 0, dst, sizeof dst, &varchar, s05_ctx, &n, &c, &b) == 70000 && n == 0,
               "an empty text toward VARCHAR is not 70000 with 0 bytes");
  NAMES_EXPECT(rvi_ctype2dtype(NULL, 5, 0, dst, sizeof dst, &varchar, s05_ctx, &n, &c, &b) == -70047,
               "a NULL source with length 5 is not -70047");
  /* 1001 lies beyond the 35 C types of c2d_map, so no cell could serve it. */
  NAMES_EXPECT(rvi_ctype2dtype(text, 1, 1001, dst, sizeof dst, &varchar, s05_ctx, &n, &c, &b) == -70008,
               "C type 1001 reaching the dispatcher is not -70008");
  return NULL;
}

static const char* str_copy_escape_date(void) {
  static const char src[] = "{D '2020-01-02'}";
  char dst[64];
  uint32_t n = 0;
  rvi_str_copy_escape(src, (uint32_t)strlen(src), dst, &n);
  /* The 16 characters of the escape become 17, so the output can be longer than the input and a
     buffer of the source size is too small. The count leaves out the terminator, which strcmp
     needs because dst starts uninitialized. */
  NAMES_EXPECT(n == 17 && strcmp(dst, "date '2020-01-02'") == 0, "the date escape is not the date literal");
  return NULL;
}

static const char* ymdt_get_max_prec(void) {
  NAMES_EXPECT(rvi_ymdt_get_max_prec(6) == 6 * 256 + 150, "kind 6 does not give 1686");
  return NULL;
}

/* The source's own type word is 0 here, so the kind argument decides which fields are written and
   which code is set: 6 gives code 10, 7 gives code 4. */
static const char* divdt2cbin_low_by_kind(void) {
  struct s05_interval iv;
  memset(&iv, 0xEE, sizeof iv);
  NAMES_EXPECT(rvi_divDT2cbin_low(&s05_minus_1d_2h_3m_4_5s, &iv, 6) == 70000, "DAY TO SECOND did not convert");
  NAMES_EXPECT(iv.code == 10 && iv.sign == 1, "not code 10, sign 1");
  NAMES_EXPECT(iv.f[0] == 1 && iv.f[1] == 2 && iv.f[2] == 3 && iv.f[3] == 4 && iv.f[4] == 500000000u,
               "not day 1, hour 2, minute 3, second 4, fraction 500,000,000");
  /* HOUR writes the code, the sign and the hour; the other fields keep what they held. */
  memset(&iv, 0xEE, sizeof iv);
  NAMES_EXPECT(rvi_divDT2cbin_low(&s05_minus_1d_2h_3m_4_5s, &iv, 7) == 70000, "HOUR did not convert");
  NAMES_EXPECT(iv.code == 4 && iv.sign == 1 && iv.f[1] == 2, "not code 4, sign 1, hour 2");
  /* The structure was refilled after the first call, which had set all five fields; 0xEEEEEEEE is
     four untouched fill bytes. */
  NAMES_EXPECT(iv.f[0] == 0xEEEEEEEEu && iv.f[2] == 0xEEEEEEEEu && iv.f[4] == 0xEEEEEEEEu,
               "a field HOUR does not use was written");
  return NULL;
}

static const char* divdt2cbin_one_value(void) {
  /* The stored form: the five fields and the type word of DAY(2) TO SECOND(6). */
  struct s05_idt rec = s05_minus_1d_2h_3m_4_5s;
  struct s05_dtype col = {21, 24, 6 * 256 + 2 * 16 + 6, NULL};
  struct s05_interval iv;
  uint32_t consumed = 0;
  int64_t stored = 0, needed = 0;
  /* The shared constant has type word 0, so the local copy gets the column's word, 1574, to be a
     complete stored value. */
  rec.type = (uint32_t)col.scale;
  NAMES_EXPECT(rvi_divDT2cbin(&rec, 24, &col, &iv, 28, s05_ctx, &consumed, &stored, &needed) == 70000,
               "DAY TO SECOND as binary is not 70000");
  NAMES_EXPECT(iv.code == 10 && iv.sign == 1 && iv.f[0] == 1 && iv.f[1] == 2 && iv.f[2] == 3 && iv.f[3] == 4 &&
                   iv.f[4] == 500000000u,
               "not code 10, sign 1, 1 2:03:04.5");
  /* Consumed counts source bytes, the 24 of the stored form; stored and needed count target bytes,
     the 28 of the C structure. */
  NAMES_EXPECT(consumed == 24 && stored == 28 && needed == 28, "not 24 consumed, 28 stored and needed");
  return NULL;
}

/* HOUR TO SECOND has no day field, so the day is folded into the hours: 1 x 24 + 2 = 26. */
static const char* divdt2civhs_low(void) {
  struct s05_interval iv;
  memset(&iv, 0, sizeof iv);
  rvi_divDT2civHS_low(&s05_minus_1d_2h_3m_4_5s, &iv, 6);
  NAMES_EXPECT(iv.code == 12 && iv.sign == 1 && iv.f[1] == 26 && iv.f[2] == 3 && iv.f[3] == 4 &&
                   iv.f[4] == 500000000u,
               "HOUR TO SECOND is not 26:03:04.5, sign 1");
  return NULL;
}

/* Days and hours both fold into minutes here: 3 x 1440 = 4320. A value of zero or more gives sign
   0. */
static const char* divdt2civmis_low(void) {
  const struct s05_idt three_days = {3, 0, 0, 0, 0, 0};
  struct s05_interval iv;
  memset(&iv, 0, sizeof iv);
  rvi_divDT2civMIS_low(&three_days, &iv, 3);
  NAMES_EXPECT(iv.code == 13 && iv.sign == 0 && iv.f[2] == 4320 && iv.f[3] == 0 && iv.f[4] == 0,
               "DAY 3 as MINUTE TO SECOND is not 4320 minutes");
  return NULL;
}

static const char* cfloat2dint_bound(void) {
  float two_31 = 2147483648.0f, frac = -2.5f;
  int32_t v = 0;
  uint64_t n = 0, c = 0, b = 0;
  /* 2,147,483,647 has no exact float form and rounds to 2^31, so a float bound made from it lets
     2^31 through. The row pins the outcome: success with the largest INTEGER, not an overflow code
     or a wrapped negative number. The descriptor is NULL, so this conversion must work without
     one. */
  NAMES_EXPECT(rvi_cfloat2dint(&two_31, 4, &v, 4, NULL, s05_ctx, &n, &c, &b) == 70000,
               "a float of 2^31 into INTEGER is not 70000");
  NAMES_EXPECT(v == 2147483647 && n == 4, "a float of 2^31 did not store 2,147,483,647");
  /* The fraction is dropped toward zero, where rounding down would give -3; 70005 in place of
     70000 reports the loss while the value is still stored. */
  NAMES_EXPECT(rvi_cfloat2dint(&frac, 4, &v, 4, NULL, s05_ctx, &n, &c, &b) == 70005 && v == -2,
               "a float of -2.5 is not -2 with 70005");
  return NULL;
}

static const char* civs2divdt_fraction(void) {
  /* SECOND 3,725 s and 500,000,000 ns into HOUR(2) TO SECOND(n). */
  struct s05_interval s;
  struct s05_dtype six = {21, 24, 9 * 256 + 2 * 16 + 6, NULL}, three = {21, 24, 9 * 256 + 2 * 16 + 3, NULL};
  int32_t rec[6];
  uint64_t n = 0, c = 0, b = 0;
  memset(&s, 0, sizeof s);
  s.code = 6;
  /* The seconds exceed 59 on purpose, so the worker must spread them: 3725 = 1 x 3600 + 2 x 60 +
     5. The fraction goes from 500,000,000 ns to 500,000 microseconds. */
  s.f[3] = 3725;
  s.f[4] = 500000000u;
  NAMES_EXPECT(rvi_civS2divDT(&s, 28, rec, sizeof rec, &six, s05_ctx, &n, &c, &b) == 70000 && n == 24,
               "SECOND 3,725.5 into HOUR TO SECOND(6) did not store");
  NAMES_EXPECT(rec[0] == 0 && rec[1] == 1 && rec[2] == 2 && rec[3] == 5 && rec[4] == 500000,
               "not hours 1, minutes 2, seconds 5, microseconds 500,000");
  /* Only the fraction precision differs from the call before, 3 instead of 6, so it alone causes
     the refusal, even though half a second needs just one decimal digit. */
  NAMES_EXPECT(rvi_civS2divDT(&s, 28, rec, sizeof rec, &three, s05_ctx, &n, &c, &b) == -70012,
               "500,000 microseconds into HOUR TO SECOND(3) are not -70012");
  return NULL;
}

/* The total catches a cell added or lost, but not two cells exchanged; the named cell pins the
   index order as well. Adding a conversion to the map means changing the total here. */
static const char* c2d_map_cells(void) {
  size_t filled = 0, i;
  for (i = 0; i < 35 * 29; ++i)
    filled += c2d_map[i] != NULL;
  NAMES_EXPECT(filled == 382, "c2d_map does not hold 382 cells");
  /* Index 3 x 29 + 7 = 94, where 7 is the INTEGER code used in the descriptor above. */
  NAMES_EXPECT(c2d_map[3 * 29 + 7] == (s05_c2d_fn)rvi_cslong2dint, "cell (3, 7) is not rvi_cslong2dint");
  return NULL;
}

static const char* d2c_map_cells(void) {
  size_t filled = 0, i;
  for (i = 0; i < 29 * 35; ++i)
    filled += d2c_map[i] != NULL;
  NAMES_EXPECT(filled == 384, "d2c_map does not hold 384 cells");
  NAMES_EXPECT(d2c_map[2 * 35 + 0] == (s05_d2c_fn)rvi_dchr2cnchr, "cell (2, 0) is not rvi_dchr2cnchr");
  /* Row 21 is the type code of the day-time interval descriptors above, so this is the worker that
     divdt2cbin_one_value calls directly. */
  NAMES_EXPECT(d2c_map[21 * 35 + 12] == (s05_d2c_fn)rvi_divDT2cbin, "cell (21, 12) is not rvi_divDT2cbin");
  return NULL;
}

static const char* d2c_map_ex_cells(void) {
  size_t filled = 0, i;
  for (i = 0; i < 29 * 35; ++i)
    filled += d2c_map_ex[i] != NULL;
  NAMES_EXPECT(filled == 331, "d2c_map_ex does not hold 331 cells");
  NAMES_EXPECT(d2c_map_ex[21 * 35 + 12] == (s05_d2c_ex_fn)rvi_divDT2cbin_ex,
               "cell (21, 12) is not rvi_divDT2cbin_ex");
  /* Empty cells are part of the contract too: code that takes a worker from this map has to test
     for NULL before calling it. */
  NAMES_EXPECT(d2c_map_ex[12 * 35 + 12] == NULL && d2c_map_ex[19 * 35 + 0] == NULL,
               "a BLOB or TEXT cell is filled");
  return NULL;
}

/* Each string names the function or table under check, not the row function beside it.
   rvi_cslong2dint, rvi_dchr2cnchr and rvi_divDT2cbin_ex have no row of their own; they are
   declared for their addresses, which the map rows compare. */
static const struct names_row rows[] = {
    {"rvi_ctype2dtype", ctype2dtype_empty_text},
    {"rvi_str_copy_escape", str_copy_escape_date},
    {"rvi_ymdt_get_max_prec", ymdt_get_max_prec},
    {"rvi_divDT2cbin_low", divdt2cbin_low_by_kind},
    {"rvi_divDT2cbin", divdt2cbin_one_value},
    {"rvi_divDT2civHS_low", divdt2civhs_low},
    {"rvi_divDT2civMIS_low", divdt2civmis_low},
    {"rvi_cfloat2dint", cfloat2dint_bound},
    {"rvi_civS2divDT", civs2divdt_fraction},
    {"c2d_map", c2d_map_cells},
    {"d2c_map", d2c_map_cells},
    {"d2c_map_ex", d2c_map_ex_cells},
};

NAMES_TABLE(s05, rows)
