/* What the data layer reads of the server's settings: parameter values in
 * force and the few derived answers of the parameter system and the
 * component configuration.
 *
 * The parameter system (params) and the component configuration (compconf)
 * are server-side modules that sit above the data layer; this unit is the
 * one place in types, batch and tuple that includes them, so the rest of the
 * layer names a setting through this header only.  Every reader is a
 * lock-free load of a word that a host writes once before the layer is used;
 * in a process that loaded no parameter file every value is 0 and the data
 * layer runs in its default modes. */
#ifndef RVI_TYPES_DTA_INI_H
#define RVI_TYPES_DTA_INI_H

#include <stdint.h>

namespace rvi::types {

/* The server parameters the data layer reads by value. */
enum class Para : uint8_t {
    COMPATIBLE_MODE,
    NUMBER_MODE,    /* 1: REAL is BINARY_FLOAT, unconstrained DEC is FLOAT */
    LENGTH_IN_CHAR, /* character-to-byte lengths */
    GLOBAL_CHARSET, /* 0 GB18030, 1 UTF-8, 2 other */
    CHAR_FIX_STORAGE,
    GLOBAL_STR_CASE_SENSITIVE,
    BP_ITEM_MAXSIZE, /* kilobytes of a bind-parameter history copy */
    FLOAT_MODE,      /* 0: REAL and DOUBLE results are range-checked */
    VM_STACK_SIZE,   /* kilobytes of a procedure's variable space */
    NTYPE_MAX_OBJ_NUM,
    CMP_AS_DECIMAL,  /* integer comparison results with text become DEC */
    BINARY_TO_LOB_FLAG,
    BLANK_PAD_MODE,
    SPACE_COMPARE_MODE,
    JSON_MODE,
    CLOB_LIKE_MAX_LEN, /* kilobytes */
    COUNT_
};

/* The value in force. */
int32_t ini_value(Para p);

/* The database page size in bytes (0 in a process that read no files). */
uint32_t ini_page_size();

/* The instance runs in the distributed cluster mode (QPC_MODE not 0). */
bool ini_is_qpc();

/* The sequence number of this instance's node in the MPP configuration, -1
 * when no node is this instance. */
int32_t ini_self_seqno();

/* COMPATIBLE_MODE is 4 and MY_STRICT_TABLES is 1: text that does not read as
 * a number casts to 0 instead of failing. */
bool ini_mysql_illegal_cast_digit();

/* The Oracle date format is in force (COMPATIBLE_MODE 2 and ORA_DATE_FMT 1). */
bool ini_oracle_date_fmt();

} // namespace rvi::types

#endif
