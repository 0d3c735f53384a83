/* The answers of the extended calls (rvi/rvi_req_ext.h): fast loader, fast-insert check, XA,
 * database links and the subscription log.
 *
 * The parsers check the return code, convert the names that the fast-loader table and column
 * answers carry into the client code page and hand the rest of each body to the caller.  A
 * negative return code is reported in one of two ways: the parsers that take a diagnostic
 * area add a record with the server's code and converted text and answer -1; the others
 * (link, column-function, interval, XA) write the text into the caller's error text
 * (RVI_RESP_TEXT_CAP bytes) and return the server's code for the caller to record.  A
 * malformed error block is RVI_ERR_COMM_MESSAGE.
 *
 * Nothing from the wire is trusted beyond the bytes received and the room the caller gave:
 * a body that does not fit the caller's buffer is refused with RVI_ERR_COMM_MESSAGE ("Invalid
 * comm message") and nothing is copied, the appended bytes of the cluster answer counted; a
 * fast-loader name longer than 128 bytes, or one whose converted form does not fit, is
 * refused the same way (an answer with converted names is measured whole before a byte of it
 * is written); the fast-insert names must fit RVI_FAST_INS_NAME_CAP-byte buffers and
 * the column ids RVI_FAST_INS_MAX_COLS; an XA recover count is checked against the body before
 * the list is allocated; a subscription record with flag bit 0 must carry its 16 bytes of
 * times.  No locks: a buffer is read by one thread. */
#ifndef RVI_RVI_RVI_RESP_EXT_H
#define RVI_RVI_RVI_RESP_EXT_H

#include "calc/date_value.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_XA_RESULT_REDIRECT (-9314) /* the XA answer names another server */
#define RVI_XA_SVR_NAME_MAX 71         /* bytes of that server's name kept */

/* Converts len bytes by mode: 1 UTF-8 to the client code page, 2 the server code page to
 * UTF-8, 3 GBK to GB18030, 4 GB18030 to GBK, with the strict converters of text/charset (their
 * results: 0, 101 destination full, -6819 cut character, -2011); any other mode converts
 * nothing (progress 0) and answers 70000. */
int32_t rvi_charset_convert(int32_t mode, int32_t svr_code, int32_t client_code, const char* src, uint32_t len,
                            char* dst, uint32_t cap, uint32_t* chars, uint32_t* consumed, uint32_t* written);

/* Table information: the three list counts from header 20, 22, 24, the bytes at 26 and 27;
 * the body into out (cap bytes) with each list entry's name converted and written as u16
 * length + text (mode 0: the body as it is); *out_len the bytes written.  0 or -1. */
int32_t rvi_resp_fldr_get_tab_info(rvi_diag* diag, const msgbuf* buf, uint16_t* n1, uint16_t* n2, uint16_t* n3,
                                   uint8_t* out, uint32_t cap, uint32_t* out_len, const rvi_cnvt_info* cp,
                                   uint8_t* b26, uint8_t* b27);
/* Column information: the byte at 64, two names and the header's n entries (name and 8
 * bytes), names converted as above.  0 or -1. */
int32_t rvi_resp_fldr_get_col_info(rvi_diag* diag, const msgbuf* buf, uint8_t* out, uint32_t cap,
                                   uint32_t* out_len, const rvi_cnvt_info* cp);
/* *val = the i32 at 20 whenever the header arrived; the body into out.  0 or -1. */
int32_t rvi_resp_fldr_get_index_info(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out, uint32_t cap,
                                     uint32_t* out_len, const rvi_cnvt_info* cp);
/* As index information; a count of 0 at 20 copies nothing, *out_len 0. */
int32_t rvi_resp_fldr_clear(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out, uint32_t cap,
                            uint32_t* out_len, const rvi_cnvt_info* cp);
/* The body then the u16 at 20 (also into *val); *out_len = body + 2.  0 or -1. */
int32_t rvi_resp_fldr_get_tab_mpp_info(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out,
                                       uint32_t cap, uint32_t* out_len, const rvi_cnvt_info* cp);
/* The body into out; a server error's text into err_text and its code returned.  0
 * (column functions) or 70000 (the others); RVI_ERR_COMM_MESSAGE when malformed or too long. */
int32_t rvi_resp_fldr_col_fun_info(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                                   const rvi_cnvt_info* cp, char* err_text);
int32_t rvi_resp_link_get_tv(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                             const rvi_cnvt_info* cp, char* err_text);
int32_t rvi_resp_link_get_proc(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                               const rvi_cnvt_info* cp, char* err_text);
int32_t rvi_resp_interval(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                          const rvi_cnvt_info* cp, char* err_text);
/* *val = the i32 at 20 (also on failure).  0 or -1. */
int32_t rvi_resp_fldr_set(rvi_diag* diag, const msgbuf* buf, int32_t* val, const rvi_cnvt_info* cp);
/* The return code only.  0 or -1. */
int32_t rvi_resp_fldr_set2(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp);
/* The answer's LOB descriptor (29 bytes when its i32 at 9 is -1, else 21) into desc.  0 or -1. */
int32_t rvi_resp_fldr_lob_put(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp,
                              uint8_t desc[RVI_FLDR_LOB_DESC_CAP]);
/* *eligible from the i32 at 64; when it is not 0 the two names (terminated, into
 * RVI_FAST_INS_NAME_CAP bytes each), the column count and ids.  0; a negative return code as
 * it is (the caller reads the text); RVI_ERR_COMM_MESSAGE when malformed or beyond the
 * buffers. */
int32_t rvi_resp_check_tab_fast_ins(const msgbuf* buf, int32_t* eligible, char* schema, char* table,
                                    uint16_t* n_cols, int16_t* col_ids);
/* *xa_result from the i32 at 64.  For op RVI_XA_RECOVER with a result not below 0: *count and
 * an os_malloc list of count ids (null when 0; RVI_ERR_OUT_OF_MEMORY when it cannot be had).
 * A result of -9314: err_text "[name]:port" and -9314.  A negative return code: its text and
 * code.  Otherwise 70000. */
int32_t rvi_resp_xa(const msgbuf* buf, const rvi_cnvt_info* cp, char* err_text, int32_t* xa_result, int32_t op,
                    uint32_t* count, rvi_xid** list);
/* A subscription-log record: see the header comment of this unit and rvi_get_subscribe_log_orderly.
 * 0, or -1 with a record (a server error sets *out_len to the i32 at 20). */
int32_t rvi_resp_get_subscribe_log(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp, uint8_t* out,
                                   uint32_t cap, uint32_t* out_len, int64_t* v1, int64_t* v2, int64_t* v3,
                                   int64_t* v4, int32_t* w1, uint8_t* w2, int32_t* w3, uint8_t* has_first,
                                   zvtime* first, zvtime* last);

#ifdef __cplusplus
}
#endif

#endif
