/* The LOBs of a peer session: the ids the peer gives BLOB and TEXT values, where each value lives, the
 * LOB descriptor that names a value in a row, an output parameter or an answer, and the units in
 * which LOB offsets and lengths count.
 *
 * A LOB of a table row (a LOB column of a query whose rows the peer can name by rowid) is read from
 * and written to that row on every request, so that a write or a truncation reaches the stored value
 * and a later SELECT sees it; the same row and column always get the same id within a session.  Every
 * other LOB holds its value in the store: a value of a result column that names no row, a value the
 * client streams ahead with PUT_DATA2, a LOB a locator creates by writing, an output parameter's.
 * Values held belong to a statement (dropped with its result, or after the execution that used a
 * stream) or, for locator writes, to the session; the bytes held are bounded.
 *
 * Reading a value in pieces costs its length once, not once a piece: a row's value read is kept
 * (for the few LOBs read last; one of more than a piece already as the query reads its row) until
 * the session runs another statement or another connection commits to its schema, and a TEXT value's
 * characters are counted once and the place where the last piece ended is kept as a character offset with its
 * byte offset, so that the next piece starts there without walking the text from its start.
 *
 * Units: a TEXT LOB counts offsets and lengths in characters of its UTF-8 text (every byte that is not
 * a continuation byte starts one), a BLOB in bytes.  A piece of TEXT is always whole characters.
 *
 * Descriptors (little-endian, offsets from the first byte):
 *   0 u8 kind: 1 the value follows (in row), 2 out of row, 4 out of row with a 64-bit length
 *   1 i64 LOB id    9 u32 length (kind 1: bytes that follow; kind 2: the LOB length; kind 4: 0xFFFFFFFF)
 *   13 i16 group, 15 i16 file, 17 i32 page: where a piecewise read starts (always 0 here)
 *   21 i32 table id, 25 i16 column id, 27 ROWID (8 bytes below level 9, else 12), then i64 length
 * Without the row information (login byte 43 = 0) an in-row descriptor ends at byte 13 and a kind-2
 * one at byte 21; a kind-4 descriptor always has every field (43 or 47 bytes).  Streamed LOBs are
 * answered by their first 21 bytes (29 for kind 4, with the i64 length at 21). */
#ifndef RVI_PEER_PEER_LOB_H
#define RVI_PEER_PEER_LOB_H

#include "peer/peer_catalog.h"
#include "peer/peer_wire.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rvi::peer {

/* ---- units of TEXT ---- */

/* Characters of UTF-8 text. */
uint64_t peer_utf8_chars(const uint8_t* p, size_t n);
/* Byte offset of character `chars` of the text (n when the text has fewer). */
size_t peer_utf8_offset(const uint8_t* p, size_t n, uint64_t chars);
/* The longest prefix of at most max_bytes bytes that ends at a character boundary. */
size_t peer_utf8_cut(const uint8_t* p, size_t n, size_t max_bytes);
/* True when the bytes start and end on character boundaries. */
bool peer_utf8_whole(const uint8_t* p, size_t n);
/* The characters of text in a session's code page (the startup answer's selector: 0 GB18030,
 * 2 EUC-KR, else UTF-8) into *chars; false when the text does not start or end on a character
 * boundary (or, in GB18030, holds a byte no character starts with). */
bool peer_text_chars(int32_t cp_selector, const uint8_t* p, size_t n, uint64_t* chars);

/* The length of a value in the LOB's units. */
uint64_t peer_lob_units(bool text, const std::string& v);

/* ---- the store ---- */

/* What reading keeps between the requests of one LOB (see the top of this file). */
struct peer_lob_view {
    bool snapped = false; /* a row's LOB: snap holds its value as last read */
    std::string snap;
    uint64_t runs = 0;        /* statements the session had run when snap was taken */
    int64_t data_version = 0; /* PRAGMA data_version of the LOB's schema then */
    bool counted = false;     /* TEXT: chars holds the characters of the value read */
    uint64_t chars = 0;
    uint64_t at_char = 0; /* TEXT: a character offset of that value and its byte offset */
    size_t at_byte = 0;
};

struct peer_lob {
    bool text = false;
    bool in_table = false; /* the value lives in a row of a table */
    std::string schema;    /* with in_table: where */
    std::string table;
    std::string column;
    int64_t rowid = 0;
    uint32_t table_id = 0xFFFFFFFFu; /* for descriptors: unknown without a table */
    uint16_t column_id = 0xFFFF;
    std::string value;      /* without in_table: the value */
    int32_t owner_stmt = 0; /* the statement that made it (0: the session) */
    bool stream = false;    /* filled by PUT_DATA2 for one execution */
    peer_lob_view view;
};

/* The statements a session's connection has run, counted by its trace callback: a row's value kept
 * is good while the count stands (a statement of the session may have changed or rolled back the
 * row, or dropped its table). */
struct peer_lob_runs {
    sqlite3* db = nullptr; /* the connection traced */
    uint64_t n = 0;
    bool probing = false; /* the store's own probe runs: not counted */
};

/* The value a locator write is building, piece by piece, before it is stored (peer_lobcmd.h): its
 * length in units, and the unit offset where the last piece ended with its byte offset. */
