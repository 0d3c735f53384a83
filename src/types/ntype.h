/* The type descriptor `ntype` and the type ids: the per-type predicates the
 * rest of the type system branches on, the per-type sizes (value cell, stored
 * field, batch element, text form) and the range checks of the narrow
 * numeric types.  The text forms of a type and the way back from a keyword
 * are in types/ntype_name.h.
 *
 * Everything here is computation on small records and constant tables.  The
 * state read is the data layer's settings (global_dta_var, types/dta_var.h:
 * word 9, the compatibility mode; word 4, the derived string length limit),
 * the process-wide ntype_non_varchar2_len, and a few server parameters read
 * through types/dta_ini.h (0 in a process that loaded none). */
#ifndef RVI_TYPES_NTYPE_H
#define RVI_TYPES_NTYPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type ids (16 bits). */
#define NTYPE_CHAR 0          /* fixed length, stored blank-padded */
#define NTYPE_CHAR_NOPAD 1    /* fixed length, padding kept as a blank count */
#define NTYPE_VARCHAR 2       /* also the BFILE locator (len 512, prec 6) */
#define NTYPE_BIT 3
#define NTYPE_UNKNOWN 4
#define NTYPE_TINYINT 5
#define NTYPE_SMALLINT 6
#define NTYPE_INT 7
#define NTYPE_BIGINT 8
#define NTYPE_DEC 9
#define NTYPE_REAL 10
#define NTYPE_DOUBLE 11
#define NTYPE_BLOB 12
#define NTYPE_BOOLEAN 13
#define NTYPE_DATE 14
#define NTYPE_TIME 15
#define NTYPE_TIMESTAMP 16
#define NTYPE_BINARY 17
#define NTYPE_VARBINARY 18
#define NTYPE_TEXT 19
#define NTYPE_IVYM 20         /* interval YEAR TO MONTH family */
#define NTYPE_IVDT 21         /* interval DAY TO SECOND family */
#define NTYPE_TIME_TZ 22
#define NTYPE_DATETIME_TZ 23
#define NTYPE_DEC4 24         /* decimal whose values fit 4 bytes */
#define NTYPE_DEC8 25         /* decimal whose values fit 8 bytes */
#define NTYPE_TIMESTAMP2 26   /* 7 to 9 fractional digits */
#define NTYPE_DATETIME2_TZ 27 /* zoned, 7 to 9 fractional digits */
#define NTYPE_ROWID 28
#define NTYPE_NULL 29
#define NTYPE_OBJTYPE 41
#define NTYPE_REF 42
#define NTYPE_BTR_POINTER 52
#define NTYPE_MVCC 53
#define NTYPE_ANY 54          /* the untyped value */
#define NTYPE_ARR 117
#define NTYPE_CLASS 119
#define NTYPE_RECORD 121
#define NTYPE_SARR 122
#define NTYPE_ID_COUNT 123    /* ids 0 to 122 have table entries */

/* Precision word (`prec`) values and flags. */
#define NTYPE_PREC_CLEN 7         /* character types: character-length semantics */
#define NTYPE_PREC_FIX_CLEN 8     /* CHAR of a fixed character count (its `clen`) */
#define NTYPE_PREC_BFILE 6        /* with NTYPE_BFILE_LEN: the BFILE locator */
#define NTYPE_BFILE_LEN 512
#define NTYPE_PREC_XML 8          /* TEXT: the XML type */
#define NTYPE_PREC_JSON 0x2000    /* character types and TEXT */
#define NTYPE_PREC_JSONB 0x4000
#define NTYPE_PREC_FLOAT 129      /* decimals: FLOAT(n), n binary digits in `len` */
#define NTYPE_PREC_FRAC_MASK 0x0FFF /* date/time: fractional-second precision */
#define NTYPE_PREC_LOCAL_TZ 0x1000  /* TIMESTAMP WITH LOCAL TIME ZONE */
#define NTYPE_PREC_ORA_DATE 0x2000  /* a DATE held in the TIMESTAMP type */
#define NTYPE_PREC_CLS_BLOB 5       /* BLOB storing class objects of `cls_id` */

