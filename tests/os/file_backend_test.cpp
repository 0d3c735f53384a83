// File operations dispatched to stand-in ASM and DFS clients: the tests register in-memory
// back ends of their own, written from what the file layer expects of the entries.
#include "file_test_host.h"

#include "os/file.h"
#include "os/storage.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace rvi_t_file_backend_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

void* const kAsmConn = reinterpret_cast<void*>(0xA5A5);
void* const kDfsConn = reinterpret_cast<void*>(0xD5D5);

// ---------------------------------------------------------------- stand-in ASM client

struct AsmStandIn {
    // One 64-byte file exists at the start, so a test can tell overwriting inside it from growing
    // it. Paths missing from this map make asm_open fail.
    std::map<std::string, std::vector<char>> files = {{"+DATA/a.dbf", std::vector<char>(64, 'a')}};
    std::vector<std::string> handles; // handle -(i + 2) names handles[i]
    int32_t fail_code = 0;            // next reads/writes/infos fail with this code
    // This value is handed back unchanged by asm_flush, so a test can set an unusual number and
    // see whether the layer passes it on.
    int32_t flush_rc = 1;
    int flush_calls = 0;
    int close_calls = 0;
    // Holds the context of the latest read or write. The "normal" variants leave it null because
    // they pass no context on.
    void* last_ctx = nullptr;
};
// The registered entries are plain functions without a user pointer, so they reach the running
// test's state through this global. Backends sets it in SetUp and clears it in TearDown, and the
// entries that use the state need it set.
AsmStandIn* g_asm = nullptr;

// Turns a handle back into the file's bytes, or null when asm_open never gave out that handle.
// Closing does not remove a handle, so a closed one still resolves.
std::vector<char>* asm_file(os_file_handle h)
{
    // Handle -2 gives index 0 and -3 gives index 1. Widening to 64 bits before the negation keeps
    // the smallest 32-bit value from overflowing.
    size_t i = (size_t)(-(int64_t)h - 2);
    // -1 is the failure value of an open and non-negative handles belong to other back ends, so
    // neither can name an ASM file here.
    if (h >= -1 || i >= g_asm->handles.size())
        return nullptr;
    // The subscript would create a missing entry, but asm_open only stores paths that it has found
    // in the map.
    return &g_asm->files[g_asm->handles[i]];
}

// Reports a failure the way the ASM entries do: the result is only -1, while the reason travels
// through the text and code out parameters. The layer has to take the code from there and not from
// the result.
int32_t asm_fail(char* text, int32_t* code)
{
    snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in failure");
    *code = g_asm->fail_code;
    return -1;
}

// Each successful open gives a new handle, even for a path that is already open, because the path
// is appended to the handle list again. fail_code has no effect here, so a test may set it before
// or after opening.
int32_t asm_open(void* conn, const char* path, os_file_handle* out, char* text, int32_t* code)
{
    EXPECT_EQ(conn, kAsmConn);
    if (g_asm->files.count(path) == 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "no such file");
        *code = -2001;
        return -1;
    }
    // The path is pushed first, so the new size gives the handle: the first open yields -(1 + 1) =
    // -2, the second -3. This is the inverse of the index computed in asm_file.
    g_asm->handles.push_back(path);
    *out = -(os_file_handle)(g_asm->handles.size() + 1);
    return 0;
}

int32_t asm_close(void*, os_file_handle h, char*, int32_t*)
{
    // Counted before the handle is checked, so a close with a bad handle also shows that the layer
    // reached the entry.
    g_asm->close_calls++;
    return asm_file(h) != nullptr ? 0 : -1;
}

int32_t asm_read(void* ctx, void*, os_file_handle h, uint64_t off, void* buf, uint32_t len, char* text,
                 int32_t* code)
{
    // Recorded ahead of the failure check, so the context can be seen even when the call is made
    // to fail.
    g_asm->last_ctx = ctx;
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    std::vector<char>* f = asm_file(h);
    // A read must lie wholly inside the file; there are no short reads. With 64 bytes, offset 60
    // and length 4 just fits, while offset 61 with the same length fails. This failure leaves text
    // and code untouched, unlike asm_fail.
    if (f == nullptr || off + len > f->size())
        return -1;
    memcpy(buf, f->data() + off, len);
    return 0;
}

int32_t asm_write(void* ctx, void*, os_file_handle h, uint64_t off, const void* buf, uint32_t len, char* text,
                  int32_t* code)
{
    g_asm->last_ctx = ctx;
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    std::vector<char>* f = asm_file(h);
    if (f == nullptr)
        return -1;
    // Writing past the end grows the file, and any gap is filled with zero bytes. Four bytes at
    // offset 64 turn the 64-byte file into one of 68, which the size checks rely on.
    if (f->size() < off + len)
        f->resize(off + len);
    memcpy(f->data() + off, buf, len);
    return 0;
}

// The variant without a context shares the body of asm_read, so both see the same files, bounds
// and fail_code.
int32_t asm_read_normal(void* conn, os_file_handle h, uint64_t off, void* buf, uint32_t len, char* text,
                        int32_t* code)
{
    return asm_read(nullptr, conn, h, off, buf, len, text, code);
}