struct peer_lob_write {
    int64_t id = 0; /* the LOB written; 0 none */
    std::string value;
    uint64_t units = 0;
    uint64_t at_unit = 0;
    size_t at_byte = 0;
};

struct peer_lob_store {
    std::map<int64_t, peer_lob> lobs;
    peer_lob_write writing;
    std::map<std::string, int64_t> by_row; /* a table row's column to its id */
    int64_t next_id = 1;
    uint64_t held = 0;              /* bytes of the values held */
    uint64_t max_held = 256u << 20; /* err_lob_size beyond */
    std::unique_ptr<peer_lob_runs> runs; /* made with the first row's value kept */
    std::vector<peer_lob*> snapped;      /* the LOBs whose row's value is kept, oldest first */
};

/* The id of the LOB in a table row's column, given on first sight. */
int64_t peer_lob_of_row(peer_lob_store* s, const std::string& schema, const std::string& table,
                        const std::string& column, int64_t rowid, bool text, uint32_t table_id,
                        uint16_t column_id);
/* A new LOB holding `value`.  0 and *id, or err_lob_size. */
int32_t peer_lob_hold(peer_lob_store* s, bool text, std::string value, int32_t owner_stmt, bool stream,
                      int64_t* id);
peer_lob* peer_lob_find(peer_lob_store* s, int64_t id);
/* Drops the LOB values a statement holds: its streams, or the others (those of its results and
 * outputs). */
void peer_lob_drop(peer_lob_store* s, int32_t owner_stmt, bool streams);

/* The current value of a LOB: its row's (err_no_lob when the row is gone) or the one held. */
int32_t peer_lob_get(sqlite3* db, const peer_lob& l, std::string* value);
/* The current value of a LOB for a read, without a copy: the one held, or its row's as kept in the
 * LOB's view (read again when the session ran a statement or another connection committed since).
 * *value stays good until the next call on the store.  0 or err_no_lob. */
int32_t peer_lob_read_view(sqlite3* db, peer_lob_store* s, peer_lob* l, const std::string** value);
/* The length of the value *value of l (from peer_lob_read_view) in its units: characters of TEXT,
 * counted once per value, or bytes. */
uint64_t peer_lob_view_units(peer_lob* l, const std::string& value);
/* The byte offset of unit `units` of that value (its size past the end); a TEXT offset is found from
 * the nearest of the start, the place kept and the end, and kept. */
size_t peer_lob_view_byte_at(peer_lob* l, const std::string& value, uint64_t units);
/* Keeps where a TEXT read ended: character offset `chars` at byte offset `byte` of the value. */
void peer_lob_view_keep(peer_lob* l, uint64_t chars, size_t byte);
/* Replaces the value: in its row (the session's transaction rules apply) or the one held.  *written
 * (may be null) receives the table key ("schema.table") of a row written, for its change stamp. */
int32_t peer_lob_set(sqlite3* db, peer_lob_store* s, peer_lob* l, std::string value, std::string* written);

/* ---- descriptors ---- */

struct peer_lob_desc {
    uint8_t kind = 2;
    int64_t id = -1;
    uint64_t length = 0; /* kind 1: bytes that follow; else the LOB length in its units */
    bool with_row = false;
    uint16_t level = 9;
    uint32_t table_id = 0xFFFFFFFFu;
    uint16_t column_id = 0xFFFF;
    uint64_t rowid = 0;
};

/* Appends the descriptor (without the value of an in-row LOB). */
void peer_lob_put_desc(wire_buf& b, const peer_lob_desc& d);
/* Appends the first 21 bytes (29 for kind 4) of a descriptor: the answer to PUT_DATA2 and what the
 * client sends back in a -7 cell. */
void peer_lob_put_stream_desc(wire_buf& b, const peer_lob_desc& d);
/* The LOB id a descriptor carries (the i64 at byte 1; -1 when too short). */
int64_t peer_lob_desc_id(const uint8_t* p, uint32_t n);

/* How a session writes LOB values: where it keeps them and what its login announced. */
struct peer_lob_enc {
    peer_lob_store* store = nullptr;
    sqlite3* db = nullptr; /* the session's connection: a row's value read here is kept for its reads */
    peer_catalog* cat = nullptr;
    uint16_t level = 9;
    uint8_t lob_fmt = 0;       /* descriptors with the row information */
    bool kind4 = false;        /* out-of-row values as kind 4 */
    bool len_unknown = false;  /* out-of-row descriptors announce no length */
    uint32_t inrow_max = 4096; /* values of at most this many bytes travel in the row */
    int32_t owner_stmt = 0;
};

/* Where a LOB value comes from, for peer_lob_value_desc: a table row's column, or nowhere. */
struct peer_lob_origin {
    bool in_table = false;
    std::string schema;
    std::string table;
    std::string column;
    int64_t rowid = 0;
    uint32_t table_id = 0xFFFFFFFFu;
    uint16_t column_id = 0xFFFF;
};

/* Appends the descriptor of a value (and, in row, the value) to out, registering the LOB: a row's
 * LOB by its place, any other value held for the statement.  0 or err_lob_size. */
int32_t peer_lob_value_desc(const peer_lob_enc& e, bool text, const uint8_t* p, size_t n,
                            const peer_lob_origin& o, wire_buf* out);

} // namespace rvi::peer

#endif
