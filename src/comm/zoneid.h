/* IPv6 zone ids: the candidate zone ids (interface names) through which a
 * link-local server address configured without one is tried, and the pairs
 * of server text and zone id that were learned to work.  A process-wide list
 * and per-service lists; each guarded by its own mutex. */
#ifndef RVI_COMM_ZONEID_H
#define RVI_COMM_ZONEID_H

#include <stdint.h>

#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COMM_ZID_MAX 20  /* zone ids of a list */
#define COMM_ZID_LEN 128 /* characters of one zone id or server text */
#define COMM_ZID_SEPARATOR ','

typedef char comm_zid_t[COMM_ZID_LEN + 1];

typedef struct comm_zid_pair {
    char server[COMM_ZID_LEN + 1];
    char zid[COMM_ZID_LEN + 1];
    struct comm_zid_pair* prev;
    struct comm_zid_pair* next;
} comm_zid_pair;

typedef struct comm_zid_adapt {
    uint32_t count;
    comm_zid_t zids[COMM_ZID_MAX];
    int32_t learned_count;
    comm_zid_pair* head; /* learned pairs in order of learning */
    comm_zid_pair* tail;
    os_mutex2 mutex; /* guards the ids and the learned pairs */
} comm_zid_adapt;

/* The process-wide list; null when no zone ids apply. */
extern comm_zid_adapt* global_comm_zid_adapt;

uint32_t comm_decode_str_by_seperator(const char* text, comm_zid_t* out, char separator);
/* Names of the host's IPv4 interfaces (at most COMM_ZID_MAX); 0 on failure. */
uint32_t zv_vio_get_zid(comm_zid_t* out);
uint32_t comm_zid_adapt_get_arr(int32_t use_local, const char* text, comm_zid_t* out);

comm_zid_adapt* comm_zid_adapt_create(void* env, int32_t use_local, const char* text);
void comm_zid_adapt_free(void* env, comm_zid_adapt* list);
comm_zid_adapt* comm_zid_adapt_para_change(void* env, int32_t use_local, const char* text,
                                           comm_zid_adapt* list);

comm_zid_adapt* comm_global_zid_adapt_init(void* env, int32_t use_local, const char* text);
comm_zid_adapt* comm_global_zid_adapt_para_change(void* env, int32_t use_local, const char* text);
void comm_global_zid_adapt_free(void* env);
comm_zid_adapt* comm_get_zid_adapt(void);

/* Copies the list's ids under its mutex (the snapshot a connecting thread
 * works from without holding the lock); returns their number. */
uint32_t comm_zid_adapt_snapshot(comm_zid_adapt* list, comm_zid_t* out);

int32_t comm_zid_in_arr(const comm_zid_t* ids, uint32_t count, const char* zid);
/* host: at least COMM_ZID_LEN + 1 bytes; rewritten as "server%zid" when a
 * zone id was learned for it. */
int32_t comm_search_zid_from_lst(comm_zid_adapt* list, char* host, const char* server);
comm_zid_pair* comm_search_zid_from_lst_low(comm_zid_adapt* list, const char* server);
/* 1 when the pair was appended, 0 when it was not (known server, zone id no
 * longer listed, bad arguments). */
int32_t comm_add_ipv6_zid_lst(void* env, const char* server, const char* zid, comm_zid_adapt* list);

#ifdef __cplusplus
}
#endif

#endif
