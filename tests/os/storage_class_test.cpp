// Classes of paths and handles, the registration tables and the connection calls, with
// stand-in ASM and DFS clients of the tests' own.
#include "file_test_host.h"

#include "os/storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_storage_class_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

// Stand-in stat: the mode and device of every path come from the table below.
uint32_t g_mode = 0;
uint64_t g_rdev = 0;
int g_stat_rc = 0;
// Serves lookups by path and by handle alike, and gives the same answer for each. On failure it
// leaves both outputs unwritten, so the caller must not use them.
int fake_stat(const char*, int, uint32_t* mode, uint64_t* rdev)
{
    if (g_stat_rc != 0)
        return g_stat_rc;
    *mode = g_mode;
    *rdev = g_rdev;
    return 0;
}

TEST_F(FileTest, PathClasses)
{
    // A single + at the start is enough for ASM, while DFS needs both characters of $/, so "$" and
    // "$x" are ordinary names. Only the start counts, as "a+b" shows, and a missing or empty path
    // is still classed as normal.
    struct Case {
        const char* path;
        os_file_type type;
        int asm_path;
        int dfs_path;
    } cases[] = {
        {"+DATA/a.dbf", OS_FILE_TYPE_ASM, 1, 0}, {"+", OS_FILE_TYPE_ASM, 1, 0},
        {"$/db/a", OS_FILE_TYPE_DFS, 0, 1},      {"$/db/a.dbf", OS_FILE_TYPE_DFS, 0, 1},
        {"$", OS_FILE_TYPE_NORMAL, 0, 0},        {"$x", OS_FILE_TYPE_NORMAL, 0, 0},
        {"a+b", OS_FILE_TYPE_NORMAL, 0, 0},      {"/no/such/file", OS_FILE_TYPE_NORMAL, 0, 0},
        {"", OS_FILE_TYPE_NORMAL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os_file_type_via_path(c.path), c.type);
        EXPECT_EQ(os_file_path_is_asm(c.path), c.asm_path);
        EXPECT_EQ(os_file_path_is_dfs(c.path), c.dfs_path);
    }
    EXPECT_EQ(os_file_path_is_asm(nullptr), 0);
    EXPECT_EQ(os_file_path_is_dfs(nullptr), 0);
    std::string p = make_file("plain.dat", "x");
    EXPECT_EQ(os_file_type_via_path(p.c_str()), OS_FILE_TYPE_NORMAL);
}

