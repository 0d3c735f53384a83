/* Server values toward the application: the one entry point through which every single
 * server value (a column of the current row, an output parameter, a piece of get-data, a LOB
 * value) reaches an application buffer of a given C type, and the constant table of
 * converters it chooses from.
 *
 * rvi_dtype2ctype makes a fixed series of checks (the C type, a negative capacity, the BFILE
 * column, empty or blank text toward a C type that is not text), folds the server type into
 * its client type class (rvi_get_client_dtype) and calls the converter in the cell of d2c_map
 * at class x 35 + C type.  An empty cell means the pair does not convert (-70008).
 *
 * Converter contract (d2c_conv_fn), in argument order: the server value in its class's
 * transfer form and its byte count; the column's wire type; the application buffer (null when
 * the caller asks only for the length) and its capacity in bytes; the conversion context; then
 * three outputs: source bytes consumed (get-data continues from there), bytes stored in the
 * buffer and bytes the whole converted value needs (terminators excluded in both).  Results:
 * 70000; 70004 when the buffer was null or too small (the needed length is still told);
 * 70005 when a fraction was dropped; a negative client error after which the buffer holds
 * nothing promised.  Converters keep no state, take no lock and write no diagnostic: the
 * caller turns codes into records.
 *
 * The source is server data: every converter checks its length against the form it reads
 * before reading it. */
#ifndef RVI_CONV_DTYPE2CTYPE_H
#define RVI_CONV_DTYPE2CTYPE_H

#include "conv/conv_value.h"
#include "conv/rvi_types.h"
#include "rvi.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_zone_info;

typedef int32_t (*d2c_conv_fn)(const void* src, uint32_t src_len, const dtype_info* dt, void* dst,
                               int64_t dst_cap, struct rvi_zone_info* ctx, uint32_t* consumed,
                               int64_t* stored, int64_t* needed);

/* Declares a converter of the contract under its name. */
#define D2C_CONV_DECL(name)                                                                                  \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,        \
                 struct rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)

/* Class x CONV_CTYPE_ROWS + C type; null where the pair does not convert. */
extern const d2c_conv_fn d2c_map[CONV_CLASS_COLS * CONV_CTYPE_ROWS];

/* What the conversions ask of the session above them: its settings that change how a value
 * is delivered.  The session fills the table at start-up (rvi/rvi_init.h); until then, and
 * for a null member, a setting reads 0.
 *   dec2doub   DEC2DOUB of the service configuration: 1 delivers an unsized DEC read as the
 *              default C type as a double.
 *   diag_add_rec  appends a diagnostic record (rvi/rvi_diag.h): the row-range converters
 *              record each row's error or warning through it (conv/d2c_range.h). */
struct rvi_diag;
typedef struct rvi_conv_hooks {
    uint8_t (*dec2doub)(void);
    void (*diag_add_rec)(struct rvi_diag* area, int32_t code, int32_t row, int64_t col, const char* text,
                         int32_t lang, int32_t code_page);
} rvi_conv_hooks;
/* The table installed (null: none). */
const rvi_conv_hooks* rvi_conv_get_hooks(void);
/* Installs the table (null: every setting reads 0). */
void rvi_conv_set_hooks(const rvi_conv_hooks* hooks);

/* The cell of both tables for wire type dt and C type ctype: the class folded from the type,
 * and an unsized DEC read as the default C type taken as a double when the session's DEC2DOUB
 * setting is 1.  -1 for a class or C type outside the tables. */
int32_t d2c_cell(const dtype_info* dt, int16_t ctype);

/* Converts one server value of wire type dt into the application buffer (the contract
 * above), or answers for it: -70035 for a missing wire type, context or output, or a null
 * source with a length; -70008 for a C type the single-value road refuses (999, 1000, 1001,
 * 1003), a pair without converter or a BFILE column toward a C type other than 0, 30 and
 * 1002; -70047 for a negative capacity; -70014 for empty or blank text toward a C type other
 * than 0, 12 and 30.  A DEC column without precision and scale read as the default C type is
 * delivered as a double when the session's DEC2DOUB setting is 1 (rvi_conv_hooks).  The outputs are set to 0
 * before the converter runs and are left alone when a check answers. */
int32_t rvi_dtype2ctype(const dtype_info* dt, const void* src, uint32_t src_len, int16_t ctype, void* dst,
                        int64_t dst_cap, struct rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed);

/* The member rvi_dtype2ctype calls for every value of a column of wire type dt read as C type
 * ctype into buffers of capacity dst_cap, chosen once per result: null when its checks answer
 * for the column instead, or depend on the value (blank text toward a C type that refuses
 * it).  A caller that gets null calls rvi_dtype2ctype for each value, which answers as it
 * always does; one that gets a member calls it with the three outputs set to 0. */
d2c_conv_fn rvi_d2c_choose(const dtype_info* dt, int16_t ctype, int64_t dst_cap);

/* The C type the default C type (30) delivers a value of wire type dt as: the C type whose
 * member the column's default cell holds (a DEC without precision and scale under DEC2DOUB: the
 * double; a BFILE column: its locator, 1002).  30 itself where the column has no default
 * member (intervals, ROWIDs, objects), which rvi_dtype2ctype refuses. */
int16_t rvi_d2c_default_ctype(const dtype_info* dt);

/* The lean form of a member for the fetch road, which converts every value of a column of
 * many rows: called with a destination, it writes the value whole when it is the usual case
 * and answers the length stored, which is also the length needed, every source byte consumed
 * and the result 70000 (what the member would have answered, byte for byte).  Anything else
 * (no room, a terminator off, UTF-16, a code-page conversion, a value the member refuses or
 * writes another way) answers -1, and the caller calls the member, which decides as it always
 * does; the destination then holds nothing promised. */
typedef int64_t (*d2c_direct_fn)(const void* src, uint32_t src_len, const dtype_info* dt, void* dst,
                                 int64_t dst_cap, struct rvi_zone_info* ctx);
/* Declares a lean form under its name. */
#define D2C_DIRECT_DECL(name)                                                                                \
    int64_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,        \
                 struct rvi_zone_info* ctx)
/* The lean form of member fn, chosen once per result beside it; null for a member without one. */
d2c_direct_fn rvi_d2c_direct_of(d2c_conv_fn fn);
/* The bytes a lean form copies as they stand when that is all it does (the first width bytes
 * of a value at least that long, whatever the element's capacity, answering width): 4 or 8;
 * 0 for any other lean form.  A fill may then copy a column's cells without calling it. */
uint32_t rvi_d2c_direct_width(d2c_direct_fn lean);

#ifdef __cplusplus
}
#endif

/* The end of every member with a fixed-width target: writes the width bytes of value into dst
 * (null: nothing is written and the answer is 70004), consumed = src_len, stored = needed =
 * width; 70000.  Inline, so that a constant width becomes one move. */
static inline int32_t d2c_store_fixed(void* dst, const void* value, uint32_t width, uint32_t src_len,
                                      uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    *needed = width;
    if (dst == NULL)
        return RVI_WARN_STRING_TRUNCATE;
    memcpy(dst, value, width);
    *consumed = src_len;
    *stored = width;
    return RVI_WARN_SUCCESS;
}

#endif
