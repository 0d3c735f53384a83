/* By-name rows of the server parameter system: the page-size getter its neighbours read and
 * the parameter synchronisation messages, each declared as an application writes it from
 * the documentation. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "names/names_rows.h"

typedef struct exec_env exec_env;

uint32_t ini_get_global_page_size(void);
void ini_set_global_page_size(uint32_t size);
int32_t ini_get_zvini_array_index(const char* name);
int32_t ini_get_value(const void* sess, int32_t no);
void ini_set_value(int32_t no, int32_t value);

uint32_t ini_index_encode_len(int32_t no, uint8_t type);
uint32_t ini_index_encode(unsigned char* buf, int32_t no, uint8_t type);
int32_t ini_index_decode_ex(const unsigned char* ref, int32_t* out_no, uint8_t* out_type, const char* peer);
uint32_t ini_qpc_encode_len(void);
uint32_t ini_qpc_encode(unsigned char* buf);
int32_t ini_qpc_decode(exec_env* env, const unsigned char* msg);
int32_t ini_qpc_decode_and_check(const unsigned char* msg);

/* The page size in force is what the setter stored. */
static const char* page_size(void)
{
    uint32_t was = ini_get_global_page_size();
    ini_set_global_page_size(8192);
    uint32_t got = ini_get_global_page_size();
    ini_set_global_page_size(was);
    NAMES_EXPECT(got == 8192, "not the page size stored");
    return NULL;
}

static int32_t max_sessions(void)
{
    return ini_get_zvini_array_index("MAX_SESSIONS");
}

/* A reference with the type byte is L + 6 bytes. */
static const char* index_encode_len(void)
{
    NAMES_EXPECT(ini_index_encode_len(max_sessions(), 0) == 12 + 6, "not L + 6");
    NAMES_EXPECT(ini_index_encode_len(max_sessions(), 255) == 12 + 5, "not L + 5 without the type");
    return NULL;
}

static const char* index_encode(void)
{
    unsigned char buf[32];
    int32_t no = max_sessions();
    NAMES_EXPECT(no >= 0, "MAX_SESSIONS not in the table");
    NAMES_EXPECT(ini_index_encode(buf, no, 0) == 18, "not L + 6");
    NAMES_EXPECT(buf[0] == (uint8_t)no && buf[1] == (uint8_t)(no >> 8), "number not little-endian at 0");
    NAMES_EXPECT(memcmp(buf + 4, "MAX_SESSIONS", 13) == 0 && buf[17] == 0, "name, zero or type wrong");
    return NULL;
}

/* A reference whose number and name agree stands; L + 6 bytes taken with the type. */
static const char* index_decode_ex(void)
{
    int32_t no = max_sessions();
    unsigned char ref[20] = {(uint8_t)no, (uint8_t)(no >> 8), 0, 0};
    memcpy(ref + 4, "MAX_SESSIONS", 13);
    ref[17] = 0; /* integer */
    ref[18] = 0xAB;
    int32_t got_no = -5;
    uint8_t type = 99;
    NAMES_EXPECT(ini_index_decode_ex(ref, &got_no, &type, "names") == 18, "bytes taken not L + 6");
    NAMES_EXPECT(got_no == no && type == 0, "number or type not resolved");
    NAMES_EXPECT(ini_index_decode_ex(ref, &got_no, NULL, "names") == 17, "without the type not L + 5");
    return NULL;
}

static const char* qpc_encode(void)
{
    uint32_t len = ini_qpc_encode_len();
    unsigned char buf[16384];
    NAMES_EXPECT(len > 2 && len <= sizeof buf, "message length out of range");
    NAMES_EXPECT(ini_qpc_encode(buf) == len, "not the sized length");
    NAMES_EXPECT(buf[0] == 52 && buf[1] == 0, "entry count not 52");
    return NULL;
}

/* A message with no entries: 2 bytes taken. */
static const char* qpc_decode_and_check(void)
{
    const unsigned char msg[3] = {0, 0, 0x77};
    NAMES_EXPECT(ini_qpc_decode_and_check(msg) == 2, "an empty message does not answer 2");
    return NULL;
}

/* Adopting a message runs the adjustment after the last entry (DDL_AUTO_COMMIT becomes 1);
 * the value it had is put back. */
static const char* qpc_decode(void)
{
    int32_t no = ini_get_zvini_array_index("DDL_AUTO_COMMIT");
    NAMES_EXPECT(no >= 0, "DDL_AUTO_COMMIT not in the table");
    int32_t was = ini_get_value(NULL, no);
    const unsigned char msg[2] = {0, 0};
    int32_t rc = ini_qpc_decode(NULL, msg);
    int32_t after = ini_get_value(NULL, no);
    if (after != was)
        ini_set_value(no, was);
    NAMES_EXPECT(rc == 2, "bytes taken not 2");
    NAMES_EXPECT(after == 1, "the adjustment did not run");
    return NULL;
}

static const struct names_row rows[] = {
    {"ini_get_global_page_size", page_size}, {"ini_index_encode_len", index_encode_len},
    {"ini_index_encode", index_encode},      {"ini_index_decode_ex", index_decode_ex},
    {"ini_qpc_encode", qpc_encode},          {"ini_qpc_decode_and_check", qpc_decode_and_check},
    {"ini_qpc_decode", qpc_decode},
};
NAMES_TABLE(s10, rows)