/* Class ids this unit tests. */
#define NTYPE_CLSID_CURSOR 2
#define NTYPE_CLSID_CLTN 4        /* collections */
#define NTYPE_CLSID_ANYTYPE 6
#define NTYPE_CLSID_ANYDATASET 8
#define NTYPE_CLSID_GEO_FIRST 0x0E000064u  /* first spatial family, 12 classes */
#define NTYPE_CLSID_GEO_LAST 0x0E00006Fu
#define NTYPE_CLSID_GEO2_FIRST 0x0E000071u /* second family, geometry, 16 classes */
#define NTYPE_CLSID_GEO2_LAST 0x0E000080u
#define NTYPE_CLSID_GEOGRAPHY 0x0E000081u  /* second family, geography */

/* Collection kinds. */
#define NTYPE_CLTN_VARRAY 1
#define NTYPE_CLTN_NSTTAB 2
#define NTYPE_CLTN_INDTAB 3

#define NTYPE_NON_VARCHAR2_LEN 500 /* built-in ntype_non_varchar2_len */

struct ntype_comp;

/* The type descriptor; copied as a whole. */
typedef struct ntype {
    uint16_t type; /* type id */
    uint16_t len;  /* declared byte length; decimal precision; ARR: the array length */
    uint16_t prec; /* precision word, by type (NTYPE_PREC_*) */
    uint16_t clen; /* declared length in characters; ARR: NTYPE_ARR_INLINE (below) */
    /* CLASS and a class BLOB: its ntype_cls; ARR, SARR, RECORD: their
     * ntype_comp.  An ARR made by ntype_set_array_ntype has no host
     * descriptor: see NTYPE_ARR_INLINE. */
    void* ext;
    const struct ntype_comp* csr; /* cursor class: the descriptor of its fields */
    uint32_t cls_id;              /* BLOB with prec 5: the class of its objects */
} ntype;

/* An ARR that carries its element in the descriptor itself (the form
 * ntype_set_array_ntype makes, without a host array descriptor): clen holds
 * this mark, prec the element's type id, and ext the element's class
 * descriptor when the element is a CLASS, else the number element len *
 * 65,536 + prec held in the pointer word.  The mark is how the readers of
 * the layer know that such an ext is no ntype_comp (ntype_comp_of gives
 * null for it). */
#define NTYPE_ARR_INLINE 0xA117u

/* Descriptors of the procedural-language types belong to a host; the type
 * system reads only the members below.  Names are NUL-terminated; a name
 * longer than NTYPE_NAME_MAX bytes is cut where it is written out. */
#define NTYPE_NAME_MAX 128

/* A field of a RECORD or of a cursor class.  The strict sameness test
 * compares the attribute words and whether each optional part is present;
 * what they mean is the host's. */
typedef struct ntype_field {
    const char* name;
    ntype type;
    uint64_t attr64;
    uint32_t attr32[4];
    uint16_t attr16;
    const void* opt1;
    const void* opt2;
} ntype_field;

/* ARR and SARR (the element), RECORD and the fields of a cursor class. */
typedef struct ntype_comp {
    const char* name;
    int32_t schid;              /* schema id */
    uint32_t count;             /* SARR: elements; RECORD and cursor: fields */
    const ntype* elem;          /* ARR, SARR */
    const ntype_field* fields;  /* RECORD, cursor */
} ntype_comp;

typedef struct ntype_cltn {
    const ntype* key;  /* index-by tables */
    const ntype* elem;
    uint8_t kind;      /* NTYPE_CLTN_* */
    uint32_t limit;    /* varrays */
} ntype_cltn;

/* Class descriptor (`ext` of a CLASS or a class BLOB). */
typedef struct ntype_cls {
    const char* name;
    int32_t schid;
    uint32_t cls_id;
    const ntype_cltn* cltn; /* class id 4 */
    /* Super-type entry: a CLASS whose ext is the super class, or a
     * descriptor of another type (or null) at the root. */
    const ntype* super;
    uint32_t n_ancestors;
    const uint32_t* ancestors; /* class ids of every ancestor */
} ntype_cls;

/* Process-wide: the CHAR length that stays CHAR (ntype_is_varchar2). */
extern int32_t ntype_non_varchar2_len;

/* Per-id tables, ids 0 to 122: fixed-width stored field; value cell is an
 * nstr (0, 1, 2, 12, 17, 18, 19).  Default `len` of ids 0 to 28. */
