/*
 * Exercises path handling on plain strings: trimming and adding separators, splitting, joining,
 * climbing, prefix tests, name validity and normalisation. Tables pair an input with the expected
 * return code and text, and boundary cases are built around the 256-character path limit. Output
 * buffers start with junk so that a missing terminator or an unwritten result is noticed. Some
 * functions fall back to the working directory, so those tests read it at run time or switch it
 * for a scope and restore it afterwards.
 */
#include "util/path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace rvi_t_path_test { // own names: the test programs are unity builds

namespace {

/* Path buffers of the file layer: 256 characters and a NUL. */
struct Buf {
    char s[257];
    explicit Buf(const char* t = "") { set(t); }
    // The filler goes in before the text, so bytes after the NUL are not zero and a function that
    // forgets its own terminator leaves visible rubbish. The text may have at most 256 characters.
    void set(const char* t)
    {
        memset(s, 'Z', sizeof s);
        strcpy(s, t);
    }
};

/* Runs a test body in another working directory and always comes back. */
class InDir {
  public:
    // The old directory must be saved before chdir. If it cannot be read, saved_ is left empty,
    // which tells the destructor that there is nothing to return to.
    explicit InDir(const char* dir)
    {
        if (getcwd(saved_, sizeof saved_) == nullptr)
            saved_[0] = '\0';
        ok_ = chdir(dir) == 0;
    }
    ~InDir()
    {
        // Later tests compare against the working directory, so carrying on from the wrong place
        // would mislead; the process stops instead.
        if (saved_[0] != '\0' && chdir(saved_) != 0)
            abort();
    }
    // A constructor cannot report a failed chdir by itself, so the test asserts this before it
    // relies on the directory.
    bool ok() const { return ok_; }

  private:
    char saved_[PATH_MAX];
    bool ok_;
};

// Gives an empty string when the directory cannot be read. The local array is copied into the
// returned string, so nothing points at it afterwards.
std::string cwd_text()
{
    char b[PATH_MAX];
    return getcwd(b, sizeof b) != nullptr ? b : "";
}

TEST(PathSeparators, CutAndAddTrailingSeparator)
{
    struct Case {
        const char* in;
        const char* out;
    } cuts[] = {{"/", "/"},   {"/a/", "/a"}, {"a\\\\", "a\\"}, {"a/", "a"},
                {"ab", "ab"}, {"", ""},      {"\\", "\\"}};
    for (const Case& c : cuts) {
        Buf b(c.in);
        cut_path_end_dir(b.s);
        EXPECT_STREQ(b.s, c.out) << c.in;
    }

    Buf b("/");
    EXPECT_EQ(add_path_end_dir(b.s), 1);
    EXPECT_STREQ(b.s, "/");
    b.set("/a");
    EXPECT_EQ(add_path_end_dir(b.s), 1);
    EXPECT_STREQ(b.s, "/a/");
    EXPECT_EQ(add_path_end_dir(b.s), 1);
    EXPECT_STREQ(b.s, "/a/");
    // 255 characters leave room for one separator before the NUL. At 256 the buffer is full, so
    // the call returns 0 and leaves the text as it was.
    std::string t255(255, 'x');
    b.set(t255.c_str());
    EXPECT_EQ(add_path_end_dir(b.s), 1);
    EXPECT_EQ(std::string(b.s), t255 + "/");
    std::string t256(256, 'x');
    b.set(t256.c_str());
    EXPECT_EQ(add_path_end_dir(b.s), 0);
    EXPECT_EQ(std::string(b.s), t256);
    EXPECT_EQ(add_path_end_dir(nullptr), 0);

    EXPECT_EQ(path_is_root_dir("/"), 1);
    EXPECT_EQ(path_is_root_dir("//"), 0);
    EXPECT_EQ(path_is_root_dir("+"), 0);
    EXPECT_EQ(path_is_root_dir(nullptr), 0);
}

TEST(PathCurrentDir, NeedsRoomForSeparatorAndNul)
{
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the real directory name afterwards; that
    // is why it gets writable data and why rmdir can use the same string.
    std::string tmpl = testing::TempDir() + "rvi_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    {
        InDir in(tmpl.c_str());
        ASSERT_TRUE(in.ok());
        // The expected text comes from getcwd and not from tmpl, because a symbolic link in the
        // temporary path would make the two differ.
        std::string cwd = cwd_text();
        ASSERT_NE(cwd.back(), '/');
        char buf[PATH_MAX];
        uint32_t n = static_cast<uint32_t>(cwd.size());
        EXPECT_EQ(get_current_dir(buf, n + 1), 0); /* exactly size - 1 characters */
        EXPECT_EQ(get_current_dir(buf, n), 0);
        // n characters plus the added separator plus the NUL need n + 2 bytes, so n + 1 is refused
        // although the bare directory would fit.
        EXPECT_EQ(get_current_dir(buf, n + 2), 1);
        EXPECT_EQ(std::string(buf), cwd + "/");
        EXPECT_EQ(get_current_exec_dir(buf, static_cast<int>(n + 2)), 1);
        EXPECT_EQ(std::string(buf), cwd + "/");
        EXPECT_EQ(get_current_exec_dir(buf, 0), 0);
        EXPECT_EQ(get_current_exec_dir(buf, -1), 0);

        /* Without a separator the directory part is the working directory. */
        Buf dir;
        EXPECT_EQ(utl_cut_path_filename("file.txt", dir.s), 1);
        EXPECT_EQ(std::string(dir.s), cwd);
    }
    // The inner block has ended by now, so the process has left the directory before it is
    // removed.
    rmdir(tmpl.c_str());