int32_t asm_write_normal(void* conn, os_file_handle h, uint64_t off, const void* buf, uint32_t len,
                         char* text, int32_t* code)
{
    return asm_write(nullptr, conn, h, off, buf, len, text, code);
}

// Writes nothing but the size into the record, so a test learns about that field alone. The handle
// must come from asm_open, since the lookup result is used without a null check.
int32_t asm_get_info(void*, os_file_handle h, void* rec, char* text, int32_t* code)
{
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    uint64_t size = asm_file(h)->size();
    // The place of the size field depends on the server version, read at the time of the call. A
    // test can thus change os_asm_sys_version between two calls on the same open file, and a layer
    // reading the other offset would miss the size.
    size_t at = os_asm_sys_version > OS_ASM_VER3_BASE ? OS_ASM3_FINFO_SIZE_OFF : OS_ASM_FINFO_SIZE_OFF;
    memcpy(static_cast<char*>(rec) + at, &size, sizeof size);
    return 0;
}

// Neither the handle nor fail_code matters here; flush_rc alone decides the result.
int32_t asm_flush(void*, os_file_handle, char*, int32_t*)
{
    g_asm->flush_calls++;
    return g_asm->flush_rc;
}

// ---------------------------------------------------------------- pass-through recorders

// Every pass-through entry of the stand-ins records its entry number (ASM n, ASM3 300 + n,
// DFS 1000 + n) and the words it received, and answers a result of its own.
struct PassCall {
    // The number follows the entry's position in the registration call, plus 300 or 1000 for the
    // two other groups, so one list can hold calls of all three without clashes.
    int entry;
    // Pointers, handles and integers are all widened to 64 bits, which lets calls with different
    // signatures be compared as plain lists.
    std::vector<uint64_t> words;
};
// Shared by all recorders and kept in order of arrival. It outlives a single test, so it is
// cleared in TearDown and before each call whose record is to be counted.
std::vector<PassCall> g_pass;

uint64_t word(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Common end of the recorders. The result is derived from the entry number, for example 5042 for
// entry 42 and 6037 for entry 1037, so a layer that calls the wrong entry or replaces the result
// is noticed.
int32_t answer(int entry, std::vector<uint64_t> words)
{
    g_pass.push_back({entry, std::move(words)});
    return 5000 + entry;
}

// Instantiating by number gives every entry its own function with the same twelve-word signature.
// The number is compiled in, so the record shows which slot was really called.
template <int N>
int32_t asm_query(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4, os_pass_word w5,
                  os_pass_word w6, os_pass_word w7, os_pass_word w8, os_pass_word w9, os_pass_word w10,
                  os_pass_word w11, os_pass_word w12)
{
    return answer(N, {w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12});
}

// The out pointers are recorded but never written through, which is why a caller may pass null for
// all of them.
int32_t asm_sys_info(int32_t* au_count, int32_t* au_size, int32_t* w3, int32_t* w4, int32_t* w5, int32_t* w6,
                     char* text, int32_t text_len)
{
    return answer(35, {word(au_count), word(au_size), word(w3), word(w4), word(w5), word(w6), word(text),
                       (uint64_t)text_len});
}

// Fills the first and the second out word (the status record only when there is one).
int32_t asm_disk_info(void* conn, os_pass_word group_id, os_pass_word a1, os_pass_word a2,
                      os_pass_word disk_id, os_pass_word a3, os_pass_word a4, char* text, int32_t text_len,
                      char* status, int32_t status_len, int64_t* out1, int64_t* out2, int64_t* out3,
                      os_pass_word a5, os_pass_word a6, os_pass_word a7, uint8_t* flag, os_pass_word a8,
                      os_pass_word a9)
{
    *out1 = 111;
    *out2 = 222;
    // The first two out words are written without a null check, and the third is left alone.
    // Whatever a test finds in its third word therefore came from the layer, or from the layer
    // passing that word in the second position.
    if (status != nullptr)
        snprintf(status, status_len, "REPAIR");
    // A null text is harmless as long as its length is 0, because snprintf then writes nothing.
    snprintf(text, text_len, "from the entry");
    return answer(42, {word(conn),
                       group_id,
                       a1,
                       a2,
                       disk_id,
                       a3,
                       a4,
                       word(text),
                       (uint64_t)text_len,
                       word(status),
                       (uint64_t)status_len,
                       word(out1),
                       word(out2),
                       word(out3),
                       a5,
                       a6,
                       a7,
                       word(flag),
                       a8,
                       a9});
}

// Records its call like the others but drops the result of answer(), because this entry is there
// to show a failure with both text and code. It returns the code itself, not the -1 that asm_fail
// uses.
int32_t asm3_au_repair(void* ctx, void* conn, os_file_handle h, os_pass_word arg, char* text, int32_t* code)
{
    snprintf(text, OS_ASM_ERR_TEXT_LEN, "no spare unit");
    *code = -11040;
    // The handle passes through int64_t so that its sign is extended: -9 is recorded as the same
    // word as (uint64_t)-9 in the expected list.
    answer(301, {word(ctx), word(conn), (uint64_t)(int64_t)h, arg});
    return -11040;
}

int32_t asm3_rbl_history(void* ctx, void* conn, os_file_handle h, os_pass_word a1, os_pass_word a2,
                         os_pass_word a3, os_pass_word a4, os_pass_word a5, os_pass_word a6, os_pass_word a7)
{
    return answer(303, {word(ctx), word(conn), (uint64_t)(int64_t)h, a1, a2, a3, a4, a5, a6, a7});
}

// The template number is the position in the DFS registration; 1000 is added so that DFS entry 42
// cannot be mistaken for ASM entry 42.
template <int N> int32_t dfs_pass3(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3)
{
    return answer(1000 + N, {word(conn), a1, a2, a3});
}
template <int N>
int32_t dfs_pass4(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4)
{
    return answer(1000 + N, {word(conn), a1, a2, a3, a4});
}
int32_t dfs_recover(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4,
                    os_pass_word a5)
{
    return answer(1044, {word(conn), a1, a2, a3, a4, a5});
}
int32_t dfs_add_db(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4,
                   os_pass_word a5, os_pass_word a6)
{
    return answer(1037, {word(conn), a1, a2, a3, a4, a5, a6});
}
int32_t dfs_read_log(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4,
                     os_pass_word a5, os_pass_word a6, os_pass_word a7)
{
    return answer(1041, {word(conn), a1, a2, a3, a4, a5, a6, a7});
}
// Unlike the DFS recorders above, this one has no connection parameter. The third word is the
// creation option, which the caller of the layer does not pass: the test sets it in global_os_var.
int32_t dfs_reset_res(os_pass_word a1, os_pass_word a2, os_pass_word create_opt, os_pass_word a3)
{
    return answer(1050, {a1, a2, create_opt, a3});
}

// The registration takes these entries as one generic function pointer type. Such a pointer may
// only be called after a cast back to its real signature, so each recorder's parameter list has to
// match what the layer casts to.
template <class F> os_fun_ptr slot(F f)
{
    return reinterpret_cast<os_fun_ptr>(f);
}

// Entries are matched by position alone, and the generic slots lose their type, so the compiler
// cannot catch two of them being swapped. Keep the count when editing: asm_open is the 7th
// argument, asm_flush the 32nd, and the last null the 46th.
void register_asm_standin()
{
    os_asm_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, asm_open, asm_close, nullptr,
                   asm_read, asm_write, nullptr, asm_read_normal, asm_write_normal, nullptr, nullptr, nullptr,
                   nullptr, nullptr, asm_get_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, asm_flush, nullptr, nullptr,
                   /* 35 */ asm_sys_info, nullptr,
                   /* 37 - 45 */ slot(asm_query<37>), slot(asm_query<38>), slot(asm_query<39>),
                   slot(asm_query<40>), slot(asm_query<41>), slot(asm_disk_info), slot(asm_query<43>),
                   slot(asm_query<44>), slot(asm_query<45>), nullptr);
    // Positions 1 and 3 here correspond to the recorded entry numbers 301 and 303.
    os_asm3_fun_reg(slot(asm3_au_repair), nullptr, slot(asm3_rbl_history), nullptr, nullptr);
}

