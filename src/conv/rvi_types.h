/* Type helpers: the fixed tables that translate between the interface's three type
 * vocabularies and the small predicates on them.
 *
 *   server type codes (dtype), carried with length and scale word in a dtype_info;
 *   application type codes (rvi_ctype) that an application binds;
 *   the API's SQL type codes that descriptors report: a verbose type (the server code, 50
 *   for every date/time, 51 for every interval), a concise type (interval concise 100..112,
 *   object concise 24..27, 119, BFILE 1000) and a datetime/interval code.
 *
 * An interval's scale word is its type word: kind x 256 + leading precision x 16 +
 * fractional precision, kinds 0 YEAR .. 12 SECOND.  Everything here is a constant table or
 * a pure function; nothing fails. */
#ifndef RVI_CONV_RVI_TYPES_H
#define RVI_CONV_RVI_TYPES_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Server type codes. */
#define DT_CHAR 0
#define DT_CHAR_NOPAD 1 /* CHAR stored unpadded */
#define DT_VARCHAR 2
#define DT_BIT 3
#define DT_TINYINT 5
#define DT_SMALLINT 6
#define DT_INT 7
#define DT_BIGINT 8
#define DT_DEC 9
#define DT_REAL 10
#define DT_DOUBLE 11
#define DT_BLOB 12
#define DT_BOOLEAN 13
#define DT_DATE 14
#define DT_TIME 15
#define DT_DATETIME 16
#define DT_BINARY 17
#define DT_VARBINARY 18
#define DT_CLOB 19
#define DT_INTERVAL_YM 20
#define DT_INTERVAL_DT 21
#define DT_TIME_TZ 22
#define DT_DATETIME_TZ 23
#define DT_DATETIME2 26
#define DT_DATETIME2_TZ 27
#define DT_ROWID 28
#define DT_UNKNOWN 54
#define DT_ARRAY 117
#define DT_CLASS 119
#define DT_RECORD 121
#define DT_SARRAY 122

/* API SQL types of descriptors: RVSQL_DATETIME, RVSQL_INTERVAL and RVSQL_BFILE of rvi.h. */
#define RVI_CTYPE_BFILE 1002
#define RVI_CTYPE_DEFAULT 30

#define RVI_BLOB_OBJ_SCALE 5    /* a BLOB whose scale word is 5 holds objects */
#define RVI_DEC_FLOAT_SCALE 129 /* DEC scale word of the floating form */
#define RVI_CLASS_KIND_COLLECTION 4

/* The class descriptor at the head of an object type's type tree: the kind word as the server
 * sent it.  The object layer extends it. */
typedef struct dtype_class {
    int32_t kind;
} dtype_class;

/* Wire type descriptor. */
typedef struct dtype_info {
    int32_t type;
    int32_t len;            /* length, or precision of DEC */
    int32_t scale;          /* scale word */
    const dtype_class* cls; /* object types; null otherwise */
} dtype_info;

/* The SQL type block of a descriptor record. */
typedef struct desc_type_info {
    int16_t type; /* verbose */
    int16_t concise;
    int16_t precision;
    int16_t scale;
    int16_t dt_code; /* datetime/interval code */
    uint64_t length;
    uint64_t octet_length;
    int32_t dt_precision; /* interval leading precision */
} desc_type_info;

/* Fills the SQL type block from a server type; dec2doub is the connection's DEC2DOUB.  A
 * server type without a row leaves the block unchanged. */
void rvi_dtype_2_desc_type(const dtype_info* dt, desc_type_info* out, int32_t dec2doub);
int64_t rvi_get_column_size_by_dtype(const dtype_info* dt);
int64_t rvi_get_column_display_size_by_dtype(const dtype_info* dt, int32_t dec2doub);
/* 0 not searchable, 1 only with LIKE, 2 all but LIKE, 3 searchable. */
int32_t rvi_dtype_search_type(int32_t type);

/* Default server or concise type of an application type; 54 for unknown codes. */
int32_t rvi_ctype_dtype_mapping(int32_t ctype);
/* Natural application type of a server or concise type; 0 (char) for the rest. */
int32_t rvi_dtype_ctype_mapping(int32_t type, int32_t type_word);
/* The class that indexes the conversion tables. */
int32_t rvi_get_client_dtype(int32_t type);
int32_t rvi_get_interval_code_from_dtype(int32_t concise);
int32_t rvi_get_interval_code_from_ctype(int32_t ctype);
int32_t rvi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t code);
/* Application types for descriptor kinds 3, 4, 5; concise types for kinds 1, 2; else 0. */
int32_t rvi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t code);

int32_t rvi_dtype_is_fix_len(int32_t type);
int32_t rvi_ctype_is_fix_len(int32_t ctype);
int32_t rvi_dtype_is_lob(int32_t type);
int32_t rvi_is_valid_c_type(int32_t ctype);
int32_t rvi_is_sensitive_dtype(int32_t type);
int32_t rvi_is_type_unsigned(int32_t type);
int32_t rvi_dtype_is_obj_low(int32_t type);
int32_t rvi_dtype_is_obj(const dtype_info* dt);
int32_t rvi_ctype_is_obj(int32_t ctype);
/* Leading-field limits of application interval values by leading precision 0..9 (taken as 9
 * above and 0 below). */
int32_t rvi_get_intv_max_lead(int32_t prec);
int32_t rvi_get_intv_min_lead(int32_t prec);

#ifdef __cplusplus
}
#endif

#endif
