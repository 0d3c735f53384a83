/* The LOB, BFILE and data-at-execution commands of a logged-in peer session.
 *
 * LOB commands name a LOB by the id its descriptor carried (peer_lob): GET_LOB_LEN answers its length
 * in its units; GET_LOB_DATA reads from a 0-based offset at most the piece size asked (characters of a
 * TEXT LOB, at most 32,768 bytes, cut at whole characters), answering 100 at or past the end;
 * SET_LOB_DATA writes a piece at an offset (at most the length: a write never leaves a gap), a LOB id
 * of -1 creating a new LOB; LOB_TRUNCATE cuts to a length not above the current one.  Writes and
 * truncations of a row's LOB update that row.  The pieces of one write (the first flagged first, the
 * last last) build the new value in the session (peer_lob_write) and it is stored once, with the last
 * piece or before the session's next other request: a piece costs its own bytes, not the value's.  A
 * read's continuation position (file id and page of
 * the answers) is the next offset: high 16 bits in the file id, low 32 bits in the page.  GET_DATA
 * reads bytes from the position the request echoes, cut at whole characters for TEXT; GET_DATA_ARR
 * answers the whole value of every LOB it names, in order.  GET_LOB_DATA with header byte 20 = 1
 * reads a BFILE (peer_bfile).
 *
 * Data at execution: PUT_DATA appends a piece to the statement's value of a parameter (header i16 20,
 * from 1), which the next execution binds where its cell is an empty BLOB or TEXT value; PUT_DATA2
 * appends a piece to a LOB that its descriptor names (a LOB id of -1 makes a new one) and answers the
 * LOB's descriptor, which the execution's -7 cell names; CLEAR_BLOB drops both; PRE_EXEC records the
 * parameter descriptions (a TEXT parameter's streamed LOB counts characters).  A piece whose unit count
 * differs from its byte count must be whole UTF-8 characters, as many as it says. */
#ifndef RVI_PEER_PEER_LOBCMD_H
#define RVI_PEER_PEER_LOBCMD_H

#include "peer/peer_session.h"

namespace rvi::peer {

/* True for the commands peer_lob_handle answers. */
bool peer_lob_command(uint16_t cmd);

/* Answers one of them for a logged-in session. */
peer_action peer_lob_handle(peer_session* s, const peer_request& r, wire_buf* ans);

/* Stores the value a locator write left unfinished (its last piece never came): before any request
 * other than a write piece, and when the session ends.  0 or the store's error. */
int32_t peer_lob_finish_write(peer_session* s);

} // namespace rvi::peer

#endif
