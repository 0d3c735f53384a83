/* Interval values: the two duration types of the calculus, their 16-bit type
 * word, the thirteen kinds and their names, validation against a type word,
 * the comparisons and the stored form.
 *
 * `interval_ym` holds years and months (kinds YEAR, YEAR TO MONTH, MONTH);
 * `interval_dt` holds days, hours, minutes, seconds and microseconds (kinds
 * DAY .. SECOND).  A value has one sign: in a negative value every non-zero
 * field is negative.  The leading field of a kind may hold any magnitude below
 * 10 to the leading precision; the fields after it keep their clock ranges
 * (months 0..11, hours 0..23, minutes and seconds 0..59, microseconds
 * 0..999999 in magnitude).
 *
 * Type word (low 16 bits; the upper 16 are zero): kind × 256 + leading
 * precision × 16 + fractional precision.  DAY(9) TO SECOND(6) is 1686,
 * YEAR(9) TO MONTH with fraction nibble 6 is 406, MONTH(9) with nibble 0 is
 * 656.  A type word may arrive from outside with any nibbles: nothing here
 * raises 10 to a leading precision above 9.
 *
 * Stored form: the record exactly as held, consecutive 32-bit words in host
 * order, type word last (12 bytes for year-month, 24 for day-second); these
 * are the fixed widths of server types 20 and 21.  The record readers and
 * writers check nothing: callers validate first. */
#ifndef RVI_CALC_INTERVAL_VALUE_H
#define RVI_CALC_INTERVAL_VALUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct interval_ym {
    int32_t years;
    int32_t months; /* 0..11 in magnitude when years are held too; any for MONTH */
    uint32_t type;
} interval_ym;

typedef struct interval_dt {
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t microseconds;
    uint32_t type;
} interval_dt;

/* Kinds: the kind byte of the type word. */
#define INTERVAL_KIND_YEAR 0
#define INTERVAL_KIND_YEAR_TO_MONTH 1
#define INTERVAL_KIND_MONTH 2
#define INTERVAL_KIND_DAY 3
#define INTERVAL_KIND_DAY_TO_HOUR 4
#define INTERVAL_KIND_DAY_TO_MINUTE 5
#define INTERVAL_KIND_DAY_TO_SECOND 6
#define INTERVAL_KIND_HOUR 7
#define INTERVAL_KIND_HOUR_TO_MINUTE 8
#define INTERVAL_KIND_HOUR_TO_SECOND 9
#define INTERVAL_KIND_MINUTE 10
#define INTERVAL_KIND_MINUTE_TO_SECOND 11
#define INTERVAL_KIND_SECOND 12
#define INTERVAL_KIND_NONE 13 /* get_lead_qua of a kind above 12 */

#define INTERVAL_TYPE(kind, lead, frac) (((uint32_t)(kind) << 8) | ((uint32_t)(lead) << 4) | (uint32_t)(frac))
#define INTERVAL_TYPE_KIND(t) ((int32_t)(((t) >> 8) & 0xFF))
#define INTERVAL_TYPE_LEAD(t) ((int32_t)(((t) >> 4) & 0xF))
#define INTERVAL_TYPE_FRAC(t) ((int32_t)((t)&0xF))
#define INTERVAL_LEAD_MAX 9
#define INTERVAL_FRAC_MAX 6
/* Validation target meaning "the value's own type word". */
#define INTERVAL_OWN_TYPE 0xFFFFu

/* Result codes. */
#define INTERVAL_EC_DATA_OVERFLOW (-6102) /* "Data overflow" */
#define INTERVAL_EC_DIVIDE_ZERO (-6103)   /* "Divide zero" */
#define INTERVAL_EC_INVALID (-6115)       /* "Invalid interval data" */
#define INTERVAL_EC_OVERFLOW (-6117)      /* "Interval data overflow" */
#define INTERVAL_EC_LEAD_OVERFLOW (-6126) /* "Interval day second leading precision overflow" */
#define INTERVAL_EC_DAY (-6134)           /* "day must be between 1 and the end date of month" */
#define INTERVAL_EC_HOUR (-6135)
#define INTERVAL_EC_MINUTE (-6136)
#define INTERVAL_EC_SECOND (-6137)
#define INTERVAL_EC_TIME_ZONE (-6146) /* "time zone out of range" */
#define INTERVAL_EC_MONTH (-6171)     /* "Interval month must be between 0 and 11" */

#define INTERVAL_YM_REC_LEN 12
#define INTERVAL_DT_REC_LEN 24

/* Longest type name with its NUL: "INTERVAL MINUTE(15) TO SECOND(15)" for a
 * type word with two-digit nibbles (31 characters with one-digit ones). */
#define INTERVAL_NAME_BUF_LEN 34

/* Leading-field limits of the parsers, by leading precision 0..9; the entry
 * for precision 0 is 1. */