extern const int32_t ntype_represent_fixed_flag_arr[NTYPE_ID_COUNT];
extern const int32_t ntype_represent_nstr_flag_arr[NTYPE_ID_COUNT];
extern const uint16_t ntype_default_len_arr[29];

/* ---- predicates on a bare id (1 or 0) ---- */
int32_t ntype_is_charactor(uint16_t type);          /* 0, 1, 2 */
int32_t ntype_is_fix_charactor(uint16_t type);      /* 0, 1 */
int32_t ntype_is_binary(uint16_t type);             /* 17, 18 */
int32_t ntype_is_present_by_integer(uint16_t type); /* 3, 5, 6, 7 */
int32_t ntype_is_integer(uint16_t type);            /* 3, 5, 6, 7, 8 */
int32_t ntype_is_digit(uint16_t type);              /* 5 to 11, 24, 25 */
int32_t ntype_is_interval(uint16_t type);           /* 20, 21 */
/* 14, 15, 16, 26; 22, 23, 27 only in compatibility mode 1. */
int32_t ntype_is_datetime(uint16_t type);
int32_t ntype_is_date_tz(uint16_t type);            /* 22, 23, 27 */
int32_t ntype_is_datetime_with_prec(uint16_t type);
int32_t ntype_is_define_datetime(uint16_t type);    /* 16, 26 */
int32_t ntype_is_define_datetime_tz(uint16_t type); /* 23, 27 */
int32_t ntype_is_dt2_low(uint16_t type, uint16_t prec);    /* 16 with more than 6 digits */
int32_t ntype_is_dt2_tz_low(uint16_t type, uint16_t prec); /* 23 with more than 6 digits */
int32_t ntype_is_pltype(uint16_t type);             /* 13, 101, 116, 117, 119 to 122 */
int32_t ntype_is_packable(uint16_t type);
int32_t ntype_is_packable_vertical(uint16_t type);  /* all but 12 and 19 */
int32_t ntype_param_is_double_to_dec(uint16_t type, uint16_t param_type);
int32_t ntype_param_can_cvt_double_to_dec(uint16_t type, uint32_t flag);

/* ---- predicates on a descriptor ---- */
int32_t ntype_is_dt2(const ntype* t);
int32_t ntype_is_dt2_tz(const ntype* t);
int32_t ntype_is_real_compatible(const ntype* a, const ntype* b);
int32_t ntype_is_clen(const ntype* t);
int32_t ntype_is_fix_clen(const ntype* t);
int32_t ntype_is_varchar2(const ntype* t);
int32_t ntype_varchar_need_adjust_len(const ntype* t);
int32_t ntype_can_using_outtext(const ntype* t);
int32_t ntype_can_be_json(const ntype* t);
/* mode 0 JSONB, 1 JSON, 2 either. */
int32_t ntype_is_jsonb(const ntype* t, int32_t mode);
uint16_t ntype_ignore_jsonb_prec(const ntype* t, uint16_t prec);
int32_t ntype_is_empty_str(const ntype* t);
int32_t ntype_is_number_00(const ntype* t);
int32_t ntype_is_float_dec(const ntype* t);
int32_t ntype_need_cast_char_for_assign(const ntype* target, const ntype* source);
int32_t ntype_is_xmltype(const ntype* t);
int32_t ntype_is_unsure_pltype(const ntype* t);
int32_t ntype_is_cursor(const ntype* t);
int32_t ntype_is_collection(const ntype* t);
int32_t ntype_is_anytp(const ntype* t);
int32_t ntype_is_anydts(const ntype* t);
int32_t ntype_is_varray(const ntype* t);
int32_t ntype_is_nsttab(const ntype* t);
int32_t ntype_is_indtab(const ntype* t);
int32_t ntype_is_any_cltn(const ntype* t);
int32_t ntype_is_geo_cls(const ntype* t);
int32_t ntype_is_geo2_geometry_cls(const ntype* t);
int32_t ntype_is_geo2_geography_cls(const ntype* t);
int32_t ntype_is_geo_blob(const ntype* t);
int32_t ntype_is_geo2_geometry_blob(const ntype* t);
int32_t ntype_is_geo2_geography_blob(const ntype* t);
/* The schema id of an ARR, CLASS, RECORD or SARR descriptor; -1 otherwise. */
int32_t ntype_get_pltype_schid(const ntype* t);

