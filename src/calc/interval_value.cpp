// Interval values: stored form, clearing, validation, field clearing by kind,
// leading kinds, type names and comparisons.
#include "calc/interval_value.h"

#include <stddef.h>
#include <string.h>

// Everything here works on the two interval structs and on the type word that packs kind, leading
// precision and fractional precision. Records are raw byte copies of the structs, so the sizes and
// offsets asserted here fix the stored layout, and a moved field would misread existing records.
// Validation first settles which type word applies and then measures the leading field alone.
// Naming looks the kind up in a table, and comparison walks the fields from the most significant
// down.
static_assert(sizeof(interval_ym) == INTERVAL_YM_REC_LEN, "the year-month record is 12 bytes");
static_assert(sizeof(interval_dt) == INTERVAL_DT_REC_LEN, "the day-second record is 24 bytes");
static_assert(offsetof(interval_ym, type) == 8 && offsetof(interval_dt, microseconds) == 16 &&
                  offsetof(interval_dt, type) == 20,
              "field order is the stored form");

namespace {

bool lead_fits(int32_t v, int32_t lead)
{
    return rvi::calc::interval_lead_fits(v, lead);
}

// Steps shared by both validations: the target word, and the kind and
// precisions when the target is not the value's own.
bool target_word(uint32_t own, uint32_t& type)
{
    // The word is replaced in the caller's variable, so the later kind and precision lookups see
    // the value's own type.
    if (type == INTERVAL_OWN_TYPE) {
        type = own;
        return true;
    }
    if (type == own)
        return true;
    // The kind must match and neither precision may shrink: DAY(3) TO SECOND(6) is refused for
    // DAY(4) TO SECOND(3), even when the value has no fraction.
    return INTERVAL_TYPE_KIND(type) == INTERVAL_TYPE_KIND(own) &&
           INTERVAL_TYPE_LEAD(type) >= INTERVAL_TYPE_LEAD(own) &&
           INTERVAL_TYPE_FRAC(type) >= INTERVAL_TYPE_FRAC(own);
}

struct kind_name {
    const char* lead; // leading keyword with its '('
    const char* tail; // text after the leading precision's ')'; SECOND's fraction follows when with_frac
    bool with_frac;
};

// The SECOND kind prints both precisions inside one pair of parentheses.
constexpr kind_name kNames[13] = {
    {"INTERVAL YEAR(", "", false},           {"INTERVAL YEAR(", " TO MONTH", false},
    {"INTERVAL MONTH(", "", false},          {"INTERVAL DAY(", "", false},
    {"INTERVAL DAY(", " TO HOUR", false},    {"INTERVAL DAY(", " TO MINUTE", false},
    {"INTERVAL DAY(", " TO SECOND(", true},  {"INTERVAL HOUR(", "", false},
    {"INTERVAL HOUR(", " TO MINUTE", false}, {"INTERVAL HOUR(", " TO SECOND(", true},
    {"INTERVAL MINUTE(", "", false},         {"INTERVAL MINUTE(", " TO SECOND(", true},
    {"INTERVAL SECOND(", ", ", true},
};

// Copies without the NUL and returns the next free position, so pieces can be chained; the caller
// ends the string.
char* put_text(char* p, const char* s)
{
    while (*s != '\0')
        *p++ = *s++;
    return p;
}

// Right for 0 to 19 only: 12 writes '1', then 12 - 10 leaves '2'.
char* put_nibble(char* p, int32_t n)
{
    if (n >= 10) {
        *p++ = '1';
        n -= 10;
    }
    *p++ = static_cast<char>('0' + n);
    return p;
}

} // namespace