extern const int32_t max_lead[10];

interval_ym zv_interval_ym_read_from_rec(const uint8_t* rec);
interval_dt zv_interval_dt_read_from_rec(const uint8_t* rec);
void zv_interval_ym_write_to_rec(const interval_ym* value, uint8_t* rec);
void zv_interval_dt_write_to_rec(const interval_dt* value, uint8_t* rec);

/* Every field and the type word to 0. */
void zvdt_clear_interval_ym_info(interval_ym* value);
void zvdt_clear_interval_dt_info(interval_dt* value);

/* 0 or -6117.  type is a target type word, or INTERVAL_OWN_TYPE.  A target
 * other than the value's own must be of the same kind with precisions no
 * smaller; then only the leading field is checked, against the exclusive
 * bound 10^lead (so lead 0 admits only 0; a lead nibble above 9 admits
 * nothing). */
int32_t interval_ym_validate(const interval_ym* value, uint32_t type);
int32_t interval_dt_validate(const interval_dt* value, uint32_t type);

/* Zeroes the fields that kind does not hold.  value is an interval_ym for
 * kinds 0..2 and an interval_dt for kinds 3..12; other kinds change nothing. */
void interval_set_useless_field_zero(int32_t kind, void* value);

/* The single-field kind of kind's leading field; INTERVAL_KIND_NONE for a
 * kind outside 0..12. */
int32_t get_lead_qua(int32_t kind);

/* Writes the type name ("INTERVAL DAY(2) TO SECOND(3)") and its NUL into buf
 * (INTERVAL_NAME_BUF_LEN bytes) and returns its length; a kind above 12
 * writes the empty text and returns 0. */
int32_t interval_ntype_to_name(uint32_t type, char* buf);

/* -1, 0 or 1, field by field from the most significant, as signed numbers;
 * type words are not looked at, values must be in one-sign form. */
int32_t interval_ym_cmp(const interval_ym* a, const interval_ym* b);
int32_t interval_dt_cmp(const interval_dt* a, const interval_dt* b);

#ifdef __cplusplus
}

namespace rvi::calc {

inline bool interval_kind_is_ym(int32_t kind)
{
    return static_cast<uint32_t>(kind) <= INTERVAL_KIND_MONTH;
}
inline bool interval_kind_is_dt(int32_t kind)
{
    return kind >= INTERVAL_KIND_DAY && kind <= INTERVAL_KIND_SECOND;
}
// |v| < 10^lead, without raising 10 to a lead the table lacks: a lead above
// 9 admits nothing.
inline bool interval_lead_fits(int64_t v, int32_t lead)
{
    static constexpr int64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
    if (static_cast<uint32_t>(lead) > INTERVAL_LEAD_MAX)
        return false;
    return (v < 0 ? -v : v) < kPow10[lead];
}

// get_lead_qua, inline for the arithmetic.
inline int32_t interval_lead_kind(int32_t kind)
{
    static constexpr int8_t kLeadKind[13] = {0, 0, 2, 3, 3, 3, 3, 7, 7, 7, 10, 10, 12};
    return static_cast<uint32_t>(kind) <= INTERVAL_KIND_SECOND ? kLeadKind[kind] : INTERVAL_KIND_NONE;
}

// The fields day-second kind `kind` (3 .. 12) holds, bit i for field i
// (0 days, 1 hours, 2 minutes, 3 seconds, 4 microseconds): one run from the
// leading field to the trailing one, microseconds going with seconds.
inline uint32_t interval_dt_held_mask(int32_t kind)
{
    static constexpr uint8_t kHeld[13] = {0,    0,    0,    0x01, 0x03, 0x07, 0x1F,
                                          0x02, 0x06, 0x1E, 0x04, 0x1C, 0x18};
    return kHeld[kind];
}
inline bool interval_dt_holds(int32_t kind, int32_t i)
{
    return (interval_dt_held_mask(kind) >> i & 1) != 0;
}

// Index of a day-second kind's leading field among days, hours, minutes and
// seconds (0 .. 3); 0 for a kind outside the family.
inline int32_t interval_lead_field(int32_t kind)
{
    switch (interval_lead_kind(kind)) {
    case INTERVAL_KIND_HOUR:
        return 1;
    case INTERVAL_KIND_MINUTE:
        return 2;
    case INTERVAL_KIND_SECOND:
        return 3;
    default:
        return 0;
    }
}
inline bool interval_kind_has_seconds(int32_t kind)
{
    return kind == INTERVAL_KIND_DAY_TO_SECOND || kind == INTERVAL_KIND_HOUR_TO_SECOND ||
           kind == INTERVAL_KIND_MINUTE_TO_SECOND || kind == INTERVAL_KIND_SECOND;
}

} // namespace rvi::calc
#endif

#endif
