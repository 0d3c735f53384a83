/* An application that knows librvi only through its public header, compiled as plain C99: every
 * identifier, status, length and code page it passes or reads is spelled by the header's name.
 *
 * The table first holds each value the header names against its documented number, so that a
 * wrong value stops the build.  The runs (header_app.h) then use the names against a server:
 * descriptor fields written and read back on an explicit descriptor and on a statement's own
 * descriptors, and an insert whose values are supplied at execution, read back with the row
 * and parameter status arrays in place. */
#include "header_app.h"

#include "rvi.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* ---------------------------------------------------------------- the values, as documented */
#define HDR_IS(name, value) typedef char hdr_is_##name[(name) == (value) ? 1 : -1];

/* Result codes, handle kinds, lengths. */
HDR_IS(RVSQL_SUCCESS, 0)
HDR_IS(RVSQL_SUCCESS_WITH_INFO, 1)
HDR_IS(RVSQL_ERROR, -1)
HDR_IS(RVSQL_INVALID_HANDLE, -2)
HDR_IS(RVSQL_NEED_DATA, 99)
HDR_IS(RVSQL_NO_DATA, 100)
HDR_IS(RVSQL_PARAM_DATA_AVAILABLE, 101)
HDR_IS(RVSQL_HANDLE_ENV, 1)
HDR_IS(RVSQL_HANDLE_DBC, 2)
HDR_IS(RVSQL_HANDLE_STMT, 3)
HDR_IS(RVSQL_HANDLE_DESC, 4)
HDR_IS(RVSQL_HANDLE_LOB_LOCATOR, 5)
HDR_IS(RVSQL_HANDLE_OBJ, 6)
HDR_IS(RVSQL_HANDLE_OBJDESC, 7)
HDR_IS(RVSQL_HANDLE_BFILE, 8)
HDR_IS(RVSQL_NTS, -3)
HDR_IS(RVSQL_DATA_AT_EXEC, -2)
HDR_IS(RVSQL_LEN_DATA_AT_EXEC_OFFSET, -100)
HDR_IS(RVSQL_NO_TOTAL, -4)
typedef char hdr_len_at_exec_0[RVSQL_LEN_DATA_AT_EXEC(0) == -100 ? 1 : -1];
typedef char hdr_len_at_exec_sum[RVSQL_LEN_DATA_AT_EXEC(20 + 5) == -125 ? 1 : -1];
/* An unsigned length (a sizeof) still gives a negative length. */
typedef char hdr_len_at_exec_size[RVSQL_LEN_DATA_AT_EXEC(sizeof(char[7])) < 0 ? 1 : -1];

/* Parameter kinds, fetch orientations, set-position and bulk operations, lock types. */
HDR_IS(RVSQL_PARAM_INPUT, 1)
HDR_IS(RVSQL_PARAM_INPUT_OUTPUT, 2)
HDR_IS(RVSQL_PARAM_OUTPUT, 4)
/* The SQL types of the parameters that take a handle. */
HDR_IS(RVSQL_RESULT_SET, 119)
HDR_IS(RVSQL_BFILE, 1000)
HDR_IS(RVSQL_C_HANDLE, 1000)
HDR_IS(RVSQL_C_BFILE, 1002)
HDR_IS(RVSQL_FETCH_NEXT, 1)
HDR_IS(RVSQL_FETCH_FIRST, 2)
HDR_IS(RVSQL_FETCH_LAST, 3)
HDR_IS(RVSQL_FETCH_PRIOR, 4)
HDR_IS(RVSQL_FETCH_ABSOLUTE, 5)
HDR_IS(RVSQL_FETCH_RELATIVE, 6)
HDR_IS(RVSQL_POSITION, 0)
HDR_IS(RVSQL_REFRESH, 1)
HDR_IS(RVSQL_UPDATE, 2)
HDR_IS(RVSQL_DELETE, 3)
HDR_IS(RVSQL_ADD, 4)
HDR_IS(RVSQL_UPDATE_BY_BOOKMARK, 5)
HDR_IS(RVSQL_DELETE_BY_BOOKMARK, 6)
HDR_IS(RVSQL_FETCH_BY_BOOKMARK, 7)
HDR_IS(RVSQL_LOCK_NO_CHANGE, 0)
HDR_IS(RVSQL_LOCK_EXCLUSIVE, 1)
HDR_IS(RVSQL_LOCK_UNLOCK, 2)