TEST_F(FileTest, RawDevicesAreClassedByModeAndDevice)
{
    rvi::os::set_stat_for_test(fake_stat);
    // A character device is raw only with major number 162 and a minor number other than 0. A
    // block device is raw whatever its numbers, and everything else is normal.
    struct Case {
        uint32_t mode;
        uint64_t rdev;
        os_file_type type;
    } cases[] = {
        {S_IFCHR | 0600, makedev(162, 0), OS_FILE_TYPE_NORMAL}, // the raw driver's control device
        {S_IFCHR | 0600, makedev(162, 1), OS_FILE_TYPE_RAW},    // a bound raw device
        {S_IFCHR | 0600, makedev(162, 255), OS_FILE_TYPE_RAW},
        {S_IFBLK | 0600, makedev(8, 0), OS_FILE_TYPE_RAW}, // any block device
        {S_IFCHR | 0600, makedev(1, 3), OS_FILE_TYPE_NORMAL},
        {S_IFREG | 0600, 0, OS_FILE_TYPE_NORMAL},
        {S_IFDIR | 0700, 0, OS_FILE_TYPE_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_mode = c.mode;
        g_rdev = c.rdev;
        g_stat_rc = 0;
        EXPECT_EQ(os_file_type_via_path("/dev/raw/raw1"), c.type);
        EXPECT_EQ(os_file_type_via_id(5), c.type);
    }
    g_stat_rc = -1; // a path stat cannot examine
    EXPECT_EQ(os_file_type_via_path("/dev/raw/raw1"), OS_FILE_TYPE_NORMAL);
    // Back-end paths are never examined.
    g_stat_rc = 0;
    // This mode would make any examined path a raw device, so the two results below show that the
    // prefix alone decided.
    g_mode = S_IFBLK;
    EXPECT_EQ(os_file_type_via_path("+DG/x"), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_type_via_path("$/x"), OS_FILE_TYPE_DFS);
}

// The handle value carries the class: -1 is invalid, all lower values are ASM, and a handle with
// the DFS bit is DFS. What remains is an ordinary descriptor. INT32_MIN still counts as ASM, so
// the sign bit is not the DFS bit.
TEST_F(FileTest, HandleClasses)
{
    EXPECT_EQ(os_file_type_via_id(-1), OS_FILE_TYPE_INVALID);
    EXPECT_EQ(os_file_type_via_id(-2), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_type_via_id(INT32_MIN), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_type_via_id(OS_FILE_DFS_HANDLE_BIT), OS_FILE_TYPE_DFS);
    EXPECT_EQ(os_file_type_via_id(OS_FILE_DFS_HANDLE_BIT | 77), OS_FILE_TYPE_DFS);
    std::string p = make_file("h.dat", "x");
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GT(fd, 2);
    EXPECT_EQ(os_file_type_via_id(fd), OS_FILE_TYPE_NORMAL);
    close(fd);
}

// A raw device's size comes from the page count in its header page.
long header_pread(int, void* buf, unsigned long len, long long off)
{
    memset(buf, 0, len);
    // The page count takes the four bytes from 140 to 143, so only a read from offset 0 of at
    // least 144 bytes receives it. Any other read sees zeros.
    if (off == 0 && len >= 144) {
        unsigned char* b = static_cast<unsigned char*>(buf);
        b[140] = 0x10; // 0x00000210 pages, little-endian
        b[141] = 0x02;
    }
    return (long)len;
}

TEST_F(FileTest, RawDeviceSizeFromHeaderPage)
{
    // The real file is 8192 bytes long and all zero, so neither its length nor its contents can
    // give the sizes expected below.
    std::string p = make_file("raw.img", std::string(8192, '\0'));
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GT(fd, 2);
    rvi::os::set_stat_for_test(fake_stat);
    g_mode = S_IFBLK | 0600;
    g_rdev = makedev(8, 16);
    g_stat_rc = 0;
    rvi::os::set_pread_for_test(header_pread);
    // 0x210 is 528 pages, so the size is 528 * 8192 = 4325376 bytes. With a page of 4096 the same
    // count gives 2162688.
    EXPECT_EQ(os_file_size_in_bytes(fd), 0x210ull * 8192);
    EXPECT_EQ(os_file_size_in_bytes_low(fd, 4096), 0x210ull * 4096);
    // A page size of 100 ends before byte 144, so the count cannot be read and the size is 0.
    EXPECT_EQ(os_file_size_in_bytes_low(fd, 100), 0u); // a page cannot hold the header
    close(fd);
}

// ---------------------------------------------------------------- registration and connections

int g_deinit_calls = 0;
int g_free_calls = 0;
void* const kConn = reinterpret_cast<void*>(0x1234);
int32_t asm_deinit()
{
    g_deinit_calls++;
    return 0;
}
int32_t asm_alloc(void** slot, char*, int32_t)
{
    *slot = kConn;
    return 0;
}
int32_t asm_free(void* c)
{
    EXPECT_EQ(c, kConn);
    g_free_calls++;
    return 0;
}
int32_t g_connect_rc = 0;
std::string g_connect_host;
int32_t asm_connect(void*, const char*, const char*, const char* host, uint16_t port, int32_t* local,
                    char* text, int32_t len)
{
    // Records the host and port as they arrive, so the test can tell that they were passed on
    // unchanged.
    g_connect_host = std::string(host) + ":" + std::to_string(port);
    *local = 1;
    // The text is filled only on failure and within the length given; the test finds it again at
    // the end of the logged message.
    if (g_connect_rc < 0)
        snprintf(text, (size_t)len, "refused");
    return g_connect_rc;
}
int32_t g_init_mode = 0;
int32_t asm_init_old(char*, int32_t, int32_t mode)
{
    g_init_mode = mode;
    return 0;
}
int32_t asm_sys_info(int32_t* au_count, int32_t* au_size, int32_t*, int32_t*, int32_t*, int32_t*, char*,
                     int32_t)
{
    *au_count = 64;
    *au_size = 1 << 20;
    return 0;
}
int32_t asm_n_copy(void*, os_file_handle, uint16_t* n, uint8_t* flag, char*, int32_t*, uint32_t*, uint32_t)
{
    *n = 3;
    *flag = 0;
    return 0;
}

void register_asm()
{
    // The entries are told apart by position alone, so a function must stay in its exact place
    // among the nulls. The test checks one entry near the front and one far back, which would
    // catch a shifted argument.
    os_asm_fun_reg(asm_deinit, nullptr, asm_alloc, asm_free, asm_connect, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, asm_sys_info, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FileTest, AsmConnectionLifecycle)
{
    register_asm();
    EXPECT_EQ(os_asm_alloc_con, asm_alloc);
    EXPECT_EQ(os_get_asmapi_sys_info, asm_sys_info);
    g_deinit_calls = g_free_calls = 0;

    // Without a connection the server is reported both as missing and as local, so the local flag
    // alone does not prove that there is a connection.
    EXPECT_EQ(os_asm_conn_is_null(), 1);
    EXPECT_EQ(os_asm_con_is_local(), 1);
    char text[512];
    // One call starts the client with mode 3, allocates the connection, connects, and fetches the
    // AU figures. Version 0x2000 selects the older initialiser.
    ASSERT_EQ(os_asm_env_init("10.0.0.1", 5000, 3, nullptr, 0x2000, asm_init_old, nullptr, text, sizeof text),
              0);
    EXPECT_EQ(global_os_var.asm_conn, kConn);
    EXPECT_EQ(g_connect_host, "10.0.0.1:5000");
    EXPECT_EQ(g_init_mode, 3);
    EXPECT_EQ(os_asm_sys_ver_get(), 0x2000u);
    EXPECT_EQ(global_os_var.asm_au_count, 64);
    EXPECT_EQ(global_os_var.asm_au_size, 1 << 20);
    EXPECT_EQ(os_asm_conn_is_null(), 0);
    EXPECT_EQ(os_asm_con_is_local(), 1);
    char host[32];
    uint16_t port = 0;
    EXPECT_EQ(os_var_get_asmsvr_info(host, &port), 1);
    EXPECT_STREQ(host, "10.0.0.1");
    EXPECT_EQ(port, 5000);
    char tiny[8]; // "10.0.0.1" and its terminator need 9
    // A host that does not fit is not cut short: the call returns 0, with an empty text and port
    // 0.
    EXPECT_EQ(os_var_get_asmsvr_info_n(tiny, sizeof tiny, &port), 0);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(port, 0);

    // Frees the connection once, ends the client once and forgets the server address, so the query
    // below returns 0 and an empty host.
    os_asm_env_deinit();
    EXPECT_EQ(global_os_var.asm_conn, nullptr);
    EXPECT_EQ(os_var_get_asmsvr_info(host, &port), 0);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(g_free_calls, 1);
    EXPECT_EQ(g_deinit_calls, 1);

    // An unreachable server: the connection is dropped, the client ended, the code returned.
    g_connect_rc = -200;
    EXPECT_EQ(os_asm_env_init("h", 7, -1, nullptr, 0x2000, asm_init_old, nullptr, text, sizeof text), -200);
    EXPECT_EQ(global_os_var.asm_conn, nullptr);
    // The count rises from 1 to 2 without a call to os_asm_env_deinit, so a failed start cleans up
    // after itself.
    EXPECT_EQ(g_deinit_calls, 2);
    EXPECT_TRUE(logged("connect asmsvr:(h:7) failed, please check vav_cfg.ini and try again."));
    EXPECT_TRUE(logged("os_asm_env_init->g_os_asm_func.os_asm_connect(h,7): [CODE:-200] refused"));
    g_connect_rc = 0;

    // A newer server without its initialiser fails cleanly.
    EXPECT_LT(os_asm_env_init("h", 7, -1, nullptr, 0x3001, asm_init_old, nullptr, text, sizeof text), 0);
    EXPECT_EQ(global_os_var.asm_conn, nullptr);
    // Version 0x3000 itself still uses the older initialiser.
    EXPECT_EQ(os_asm_env_init("h", 7, -1, nullptr, 0x3000, asm_init_old, nullptr, text, sizeof text), 0);
    os_asm_env_deinit();

    // A host text of the longest kept length (256) comes back whole; a text
    // of no length is not written to.
    const std::string host256(256, 'h');
    char guard[1] = {'G'};
    // The output text is one byte with length 0, so even a terminator would overwrite the 'G'.
    ASSERT_EQ(os_asm_env_init(host256.c_str(), 9, -1, nullptr, 0x2000, asm_init_old, nullptr, guard, 0), 0);
    EXPECT_EQ(guard[0], 'G');
    // 256 characters and the terminator need 257 bytes, which this buffer holds.
    char big[300];
    EXPECT_EQ(os_var_get_asmsvr_info(big, &port), 1);
    EXPECT_EQ(std::string(big), host256);
    os_asm_env_deinit();
}

TEST_F(FileTest, CopyCountNeedsAnAsmServer)
{
    uint16_t n = 9;
    uint8_t flag = 9;
    // Handle -5 is below -1 and so belongs to ASM. Without a connection the call fails, but it
    // still sets the outputs to 0 copies and flag 1 over the 9s put there.
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, &n, &flag), OS_ASM_ERR_NOT_INIT);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(flag, 1);
    // Handle 7 is an ordinary descriptor, so no server is needed and the call succeeds.
    EXPECT_EQ(os_asm3_get_file_n_copy(7, &n, &flag), 0);

    os_asm3_fun_reg(nullptr, asm_n_copy, nullptr, nullptr, nullptr);
    os_asm_conn_set(kConn);
    os_asm_sys_ver_set(0x3000);
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, &n, &flag), 0); // older servers are not asked
    EXPECT_EQ(n, 0);
    // The limit lies between 0x3000 and 0x3001: only from the latter on is the server asked, and
    // its answer of 3 copies and flag 0 replaces the defaults.
    os_asm_sys_ver_set(0x3001);
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, &n, &flag), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(flag, 0);
    os_asm_conn_set(nullptr);
}

