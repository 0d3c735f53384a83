/* By-name rows of the cluster registry and voting disks: the registry daemon's configuration
 * text and a few vocabularies, each declared as an application writes it from the
 * documentation. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "names/names_rows.h"

int32_t zvdcr_cfg_sys_write_to_rec(char* out);
uint32_t zvdcr_get_restart_type(const char* command);
int32_t vav_cfg_encode_to_byte_array(uint32_t count, uint8_t* out16, const char* text);
void vav_cfg_decode_from_byte_array(char* out, uint32_t ignored, uint32_t count, const uint8_t* bytes);
char* vtd_cmd_str_get(uint16_t code, char* buf);
char* vtd3_cmd_str_get(uint16_t code, char* buf);

/* The text opens with the banner and the registry path line, in a buffer large enough. */
static const char* zvdcr_write_to_rec(void)
{
    static char out[8192];
    static const char banner[] = "#Zorvan ASM ZVDCR Configuration file\n#this is comments\n\tZVDCR_PATH";
    memset(out, 0x7f, sizeof out);
    NAMES_EXPECT(zvdcr_cfg_sys_write_to_rec(out) == 0, "not 0");
    NAMES_EXPECT(memchr(out, 0, sizeof out) != NULL, "text not terminated");
    NAMES_EXPECT(strncmp(out, banner, sizeof banner - 1) == 0, "banner or first line wrong");
    return NULL;
}

static const char* zvdcr_restart_type(void)
{
    NAMES_EXPECT(zvdcr_get_restart_type("/etc/init.d/Service start") == 2, "a service command not 2");
    NAMES_EXPECT(zvdcr_get_restart_type("/bin/zvserver path=x") == 1, "a direct command not 1");
    NAMES_EXPECT(zvdcr_get_restart_type("") == 0, "an empty command not 0");
    return NULL;
}

static const char* vav_encode_bytes(void)
{
    uint8_t out[16];
    NAMES_EXPECT(vav_cfg_encode_to_byte_array(3, out, "{ 2, 0,15 }") == 0, "a list of three not 0");
    NAMES_EXPECT(out[0] == 2 && out[1] == 0 && out[2] == 15, "elements not in order");
    NAMES_EXPECT(vav_cfg_encode_to_byte_array(2, out, "{1,1}") == -902, "a repeated element not -902");
    return NULL;
}

static const char* vav_decode_bytes(void)
{
    const uint8_t in[3] = {1, 12, 3};
    char out[64];
    vav_cfg_decode_from_byte_array(out, 0, 3, in);
    NAMES_EXPECT(strcmp(out, "1,12,3") == 0, "not the numbers joined by commas");
    return NULL;
}

/* Code 18 is unknown to version 1 and a pre-suspend command in version 3. */
static const char* cmd_str(void)
{
    char buf[25];
    NAMES_EXPECT(vtd_cmd_str_get(18, buf) == buf, "not the buffer");
    NAMES_EXPECT(strcmp(buf, "UNKNOW CMD") == 0, "version 1 text wrong");
    return NULL;
}

static const char* cmd3_str(void)
{
    char buf[25];
    NAMES_EXPECT(vtd3_cmd_str_get(18, buf) == buf, "not the buffer");
    NAMES_EXPECT(strcmp(buf, "PRE SUSPEND") == 0, "version 3 text wrong");
    return NULL;
}

static const struct names_row rows[] = {
    {"zvdcr_cfg_sys_write_to_rec", zvdcr_write_to_rec},
    {"zvdcr_get_restart_type", zvdcr_restart_type},
    {"vav_cfg_encode_to_byte_array", vav_encode_bytes},
    {"vav_cfg_decode_from_byte_array", vav_decode_bytes},
    {"vtd_cmd_str_get", cmd_str},
    {"vtd3_cmd_str_get", cmd3_str},
};
NAMES_TABLE(s12, rows)