/* Descriptor fields. */
HDR_IS(RVSQL_DESC_CONCISE_TYPE, 2)
HDR_IS(RVSQL_DESC_DISPLAY_SIZE, 6)
HDR_IS(RVSQL_DESC_UNSIGNED, 8)
HDR_IS(RVSQL_DESC_FIXED_PREC_SCALE, 9)
HDR_IS(RVSQL_DESC_UPDATABLE, 10)
HDR_IS(RVSQL_DESC_AUTO_UNIQUE_VALUE, 11)
HDR_IS(RVSQL_DESC_CASE_SENSITIVE, 12)
HDR_IS(RVSQL_DESC_SEARCHABLE, 13)
HDR_IS(RVSQL_DESC_TYPE_NAME, 14)
HDR_IS(RVSQL_DESC_TABLE_NAME, 15)
HDR_IS(RVSQL_DESC_SCHEMA_NAME, 16)
HDR_IS(RVSQL_DESC_CATALOG_NAME, 17)
HDR_IS(RVSQL_DESC_LABEL, 18)
HDR_IS(RVSQL_DESC_ARRAY_SIZE, 20)
HDR_IS(RVSQL_DESC_ARRAY_STATUS_PTR, 21)
HDR_IS(RVSQL_DESC_BASE_COLUMN_NAME, 22)
HDR_IS(RVSQL_DESC_BASE_TABLE_NAME, 23)
HDR_IS(RVSQL_DESC_BIND_OFFSET_PTR, 24)
HDR_IS(RVSQL_DESC_BIND_TYPE, 25)
HDR_IS(RVSQL_DESC_DATETIME_INTERVAL_PRECISION, 26)
HDR_IS(RVSQL_DESC_LITERAL_PREFIX, 27)
HDR_IS(RVSQL_DESC_LITERAL_SUFFIX, 28)
HDR_IS(RVSQL_DESC_LOCAL_TYPE_NAME, 29)
HDR_IS(RVSQL_DESC_MAXIMUM_SCALE, 30)
HDR_IS(RVSQL_DESC_MINIMUM_SCALE, 31)
HDR_IS(RVSQL_DESC_NUM_PREC_RADIX, 32)
HDR_IS(RVSQL_DESC_PARAMETER_TYPE, 33)
HDR_IS(RVSQL_DESC_ROWS_PROCESSED_PTR, 34)
HDR_IS(RVSQL_DESC_ROWVER, 35)
HDR_IS(RVSQL_DESC_DTFMT, 1000)
HDR_IS(RVSQL_DESC_COUNT, 1001)
HDR_IS(RVSQL_DESC_TYPE, 1002)
HDR_IS(RVSQL_DESC_LENGTH, 1003)
HDR_IS(RVSQL_DESC_OCTET_LENGTH_PTR, 1004)
HDR_IS(RVSQL_DESC_PRECISION, 1005)
HDR_IS(RVSQL_DESC_SCALE, 1006)
HDR_IS(RVSQL_DESC_DATETIME_INTERVAL_CODE, 1007)
HDR_IS(RVSQL_DESC_NULLABLE, 1008)
HDR_IS(RVSQL_DESC_INDICATOR_PTR, 1009)
HDR_IS(RVSQL_DESC_DATA_PTR, 1010)
HDR_IS(RVSQL_DESC_NAME, 1011)
HDR_IS(RVSQL_DESC_UNNAMED, 1012)
HDR_IS(RVSQL_DESC_OCTET_LENGTH, 1013)
HDR_IS(RVSQL_DESC_ALLOC_TYPE, 1099)
HDR_IS(RVSQL_DESC_OBJ_DESCRIPTOR, 10001)
HDR_IS(RVSQL_DESC_CHARSET, 10002)
HDR_IS(RVSQL_DESC_PARAM_BIND_TYPE, 10003)
HDR_IS(RVSQL_DESC_BIND_INDICATOR_TYPE, 10004)
HDR_IS(RVSQL_DESC_OBJ_CLASS_KIND, 10005)
HDR_IS(RVSQL_DESC_ENCRYPTED, 10006)
HDR_IS(RVSQL_DESC_PARAM_ROW_ARRAY, 10007)
HDR_IS(RVSQL_DESC_CHAR_LENGTH_FLAG, 10008)
HDR_IS(RVSQL_DESC_CHAR_LENGTH, 10009)
HDR_IS(RVSQL_DESC_SERVER_TYPE, 20000)
HDR_IS(RVSQL_DESC_SERVER_LENGTH, 20001)
HDR_IS(RVSQL_DESC_SERVER_SCALE, 20002)
HDR_IS(RVSQL_DESC_OBJ_DESCRIPTOR_COPY, 30001)
HDR_IS(RVSQL_DATETIME, 50)
HDR_IS(RVSQL_INTERVAL, 51)