// ---------------------------------------------------------------- stand-in DFS client

struct DfsStandIn {
    // The file starts out empty, so its size in a test is exactly what that test has written.
    std::map<std::string, std::vector<char>> files = {{"/db/a", {}}};
    std::vector<std::string> handles; // handle 0x40000000 | i names handles[i]
    // Holds every path asked for, found or not, exactly as the entry received it. This shows what
    // the layer does to the path before the call.
    std::vector<std::string> opened_paths;
    int32_t fail_code = 0;
    int close_calls = 0;
    int bulk_calls = 0;
};
// Plays the same part for the DFS entries as g_asm does for the ASM ones, with the same lifetime.
DfsStandIn* g_dfs = nullptr;

// DFS handles are positive, with a marker bit above the index: 0x40000000 names handles[0] and
// 0x40000001 names handles[1]. A handle without the bit is refused, even if its index would fit.
std::vector<char>* dfs_file(os_file_handle h)
{
    size_t i = (size_t)(h & ~OS_FILE_DFS_HANDLE_BIT);
    if ((h & OS_FILE_DFS_HANDLE_BIT) == 0 || i >= g_dfs->handles.size())
        return nullptr;
    return &g_dfs->files[g_dfs->handles[i]];
}

int32_t dfs_open(void* conn, const char* path, os_file_handle* out)
{
    EXPECT_EQ(conn, kDfsConn);
    g_dfs->opened_paths.push_back(path);
    // DFS entries have no text or code parameters: the negative result is itself the code that the
    // layer must log or return.
    if (g_dfs->files.count(path) == 0)
        return -14001;
    // Here the index is the size after the push minus 1, so the first handle is the bare marker
    // bit.
    g_dfs->handles.push_back(path);
    *out = OS_FILE_DFS_HANDLE_BIT | (os_file_handle)(g_dfs->handles.size() - 1);
    return 0;
}

int32_t dfs_close(void*, os_file_handle h)
{
    g_dfs->close_calls++;
    return dfs_file(h) != nullptr ? 0 : -14002;
}