    InDir root("/");
    ASSERT_TRUE(root.ok());
    char buf[4];
    // The root already ends in a separator and gets no second one, so two bytes are enough.
    EXPECT_EQ(get_current_dir(buf, 2), 1);
    EXPECT_STREQ(buf, "/");
}

TEST(PathParts, DirectoryAndFileNameParts)
{
    struct Case {
        const char* path;
        const char* dir;  /* utl_cut_path_filename; nullptr: working directory */
        const char* name; /* utl_cut_path */
    } cases[] = {
        {"/file.txt", "", "file.txt"},
        {"/a/b/c", "/a/b", "c"},
        {"a/b/c.log", "a/b", "c.log"},
        {"c.log", nullptr, "c.log"},
        {"+DG\\a/b\\c", "+DG\\a/b", "c"}, /* disk-group path: a later '\' counts */
        {"$/x\\y", "$/x", "y"},
        {"x\\y/z\\w", "x\\y", "z\\w"},     /* ordinary path: only '/' when there is one */
        {"a\\b\\c.log", nullptr, "c.log"}, /* no '/': file name after the last '\' */
        {"/a/", "/a", ""},
        {"", nullptr, ""}, /* no separator at all */
    };
    std::string cwd = cwd_text();
    // A row with a null dir expects the working directory, read once before the loop. Note that
    // "/file.txt" yields an empty directory part, not "/", since the separator itself is cut off.
    for (const Case& c : cases) {
        Buf dir("junk");
        Buf name("junk");
        EXPECT_EQ(utl_cut_path_filename(c.path, dir.s), 1) << c.path;
        EXPECT_EQ(std::string(dir.s), c.dir != nullptr ? c.dir : cwd) << c.path;
        EXPECT_EQ(utl_cut_path(c.path, name.s), 1) << c.path;
        EXPECT_STREQ(name.s, c.name) << c.path;
    }
    Buf dir("junk");
    EXPECT_EQ(utl_cut_path_filename(nullptr, dir.s), 0);
    EXPECT_STREQ(dir.s, "");
    EXPECT_EQ(utl_cut_path(nullptr, dir.s), 0);
    /* A path of 256 characters fills a path buffer; one longer is refused
     * rather than overrun. */
    std::string a253(253, 'a');
    // 1 + 253 + 2 = 256 characters, the longest accepted path; path257 below has one more 'a' and
    // all three functions return 0 for it.
    std::string path256 = "/" + a253 + "/b";
    EXPECT_EQ(utl_cut_path_filename(path256.c_str(), dir.s), 1);
    EXPECT_EQ(std::string(dir.s), "/" + a253);
    EXPECT_EQ(utl_cut_path(path256.c_str(), dir.s), 1);
    EXPECT_STREQ(dir.s, "b");
    EXPECT_EQ(utl_cut_path_root(path256.c_str(), dir.s), 1);
    EXPECT_EQ(std::string(dir.s), a253 + "/b");
    std::string path257 = "/" + a253 + "a/b";
    EXPECT_EQ(utl_cut_path_filename(path257.c_str(), dir.s), 0);
    EXPECT_EQ(utl_cut_path(path257.c_str(), dir.s), 0);
    EXPECT_EQ(utl_cut_path_root(path257.c_str(), dir.s), 0);

    char small[8];
    memset(small, 'Z', sizeof small);
    // "/a" needs three bytes with its NUL. With a capacity of 2 the call gives -6108 and must not
    // have touched the buffer, which the 'Z' proves.
    EXPECT_EQ(utl_path_get_dir("/a/bc", small, 2), -6108);
    EXPECT_EQ(small[0], 'Z');
    EXPECT_EQ(utl_path_get_dir("/a/bc", small, 3), 0);
    EXPECT_STREQ(small, "/a");
    // Without a separator this function copies the whole path, where utl_cut_path_filename would
    // give the working directory.
    EXPECT_EQ(utl_path_get_dir("abc", small, 4), 0);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(utl_path_get_dir("abc", small, 3), -6108);
    EXPECT_EQ(utl_path_get_dir("/x", small, 1), 0);
    EXPECT_STREQ(small, "");
    // No path: an empty directory, terminated.
    memset(small, 'Z', sizeof small);
    EXPECT_EQ(utl_path_get_dir(nullptr, small, 8), 0);
    EXPECT_STREQ(small, "");
    Buf none("junk");
    // Null counts as an empty path here and succeeds, while utl_cut_path_filename and utl_cut_path
    // return 0 for it.
    EXPECT_EQ(utl_cut_path_root(nullptr, none.s), 1);
    EXPECT_STREQ(none.s, "");

    struct Root {
        const char* in;
        const char* out;
    } roots[] = {{"/a/b", "a/b"}, {"$/x", "/x"}, {"+DG", "DG"}, {"rel", "rel"}, {"", ""}};
    // At most one leading character is dropped, and only when it is '/', '$' or '+': "$/x" keeps
    // its slash and becomes "/x", and "rel" stays as it is.
    for (const Root& r : roots) {
        Buf out("junk");
        EXPECT_EQ(utl_cut_path_root(r.in, out.s), 1);
        EXPECT_STREQ(out.s, r.out) << r.in;
    }
}