int32_t g_dfs_init_args[7];
int32_t g_dfs_init_rc = 0;
int32_t dfs_init(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t* out, int32_t page)
{
    // A failing start leaves both the recorded arguments and the output as they were.
    if (g_dfs_init_rc < 0)
        return g_dfs_init_rc;
    int32_t v[7] = {a, b, c, d, e, f, page};
    memcpy(g_dfs_init_args, v, sizeof v);
    *out = 42;
    return 0;
}
int32_t g_dfs_connect_rc = 0;
// Each host entry is a fixed 65 bytes, room for 64 characters and the terminator, so the list must
// be an array of such rows and not of pointers.
int32_t dfs_connect(void** slot, uint16_t n, char (*hosts)[65], uint16_t* ports, int32_t)
{
    if (g_dfs_connect_rc < 0)
        return g_dfs_connect_rc;
    *slot = kConn;
    // With no nodes the lists may be null, so the function returns before it looks at them.
    if (n == 0)
        return 0;
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(hosts[1], "node2");
    EXPECT_EQ(ports[1], 9002);
    *slot = kConn;
    return 0;
}
int32_t dfs_deinit()
{
    g_deinit_calls++;
    return 0;
}
int32_t dfs_free(void*)
{
    g_free_calls++;
    return 0;
}

