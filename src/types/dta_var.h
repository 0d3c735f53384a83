/* Settings and host hooks of the data layer (types, batch, tuple).
 *
 * The layer is shared with a database server that runs it inside its own
 * process.  The server tells it its settings through the record
 * global_dta_var (fourteen 32-bit words, word 6 written as one byte) and
 * lends it the services only it has (LOB storage, sessions, object classes,
 * JSON, ROWID forms, encryption) through the 28 slots of global_dta_hook.
 * Both are filled by the host initialisers below, once, before the layer is
 * used, and read without locks afterwards.  This library never calls the
 * initialisers: the built-in words stand and every slot stays empty, so every
 * slot is tested before it is called.
 *
 * A slot holds a host function whose argument list is fixed by the unit
 * that calls it (each such unit declares the signature beside its call and
 * reads the slot through dta_hook_get); slot 9 holds a data pointer. */
#ifndef RVI_TYPES_DTA_VAR_H
#define RVI_TYPES_DTA_VAR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compatibility modes of word 9. */
#define DTA_COMPAT_SQL92 1  /* zoned date/time types count as date/time */
#define DTA_COMPAT_ORACLE 2 /* "VARCHAR2"/"NUMBER"; empty strings are NULL; blank changes fail */
#define DTA_COMPAT_MSSQL 3  /* binary comparisons ignore trailing zero bytes */

/* Longest string a derived string type may declare (the cap of word 4). */
#define DTA_DERIVED_STR_MAX 8187

typedef struct dta_var {
    int32_t batch_rows;          /* 0: standard rows of a batch (1000) */
    int32_t host_word1;          /* 1: kept for the host (8912) */
    int32_t varchar_blank_cmp;   /* 2: 1, VARCHAR values compare blank-padded */
    int32_t rec_data_len;        /* 3: record data length limit (1024) */
    int32_t derived_str_len;     /* 4: word 3 capped at 8187 (1024) */
    int32_t case_sensitive;      /* 5: strings compare and fold by case (1) */
    uint8_t fnv_fold;            /* 6: the low byte; 1 selects the FNV-1a folds */
    uint8_t word6_rest[3];       /*    the rest of word 6, never written */
    int32_t host_word7;          /* 7: kept for the host */
    int32_t db_tz;               /* 8: database time zone, minutes */
    int32_t compat_mode;         /* 9: DTA_COMPAT_* */
    int32_t double_fold_alt;     /* 10: the alternative DOUBLE fold */
    int32_t varchar_blank_cmp2;  /* 11: second blank-padded VARCHAR switch */
    int32_t trunc_str;           /* 12: 1, over-long strings are cut instead of -6108 */
    int32_t accept_nan;          /* 13: 1, NaN and infinite REAL/DOUBLE accepted from messages */
} dta_var;

extern dta_var global_dta_var;

/* Hook slots, by what the host is asked to do. */
enum {
    DTA_HOOK_SEC_KEY_FLD = 0,   /* a key field of a stored index record */
    DTA_HOOK_SEC_FLD = 1,       /* a field value for a secondary key */
    DTA_HOOK_REC_ROWNO = 2,     /* a record field kept outside the record */
    DTA_HOOK_FILL_FLD = 3,      /* record field filling */
    DTA_HOOK_FILL_FLD2 = 4,     /* passed through, not called here */
    DTA_HOOK_CLASS_CMP = 5,     /* compare object class types */
    DTA_HOOK_SESS_KEY = 6,      /* the cipher service of a column */
    DTA_HOOK_CALC_COL = 7,      /* passed through, not called here */
    DTA_HOOK_HOST_COL = 8,      /* record field filling */
    DTA_HOOK_HOST_DATA = 9,     /* a data pointer for the hook users */
    DTA_HOOK_LOB_POST = 10,     /* 10 to 14: field services of stored records */
    DTA_HOOK_FLD_GET = 11,
    DTA_HOOK_VAR_FLD_FIRST = 12,
    DTA_HOOK_VAR_FLD_NEXT = 13,
    DTA_HOOK_FLD_TO_STORED = 14,
    DTA_HOOK_CLASS_NUM = 15,    /* the number a class descriptor holds for a class id */
    DTA_HOOK_LOB_CMP = 16,      /* compare two LOB values */
    DTA_HOOK_LOB_LEN = 17,      /* LOB data for hash-join folds */
    DTA_HOOK_LOB_READ = 18,     /* 18, 19: LOB data for batch folds */
    DTA_HOOK_LOB_READER = 19,
    DTA_HOOK_EXTRA_VAL = 20,    /* tuple data filling */
    DTA_HOOK_LOB_SEQ = 21,      /* the cluster node sequence of LOB ids */
    DTA_HOOK_ROWID_FORM = 22,   /* whether the 12-byte ROWID form is in force */
    DTA_HOOK_ROWID_OLD = 23,    /* an in-memory ROWID into its 8-byte old form */
    DTA_HOOK_SEC_EXTRA = 24,    /* field service for secondary tuples */
    DTA_HOOK_CAST_DT_TZ = 25,   /* casts to the zoned date/time types */
    DTA_HOOK_LOB_CHECK = 26,    /* check or convert a LOB value for its column */
    DTA_HOOK_JSON_CMP = 27,     /* compare two JSON values */
    DTA_HOOK_N = 28
};

typedef struct dta_hook {
    void* slot[DTA_HOOK_N];
} dta_hook;

extern dta_hook global_dta_hook;

/* Word 0 = a0, 1 = a1, 2 = a2, 3 = a3, 4 = min(a3, 8187), 5 = a4, the low
 * byte of word 6 = the low byte of a5, words 7 to 13 = a6 to a12. */
void dta_dll_var_init(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                      int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11, int32_t a12);

/* Slots 0 to 27 in order. */
void dta_dll_hook_init_for_exe(void* s0, void* s1, void* s2, void* s3, void* s4, void* s5, void* s6, void* s7,
                               void* s8, void* s9, void* s10, void* s11, void* s12, void* s13, void* s14,
                               void* s15, void* s16, void* s17, void* s18, void* s19, void* s20, void* s21,
                               void* s22, void* s23, void* s24, void* s25, void* s26, void* s27);

/* Slots 0 to 14, then 16 to 20, then 24; slots 15, 21, 22, 23, 25, 26 and 27
 * keep what they held. */
void dta_dll_hook_init(void* s0, void* s1, void* s2, void* s3, void* s4, void* s5, void* s6, void* s7, void* s8,
                       void* s9, void* s10, void* s11, void* s12, void* s13, void* s14, void* s16, void* s17,
                       void* s18, void* s19, void* s20, void* s24);

#ifdef __cplusplus
}

namespace rvi::types {

/* The host function in a slot as the caller's signature, null when empty. */
template <typename Fn> inline Fn dta_hook_get(int slot)
{
    return reinterpret_cast<Fn>(global_dta_hook.slot[slot]);
}

/* Blank-padded VARCHAR comparison: word 2 or word 11 is 1. */
inline bool dta_blank_pad_on()
{
    return global_dta_var.varchar_blank_cmp == 1 || global_dta_var.varchar_blank_cmp2 == 1;
}

/* Back to the built-in words and empty slots (tests; no other thread may use
 * the layer meanwhile). */
void dta_reset_for_test();

} // namespace rvi::types
#endif

#endif