TEST(PathParts, ParentDirectories)
{
    // Each level cuts the text at its last separator: "/a/b/c" with 2 goes to "/a/b" and then
    // "/a". Surplus levels do no harm, so "/a/b" with 5 ends empty, and the roots "/", "+" and
    // "$/" are never shortened.
    struct Case {
        const char* path;
        int levels;
        const char* out;
    } cases[] = {
        {"/a/b", 1, "/a"},
        {"/a", 1, ""},
        {"/a/b/c", 2, "/a"},
        {"/a/b", 5, ""},
        {"/", 3, "/"},
        {"+", 1, "+"},
        {"$/", 1, "$/"},
        {"a\\b/c\\d", 1, "a\\b/c"},
        {"a\\b/c\\d", 2, "a\\b"},
        {"x", 1, "x"},
        {"/a/b", 0, "/a/b"},
    };
    for (const Case& c : cases) {
        char* p = utl_get_parent_dir(c.path, c.levels);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, c.out) << c.path << " x" << c.levels;
        // The result belongs to the caller and is handed back through the matching free function,
        // including when it is an empty string.
        utl_free_parent_dir(p);
    }
    EXPECT_EQ(utl_get_parent_dir(nullptr, 1), nullptr);
}

TEST(PathSplit, SplitsAtTheLastSeparatorOrColon)
{
    const std::string a251(251, 'a');
    const std::string dir251 = "/" + a251;
    // dir251 has 252 characters with its slash, so adding "/b.c" gives 256 and adding "/bb.c"
    // gives 257, one too many.
    const std::string path256 = dir251 + "/b.c";
    const std::string path257 = dir251 + "/bb.c";
    struct Case {
        const char* path;
        int check;
        int rc;
        const char* dir;
        const char* file;
    } cases[] = {
        {"/tmp/app.log", 1, 1, "/tmp", "app.log"},
        {"/app.log", 1, 1, "/", "app.log"},
        {"app.log", 1, 1, "", "app.log"},
        {"+DG", 1, 1, "+DG", ""},
        {"D:\\x", 0, 1, "D:\\", "x"},
        {"D:x", 0, 1, "D:", "x"},
        {":x", 0, 1, "", ":x"},
        {"\\x", 0, 1, "", "\\x"},
        {"/tmp/", 0, 1, "/tmp", ""},
        {"a/b:c", 0, 1, "a/b:", "c"},
        {"/data/con.txt", 1, 0, "", ""},
        {"/data/con.txt", 0, 1, "/data", "con.txt"},
        {"", 0, 0, "", ""},
        {path256.c_str(), 1, 1, dir251.c_str(), "b.c"}, /* fills a path buffer */
        {path257.c_str(), 0, 0, "", ""},
    };
    // A separating slash belongs to neither part, except that a root keeps it: "/app.log" gives
    // "/" and "D:\x" gives "D:\". A colon stays with the directory, so "a/b:c" gives "a/b:" and
    // "c". A colon or backslash at the very start does not split.
    for (const Case& c : cases) {
        Buf dir("junk");
        Buf file("junk");
        // A refused path must leave both outputs empty instead of holding "junk". With check set,
        // "/data/con.txt" is refused for its reserved name; with check 0 the same path splits
        // normally.
        EXPECT_EQ(split_file_path_with_valid_check(c.path, dir.s, file.s, c.check), c.rc) << c.path;
        EXPECT_STREQ(dir.s, c.dir) << c.path;
        EXPECT_STREQ(file.s, c.file) << c.path;
    }
    Buf dir;
    Buf file;
    EXPECT_EQ(split_file_path("/tmp/app.log", dir.s, file.s), 1);
    EXPECT_STREQ(dir.s, "/tmp");
    EXPECT_STREQ(file.s, "app.log");
    EXPECT_EQ(split_file_path(nullptr, dir.s, file.s), 0);
}