int32_t dfs_read(void*, os_file_handle h, uint64_t off, void* buf, uint32_t len, int32_t arg)
{
    // The last argument is a fixed value that the layer must supply. Because this function fills
    // both the 9th and the 11th slot, and the bulk read forwards to it, the check covers all three
    // ways of reading.
    EXPECT_EQ(arg, -1);
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    std::vector<char>* f = dfs_file(h);
    if (f == nullptr || off + len > f->size())
        return -14003;
    memcpy(buf, f->data() + off, len);
    return 0;
}

// Only the counter differs from dfs_read, so a test can tell that a bulk request used this entry
// and not an ordinary read.
int32_t dfs_bulk_read(void* conn, os_file_handle h, uint64_t off, void* buf, uint32_t len, int32_t arg)
{
    g_dfs->bulk_calls++;
    return dfs_read(conn, h, off, buf, len, arg);
}

// Length comes before buffer here, the reverse of dfs_read and of the ASM write.
int32_t dfs_write(void*, os_file_handle h, uint64_t off, uint32_t len, const void* buf, int32_t arg)
{
    EXPECT_EQ(arg, 1);
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    std::vector<char>* f = dfs_file(h);
    if (f == nullptr)
        return -14003;
    if (f->size() < off + len)
        f->resize(off + len);
    memcpy(f->data() + off, buf, len);
    return 0;
}

// As with asm_get_info, the handle must be an open one. The size has a single place in the record,
// whatever the server version.
int32_t dfs_get_info(void*, os_file_handle h, void* rec)
{
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    uint64_t size = dfs_file(h)->size();
    memcpy(static_cast<char*>(rec) + OS_DFS_FINFO_SIZE_OFF, &size, sizeof size);
    return 0;
}

// Positional like the ASM registration. dfs_read and dfs_write each appear twice, so the ordinary
// and the "normal" calls work on the same files. All other positions stay null, so the tests must
// not depend on an entry behind them.
void register_dfs_standin()
{
    os_dfs_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, dfs_open, dfs_close, nullptr, dfs_read,
                   dfs_write, dfs_read, dfs_write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   dfs_get_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   /* 37, 38 */ slot(dfs_add_db), slot(dfs_pass4<38>), dfs_bulk_read, nullptr,
                   /* 41 - 44 */ slot(dfs_read_log), slot(dfs_pass3<42>), slot(dfs_pass3<43>),
                   slot(dfs_recover), nullptr, nullptr, nullptr, nullptr, nullptr,
                   /* 50 - 52 */ slot(dfs_reset_res), slot(dfs_pass4<51>), slot(dfs_pass4<52>), nullptr);
}

// Gives each test both clients registered, both connections present and an older ASM server
// version. GoogleTest builds a new fixture object for every test, so files, handles and counters
// start afresh, while the globals have to be set again by SetUp.
class Backends : public FileTest {
  protected:
    void SetUp() override
    {
        // The base runs first, so the connections and the version set below are the ones in force
        // when the test body starts.
        FileTest::SetUp();
        g_asm = &asm_;
        g_dfs = &dfs_;
        register_asm_standin();
        register_dfs_standin();
        global_os_var.asm_conn = kAsmConn;
        global_os_var.dfs_conn = kDfsConn;
        os_asm_sys_version = 0x2000;
    }
    void TearDown() override
    {
        FileTest::TearDown();
        g_asm = nullptr;
        g_dfs = nullptr;
        g_pass.clear();
    }
    AsmStandIn asm_;
    DfsStandIn dfs_;
};

// ---------------------------------------------------------------- ASM

