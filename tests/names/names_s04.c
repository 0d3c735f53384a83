/* By-name rows of the value calculus: interval result types, number format models with their
 * NLS texts and parse steps, and TO_NUMBER's body check, called as an application declares
 * them from the documentation, with a case whose result the documentation states. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "names/names_rows.h"

uint32_t get_interval_op_prec(uint32_t type_a, uint32_t type_b, uint32_t* out);

void* mem_heap_create_low(void* env, void* acct, void* parent, uint32_t len, void* buf, const char* file,
                          int32_t line, int32_t zero_fill);
void mem_heap_free(void* env, void* heap);
void* num_to_char_fmt_create(void* env, void* heap);
void* num_to_char_fmt_ctx_create(void* env, void* heap);
int32_t num_to_char_fmt_str_parse(void* env, void* ctx, void* fmt);
int32_t num_to_char_fmt_str_parse_low(void* env, void* ctx, void* fmt);
int32_t num_to_char_fmt_prefix_parse(void* env, void* ctx, void* fmt);
int32_t num_to_char_fmt_body_parse(void* env, void* ctx, void* fmt);
int32_t num_to_char_fmt_postfix_parse(void* env, void* ctx, void* fmt);
int32_t num_to_char_postfix_fmt_prefix_restrict_check(void* env, void* ctx, void* fmt);
int32_t num_to_char_postfix_fmt_postfix_restrict_check(void* env, void* ctx, void* fmt);
int32_t num_to_char_postfix_fmt_body_restrict_check(void* env, void* ctx, void* fmt);
int32_t num_to_char_nls_str_parse(const char* text, void* fmt);
int32_t nls_get_name_tok(const char* text, char* tok, uint32_t room);
int32_t nls_get_val_tok(const char* text, char* tok, uint32_t room);
int32_t char_to_dec_common_body_check(char* text, uint32_t len, void* fmt, int32_t negative);

#define S04_BAD_FORMAT (-6129)
#define S04_BAD_NLS (-4038)
#define S04_BAD_NUMBER (-6128)

/* Interval type word: kind x 256 + leading precision x 16 + fraction precision. */
#define S04_IV(kind, lead, frac) ((uint32_t)((kind) * 256 + (lead) * 16 + (frac)))

static const char* get_interval_op_prec_row(void) {
  /* YEAR(2) with MONTH(3): YEAR TO MONTH, led like the first operand, so its precision 2. */
  uint32_t w = 0xDEAD;
  const uint32_t r = get_interval_op_prec(S04_IV(0, 2, 0), S04_IV(2, 3, 0), &w);
  NAMES_EXPECT(w == S04_IV(1, 2, 0), "the out type word is not YEAR(2) TO MONTH");
  NAMES_EXPECT(r == w, "the result differs from the out word");
  return NULL;
}

/* One model, parsed in its own heap: the heap, the model record and the parse context (the
 * model text in its first 76 bytes, then its length). */
struct s04_model {
  void* heap;
  void* fmt;
  void* ctx;
  int32_t rc;
};

static struct s04_model s04_parse(const char* text) {
  struct s04_model m = {NULL, NULL, NULL, -1};
  m.heap = mem_heap_create_low(NULL, NULL, NULL, 0, NULL, __FILE__, __LINE__, 0);
  if (m.heap == NULL) return m;
  m.fmt = num_to_char_fmt_create(NULL, m.heap);
  m.ctx = num_to_char_fmt_ctx_create(NULL, m.heap);
  if (m.fmt == NULL || m.ctx == NULL) return m;
  const int32_t len = (int32_t)strlen(text);
  memcpy(m.ctx, text, (size_t)len + 1);
  memcpy((char*)m.ctx + 76, &len, sizeof len);
  m.rc = num_to_char_fmt_str_parse(NULL, m.ctx, m.fmt);
  return m;
}

static void s04_free(struct s04_model* m) {
  if (m->heap) mem_heap_free(NULL, m->heap);
}

typedef int32_t (*s04_step_fn)(void* env, void* ctx, void* fmt);

/* A step on the current token of the context left by parsing `token_model` (whose parse ends
 * with `token_rc`), applied to the record of `bad_model` (-6129 expected) and of "9" (0). */
static const char* s04_step(s04_step_fn step, const char* token_model, int32_t token_rc, const char* bad_model) {
  struct s04_model t = s04_parse(token_model), bad = s04_parse(bad_model), plain = s04_parse("9");
  const char* why = NULL;
  if (t.rc != token_rc || bad.rc != 0 || plain.rc != 0)
    why = "the models did not parse as documented";
  else if (step(NULL, t.ctx, bad.fmt) != S04_BAD_FORMAT)
    why = "the conflicting record does not give -6129";
  else if (step(NULL, t.ctx, plain.fmt) != 0)
    why = "the plain record does not give 0";
  s04_free(&t);
  s04_free(&bad);
  s04_free(&plain);
  return why;
}

static const char* num_to_char_fmt_str_parse_low_row(void) {
  /* 9MIS stops at S in the postfix state (a second sign); the machine takes S as a postfix
   * element, which fails against MI and passes against a model without a sign. */
  return s04_step(num_to_char_fmt_str_parse_low, "9MIS", S04_BAD_FORMAT, "9MI");
}

static const char* num_to_char_fmt_prefix_parse_row(void) {
  /* TM9 after a $: -6129. */
  return s04_step(num_to_char_fmt_prefix_parse, "TM9", 0, "$9");
}