TEST(PathAppend, RelativeJoinsAndClimbs)
{
    // b250 is 251 characters long with its slash, which makes base256 and base257 exactly 256 and
    // 257. Climbing once from base256 gives b250x.
    const std::string b250 = "/" + std::string(250, 'b');
    const std::string base256 = b250 + "/cccc";
    const std::string base257 = b250 + "/ccccc";
    const std::string b250x = b250 + "/x";
    const std::string abs256 = "/" + std::string(255, 'a');
    struct Case {
        const char* base;
        const char* rel;
        int rc;
        const char* out;
    } cases[] = {
        {"/u/data/", "../log/x", 0, "/u/log/x"},
        {"/u", "../../x", -2402, nullptr},
        {"/u", "/abs", 0, "/abs"},
        {"/u/data", "./a", 0, "/u/data/a"},
        {"/u/data", "././../b", 0, "/u/b"},
        {"/u", "../x", 0, "/x"},
        {"/", "x", 0, "/x"},
        {"/", "../x", -2402, nullptr},
        {"data", "../x", -2402, nullptr},
        {"/u", ".x", 0, "/u/.x"},
        {"/u", "..x", 0, "/u/..x"},
        {"/u", "..", 0, "/u/.."},
        {"/u", "./../.hidden", 0, "/.hidden"},
        /* a base of 256 characters is taken (one of 257 below is not) */
        {base256.c_str(), "../x", 0, b250x.c_str()},
        {"/u", abs256.c_str(), 0, abs256.c_str()},
    };
    // Leading "./" pieces are skipped and each leading "../" removes one directory from the base:
    // "/u/data" with "././../b" becomes "/u" and then "/u/b". A bare ".." without a slash is taken
    // as a name. Climbing from "/" or from the single name "data" fails with -2402, and an
    // absolute second path replaces the base.
    for (const Case& c : cases) {
        Buf base(c.base);
        Buf out("junkjunk"); /* longer than some results: a missing NUL shows */
        EXPECT_EQ(utl_fil_path_append(base.s, c.rel, out.s), c.rc) << c.base << " + " << c.rel;
        if (c.out != nullptr) {
            EXPECT_STREQ(out.s, c.out) << c.base << " + " << c.rel;
        }
    }

    /* The joined text must fit in a path buffer. */
    std::string base = "/" + std::string(199, 'b');
    std::string rel55(55, 'r');
    std::string rel56(56, 'r');
    Buf b(base.c_str());
    Buf out;
    EXPECT_EQ(utl_fil_path_append(b.s, rel55.c_str(), out.s), 0);
    EXPECT_EQ(strlen(out.s), 256u);
    EXPECT_EQ(utl_fil_path_append(b.s, rel56.c_str(), out.s), -2402);
    std::string abs_long = "/" + std::string(256, 'a');
    EXPECT_EQ(utl_fil_path_append(b.s, abs_long.c_str(), out.s), -2402);
    std::string long_base(base257); /* longer than a path buffer */
    // The joined result would be only 253 characters long, but the base is measured before the
    // climb and is refused for its own 257.
    EXPECT_EQ(utl_fil_path_append(long_base.data(), "../x", out.s), -2402);
}