TEST_F(Backends, AsmFileThroughTheLayer)
{
    // The "+" path is sent to ASM. Only the sign range is asserted here, since ASM handles lie
    // below the failure value -1.
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    EXPECT_EQ(os_file_type_via_id(h), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_open_normal("+DATA/a.dbf"), -3);
    EXPECT_EQ(os_file_open_real("+DATA/a.dbf", 0, 0, __FILE__, __LINE__), -4);

    char buf[8] = {};
    // Only the address of this variable matters; it serves as a recognisable context.
    int ctx = 0;
    // Bytes 60 to 63 are the last four of the file, so this write does not change its size.
    ASSERT_EQ(os_file_write_by_offset_low(&ctx, h, 60, "wxyz", 4, 1), 1);
    EXPECT_EQ(asm_.last_ctx, &ctx);
    ASSERT_EQ(os_file_read_by_offset_low(&ctx, h, 60, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "wxyz");
    ASSERT_EQ(os_file_write_by_offset_normal(h, 64, "tail", 4), 1);
    uint32_t n = 0;
    ASSERT_EQ(os_file_read_by_offset_normal_ex(h, 64, buf, 4, &n), 1);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_EQ(os_file_read_by_offset_normal(h, 0, buf, 4), 1);
    // The no-halt write reports success as 0, whereas the other writes in this test report it as
    // 1. Callers must not treat the two alike.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, "A", 1, 0), 0);

    // Size from the information record, at the place the server version gives.
    EXPECT_EQ(os_file_size_in_bytes(h), 68u);
    os_asm_sys_version = 0x3001;
    EXPECT_EQ(os_file_size_in_bytes(h), 68u);

    // One-call reads and writes are for local descriptors only.
    EXPECT_EQ(os_file_read_normal(h, buf, 4, &n), 0);
    EXPECT_EQ(os_file_write_normal(h, buf, 4, &n), 0);

    // Flush: the entry's result, unless direct I/O on a newer server makes it needless.
    asm_.flush_rc = 7;
    EXPECT_EQ(os_file_flush(h), 7);
    global_os_var.use_direct_io = 1;
    EXPECT_EQ(os_file_flush(h), 1);
    // The count is still 1 from the first flush, so the second answer came from the layer without
    // a call to the client.
    EXPECT_EQ(asm_.flush_calls, 1);
    global_os_var.use_direct_io = 0;

    EXPECT_EQ(os_file_close_normal_ex(h), 1);
    EXPECT_EQ(asm_.close_calls, 1);
    // The refused one-call reads and writes above return 0 without logging anything.
    EXPECT_TRUE(messages().empty());
}

TEST_F(Backends, AsmOpenFailuresAndMissingConnection)
{
    EXPECT_EQ(os_file_open_normal("+DATA/none.dbf"), -1);
    // The function named at the front of the line depends on the way in: os_file_open_normal logs
    // its own name, while the _ex call below logs os_file_open_low.
    EXPECT_TRUE(
        logged("os_file_open_normal->os_asm_file_open: [path: +DATA/none.dbf]: [CODE:-2001] no such file"));
    EXPECT_EQ(os_file_open_normal_ex("+DATA/none.dbf"), -1);
    EXPECT_TRUE(
        logged("os_file_open_low->os_asm_file_open: [path: +DATA/none.dbf]: [CODE:-2001] no such file"));

    global_os_var.asm_conn = nullptr;
    EXPECT_EQ(os_file_open_normal_ex("+DATA/a.dbf"), -1);
    char buf[4];
    // -2 is built by hand, as nothing was opened in this test. The layer has to stop before the
    // client: asm_get_info would dereference a null file for this handle, and asm_flush would
    // answer 1 and not 0.
    EXPECT_EQ(os_file_read_by_offset(-2, 0, buf, 4), 0);
    EXPECT_EQ(os_file_write_by_offset(-2, 0, buf, 4), 0);
    EXPECT_EQ(os_file_size_in_bytes(-2), 0u);
    EXPECT_EQ(os_file_flush(-2), 0);
    EXPECT_EQ(os_file_close(-2), 0);
    EXPECT_EQ(asm_.close_calls, 0);
}

TEST_F(Backends, AsmFailuresOtherThanConnectionLossReturnZero)
{
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    char buf[4];
    // Set after the open, and different from both connection-loss codes, so the calls are expected
    // to log and return.
    asm_.fail_code = -2100;
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 4), 0);
    // The handle is logged as unsigned hexadecimal, so -2 appears as 0xfffffffe.
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -2100]: stand-in failure"));
    EXPECT_EQ(os_file_write_by_offset(h, 0, buf, 4), 0);
    EXPECT_TRUE(logged("os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -2100]: stand-in failure"));
    EXPECT_EQ(os_file_size_in_bytes(h), 0u);
    EXPECT_TRUE(logged("os_file_size_in_bytes->os_asm_file_get_info error,handle: 0xfffffffe, [CODE:-2100] "
                       "stand-in failure"));
    // The caller gets the ASM code itself, not the entry's -1 and not the plain 0 of the halting
    // variant.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 0), -2100);
}