static const char* num_to_char_fmt_body_parse_row(void) {
  /* A '9' in a hexadecimal model: -6129. */
  return s04_step(num_to_char_fmt_body_parse, "99", 0, "XX");
}

static const char* num_to_char_fmt_postfix_parse_row(void) {
  /* S after MI: one sign element in all. */
  return s04_step(num_to_char_fmt_postfix_parse, "9S", 0, "9MI");
}

static const char* num_to_char_postfix_fmt_prefix_restrict_check_row(void) {
  /* MI after a prefix S. */
  return s04_step(num_to_char_postfix_fmt_prefix_restrict_check, "9MI", 0, "S9");
}

static const char* num_to_char_postfix_fmt_postfix_restrict_check_row(void) {
  /* S after a postfix MI. */
  return s04_step(num_to_char_postfix_fmt_postfix_restrict_check, "9S", 0, "9MI");
}

static const char* num_to_char_postfix_fmt_body_restrict_check_row(void) {
  /* EEEE after an integer part with a group separator. */
  return s04_step(num_to_char_postfix_fmt_body_restrict_check, "9EEEE", 0, "9,999");
}

static const char* num_to_char_nls_str_parse_row(void) {
  struct s04_model m = s04_parse("9");
  const char* why = NULL;
  char long_text[140];
  memset(long_text, ' ', sizeof long_text);
  memcpy(long_text, "NLS_CURRENCY=x", 14);
  long_text[136] = 0; /* 136 characters */
  if (m.rc != 0)
    why = "no model record";
  else if (num_to_char_nls_str_parse("NLS_NUMERIC_CHARACTERS=',.' NLS_CURRENCY=RMB", m.fmt) != 0)
    why = "two valid parameters are refused";
  else if (num_to_char_nls_str_parse("NLS_NUMERIC_CHARACTERS=..", m.fmt) != S04_BAD_NLS)
    why = "two equal characters are not -4038";
  else if (num_to_char_nls_str_parse(long_text, m.fmt) != S04_BAD_NLS)
    why = "a text of 136 characters is not -4038";
  else if ((long_text[135] = 0, num_to_char_nls_str_parse(long_text, m.fmt)) != 0)
    why = "a text of 135 characters is refused";
  s04_free(&m);
  return why;
}

static const char* nls_get_name_tok_row(void) {
  char tok[40];
  NAMES_EXPECT(nls_get_name_tok(" NLS_CURRENCY = 'x'", tok, sizeof tok) == 15, "not the characters up to '='");
  NAMES_EXPECT(strcmp(tok, "NLS_CURRENCY") == 0, "the name is not trimmed");
  NAMES_EXPECT(nls_get_name_tok("NLS_CURRENCY", tok, sizeof tok) == -1, "a text without '=' is not -1");
  NAMES_EXPECT(nls_get_name_tok("NLS_CURRENCY=x", tok, 5) == -1, "a name beyond the room is not -1");
  return NULL;
}

static const char* nls_get_val_tok_row(void) {
  char tok[40];
  NAMES_EXPECT(nls_get_val_tok(" 'a''b' ", tok, sizeof tok) == 8, "not the characters of the value");
  NAMES_EXPECT(strcmp(tok, "a'b") == 0, "two quotes do not stand for one");
  NAMES_EXPECT(nls_get_val_tok("ab'c", tok, sizeof tok) == -1, "a quote inside a bare value is not -1");
  NAMES_EXPECT(nls_get_val_tok("'open", tok, sizeof tok) == -1, "a missing closing quote is not -1");
  return NULL;
}

static const char* char_to_dec_common_body_check_row(void) {
  struct s04_model m = s04_parse("999.99");
  char buf[42];
  const char* why = NULL;
  strcpy(buf, "123.45");
  if (m.rc != 0)
    why = "the model did not parse";
  else if (char_to_dec_common_body_check(buf, 6, m.fmt, 1) != 0 || strcmp(buf, "-123.45") != 0)
    why = "a negative value does not get its '-' in front";
  else if ((strcpy(buf, "1234"), char_to_dec_common_body_check(buf, 4, m.fmt, 0)) != S04_BAD_NUMBER)
    why = "four integer digits for three positions are not -6128";
  else if ((strcpy(buf, "1.234"), char_to_dec_common_body_check(buf, 5, m.fmt, 0)) != S04_BAD_NUMBER)
    why = "three fraction digits for two are not -6128";
  s04_free(&m);
  return why;
}

static const struct names_row rows[] = {
    {"get_interval_op_prec", get_interval_op_prec_row},
    {"num_to_char_fmt_str_parse_low", num_to_char_fmt_str_parse_low_row},
    {"num_to_char_fmt_prefix_parse", num_to_char_fmt_prefix_parse_row},
    {"num_to_char_fmt_body_parse", num_to_char_fmt_body_parse_row},
    {"num_to_char_fmt_postfix_parse", num_to_char_fmt_postfix_parse_row},
    {"num_to_char_postfix_fmt_prefix_restrict_check", num_to_char_postfix_fmt_prefix_restrict_check_row},
    {"num_to_char_postfix_fmt_postfix_restrict_check", num_to_char_postfix_fmt_postfix_restrict_check_row},
    {"num_to_char_postfix_fmt_body_restrict_check", num_to_char_postfix_fmt_body_restrict_check_row},
    {"num_to_char_nls_str_parse", num_to_char_nls_str_parse_row},
    {"nls_get_name_tok", nls_get_name_tok_row},
    {"nls_get_val_tok", nls_get_val_tok_row},
    {"char_to_dec_common_body_check", char_to_dec_common_body_check_row},
};
NAMES_TABLE(s04, rows)
