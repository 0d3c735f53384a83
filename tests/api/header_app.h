/* An application of the public header alone (header_app.c, plain C99): each run logs in to the
 * server given as "host:port" and returns null when everything it checked held, else a text
 * that names the first difference (kept until the next run). */
#ifndef RVI_TESTS_API_HEADER_APP_H
#define RVI_TESTS_API_HEADER_APP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Header and record fields of an explicit descriptor and of a statement's own descriptors,
 * written and read back by the header's names. */
const char* header_app_desc_round_trip(const char* server, const char* user, const char* password);
/* A row inserted with both values supplied at execution, then read back. */
const char* header_app_dae_insert(const char* server, const char* user, const char* password);

#ifdef __cplusplus
}
#endif

#endif
