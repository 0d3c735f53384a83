/* Server-side builders of the bodies the call interface parses: the error body of a failed
 * request, the description record of a result column or statement parameter, the command code
 * of a statement type, and the server's own reader of an error body's message text.
 *
 * The bounded builders take the capacity of the message buffer and refuse with NMSG_E_BAD_MSG
 * what would not fit or what the call interface would refuse (a description text above 128
 * bytes); the bounded reader takes the received length and never reads past it. */
#ifndef RVI_COMPCONF_ERRBODY_H
#define RVI_COMPCONF_ERRBODY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSG_ERR_TEXT_MAX 2048
#define MSG_DESC_TEXT_MAX 128
#define MSG_DESC_FLAG_TAB_COL 0x0002
#define MSG_DESC_FLAG_CLASS 0x0200

typedef struct msg_class_desc {
    int32_t kind; /* 2: an object type 119 is described as 120 */
} msg_class_desc;

typedef struct msg_type_desc {
    uint16_t dtype;
    uint16_t len;
    uint16_t scale;
    uint16_t char_len;
    const msg_class_desc* cls;
} msg_type_desc;

/* Class information of an item of an object type. */
typedef struct msg_class_info {
    msg_type_desc type;
    int32_t id;
    const char* name;
} msg_class_info;

typedef struct msg_pln_col {
    msg_type_desc type;
    const char* type_name;
    const char* name;
    const char* label;
    const char* table;
    const char* schema;
    uint16_t attr;
    uint16_t props; /* flag bits 0, 1 and 2 */
    int32_t tab_id;
    uint16_t col_id;
    const msg_class_info* cls;
} msg_pln_col;

typedef struct msg_stmt_para {
    msg_type_desc type;
    const char* type_name;
    const char* name;
    uint8_t mode;
    uint16_t attr;
    uint16_t props; /* flag bits 3, 4 and 8 */
    const msg_class_info* cls;
} msg_stmt_para;

/* The bounded forms, used by the library: msg holds cap bytes (dst of a description record
 * likewise), a received message has len bytes.  What does not fit is refused with
 * NMSG_E_BAD_MSG and nothing past cap is written. */
int32_t msg_set_errmsg_cap(uint8_t* msg, uint32_t cap, int32_t ignored, const char* t1, const char* t2,
                           const char* t3, const char* text);
/* `dst` of at least 2,049 bytes, always left holding a terminated text; null (the text empty)
 * when the body is cut short. */
char* nmsg_resp_get_err_msg_n(const uint8_t* msg, uint32_t len, char* dst);
int32_t msg_set_desinfo_cap(uint8_t* dst, uint32_t cap, const msg_type_desc* type, const char* type_name,
                            int32_t item1, uint16_t flags, const char* name, const char* label,
                            const char* table, const char* schema, int32_t item2, uint16_t item3,
                            uint16_t* out_len, int32_t class_id, const char* class_name);
int32_t msg_set_db_tab_col_id_cap(uint8_t* dst, uint32_t cap, int32_t tab_id, uint16_t col_id,
                                  uint16_t* out_len);
int32_t msg_fill_col_desc_by_pln_cap(uint8_t* msg, uint32_t cap, uint32_t* off, const msg_pln_col* col,
                                     int32_t label_flag, int32_t num_mode, int32_t keep_date,
                                     int32_t rowid_bigint, int32_t class_flag);
int32_t msg_fill_para_desc_cap(uint8_t* msg, uint32_t cap, uint32_t off, const msg_stmt_para* para,
                               int32_t num_mode, int32_t keep_date, int32_t rowid_bigint, int32_t class_flag);

/* The same under the documented arguments.  The builders' buffers have room for what they
 * write: the error body's message holds 80 bytes and the four texts (the length returned),
 * a description record at most 65,535 bytes (its length travels as 16 bits), the id
 * trailer 6 bytes, and a column's or parameter's record lies at its offset with that room.
 * The reader's message carries its body length at header offset 6 and holds that body; the
 * reader returns dst, its text empty when that body holds none (no message, a body length of 0
 * as msg_set_errmsg leaves the header, a body cut short). */
int32_t msg_set_errmsg(uint8_t* msg, int32_t ignored, const char* t1, const char* t2, const char* t3,
                       const char* text);
char* nmsg_resp_get_err_msg(const uint8_t* msg, char* dst);
int32_t msg_set_desinfo(uint8_t* dst, const msg_type_desc* type, const char* type_name, int32_t item1,
                        uint16_t flags, const char* name, const char* label, const char* table,
                        const char* schema, int32_t item2, uint16_t item3, uint16_t* out_len,
                        int32_t class_id, const char* class_name);
int32_t msg_set_db_tab_col_id(uint8_t* dst, int32_t tab_id, uint16_t col_id, uint16_t* out_len);
int32_t msg_fill_col_desc_by_pln(uint8_t* msg, uint32_t* off, const msg_pln_col* col, int32_t label_flag,
                                 int32_t num_mode, int32_t keep_date, int32_t rowid_bigint,
                                 int32_t class_flag);
int32_t msg_fill_para_desc(uint8_t* msg, uint32_t off, const msg_stmt_para* para, int32_t num_mode,
                           int32_t keep_date, int32_t rowid_bigint, int32_t class_flag);
const char* msg_chg_ntype_if_necessary(msg_type_desc* type, int32_t num_mode, int32_t keep_date,
                                       int32_t rowid_bigint);
int32_t msg_cmd_from_stmt_type(uint16_t stmt_type);

#ifdef __cplusplus
}
#endif

#endif