/* Status arrays and nullability. */
HDR_IS(RVSQL_ROW_SUCCESS, 0)
HDR_IS(RVSQL_ROW_DELETED, 1)
HDR_IS(RVSQL_ROW_UPDATED, 2)
HDR_IS(RVSQL_ROW_ADDED, 4)
HDR_IS(RVSQL_ROW_ERROR, 5)
HDR_IS(RVSQL_ROW_SUCCESS_WITH_INFO, 6)
HDR_IS(RVSQL_PARAM_SUCCESS, 0)
HDR_IS(RVSQL_PARAM_ERROR, 5)
HDR_IS(RVSQL_PARAM_UNUSED, 7)
HDR_IS(RVSQL_NO_NULLS, 0)
HDR_IS(RVSQL_NULLABLE, 1)
HDR_IS(RVSQL_NULLABLE_UNKNOWN, 2)

/* Operation arrays: one entry per row of the parameter set or of the row set. */
HDR_IS(RVSQL_ATTR_PARAM_OPERATION_PTR, 19)
HDR_IS(RVSQL_PARAM_PROCEED, 0)
HDR_IS(RVSQL_PARAM_IGNORE, 1)
HDR_IS(RVSQL_ATTR_ROW_OPERATION_PTR, 24)
HDR_IS(RVSQL_ROW_PROCEED, 0)
HDR_IS(RVSQL_ROW_IGNORE, 1)

/* Attributes refused both ways, named so that no application writes them bare. */
HDR_IS(RVSQL_ATTR_ASYNC_ENABLE, 4)
HDR_IS(RVSQL_ATTR_TRACE, 104)
HDR_IS(RVSQL_ATTR_TRACEFILE, 105)
HDR_IS(RVSQL_ATTR_PACKET_SIZE, 112)

/* Code pages. */
HDR_IS(RVSQL_CODE_UTF8, 1)
HDR_IS(RVSQL_CODE_GBK, 2)
HDR_IS(RVSQL_CODE_BIG5, 3)
HDR_IS(RVSQL_CODE_ISO_8859_9, 4)
HDR_IS(RVSQL_CODE_EUC_JP, 5)
HDR_IS(RVSQL_CODE_EUC_KR, 6)
HDR_IS(RVSQL_CODE_KOI8R, 7)
HDR_IS(RVSQL_CODE_ISO_8859_1, 8)
HDR_IS(RVSQL_CODE_SQL_ASCII, 9)
HDR_IS(RVSQL_CODE_GB18030, 10)
HDR_IS(RVSQL_CODE_ISO_8859_11, 11)
HDR_IS(RVSQL_CODE_UTF16, 12)

/* ---------------------------------------------------------------- a session */
/* A number where the calls take it in the address-sized value argument. */
#define AS_VALUE(n) ((rpointer)(intptr_t)(n))

static char why_text[600];

/* The failure text: what failed and the first diagnostic record of the handle, if any. */
static const char* failed(const char* what, srint2 type, rhandle handle)
{
    srint4 native = 0;
    urbyte msg[400];
    srint2 len = 0;
    msg[0] = 0;
    if (handle == NULL ||
        rvi_get_diag_rec(type, handle, 1, &native, msg, (srint2)sizeof msg, &len) != RVSQL_SUCCESS)
        msg[0] = 0;
    snprintf(why_text, sizeof why_text, "%s [%d] %s", what, (int)native, (const char*)msg);
    return why_text;
}

typedef struct session {
    rhenv env;
    rhcon con;
    rhstmt stmt;
} session;

