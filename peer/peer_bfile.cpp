/* BFILE text and reads. */
#include "peer/peer_bfile.h"

#include "peer/peer_wire.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi::peer {

// Turns BFILE text of the form alias:file, with or without a trailing id, into its parts, rewrites
// it with the catalog's id, and reads byte ranges of the file behind it. The split drops whatever
// follows a second colon, so the rewrite replaces an id already in the text. The read takes alias,
// file and id separately and checks them against the catalog before opening anything.
bool peer_bfile_split(const char* s, size_t n, std::string* alias, std::string* file)
{
    const char* colon = static_cast<const char*>(memchr(s, ':', n));
    if (colon == nullptr)
        return false;
    size_t a = (size_t)(colon - s);
    const char* rest = colon + 1;
    size_t left = n - a - 1;
    const char* second = static_cast<const char*>(memchr(rest, ':', left));
    size_t f = second != nullptr ? (size_t)(second - rest) : left;
    // For "DOCS:a.txt:7", a is 4 and f is 5; an empty or overlong part fails before either output
    // is touched.
    if (a == 0 || a > 128 || f == 0 || f > 256)
        return false;
    alias->assign(s, a);
    file->assign(rest, f);
    return true;
}

std::string peer_bfile_text(peer_catalog* cat, const char* s, size_t n)
{
    std::string alias, file;
    if (cat == nullptr || !peer_bfile_split(s, n, &alias, &file))
        return std::string(s, n);
    char id[16];
    snprintf(id, sizeof id, "%10d", peer_catalog_bfile_id(cat, alias, file));
    return alias + ":" + file + ":" + id;
}

int32_t peer_bfile_read(peer_catalog* cat, const std::vector<std::pair<std::string, std::string>>& dirs,
                        const std::string& alias, const std::string& file, int32_t id, int64_t offset,
                        uint32_t length, std::string* out, bool* at_end)
{
    out->clear();
    *at_end = false;
    const std::string* dir = nullptr;
    // No break: with a repeated alias the last entry wins.
    for (const auto& d : dirs)
        if (d.first == alias)
            dir = &d.second;
    if (dir == nullptr || file.empty() || file == "." || file == ".." ||
        file.find('/') != std::string::npos || file.find('\0') != std::string::npos ||
        !peer_catalog_bfile_is(cat, alias, file, id))
        return err_bfile;
    int dfd = open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return err_bfile;
    // O_NOFOLLOW rejects a symbolic link as the file itself, not one within the directory's path.
    int fd = openat(dfd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(dfd);
    if (fd < 0)
        return err_bfile;
    struct stat st;
    int32_t code = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        code = err_bfile;
    } else if (offset >= (int64_t)st.st_size) {
        code = rc_lob_end;
    } else {
        // With size 100, offset 90 and length 64, n is 10 and at_end becomes true.
        uint64_t n = (uint64_t)st.st_size - (uint64_t)offset;
        if (n > length)
            n = length;
        out->resize((size_t)n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = pread(fd, &(*out)[got], (size_t)n - got, (off_t)((uint64_t)offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        // A file that shrank meanwhile gives a shorter piece; zero bytes, also from length 0, is
        // an error.
        out->resize(got);
        if (got == 0)
            code = err_bfile;
        *at_end = (uint64_t)offset + got >= (uint64_t)st.st_size;
    }
    close(fd);
    return code;
}

} // namespace rvi::peer