extern "C" {

// Indexed by leading precision, so entry 2 is 99. Entry 0 is 1, which lets the text readers accept
// 0 and 1 at precision 0. An index above 9 is out of bounds.
const int32_t max_lead[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};

interval_ym zv_interval_ym_read_from_rec(const uint8_t* rec)
{
    interval_ym v;
    // A byte copy puts no alignment demand on rec, unlike a cast to the struct pointer.
    memcpy(&v, rec, sizeof v);
    return v;
}

interval_dt zv_interval_dt_read_from_rec(const uint8_t* rec)
{
    interval_dt v;
    memcpy(&v, rec, sizeof v);
    return v;
}

void zv_interval_ym_write_to_rec(const interval_ym* value, uint8_t* rec)
{
    memcpy(rec, value, sizeof *value);
}

void zv_interval_dt_write_to_rec(const interval_dt* value, uint8_t* rec)
{
    memcpy(rec, value, sizeof *value);
}

void zvdt_clear_interval_ym_info(interval_ym* value)
{
    *value = interval_ym{};
}

void zvdt_clear_interval_dt_info(interval_dt* value)
{
    *value = interval_dt{};
}

int32_t interval_ym_validate(const interval_ym* value, uint32_t type)
{
    if (!target_word(value->type, type))
        return INTERVAL_EC_OVERFLOW;
    const int32_t lead = INTERVAL_TYPE_LEAD(type);
    switch (INTERVAL_TYPE_KIND(type)) {
    case INTERVAL_KIND_YEAR:
    case INTERVAL_KIND_YEAR_TO_MONTH:
        // Months are not examined here, so 5 years and 40 months pass if 5 fits.
        return lead_fits(value->years, lead) ? 0 : INTERVAL_EC_OVERFLOW;
    case INTERVAL_KIND_MONTH:
        return lead_fits(value->months, lead) ? 0 : INTERVAL_EC_OVERFLOW;
    default:
        return 0;
    }
}

int32_t interval_dt_validate(const interval_dt* value, uint32_t type)
{
    if (!target_word(value->type, type))
        return INTERVAL_EC_OVERFLOW;
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    int32_t lead_field;
    // The range tests need the kinds that share a leading field to stay numbered next to each
    // other.
    if (kind >= INTERVAL_KIND_DAY && kind <= INTERVAL_KIND_DAY_TO_SECOND)
        lead_field = value->days;
    else if (kind >= INTERVAL_KIND_HOUR && kind <= INTERVAL_KIND_HOUR_TO_SECOND)
        lead_field = value->hours;
    else if (kind == INTERVAL_KIND_MINUTE || kind == INTERVAL_KIND_MINUTE_TO_SECOND)
        lead_field = value->minutes;
    else if (kind == INTERVAL_KIND_SECOND)
        lead_field = value->seconds;
    else
        return 0;
    return lead_fits(lead_field, INTERVAL_TYPE_LEAD(type)) ? 0 : INTERVAL_EC_OVERFLOW;
}

// The kind alone decides which struct value is cast to, so it must match the real object. Cleared
// amounts are dropped, not carried into a field that stays.
void interval_set_useless_field_zero(int32_t kind, void* value)
{
    if (kind == INTERVAL_KIND_YEAR) {
        static_cast<interval_ym*>(value)->months = 0;
        return;
    }
    if (kind == INTERVAL_KIND_MONTH) {
        static_cast<interval_ym*>(value)->years = 0;
        return;
    }
    if (!rvi::calc::interval_kind_is_dt(kind))
        return;
    interval_dt* v = static_cast<interval_dt*>(value);
    int32_t* f[5] = {&v->days, &v->hours, &v->minutes, &v->seconds, &v->microseconds};
    for (int32_t i = 0; i < 5; ++i)
        if (!rvi::calc::interval_dt_holds(kind, i))
            *f[i] = 0;
}

int32_t get_lead_qua(int32_t kind)
{
    return rvi::calc::interval_lead_kind(kind);
}

int32_t interval_ntype_to_name(uint32_t type, char* buf)
{
    const int32_t kind = INTERVAL_TYPE_KIND(type);
    // Later kinds have no row in kNames; they give an empty name and length 0.
    if (kind > INTERVAL_KIND_SECOND) {
        buf[0] = '\0';
        return 0;
    }
    const kind_name& n = kNames[kind];
    char* p = put_text(buf, n.lead);
    p = put_nibble(p, INTERVAL_TYPE_LEAD(type));
    // SECOND keeps its parenthesis open for the second number: precisions 2 and 6 give INTERVAL
    // SECOND(2, 6).
    if (kind != INTERVAL_KIND_SECOND)
        *p++ = ')';
    p = put_text(p, n.tail);
    if (n.with_frac) {
        p = put_nibble(p, INTERVAL_TYPE_FRAC(type));
        *p++ = ')';
    }
    *p = '\0';
    return static_cast<int32_t>(p - buf);
}

// The first differing field decides and the type words are ignored. Nothing is carried, so 0 years
// 12 months sorts below 1 year 0 months.
int32_t interval_ym_cmp(const interval_ym* a, const interval_ym* b)
{
    if (a->years != b->years)
        return a->years < b->years ? -1 : 1;
    if (a->months != b->months)
        return a->months < b->months ? -1 : 1;
    return 0;
}

// Fields are compared as they stand, which orders by duration only when both values are
// normalised: 24 hours sorts below 1 day.
int32_t interval_dt_cmp(const interval_dt* a, const interval_dt* b)
{
    const int32_t x[5] = {a->days, a->hours, a->minutes, a->seconds, a->microseconds};
    const int32_t y[5] = {b->days, b->hours, b->minutes, b->seconds, b->microseconds};
    for (int32_t i = 0; i < 5; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

} // extern "C"