static const char* open_session(session* s, const char* server, const char* user, const char* password)
{
    memset(s, 0, sizeof *s);
    if (rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &s->env) != RVSQL_SUCCESS)
        return failed("allocating the environment", RVSQL_HANDLE_ENV, NULL);
    if (rvi_alloc_handle(RVSQL_HANDLE_DBC, s->env, &s->con) != RVSQL_SUCCESS)
        return failed("allocating the connection", RVSQL_HANDLE_ENV, s->env);
    if (rvi_login(s->con, server, user, password) != RVSQL_SUCCESS)
        return failed("logging in", RVSQL_HANDLE_DBC, s->con);
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, s->con, &s->stmt) != RVSQL_SUCCESS)
        return failed("allocating a statement", RVSQL_HANDLE_DBC, s->con);
    return NULL;
}

static void close_session(session* s)
{
    if (s->stmt != NULL)
        rvi_free_handle(RVSQL_HANDLE_STMT, s->stmt);
    if (s->con != NULL) {
        rvi_logout(s->con);
        rvi_free_handle(RVSQL_HANDLE_DBC, s->con);
    }
    if (s->env != NULL)
        rvi_free_handle(RVSQL_HANDLE_ENV, s->env);
}

/* A statement's own descriptor by its statement attribute. */
static const char* own_desc(rhstmt stmt, srint4 attr, rhdesc* out)
{
    *out = NULL;
    if (rvi_get_stmt_attr(stmt, attr, out, (srint4)sizeof *out, NULL) != RVSQL_SUCCESS || *out == NULL)
        return failed("reading a statement's descriptor", RVSQL_HANDLE_STMT, stmt);
    return NULL;
}

/* A number field read back: 2 bytes (srint2) or 8 (ulength, or an address). */
static const char* read_field(rhdesc desc, srint2 rec, srint2 id, int width, uint64_t* out)
{
    unsigned char buf[8];
    srint4 len = -1;
    memset(buf, 0xA5, sizeof buf);
    if (rvi_get_desc_field(desc, rec, id, buf, (srint4)sizeof buf, &len) != RVSQL_SUCCESS)
        return failed("reading a descriptor field", RVSQL_HANDLE_DESC, desc);
    if (len != width)
        return "a descriptor field came back in another width than documented";
    if (width == 2) {
        srint2 v;
        memcpy(&v, buf, sizeof v);
        *out = (uint64_t)(int64_t)v;
    } else {
        memcpy(out, buf, sizeof *out);
    }
    return NULL;
}

/* ---------------------------------------------------------------- the descriptor round trip */
enum { EXPLICIT, APD, IPD };

struct header_field {
    int desc;
    srint2 id;
    uint64_t value; /* the number, or the address of a pointer field */
    int width;
};