TEST(PathTests, RootAndAbsolute)
{
    // This test knows all three root forms, whereas path_is_root_dir accepts "/" alone and returns
    // 0 for "+".
    for (const char* p : {"/", "+", "$/"})
        EXPECT_EQ(is_root_dir(p), 1) << p;
    for (const char* p : {"$", "//", "", "+/", "/a"})
        EXPECT_EQ(is_root_dir(p), 0) << p;
    EXPECT_EQ(is_root_dir(nullptr), 0);

    EXPECT_EQ(utl_is_absolute_unix_dir("/a"), 1);
    EXPECT_EQ(utl_is_absolute_unix_dir("$a"), 0);
    EXPECT_EQ(utl_is_absolute_unix_dir(nullptr), 0);
    // The storage prefixes '$' and '+' count as absolute here, in contrast to
    // utl_is_absolute_unix_dir, which rejects "$a".
    for (const char* p : {"$x", "+", "/a"})
        EXPECT_EQ(is_absolute_dir(p), 1) << p;
    for (const char* p : {"", "a", "./a"})
        EXPECT_EQ(is_absolute_dir(p), 0) << p;
    EXPECT_EQ(is_absolute_dir(nullptr), 0);

    struct Case {
        const char* p;
        int want;
    } abs_cases[] = {{"", 1},    {"/", 0},  {"a", 0},   {"/./", 0}, {"//", 0},
                     {"/..", 0}, {"/a", 1}, {"./a", 1}, {"ab", 1}, {"a/.", 0}};
    // A leading slash is not required: "./a" and "ab" give 1. A single character and texts ending
    // in "/." or "/.." give 0. Null and empty text give 1, so a caller that needs a real path has
    // to check for them first.
    for (const Case& c : abs_cases)
        EXPECT_EQ(is_valid_absolute_path(c.p), c.want) << c.p;
    EXPECT_EQ(is_valid_absolute_path(nullptr), 1);
}

