/* Application values toward the server: the one entry point every parameter value, put-data
 * piece, batch value, LOB piece and object attribute passes through, and the constant table
 * of converters it chooses from.
 *
 * rvi_ctype2dtype takes one application value (address, length, C type) and the wire type
 * of the column or parameter it is meant for, makes a fixed series of checks (null source,
 * refused C types, the BFILE column, the length rules, the empty value), folds the server
 * type into one of 29 client type classes and calls the converter in the cell of c2d_map at
 * C type x 29 + class.  An empty cell means the pair does not convert (-70008).
 *
 * Converter contract (c2d_conv_fn), in argument order: the value's address; its length (for
 * the variable-length C types 0, 12 and 30 already resolved by the dispatcher: never negative
 * and never 0 except toward object types; for fixed-length C types the caller's value,
 * unexamined); the destination and its capacity in bytes; the wire type; the conversion
 * context; then three outputs: bytes written (the server value's length), source consumed
 * (characters converted where a code-page conversion counted them, else the source length)
 * and source bytes consumed.  Results: 70000, a warning above 70000 with the value written
 * (70001 empty, 70002 a TEXT value cut at the capacity, 70005 a fraction lost), or a negative
 * client error after which the destination holds nothing promised.  Converters keep no state,
 * take no lock and write no diagnostic: the caller turns codes into records.
 *
 * The source is not const: a NUMERIC structure of precision 0 is read as precision 38 and
 * gets 38 written back, as the application expects. */
#ifndef RVI_CONV_CTYPE2DTYPE_H
#define RVI_CONV_CTYPE2DTYPE_H

#include "conv/conv_value.h"
#include "conv/rvi_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_zone_info;

typedef int32_t (*c2d_conv_fn)(void* src, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info* dt,
                               struct rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars,
                               uint64_t* out_bytes);

/* Declares a converter of the contract under its name. */
#define C2D_CONV_DECL(name)                                                                                  \
    int32_t name(void* src, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info* dt,              \
                 struct rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)

/* Defines a converter that hands its arguments to a worker of the same contract (a template
 * instance, whose arguments may hold commas). */
#define C2D_CONV_FORWARD(name, ...)                                                                          \
    C2D_CONV_DECL(name)                                                                                      \
    {                                                                                                        \
        return __VA_ARGS__(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);              \
    }

/* C type x CONV_CLASS_COLS + class; null where the pair does not convert. */
extern const c2d_conv_fn c2d_map[CONV_CTYPE_ROWS * CONV_CLASS_COLS];

/* Converts one application value into the server form of dt (the contract above), or
 * answers for it: 70000 for an empty value toward a variable-length, non-object type,
 * 70001 for an empty value toward a fixed-length type, -70047 for a null source with a
 * positive length, a negative length other than RVSQL_NTS or a default-type value shorter
 * than the width it is read at, -70008 for a C type or pair without converter, -70035 for a
 * missing wire type, context, output or destination.  The outputs are 0 unless the converter
 * sets them. */
int32_t rvi_ctype2dtype(void* src, int64_t src_len, int16_t ctype, void* dst, uint64_t dst_cap,
                        const dtype_info* dt, struct rvi_zone_info* ctx, uint64_t* out_len,
                        uint64_t* out_chars, uint64_t* out_bytes);

/* rvi_ctype2dtype in two halves, for a caller that converts many values of one C type toward
 * one wire type (the rows of a parameter array, the rows of a batch): what depends only on the
 * pair is decided once into a road, and each value then takes only the checks of its address
 * and length before its converter.  rvi_ctype2dtype is the two run one after the other, so
 * the answers are the same. */
typedef struct rvi_c2d_road {
    c2d_conv_fn fn;         /* the pair's converter, null when it has none */
    int16_t ctype;          /* the C type as given */
    uint8_t valid;          /* rvi_is_valid_c_type */
    uint8_t bfile;          /* a BFILE wire type: the length rules do not apply */
    uint8_t in_rows;        /* a C type of the table's rows */
    uint8_t fix_ctype;      /* a fixed-length C type */
    uint8_t fix_dtype;      /* a fixed-length wire type: an empty value is NULL */
    uint8_t obj_dtype;      /* an object wire type: an empty value converts */
    uint8_t cls_ok;         /* the wire type has a client type class */
    uint8_t default_width;  /* the bytes a value of the default C type is read at */
    /* A valid C type of the table's rows (not the default one) toward a wire type of a class,
     * not BFILE, with a converter: a value with its bytes and a length above 0 passes every
     * check of rvi_c2d_road_run and goes straight to the converter. */
    uint8_t direct;
} rvi_c2d_road;

/* The road of ctype toward dt (not null). */
void rvi_c2d_road_of(int16_t ctype, const dtype_info* dt, rvi_c2d_road* road);
/* The bytes a value of the road goes as when its conversion is a plain copy of them: a C type
 * whose bytes are the wire type's own (a signed 32-bit integer into INTEGER, a signed 64-bit one
 * into BIGINT, a float into REAL, a double into DOUBLE): 4 or 8, what rvi_c2d_road_run would
 * write for any value there is; 0 for every other road. */
uint8_t rvi_c2d_road_copy_width(const rvi_c2d_road* road);
/* One value along a road made for dt: rvi_ctype2dtype's answers and outputs. */
int32_t rvi_c2d_road_run(const rvi_c2d_road* road, void* src, int64_t src_len, void* dst, uint64_t dst_cap,
                         const dtype_info* dt, struct rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars,
                         uint64_t* out_bytes);

#ifdef __cplusplus
}
#endif

#endif