const char* header_app_desc_round_trip(const char* server, const char* user, const char* password)
{
    session s;
    rhdesc d[3] = {NULL, NULL, NULL};
    urint2 statuses[4];
    urint2 param_statuses[4];
    slength offset = 0;
    ulength processed = 0;
    srint8 param_rows[4];
    const struct header_field fields[] = {
        /* Every header field an application descriptor takes, on an explicit one. */
        {EXPLICIT, RVSQL_DESC_COUNT, 2, 2},
        {EXPLICIT, RVSQL_DESC_ARRAY_SIZE, 4, 8},
        {EXPLICIT, RVSQL_DESC_ARRAY_STATUS_PTR, (uint64_t)(uintptr_t)statuses, 8},
        {EXPLICIT, RVSQL_DESC_BIND_OFFSET_PTR, (uint64_t)(uintptr_t)&offset, 8},
        {EXPLICIT, RVSQL_DESC_BIND_TYPE, 24, 8},
        {EXPLICIT, RVSQL_DESC_BIND_INDICATOR_TYPE, 16, 8},
        /* The parameter row array of the APD, the count of rows and the statuses of the IPD. */
        {APD, RVSQL_DESC_PARAM_ROW_ARRAY, (uint64_t)(uintptr_t)param_rows, 8},
        {APD, RVSQL_DESC_ARRAY_SIZE, 3, 8},
        {IPD, RVSQL_DESC_ARRAY_STATUS_PTR, (uint64_t)(uintptr_t)param_statuses, 8},
        {IPD, RVSQL_DESC_ROWS_PROCESSED_PTR, (uint64_t)(uintptr_t)&processed, 8},
    };
    size_t i;
    uint64_t got = 0;
    srint2 type = 0, code = 0;
    const char* why = open_session(&s, server, user, password);
    if (why != NULL)
        goto done;
    if (rvi_alloc_desc(s.con, &d[EXPLICIT]) != RVSQL_SUCCESS) {
        why = failed("allocating a descriptor", RVSQL_HANDLE_DBC, s.con);
        goto done;
    }
    if ((why = own_desc(s.stmt, RVSQL_ATTR_APP_PARAM_DESC, &d[APD])) != NULL ||
        (why = own_desc(s.stmt, RVSQL_ATTR_IMP_PARAM_DESC, &d[IPD])) != NULL)
        goto done;

    /* Through record 1: header fields are the same whatever the record number, and the
     * indicator bind type and parameter row array are reached only that way. */
    for (i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        const struct header_field* f = &fields[i];
        if (rvi_set_desc_field(d[f->desc], 1, f->id, (rpointer)(uintptr_t)f->value, 0) != RVSQL_SUCCESS) {
            why = failed("writing a header field", RVSQL_HANDLE_DESC, d[f->desc]);
            goto done;
        }
        if ((why = read_field(d[f->desc], 1, f->id, f->width, &got)) != NULL)
            goto done;
        if (got != f->value) {
            why = "a header field read back another value than written";
            goto done;
        }
    }
    /* The APD's array size is the statement's parameter set size, the IPD's statuses its
     * parameter status array. */
    if (rvi_get_stmt_attr(s.stmt, RVSQL_ATTR_PARAMSET_SIZE, &got, (srint4)sizeof got, NULL) != RVSQL_SUCCESS ||
        got != 3) {
        why = "the APD's array size is not the parameter set size";
        goto done;
    }
    {
        rpointer p = NULL;
        if (rvi_get_stmt_attr(s.stmt, RVSQL_ATTR_PARAM_STATUS_PTR, &p, (srint4)sizeof p, NULL) != RVSQL_SUCCESS ||
            p != (rpointer)param_statuses) {
            why = "the IPD's array status pointer is not the parameter status array";
            goto done;
        }
    }
    /* Read only: the allocation type tells an explicit descriptor from a statement's own. */
    if ((why = read_field(d[EXPLICIT], 0, RVSQL_DESC_ALLOC_TYPE, 2, &got)) != NULL)
        goto done;
    if (got != 2) {
        why = "an explicit descriptor's allocation type is not 2";
        goto done;
    }
    if ((why = read_field(d[APD], 0, RVSQL_DESC_ALLOC_TYPE, 2, &got)) != NULL)
        goto done;
    if (got != 1) {
        why = "a statement's descriptor's allocation type is not 1";
        goto done;
    }
    if (rvi_set_desc_field(d[EXPLICIT], 0, RVSQL_DESC_ALLOC_TYPE, AS_VALUE(1), 0) != RVSQL_ERROR) {
        why = "the allocation type was written";
        goto done;
    }

    /* Record fields: a timestamp and an interval of day to second, by their verbose type and
     * code, come out as the C types of those names. */
    if (rvi_set_desc_field(d[EXPLICIT], 1, RVSQL_DESC_TYPE, AS_VALUE(RVSQL_DATETIME), 0) != RVSQL_SUCCESS ||
        rvi_set_desc_field(d[EXPLICIT], 1, RVSQL_DESC_DATETIME_INTERVAL_CODE, AS_VALUE(3), 0) != RVSQL_SUCCESS ||
        rvi_set_desc_field(d[EXPLICIT], 1, RVSQL_DESC_OCTET_LENGTH, AS_VALUE(sizeof(rvi_timestamp)), 0) !=
            RVSQL_SUCCESS) {
        why = failed("writing the timestamp record", RVSQL_HANDLE_DESC, d[EXPLICIT]);
        goto done;
    }
    if ((why = read_field(d[EXPLICIT], 1, RVSQL_DESC_CONCISE_TYPE, 2, &got)) != NULL)
        goto done;
    if (got != RVSQL_C_TIMESTAMP) {
        why = "RVSQL_DATETIME with code 3 is not RVSQL_C_TIMESTAMP";
        goto done;
    }
    if ((why = read_field(d[EXPLICIT], 1, RVSQL_DESC_OCTET_LENGTH, 8, &got)) != NULL)
        goto done;
    if (got != sizeof(rvi_timestamp)) {
        why = "the octet length read back another value";
        goto done;
    }
    if (rvi_get_desc_rec(d[EXPLICIT], 1, NULL, 0, NULL, &type, &code, NULL, NULL, NULL, NULL) != RVSQL_SUCCESS ||
        type != RVSQL_DATETIME || code != 3) {
        why = "the record does not read back as RVSQL_DATETIME, code 3";
        goto done;
    }
    if (rvi_set_desc_field(d[APD], 1, RVSQL_DESC_TYPE, AS_VALUE(RVSQL_INTERVAL), 0) != RVSQL_SUCCESS ||
        rvi_set_desc_field(d[APD], 1, RVSQL_DESC_DATETIME_INTERVAL_CODE, AS_VALUE(10), 0) != RVSQL_SUCCESS) {
        why = failed("writing the interval record", RVSQL_HANDLE_DESC, d[APD]);
        goto done;
    }
    if ((why = read_field(d[APD], 1, RVSQL_DESC_CONCISE_TYPE, 2, &got)) != NULL)
        goto done;
    if (got != RVSQL_C_INTERVAL_DAY_TO_SECOND)
        why = "RVSQL_INTERVAL with code 10 is not RVSQL_C_INTERVAL_DAY_TO_SECOND";

done:
    if (d[EXPLICIT] != NULL)
        rvi_free_desc(d[EXPLICIT]);
    close_session(&s);
    return why;
}