/* ---- setters ---- */
void ntype_set_ntype(uint16_t* type, uint16_t id);
void ntype_set_len(ntype* t, uint16_t len);
void ntype_set_prec(ntype* t, uint16_t prec);
/* prec = 0x4000, and *prec2 too when given. */
void ntype_set_jsonb(ntype* t, uint16_t* prec2);
/* A fixed character-length CHAR becomes VARCHAR with prec 0 (1); else 0. */
int32_t ntype_fix_clen_to_vchar(ntype* t);

/* ---- sizes ---- */
/* Characters of the longest text form of a value (0 for ids without one). */
uint32_t ntype_get_char_len(const ntype* t);
/* Width of the field in a stored record. */
uint32_t ntype_get_max_len(const ntype* t);
/* Value cell bytes, ids 0 to 120 (0 above). */
uint16_t ntype_get_dop_length_by_plsql_type(uint16_t type);
/* Value cell size in 8-byte slots, ids 0 to 120 (0 above); the pop size
 * gives 0 for 29 and 54; length2 adds up RECORD fields and SARR elements. */
uint16_t ntype_get_length(const ntype* t);
uint16_t ntype_get_length_low(uint16_t type);
uint16_t ntype_get_pop_size_by_plsql_type(uint16_t type);
uint32_t ntype_get_length2(const ntype* t);
/* Estimated bytes of one batch element, ids 0 to 54 (0 above). */
uint16_t ntype_get_bdta_len_low(uint16_t type);
uint16_t ntype_get_bdta_len(const ntype* t);
/* In-memory value size of a batch column element, ids 3 to 53 (0 outside). */
uint16_t ntype_get_mem_len_low(uint16_t type);

/* ---- range checks: 0, or -6102 "Data overflow" ---- */
int32_t ntype_is_tint_overflow(int64_t v);
int32_t ntype_is_sint_overflow(int64_t v);
int32_t ntype_is_lint_overflow(int64_t v);
/* x at or beyond 2^63, below -2^63, or NaN. */
int32_t ntype_is_lint64_overflow(double x);
/* Beyond the finite doubles (an infinity fails, a NaN passes). */
int32_t ntype_is_double_overflow(double x);
/* x rounded to single precision beyond the finite floats. */
int32_t ntype_is_float_overflow(double x);

#ifdef __cplusplus
}

namespace rvi::types {

/* A BLOB storing class objects (prec NTYPE_PREC_CLS_BLOB, class cls_id). */
inline bool ntype_is_cls_blob(const ntype* t)
{
    return t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_CLS_BLOB;
}

/* out becomes a descriptor of type, len and prec, every other field 0. */
inline void ntype_set_result(ntype* out, uint16_t type, uint16_t len = 0, uint16_t prec = 0)
{
    *out = ntype{};
    out->type = type;
    out->len = len;
    out->prec = prec;
}

/* A decimal id: DEC and its 4- and 8-byte forms (9, 24, 25). */
inline bool ntype_is_dec_id(uint16_t type)
{
    return type == NTYPE_DEC || type == NTYPE_DEC4 || type == NTYPE_DEC8;
}

/* The value cell of the type is a string value (0, 1, 2, 12, 17, 18, 19). */
inline bool ntype_is_str(uint16_t type)
{
    return type < NTYPE_ID_COUNT && ntype_represent_nstr_flag_arr[type] != 0;
}

/* The host array descriptor of an ARR, SARR or RECORD; null for an ARR in
 * the inline form (NTYPE_ARR_INLINE) and for other types. */
inline const ntype_comp* ntype_comp_of(const ntype* t)
{
    if (t->type == NTYPE_ARR && t->clen == NTYPE_ARR_INLINE)
        return nullptr;
    if (t->type != NTYPE_ARR && t->type != NTYPE_SARR && t->type != NTYPE_RECORD)
        return nullptr;
    return static_cast<const ntype_comp*>(t->ext);
}

/* The BFILE locator: a VARCHAR of len 512 and prec 6. */
inline bool ntype_bfile(const ntype* t)
{
    return t->type == NTYPE_VARCHAR && t->len == NTYPE_BFILE_LEN && t->prec == NTYPE_PREC_BFILE;
}

} // namespace rvi::types
#endif

#endif