TEST_F(Backends, AsmConnectionLossHalts)
{
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    char buf[4];
    // The halt with code 0 ends the process with status -1.
    asm_.fail_code = OS_ASM_ERR_CONN_EXCEPTION;
    // The call runs in a child process, so the test survives the exit and asm_ is unchanged
    // afterwards. An exit status keeps only its low 8 bits, which turns -1 into 255.
    EXPECT_EXIT(os_file_read_by_offset(h, 0, buf, 4), testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -6007]: stand-in failure"));
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error!"));
    asm_.fail_code = OS_ASM_ERR_CONN_LOST;
    EXPECT_EXIT(os_file_write_by_offset(h, 0, buf, 4), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(os_file_size_in_bytes(h), testing::ExitedWithCode(255), "");
    // The no-halt write reports the code instead.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 0), OS_ASM_ERR_CONN_LOST);
}

// ---------------------------------------------------------------- pass-through calls

TEST_F(Backends, PassThroughsReachTheirEntries)
{
    // One row per call: the entry it must reach and the words that entry must receive, the
    // connection inserted where the call inserts it and the fourth word of the file map
    // raised by 1.
    const uint64_t asm_c = word(kAsmConn), dfs_c = word(kDfsConn);
    // Its address stands for the caller's context, which the two ASM3 calls must hand on ahead of
    // the connection.
    int ctx = 0;
    const uint64_t ctx_w = word(&ctx);
    // Expected back as the third word of os_dfs_reset_res_info, between the caller's second and
    // third arguments.
    global_os_var.file_create_opt = 0x1234;
    const struct {
        const char* name;
        // Wrapping each call hides the differing argument lists, so one loop can run them all.
        std::function<int32_t()> call;
        int entry;
        // The values mostly differ within a row, so swapped arguments are noticed. Words such as
        // ~0ull would reveal a cut to 32 bits.
        std::vector<uint64_t> words;
    } rows[] = {
        {"os_zvasm_get_n_group",
         [] { return os_zvasm_get_n_group(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); },
         37,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"os_zvasm_get_group_id_arr",
         [] { return os_zvasm_get_group_id_arr(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0ull); },
         38,
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0ull}},
        {"os_zvasm_get_group_info_by_id",
         [] { return os_zvasm_get_group_info_by_id(3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         39,
         {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_file_num_by_group",
         [] { return os_zvasm_get_file_num_by_group(4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         40,
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_disk_id_arr_by_group",
         [] { return os_zvasm_get_disk_id_arr_by_group(5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         41,
         {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_unused_disk_info",
         [] { return os_zvasm_get_unused_disk_info(6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         43,
         {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_unused_disk_cnt",
         [] { return os_zvasm_get_unused_disk_cnt(7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         44,
         {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_file_id_arr_by_group",
         [] { return os_zvasm_get_file_id_arr_by_group(8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         45,
         {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"os_zvasm_get_asmapi_sys_info",
         [] {
             // Null out pointers suffice because asm_sys_info writes to none of them. The length 9
             // is the one non-zero word, and it must arrive last.
             return os_zvasm_get_asmapi_sys_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, 9);
         },
         35,
         {0, 0, 0, 0, 0, 0, 0, 9}},
        {"os_asm3_get_au_rbl_history",
         [&] { return os_asm3_get_au_rbl_history(&ctx, -7, 1, 2, 3, 4, 5, 6, 7); },
         303,
         {ctx_w, asm_c, (uint64_t)-7, 1, 2, 3, 4, 5, 6, 7}},
        {"os_dfs_add_database",
         [] { return os_dfs_add_database(1, 2, 3, 4, 5, 6); },
         1037,
         {dfs_c, 1, 2, 3, 4, 5, 6}},
        {"os_dfs_add_db_file_map",
         [] { return os_dfs_add_db_file_map(1, 2, 3, 40); },
         1038,
         {dfs_c, 1, 2, 3, 41}},
        {"os_dfs_read_log",
         [] { return os_dfs_read_log(1, 2, 3, 4, 5, 6, 7); },
         1041,
         {dfs_c, 1, 2, 3, 4, 5, 6, 7}},
        {"os_dfs_check_log", [] { return os_dfs_check_log(1, 2, 3); }, 1042, {dfs_c, 1, 2, 3}},
        {"os_dfs_restore",
         [] { return os_dfs_restore(0xFFFF, 0x80, 0xFFFFFFFFu); },
         1043,
         {dfs_c, 0xFFFF, 0x80, 0xFFFFFFFFu}},
        {"os_dfs_recover",
         [] { return os_dfs_recover(0xFFFE, 2, 3, 4, 5); },
         1044,
         {dfs_c, 0xFFFE, 2, 3, 4, 5}},
        {"os_dfs_reset_res_info", [] { return os_dfs_reset_res_info(1, 2, 3); }, 1050, {1, 2, 0x1234, 3}},
        {"os_file_rlog_write_async",
         [] { return os_file_rlog_write_async(1, 2, 3, 4); },
         1051,
         {dfs_c, 1, 2, 3, 4}},
        {"os_file_rlog_flush_wait",
         [] { return os_file_rlog_flush_wait(4, 3, 2, 1); },
         1052,
         {dfs_c, 4, 3, 2, 1}},
    };
    for (const auto& r : rows) {
        // Without this, records of earlier rows would remain and the count of 1 could not show
        // that the call reached exactly one entry.
        g_pass.clear();
        EXPECT_EQ(r.call(), 5000 + r.entry) << r.name << ": the entry's result";
        // The assertion form ends the test when nothing was recorded, before g_pass[0] would read
        // an empty vector.
        ASSERT_EQ(g_pass.size(), 1u) << r.name;
        EXPECT_EQ(g_pass[0].entry, r.entry) << r.name;
        EXPECT_EQ(g_pass[0].words, r.words) << r.name;
    }

    // The repair entry's failure comes back as its code, with its text in the log.
    g_pass.clear();
    // The handle was never opened; the repair recorder does not look it up. It is logged in
    // decimal here, unlike in the read and write messages.
    EXPECT_EQ(os_asm3_file_au_repair(&ctx, -9, 77), -11040);
    ASSERT_EQ(g_pass.size(), 1u);
    EXPECT_EQ(g_pass[0].entry, 301);
    EXPECT_EQ(g_pass[0].words, (std::vector<uint64_t>{ctx_w, asm_c, (uint64_t)-9, 77}));
    EXPECT_TRUE(logged("os_asm3_file_au_repair error! handle: -9, [CODE:-11040] no spare unit"));
}

TEST_F(Backends, DiskInformationByServerVersion)
{
    char text[32], status[8];
    int64_t o1 = 0, o2 = 0, o3 = 0;
    uint8_t flag = 0;
    // Every run starts from non-zero buffers without a terminator and from cleared out words, so
    // no result of an earlier call can satisfy the checks of the next.
    auto call = [&] {
        memset(text, 'x', sizeof text);
        memset(status, 'x', sizeof status);
        o1 = o2 = o3 = 0;
        flag = 0;
        g_pass.clear();
        // This call takes the connection from its caller, so it is the first of the 20 recorded
        // words and not one added by the layer.
        return os_zvasm_get_disk_info(kAsmConn, 3, 10, 11, 4, 12, 0xABCD, text, sizeof text, status,
                                      sizeof status, &o1, &o2, &o3, 13, 14, 15, &flag, 16, 17);
    };

    // Newer servers: every argument, the first out word copied into the third, the flag set.
    os_asm_sys_version = 0x3001;
    EXPECT_EQ(call(), 5042);
    ASSERT_EQ(g_pass.size(), 1u);
    EXPECT_EQ(g_pass[0].words, (std::vector<uint64_t>{word(kAsmConn),
                                                      3,
                                                      10,
                                                      11,
                                                      4,
                                                      12,
                                                      0xABCD,
                                                      word(text),
                                                      sizeof text,
                                                      word(status),
                                                      sizeof status,
                                                      word(&o1),
                                                      word(&o2),
                                                      word(&o3),
                                                      13,
                                                      14,
                                                      15,
                                                      word(&flag),
                                                      16,
                                                      17}));
    EXPECT_EQ(o1, 111);
    EXPECT_EQ(o2, 222);
    // The entry never writes its third out word, so the 111 must have been copied there by the
    // layer.
    EXPECT_EQ(o3, 111);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(status, "REPAIR");
    EXPECT_STREQ(text, "from the entry");

    // Older servers: no status record, the third word in the second one's place; then the
    // second word -1, "NORMAL" (cut to its record) and an empty text.
    os_asm_sys_version = 0x3000;
    // Four bytes hold "NOR" and the terminator, which is too little for "NORMAL".
    char small[4];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(call(), 5042);
    ASSERT_EQ(g_pass.size(), 1u);
    // The words are indexed in the parameter order of asm_disk_info: 9 and 10 are the status
    // record and its length, 12 is the second out pointer.
    EXPECT_EQ(g_pass[0].words[9], 0u) << "no status record";
    EXPECT_EQ(g_pass[0].words[10], 0u);
    EXPECT_EQ(g_pass[0].words[12], word(&o3)) << "third word in the second place";
    EXPECT_EQ(o1, 111);
    EXPECT_EQ(o2, -1);
    // The entry wrote its second value, 222, through the pointer it was given, which was that of
    // o3. The layer then set o2 to -1 by itself.
    EXPECT_EQ(o3, 222);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(status, "NORMAL");
    EXPECT_STREQ(text, "");
    // Also shows that this path accepts null for the second out word, the flag and the text when
    // its length is 0.
    EXPECT_EQ(os_zvasm_get_disk_info(kAsmConn, 3, 0, 0, 4, 0, 0, nullptr, 0, small, sizeof small, &o1,
                                     nullptr, &o3, 0, 0, 0, nullptr, 0, 0),
              5042);
    EXPECT_EQ(std::string(small), "NOR") << "the status text within its record";
}

TEST_F(Backends, PassThroughsWithoutClientAnswerNotInitialised)
{
    // Registered entries without a connection: the calls that insert it call nothing, and a
    // DFS call logs that the connection is missing.
    global_os_var.asm_conn = nullptr;
    global_os_var.dfs_conn = nullptr;
    EXPECT_EQ(os_asm3_file_au_repair(nullptr, -2, 0), OS_ASM_ERR_NOT_INIT);
    EXPECT_EQ(os_asm3_get_au_rbl_history(nullptr, -2, 0, 0, 0, 0, 0, 0, 0), OS_ASM_ERR_NOT_INIT);
    EXPECT_EQ(os_dfs_add_database(0, 0, 0, 0, 0, 0), OS_ASM_ERR_NOT_INIT);
    EXPECT_EQ(os_file_rlog_flush_wait(0, 0, 0, 0), OS_ASM_ERR_NOT_INIT);
    EXPECT_TRUE(logged("ZVDFS connection not exist, please check startup arguments"));
    EXPECT_TRUE(g_pass.empty());

    // No client registered at all: every call answers "not initialised".
    global_os_var.asm_conn = kAsmConn;
    global_os_var.dfs_conn = kDfsConn;
    os_asm_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    os_asm3_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr);
    os_dfs_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
    // Serves as all three out words of the disk call. The version is still the older one from
    // SetUp, whose path otherwise sets the second word to -1, so a final 0 shows that nothing was
    // filled in.
    int64_t o = 0;
    const std::function<int32_t()> calls[] = {
        [] { return os_zvasm_get_n_group(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_group_id_arr(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_group_info_by_id(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_file_num_by_group(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_disk_id_arr_by_group(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_unused_disk_info(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_unused_disk_cnt(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_zvasm_get_file_id_arr_by_group(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] {
            return os_zvasm_get_asmapi_sys_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                0);
        },
        [&] {
            return os_zvasm_get_disk_info(kAsmConn, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0, &o, &o, &o, 0,
                                          0, 0, nullptr, 0, 0);
        },
        [] { return os_asm3_file_au_repair(nullptr, -2, 0); },
        [] { return os_asm3_get_au_rbl_history(nullptr, -2, 0, 0, 0, 0, 0, 0, 0); },
        [] { return os_dfs_add_database(0, 0, 0, 0, 0, 0); },
        [] { return os_dfs_add_db_file_map(0, 0, 0, 0); },
        [] { return os_dfs_read_log(0, 0, 0, 0, 0, 0, 0); },
        [] { return os_dfs_check_log(0, 0, 0); },
        [] { return os_dfs_restore(0, 0, 0); },
        [] { return os_dfs_recover(0, 0, 0, 0, 0); },
        [] { return os_dfs_reset_res_info(0, 0, 0); },
        [] { return os_file_rlog_write_async(0, 0, 0, 0); },
        [] { return os_file_rlog_flush_wait(0, 0, 0, 0); },
    };
    // The entries of this list have no names, so the message gives the zero-based position to find
    // the failing call.
    for (size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i](), OS_ASM_ERR_NOT_INIT) << "call " << i;
    EXPECT_TRUE(g_pass.empty());
    EXPECT_EQ(o, 0);
}

// ---------------------------------------------------------------- DFS

TEST_F(Backends, DfsRoundTrip)
{
    os_file_handle h = os_file_open_normal("$/db/a");
    ASSERT_NE(h, -1);
    EXPECT_EQ(dfs_.opened_paths, std::vector<std::string>{"/db/a"}); // without the "$"
    EXPECT_EQ(os_file_type_via_id(h), OS_FILE_TYPE_DFS);

    std::string page(512, 'p');
    ASSERT_EQ(os_file_write_by_offset(h, 0, page.data(), 512), 1);
    ASSERT_EQ(os_file_write_by_offset_normal(h, 512, "end", 3), 1);
    // The file began empty: 512 bytes from the first write and 3 appended at offset 512 make 515.
    EXPECT_EQ(os_file_size_in_bytes(h), 515u);

    std::string back(512, '\0');
    ASSERT_EQ(os_file_read_by_offset(h, 0, back.data(), 512), 1);
    EXPECT_EQ(back, page);
    char tail[3];
    uint32_t n = 0;
    ASSERT_EQ(os_file_read_by_offset_normal_low(h, 512, tail, 3, &n), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(tail, 3), "end");
    ASSERT_EQ(os_file_bulk_read_by_offset(h, 1, back.data(), 4), 1);
    EXPECT_EQ(dfs_.bulk_calls, 1);
    EXPECT_EQ(os_file_flush(h), 1);
    EXPECT_EQ(os_file_lock_file(h, 0, 1), 1);

    EXPECT_EQ(os_file_close(h), 1);
    EXPECT_EQ(dfs_.close_calls, 1);
    EXPECT_TRUE(messages().empty());

    EXPECT_EQ(os_file_open_normal_ex("$/db/missing"), -1);
    // The log keeps the path as the caller wrote it, with the "$", although the client was given
    // the shortened one.
    EXPECT_TRUE(logged("os_file_open_low->os_dfs_file_open: [path: $/db/missing]: [CODE:-14001]"));
}

TEST_F(Backends, DfsWithoutConnectionFailsWithItsLine)
{
    global_os_var.dfs_conn = nullptr;
    const std::string line = "ZVDFS connection not exist, please check startup arguments";
    EXPECT_EQ(os_file_open_normal("$/db/a"), -1);
    char buf[4];
    // Written out by hand because no open can succeed here. It carries the marker bit, which is
    // enough for the layer to choose DFS.
    os_file_handle h = OS_FILE_DFS_HANDLE_BIT | 0;
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 4), 0);
    EXPECT_EQ(os_file_write_by_offset(h, 0, buf, 4), 0);
    EXPECT_EQ(os_file_size_in_bytes(h), 0u);
    EXPECT_EQ(os_file_close(h), 0);
    std::vector<std::string> m = messages();
    // One line for each of the five calls: open, read, write, size and close.
    EXPECT_EQ(m.size(), 5u);
    for (const std::string& l : m)
        EXPECT_EQ(l, line);
    EXPECT_TRUE(dfs_.opened_paths.empty());
}

TEST_F(Backends, DfsFailuresHalt)
{
    os_file_handle h = os_file_open_normal("$/db/a");
    ASSERT_NE(h, -1);
    char buf[4];
    // Unlike the ASM failures, which halt only on connection loss, this code ends the process in
    // read, write and size alike.
    dfs_.fail_code = -14534;
    // Negative halt codes end the process by an abort.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_read_by_offset(h, 0, buf, 4);
        },
        testing::KilledBySignal(SIGABRT), "");
    // The message was logged by the child process before it aborted, so this check depends on log
    // output that outlives that process.
    EXPECT_TRUE(
        logged("os_file_read_by_offset->os_dfs_file_read_by_offset error! handle: 0x40000000, offset: 0, 4, "
               "[CODE: -14534]"));
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_write_by_offset(h, 8, buf, 4);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_size_in_bytes(h);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(
        logged("os_file_size_in_bytes->os_dfs_file_get_info error,handle: 0x40000000, [CODE:-14534]"));
    // This runs in the test process itself: the no-halt write has to return the DFS code, or the
    // whole test program would end here.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 1), -14534);
}

} // namespace

}  // namespace rvi_t_file_backend_test
