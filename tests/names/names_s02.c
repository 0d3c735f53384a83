/* By-name rows of the network transport: the socket operations, the reliable-UDP packets and
 * the address helpers, called as an application declares them from the documentation, with a
 * case whose result the documentation states. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "names/names_rows.h"

int32_t viosocket_errno(void);
int32_t vioudp_init_disconn(uint8_t* pkt);
int32_t zv_vio_is_ipv6_link_local(const char* text);

/* A prepared key set: 1,032 bytes. */
typedef struct s02_key_set {
  uint64_t words[1032 / 8];
} s02_key_set;
int32_t cyt_sys_init(void* ctx);
void cyt_sys_destroy(void* ctx);
int32_t cyt_get_enc_type(void);
void cyt_set_enc_type(int32_t type);
int32_t cyt_gen_key_set(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, s02_key_set* set,
                        int32_t direction, int32_t full_rc4_key);
int32_t cyt_encrypt_low(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                        s02_key_set* set, const uint8_t* iv);

/* ERANGE on Linux, which strtol sets for a number beyond its range. */
#define S02_ERANGE 34

static const char* viosocket_errno_row(void) {
  /* The thread's errno, whatever set it last. */
  const long v = strtol("99999999999999999999999999", NULL, 10);
  const int32_t e = viosocket_errno();
  NAMES_EXPECT(v == 0x7FFFFFFFFFFFFFFFL, "strtol did not saturate");
  NAMES_EXPECT(e == S02_ERANGE, "not the thread's errno");
  return NULL;
}

static const char* vioudp_init_disconn_row(void) {
  uint8_t pkt[20];
  memset(pkt, 0xEE, sizeof pkt);
  NAMES_EXPECT(vioudp_init_disconn(pkt) == 9, "the header length is not 9");
  NAMES_EXPECT(pkt[0] == 4, "the type is not 4");
  for (int i = 1; i < 16; i++) NAMES_EXPECT(pkt[i] == 0, "the first 16 bytes are not zeroed");
  NAMES_EXPECT(pkt[16] == 0xEE, "wrote past 16 bytes");
  return NULL;
}

static const char* zv_vio_is_ipv6_link_local_row(void) {
  NAMES_EXPECT(zv_vio_is_ipv6_link_local("FE80::1%eth0") == 1, "an upper-case fe80: address is not link-local");
  NAMES_EXPECT(zv_vio_is_ipv6_link_local("fe81::1") == 0, "fe81: is link-local");
  NAMES_EXPECT(zv_vio_is_ipv6_link_local("10.0.0.1") == 0, "an IPv4 text is link-local");
  return NULL;
}

/* AES-128 without padding in ECB (id 544) on the low-level path: the published block of
 * SP 800-38A, F.1.1. */
static const char* cyt_gen_key_set_row(void) {
  static const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                  0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  static const uint8_t plain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                    0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  static const uint8_t want[16] = {0x3a, 0xd7, 0x7b, 0xb4, 0x0d, 0x7a, 0x36, 0x60,
                                   0xa8, 0x9e, 0xca, 0xf3, 0x24, 0x66, 0xef, 0x97};
  NAMES_EXPECT(cyt_sys_init(NULL) == 0, "the crypto library did not start");
  const int32_t type = cyt_get_enc_type();
  cyt_set_enc_type(0);
  s02_key_set set;
  uint8_t out[16];
  uint32_t len = sizeof out;
  const int32_t made = cyt_gen_key_set(NULL, 544, key, 16, &set, 1, 0);
  const int32_t done = made == 1 ? cyt_encrypt_low(544, plain, 16, out, &len, &set, NULL) : 0;
  const int32_t sm4 = cyt_gen_key_set(NULL, 65, key, 16, &set, 1, 0);
  cyt_set_enc_type(type);
  cyt_sys_destroy(NULL);
  NAMES_EXPECT(made == 1, "no key set for AES-128");
  NAMES_EXPECT(done == 1 && len == 16 && memcmp(out, want, 16) == 0, "the cipher block differs");
  NAMES_EXPECT(sm4 == 0, "SM4 got a low-level key set");
  return NULL;
}

static const struct names_row rows[] = {
    {"cyt_gen_key_set", cyt_gen_key_set_row},
    {"viosocket_errno", viosocket_errno_row},
    {"vioudp_init_disconn", vioudp_init_disconn_row},
    {"zv_vio_is_ipv6_link_local", zv_vio_is_ipv6_link_local_row},
};
NAMES_TABLE(s02, rows)