/* ---------------------------------------------------------------- data at execution */
const char* header_app_dae_insert(const char* server, const char* user, const char* password)
{
    session s;
    rhdesc ipd = NULL, apd = NULL, ird = NULL, ard = NULL;
    urint2 param_status = 0xFFFF;
    urint2 row_status[2] = {0xFFFF, 0xFFFF};
    ulength fetched = 0;
    /* What rvi_param_data hands back tells the parameters apart: their bound addresses. */
    srint4 n_token = 0;
    char v_token[4];
    slength n_ind = RVSQL_DATA_AT_EXEC;
    slength v_ind = RVSQL_LEN_DATA_AT_EXEC(11);
    srint4 n = 42;
    int asked_n = 0, asked_v = 0, round;
    srint2 rc;
    srint4 out_n[2] = {0, 0};
    char out_v[2][41];
    slength out_n_ind[2] = {0, 0}, out_v_ind[2] = {0, 0};
    srint2 nullable[2] = {-1, -1};
    const char* why = open_session(&s, server, user, password);
    if (why != NULL)
        goto done;
    if (rvi_exec_direct(s.stmt, "CREATE TABLE h(n INTEGER NOT NULL, v VARCHAR(40))") != RVSQL_SUCCESS ||
        rvi_prepare(s.stmt, "INSERT INTO h VALUES (?, ?)") != RVSQL_SUCCESS) {
        why = failed("preparing the insert", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if ((why = own_desc(s.stmt, RVSQL_ATTR_IMP_PARAM_DESC, &ipd)) != NULL ||
        (why = own_desc(s.stmt, RVSQL_ATTR_APP_PARAM_DESC, &apd)) != NULL)
        goto done;
    if (rvi_set_desc_field(ipd, 0, RVSQL_DESC_ARRAY_STATUS_PTR, &param_status, 0) != RVSQL_SUCCESS) {
        why = failed("setting the parameter status array", RVSQL_HANDLE_DESC, ipd);
        goto done;
    }
    if (rvi_bind_param(s.stmt, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &n_token,
                       sizeof n_token, &n_ind) != RVSQL_SUCCESS ||
        rvi_bind_param(s.stmt, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 40, 0, v_token, 0, &v_ind) !=
            RVSQL_SUCCESS) {
        why = failed("binding", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    /* The text's code page said on its record. */
    if (rvi_set_desc_field(apd, 2, RVSQL_DESC_CHARSET, AS_VALUE(RVSQL_CODE_UTF8), 0) != RVSQL_SUCCESS) {
        why = failed("setting the text's code page", RVSQL_HANDLE_DESC, apd);
        goto done;
    }

    rc = rvi_exec(s.stmt);
    if (rc != RVSQL_NEED_DATA) {
        why = failed("the execution did not ask for data", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    for (round = 0; round < 4; round++) {
        rpointer which = NULL;
        rc = rvi_param_data(s.stmt, &which);
        if (rc != RVSQL_NEED_DATA)
            break;
        if (which == (rpointer)&n_token && !asked_n && !asked_v) {
            asked_n = 1;
            rc = rvi_put_data(s.stmt, &n, sizeof n);
        } else if (which == (rpointer)v_token && asked_n && !asked_v) {
            asked_v = 1;
            rc = rvi_put_data(s.stmt, "hello ", RVSQL_NTS);
            if (rc == RVSQL_SUCCESS)
                rc = rvi_put_data(s.stmt, "world", 5);
        } else {
            why = "rvi_param_data asked for a parameter out of order";
            goto done;
        }
        if (rc != RVSQL_SUCCESS) {
            why = failed("putting a value", RVSQL_HANDLE_STMT, s.stmt);
            goto done;
        }
    }
    if (rc != RVSQL_SUCCESS || !asked_n || !asked_v) {
        why = failed("the execution did not end after both values", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if (param_status != RVSQL_PARAM_SUCCESS) {
        why = "the parameter row's status is not RVSQL_PARAM_SUCCESS";
        goto done;
    }

    /* Read back into arrays of two rows, of which the table has one. */
    if (rvi_exec_direct(s.stmt, "SELECT n, v FROM h") != RVSQL_SUCCESS ||
        rvi_bind_col(s.stmt, 1, RVSQL_C_SLONG, out_n, sizeof out_n[0], out_n_ind) != RVSQL_SUCCESS ||
        rvi_bind_col(s.stmt, 2, RVSQL_C_CHAR, out_v, sizeof out_v[0], out_v_ind) != RVSQL_SUCCESS) {
        why = failed("running the query", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if ((why = own_desc(s.stmt, RVSQL_ATTR_IMP_ROW_DESC, &ird)) != NULL ||
        (why = own_desc(s.stmt, RVSQL_ATTR_APP_ROW_DESC, &ard)) != NULL)
        goto done;
    if (rvi_set_desc_field(ird, 0, RVSQL_DESC_ARRAY_STATUS_PTR, row_status, 0) != RVSQL_SUCCESS ||
        rvi_set_desc_field(ird, 0, RVSQL_DESC_ROWS_PROCESSED_PTR, &fetched, 0) != RVSQL_SUCCESS ||
        rvi_set_desc_field(ard, 0, RVSQL_DESC_ARRAY_SIZE, AS_VALUE(2), 0) != RVSQL_SUCCESS) {
        why = failed("setting the row arrays", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if (rvi_desc_column(s.stmt, 1, NULL, 0, NULL, NULL, NULL, NULL, &nullable[0]) != RVSQL_SUCCESS ||
        rvi_desc_column(s.stmt, 2, NULL, 0, NULL, NULL, NULL, NULL, &nullable[1]) != RVSQL_SUCCESS) {
        why = failed("describing the columns", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if (nullable[0] != RVSQL_NO_NULLS || nullable[1] != RVSQL_NULLABLE) {
        why = "the NOT NULL column is not RVSQL_NO_NULLS, or the other not RVSQL_NULLABLE";
        goto done;
    }
    if (rvi_fetch(s.stmt, NULL) != RVSQL_SUCCESS) {
        why = failed("fetching the row", RVSQL_HANDLE_STMT, s.stmt);
        goto done;
    }
    if (fetched != 1 || row_status[0] != RVSQL_ROW_SUCCESS) {
        why = "the row fetched is not counted, or its status is not RVSQL_ROW_SUCCESS";
        goto done;
    }
    if (out_n[0] != 42 || out_v_ind[0] != 11 || strcmp(out_v[0], "hello world") != 0) {
        why = "the row read back is not the row put at execution";
        goto done;
    }
    if (rvi_fetch(s.stmt, NULL) != RVSQL_NO_DATA)
        why = "a second row came back";

done:
    close_session(&s);
    return why;
}