TEST_F(FileTest, DfsRegistrationAndConnection)
{
    EXPECT_EQ(os_dfs_conn_is_null(), 1);
    // Asking about a missing DFS connection also logs a message, so the query is not free of side
    // effects.
    EXPECT_EQ(messages(),
              std::vector<std::string>{"ZVDFS connection not exist, please check startup arguments"});

    // 53 arguments; the 20th is not stored, the 21st lands in dir_delete.
    os_fun_ptr marker = reinterpret_cast<os_fun_ptr>(&asm_deinit);
    os_dfs_fun_reg(dfs_deinit, dfs_init, dfs_free, dfs_connect, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   marker, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, marker, nullptr);
    // The marker passed as the 20th argument must not turn up here, since this entry takes the
    // null after it. The second marker, the 52nd argument, shows that the entries after the gap
    // are still in step.
    EXPECT_EQ(os_dfs_dir_delete, nullptr);
    EXPECT_EQ(os_dfs_file_rlog_flush_wait, marker);

    char hosts[2][65] = {"node1", "node2"};
    uint16_t ports[2] = {9001, 9002};
    // The page size is not an argument of os_dfs_env_init; it is read from the global state and
    // reaches the client as the last value.
    global_os_var.page_size = 16384;
    g_deinit_calls = g_free_calls = 0;
    ASSERT_EQ(os_dfs_env_init(2, hosts, ports, 0x55, 1, 2, 3, 4, 5, 6), 0);
    // The settings 1 to 6 arrive as 5, 6, 1, 2, 3, 4. The 0x55 before them does not go to the
    // client but is kept in file_create_opt.
    int32_t want[7] = {5, 6, 1, 2, 3, 4, 16384}; // the two last settings go first
    EXPECT_EQ(0, memcmp(g_dfs_init_args, want, sizeof want));
    EXPECT_EQ(global_os_var.dfs_sys_info, 42);
    EXPECT_EQ(global_os_var.file_create_opt, 0x55);
    EXPECT_EQ(global_os_var.dfs_conn, kConn);
    EXPECT_EQ(os_dfs_conn_is_null(), 0);

    os_dfs_env_deinit();
    EXPECT_EQ(global_os_var.dfs_conn, nullptr);
    EXPECT_EQ(g_free_calls, 1);
    EXPECT_EQ(g_deinit_calls, 1);

    g_dfs_connect_rc = -77;
    EXPECT_EQ(os_dfs_env_init(2, hosts, ports, 0, 0, 0, 0, 0, 0, 0), -77);
    // A single failed connect call logs one line for every node in the list, as the code does not
    // say which node refused.
    EXPECT_TRUE(logged("os_dfs_env_init->g_os_dfs_func.os_dfs_connect(node1,9001): [CODE:-77]"));
    EXPECT_TRUE(logged("os_dfs_env_init->g_os_dfs_func.os_dfs_connect(node2,9002): [CODE:-77]"));
    g_dfs_connect_rc = 0;
    os_dfs_env_deinit(); // no connection: only the client's end runs
    EXPECT_EQ(g_free_calls, 1);
    // The count was still 1 after the failed connect, so unlike the ASM start a failed DFS start
    // leaves the client running, and os_dfs_env_deinit has to end it.
    EXPECT_EQ(g_deinit_calls, 2);

    // A failing client start names every node, and no more than there are.
    g_dfs_init_rc = -66;
    EXPECT_EQ(os_dfs_env_init(2, hosts, ports, 0, 0, 0, 0, 0, 0, 0), -66);
    EXPECT_TRUE(logged("os_dfs_env_init->g_os_dfs_func.os_dfs_sys_init(node2,9002): [CODE:-66]"));
    g_dfs_init_rc = 0;
    // No nodes listed: no lists are needed.
    EXPECT_EQ(os_dfs_env_init(0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(global_os_var.dfs_conn, kConn);
    os_dfs_env_deinit();

    global_os_var.dss_env = 1;
    EXPECT_EQ(is_dss_env(), 1);
    // Only the value 1 counts as set; another non-zero value such as 2 does not.
    global_os_var.dss_env = 2;
    EXPECT_EQ(is_dss_env(), 0);
}

} // namespace

}  // namespace rvi_t_storage_class_test