TEST(PathSubDir, ComponentWisePrefixOfSimplifiedPaths)
{
    struct Case {
        const char* parent;
        const char* child;
        int want;
    } cases[] = {
        {"/u/data", "/u/data/y", 1},
        {"/u/data/", "/u/data/y", 1},
        {"/u/data", "/x/u/data/y", 0},       /* occurs inside, not as a prefix */
        {"/u/data", "/u/data/../../etc", 0}, /* climbs out */
        {"/u/data", "/u/data", 0},
        {"/u/data", "/u/data/", 0},
        {"/u/data", "/u/data/.", 0},
        {"/u/data", "/u/database", 0},
        {"/u/data", "/u//data/./x", 1},
        {"/u/data", "/u/data/a/../b", 1},
        {"/u/data", "/u/data/a/../../data/c", 1},
        {"/u/./data/", "/u/data/-", 1},
        {"/", "/etc", 1},
        {"/", "/", 0},
        {"data", "data/x", 1},
        {"data", "/data/x", 0}, /* relative against absolute */
        {"/data", "data/x", 0},
        {"data", "data/../../x", 0}, /* a relative text climbing above its start */
        {"data", "../data/x", 0},
    };
    // Both texts are simplified before they are compared, so "/u/data/a/../../data/c" counts as
    // "/u/data/c" and lies inside, while "/u/data/../../etc" becomes "/etc" and does not. The
    // match must end at a component boundary, which rules out "/u/database", and a directory is
    // not below itself.
    for (const Case& c : cases) {
        EXPECT_EQ(utl_is_sub_dir(c.parent, static_cast<uint32_t>(strlen(c.parent)), c.child,
                                 static_cast<uint32_t>(strlen(c.child))),
                  c.want)
            << c.parent << " / " << c.child;
    }
    /* Only the given lengths count. */
    EXPECT_EQ(utl_is_sub_dir("/u/dataX", 7, "/u/data/yZZ", 9), 1);
    // Seven characters of the child are just "/u/data", equal to the parent, so the answer is 0
    // although the full text lies below it.
    EXPECT_EQ(utl_is_sub_dir("/u/data", 7, "/u/data/y", 7), 0);

    /* Length limits: a parent below 256 bytes, a child of at most 256.
     * Every child here lies under its parent, so only the limit can say 0. */
    std::string p254 = "/" + std::string(253, 'p');
    // 254 + 2 = 256 characters, the longest child allowed; the last row adds a "y" and is refused
    // at 257.
    std::string child256 = p254 + "/x";
    std::string parent255 = p254 + "/";  /* simplifies to p254 */
    std::string parent256 = p254 + "/."; /* simplifies to p254 */
    struct Limit {
        std::string parent;
        std::string child;
        int want;
    } limits[] = {
        {p254, child256, 1},
        {parent255, child256, 1},
        {parent256, child256, 0},
        {p254, child256 + "y", 0},
    };
    // parent255 and parent256 both simplify to the same directory, yet only the first is accepted:
    // the limit applies to the length given, before simplification.
    for (const Limit& l : limits) {
        EXPECT_EQ(utl_is_sub_dir(l.parent.c_str(), static_cast<uint32_t>(l.parent.size()),
                                 l.child.c_str(), static_cast<uint32_t>(l.child.size())),
                  l.want)
            << l.parent.size() << " / " << l.child.size();
    }
    EXPECT_EQ(utl_is_sub_dir(nullptr, 0, "/x", 2), 0);
    EXPECT_EQ(utl_is_sub_dir("/x", 2, nullptr, 0), 0);
}

TEST(PathNames, NameCharacters)
{
    for (int i = 0; i < 256; i++) {
        char c = static_cast<char>(i);
        // The ranges are tested on i and not on c, because bytes from 0x80 up are negative where
        // char is signed. Excluding control bytes first also keeps 0 away from strchr, which would
        // find it as the terminator of the list.
        bool want = i >= 0x80 || (i >= 0x20 && i <= 0x7E && strchr("\"*/:<>?\\|'", c) == nullptr);
        EXPECT_EQ(is_id_char(c), want ? 1 : 0) << "byte " << i;
    }
    // Pins the size of the reserved-name list, so that adding or losing an entry is noticed here.
    EXPECT_EQ(sizeof l_fname_resvd_array / sizeof l_fname_resvd_array[0], 22u);
}

