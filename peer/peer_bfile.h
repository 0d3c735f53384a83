/* BFILEs of the protocol peer: files outside the database, named by a directory alias that the
 * instance maps to a directory (peer_options.bfile_dirs, a temporary directory in the tests) and a
 * file name.
 *
 * A BFILE column is declared "BFILE" and stored in SQLite as text "ALIAS:file" (an id after a second
 * colon is ignored).  The peer answers it as VARCHAR(512) of scale 6 holding "ALIAS:file:" and the
 * catalog's id of the pair as ten characters, right-aligned with blanks; a read must name alias, file
 * and that id.  A file name is one path component: no '/', not "." or "..", opened without following
 * a symbolic link, so that no request reaches beyond the alias's directory. */
#ifndef RVI_PEER_PEER_BFILE_H
#define RVI_PEER_PEER_BFILE_H

#include "peer/peer_catalog.h"

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace rvi::peer {

/* Splits BFILE text into the alias (1 to 128 bytes) and the file name (1 to 256 bytes) before any
 * second colon.  false when the text is not of that form. */
bool peer_bfile_split(const char* s, size_t n, std::string* alias, std::string* file);

/* The text a BFILE column answers for the stored text, or the stored text itself when it is no
 * BFILE. */
std::string peer_bfile_text(peer_catalog* cat, const char* s, size_t n);

/* Reads at most `length` bytes at `offset` of the file.  0 with the bytes and *at_end (the read
 * reached the end of the file), rc_lob_end when the offset is at or past the end, or err_bfile (an
 * alias not configured, a file name that is no plain name, a wrong id, a file that cannot be read). */
int32_t peer_bfile_read(peer_catalog* cat, const std::vector<std::pair<std::string, std::string>>& dirs,
                        const std::string& alias, const std::string& file, int32_t id, int64_t offset,
                        uint32_t length, std::string* out, bool* at_end);

} // namespace rvi::peer

#endif