TEST(PathValidity, PathnameRawAcceptRejectTable)
{
    std::string len256 = "/" + std::string(255, 'a');
    std::string len257 = "/" + std::string(256, 'a');
    // In the control-character row the literal is split after \x01 because a hexadecimal escape
    // takes as many digits as follow, and the 'b' would otherwise become part of it.
    struct Case {
        const char* path;
        int is_file;
        int want;
    } cases[] = {
        /* file names */
        {"/data/con.txt", 1, 0},
        {"/a/b ", 1, 0},
        {"/data/x.txt", 1, 1},
        {"/data/CoN", 1, 0},
        {"/data/console", 1, 1},
        {"/data/lpt9.x", 1, 0},
        {"/data/lpt10", 1, 1},
        {"/data/x.", 1, 0},
        {"/data/ x", 1, 0},
        {"/a/", 1, 0},
        {"/", 1, 0},
        {"x.txt", 1, 1},
        {"/d/x\xC3\xA9.dbf", 1, 1},
        /* directories */
        {"/data/.hidden/x", 0, 0},
        {"/a//b", 0, 0},
        {"//a", 0, 0},
        {"/data/./x", 0, 1},
        {"/data/../x", 0, 1},
        {"/.../x", 0, 0},
        {"/", 0, 1},
        {"/a/b/", 0, 1},
        {"a b/c", 0, 1},
        {"a /c", 0, 0},
        {" a/c", 0, 0},
        {"/a\x01"
         "b",
         0, 0},
        {"/a\x7f", 0, 0},
        {"/a:b", 0, 0},
        {"/a\\b", 0, 0},
        {"/a*", 0, 0},
        {"/a;b", 0, 0},
        {"", 0, 0},
        {len256.c_str(), 0, 1},
        {len257.c_str(), 0, 0},
        /* storage paths are not checked character by character */
        {"$x;y", 1, 1},
        {"+DG/a;b", 0, 1},
        {"$//", 1, 1},
    };
    // Reserved names match in any letter case and with an extension, so "CoN" and "con.txt" fail,
    // but "console" and "lpt10" are different names and pass. A component may contain spaces but
    // not begin or end with one. "." and ".." are allowed as whole directory components, while
    // "..." and ".hidden" are refused.
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_pathname_raw(c.path, c.is_file), c.want)
            << "'" << c.path << "' is_file=" << c.is_file;
    EXPECT_EQ(is_valid_pathname_raw(nullptr, 0), 0);

    /* The raw rule itself: an empty text is a valid directory only. */
    EXPECT_EQ(is_valid_raw_pathname("", 0, '/'), 1);
    // The wrapper is stricter than this rule: is_valid_pathname_raw refuses an empty text for a
    // directory too, as the table above shows.
    EXPECT_EQ(is_valid_raw_pathname("", 1, '/'), 0);
}

TEST(PathValidity, UnixAndWindowsForms)
{
    struct Case {
        const char* path;
        int is_file;
        int unix_want;
        int win_want;
    } cases[] = {
        {"/a;b", 1, 1, 0}, /* ';' is a name character; '/' is no Windows separator */
        {"$x", 1, 1, 1},         {"", 0, 0, 0},      {"C:\\dir\\f.txt", 1, 0, 1}, {"C:", 1, 0, 0},
        {"C:", 0, 0, 1},         {"1:\\x", 0, 0, 0}, {"ab:c", 0, 0, 0},           {"\\dir\\f.txt", 1, 0, 1},
        {"C:\\x:y", 0, 0, 0},    {"C:/x", 0, 0, 0},  {"dir\\nul", 1, 0, 0},       {"dir\\null", 1, 0, 1},
        {"/dir/f.txt", 1, 1, 0},
        /* drive letters: both ends of both letter ranges, and their neighbours */
        {"A:\\x", 0, 0, 1},     {"Z:\\x", 0, 0, 1}, {"a:\\x", 0, 0, 1},           {"z:\\x", 0, 0, 1},
        {"@:\\x", 0, 0, 0},     {"[:\\x", 0, 0, 0}, {"`:\\x", 0, 0, 0},           {"{:\\x", 0, 0, 0},
    };
    // Each path goes through both checks, so a row also shows what the other form rejects. For
    // Windows a colon is accepted only after one drive letter, and "C:" alone is a directory but
    // not a file. '@', '[', '`' and '{' are the characters just outside A-Z and a-z.
    for (const Case& c : cases) {
        EXPECT_EQ(utl_is_valid_unix_pathname(c.path, c.is_file), c.unix_want) << c.path;
        EXPECT_EQ(utl_is_valid_win_pathname(c.path, c.is_file), c.win_want) << c.path;
    }
    EXPECT_EQ(utl_is_valid_unix_pathname(nullptr, 0), 0);
    EXPECT_EQ(utl_is_valid_win_pathname(nullptr, 0), 0);
}

TEST(PathNormalise, SeparatorConversion)
{
    struct Case {
        const char* in;
        int rc;
        const char* out;
    } cases[] = {
        {"D:/x//y\\", 1, "D:\\x\\y"},
        {"/a//b\\c/", 1, "/a/b/c"},
        {"a\\b", 1, "a/b"},
        {"$\\a\\\\b", 1, "$/a/b"},
        {"+DG\\x/", 1, "+DG/x"},
        {"//", 1, "/"},
        {"/", 1, "/"},
        {"D:", 1, "D:"},
        {"D:\\", 1, "D:"},
        {"", 0, ""},
    };
    // A drive prefix selects '\' as the target and the other rows use '/'. Runs collapse to one
    // separator and a trailing one is dropped: "D:/x//y\" becomes "D:\x\y". A lone "/" is kept.
    // The text is rewritten in its own buffer.
    for (const Case& c : cases) {
        Buf b(c.in);
        EXPECT_EQ(utl_file_path_dirchar_covert(b.s), c.rc) << c.in;
        EXPECT_STREQ(b.s, c.out) << c.in;
    }
    EXPECT_EQ(utl_file_path_dirchar_covert(nullptr), 0);
    // 257 characters. Collapsing the double slash would bring it to 256, but the input length
    // decides, so the call returns 0 and the text stays unchanged.
    const std::string long_path = "//" + std::string(255, 'a');
    std::string b(long_path);
    EXPECT_EQ(utl_file_path_dirchar_covert(b.data()), 0);
    EXPECT_EQ(b, long_path);
}

TEST(PathNormalise, Simplification)
{
    struct Case {
        const char* in;
        int rc;
        const char* out;
    } cases[] = {
        {"a/./b/../c", 4, "/a/c"},
        {"/a/b/../../..", 0, ""},
        {"//a//b/", 4, "/a/b"},
        {"/", 0, ""},
        {".", 0, ""},
        {"", 0, ""},
        {"/../x", 2, "/x"},
        {"a", 2, "/a"},
        {"/a/./b/./c/..", 4, "/a/b"},
        {"/a/.../b", 8, "/a/.../b"},
        {"/a/.x/..y", 9, "/a/.x/..y"}, /* two-character names are not ".." */
    };
    // The return value is the length of the new text. "a/./b/../c" gains a leading slash, skips
    // ".", adds b and drops it again, ending as "/a/c" with length 4. A ".." with nothing left to
    // drop is ignored, and the root comes out as an empty string with length 0.
    for (const Case& c : cases) {
        Buf b(c.in);
        EXPECT_EQ(utl_get_simplified_path(b.s), c.rc) << c.in;
        EXPECT_STREQ(b.s, c.out) << c.in;
    }

    /* A relative text of 256 characters would become 257 long. */
    std::string rel(256, 'r');
    Buf b(rel.c_str());
    // The refusal must come before any change, since the text is edited in place and is expected
    // back intact.
    EXPECT_EQ(utl_get_simplified_path(b.s), -1);
    EXPECT_EQ(std::string(b.s), rel);
    rel.pop_back();
    b.set(rel.c_str());
    // 255 characters plus the added slash make 256, the longest result allowed.
    EXPECT_EQ(utl_get_simplified_path(b.s), 256);
    EXPECT_EQ(std::string(b.s), "/" + rel);

    /* Only the result's length counts, not the input's. */
    std::string in = "/" + std::string(200, 'x') + "/" + std::string(98, 'y') + "/..";
    // The input has 303 characters, too many for Buf, so a string provides the storage. The last
    // 98-letter name is cancelled by "..", leaving 1 + 200 = 201.
    std::string heap(in);
    EXPECT_EQ(utl_get_simplified_path(heap.data()), 201);
    // The string object still has its old size, because the function only wrote an earlier NUL
    // into its data; going through c_str() reads up to that NUL.
    EXPECT_EQ(std::string(heap.c_str()), "/" + std::string(200, 'x'));
    EXPECT_EQ(utl_get_simplified_path(nullptr), -1);
}

} // namespace

}  // namespace rvi_t_path_test
