/*
 * Checks environment lookups, library loading and host facts against the running process: its
 * variables, dynamic loader, account and clocks. Variables are changed through ScopedEnv, whose
 * scope matters because ZV_HOME decides where the second load attempt looks. DlHome builds a
 * temporary home with a zlib link under a name the loader cannot find alone, so a successful load
 * tells which directory was searched. Failed loads are judged by the loader's error text, which
 * reading clears, so the order of loads and error reads is part of each check.
 */
#include "support/temp_dir.h"
#include "util/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rvi_t_env_test { // own names: the test programs are unity builds

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied before the change, since setenv and unsetenv may invalidate the text getenv
        // returned.
        if (const char* old = getenv(name))
            old_ = old;
        // A null value means the variable is absent for the scope, which differs from being set to
        // an empty string.
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        // A variable that was absent is removed again, not left empty. Nested scopes on one
        // variable unwind in reverse order, so the outermost restores the first value.
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// ---------------------------------------------------------------- environment

struct EnvCase {
    std::optional<std::string> value;
    int32_t result;
};

TEST(Env, ValuesOf1To256BytesAreAccepted)
{
    const EnvCase cases[] = {
        {std::nullopt, 0},
        {std::string(""), 0},
        {std::string("/opt/x"), 1},
        {std::string(256, 'a'), 1},
        {std::string(257, 'a'), 0},
        {std::string(4000, 'b'), 0},
    };
    for (const auto& c : cases) {
        for (const char* var : {"ZV_HOME", "ZV_SVC_PATH"}) {
            ScopedEnv env(var, c.value ? c.value->c_str() : nullptr);
            // Room for 256 characters and the NUL, plus 8 marked bytes that reveal a write past
            // the end.
            char dst[ZV_ENV_VALUE_MAX + 1 + 8];
            memset(dst, '#', sizeof dst);
            int32_t rc = strcmp(var, "ZV_HOME") == 0 ? get_env_zvhome(dst) : get_env_zvsvc_path(dst);
            EXPECT_EQ(rc, c.result) << var << " of length " << (c.value ? c.value->size() : 0);
            if (rc == 1) {
                EXPECT_EQ(std::string(dst), *c.value);
            } else {
                EXPECT_EQ(dst[0], '#'); // untouched
            }
            EXPECT_EQ(dst[ZV_ENV_VALUE_MAX + 1], '#'); // never beyond 257 bytes
        }
    }
    char dst[ZV_ENV_VALUE_MAX + 1];
    EXPECT_EQ(get_env_path(nullptr, dst), 0);
}

// ---------------------------------------------------------------- run-time libraries

// A test home directory whose bin/ holds a library under a name the loader does not find on
// its own: a link to this machine's zlib.
class DlHome : public testing::Test {
protected:
    void SetUp() override
    {
        // Opened only to learn where this machine keeps zlib; the link made below points at that
        // file.
        void* z = dlopen("libz.so.1", RTLD_NOW);
        ASSERT_NE(z, nullptr) << "zlib run-time library missing";
        Dl_info info{};
        // dladdr reports success with a nonzero value, unlike dlclose, where 0 is success.
        ASSERT_NE(dladdr(dlsym(z, "zlibVersion"), &info), 0);
        // Copied before dlclose, because dli_fname points into the loader's own data and may go
        // with the library.
        zlib_path_ = info.dli_fname;
        dlclose(z);
        home_ = rvi_test::make_temp_dir("env");
        ASSERT_FALSE(home_.empty());
        ASSERT_EQ(mkdir((home_ + "/bin").c_str(), 0755), 0);
        ASSERT_EQ(symlink(zlib_path_.c_str(), (home_ + "/bin/" + kName).c_str()), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Removes the link but not the library it points to, and the error_code form does not
        // throw.
        std::filesystem::remove_all(home_, ec);
    }

    // Opens, checks the library by one of its symbols and closes it.
    static bool is_zlib(void* h)
    {
        if (h == nullptr)
            return false;
        bool ok = zv_dlsym(h, "zlibVersion") != nullptr;
        // Each successful open is paired with a close, so the helper can be called repeatedly
        // without piling up references.
        EXPECT_EQ(zv_dlclose(h), 0);
        return ok;
    }

    static constexpr const char* kName = "librvi_envtest_z.so";
    std::string zlib_path_;
    std::string home_;
};

TEST_F(DlHome, PlainNameThroughTheLoader)
{
    // Without a home only the loader's own search is left, so the made-up name has to fail here.
    ScopedEnv env("ZV_HOME", nullptr);
    EXPECT_TRUE(is_zlib(zv_dlopen("libz.so.1")));
    EXPECT_TRUE(is_zlib(zv_dlopen(zlib_path_.c_str())));
    EXPECT_EQ(zv_dlopen(kName), nullptr);
    const char* err = zv_dlerror();
    ASSERT_NE(err, nullptr);
    EXPECT_NE(strstr(err, kName), nullptr) << err;
    // The free call hands its argument back.
    EXPECT_EQ(zv_dlmsg_free(err), err);
    EXPECT_EQ(zv_dlopen(nullptr), nullptr);
}

TEST_F(DlHome, HomeBinIsTheSecondPlaceWithOrWithoutTrailingSlash)
{
    for (const std::string& home : {home_, home_ + "/"}) {
        ScopedEnv env("ZV_HOME", home.c_str());
        EXPECT_TRUE(is_zlib(zv_dlopen(kName))) << home;
    }
    ScopedEnv env("ZV_HOME", home_.c_str());
    // The home is valid here, but the name exists in neither place, so both attempts fail.
    EXPECT_EQ(zv_dlopen("librvi_envtest_absent.so"), nullptr);
}

// The second attempt opens exactly home + "bin/" + name after a trailing '/'
// and home + "/bin/" + name otherwise, up to 512 characters; the loader's
// text of the failed attempt names the path it tried.
TEST(Dl, ComposedHomePathAndItsLimit)
{
    // Both homes give the 21 characters "/rvi_absent_home/bin/", so 491 more make exactly 512 and
    // 492 make 513.
    const std::string name491(491, 'n');
    const std::string name492(492, 'n');
    struct Case {
        const char* home;
        const std::string* name;
        const char* composed; // what follows the name's directory, null: not tried
    } cases[] = {
        {"/rvi_absent_home/", &name491, "/rvi_absent_home/bin/"}, // 512 characters
        {"/rvi_absent_home", &name491, "/rvi_absent_home/bin/"},
        {"/rvi_absent_home/", &name492, nullptr},                 // 513: not tried
        {"/rvi_absent_home", &name492, nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv env("ZV_HOME", c.home);
        (void)zv_dlerror();
        EXPECT_EQ(zv_dlopen(c.name->c_str()), nullptr);
        const char* err = zv_dlerror();
        // There is an error even when the second path is not tried, since the loader's own search
        // has already failed.
        ASSERT_NE(err, nullptr);
        // Where no second attempt is expected, the path is still put together so that its absence
        // from the error text can be checked.
        const std::string tried = std::string(c.composed ? c.composed : "/rvi_absent_home/bin/") + *c.name;
        EXPECT_EQ(strstr(err, tried.c_str()) != nullptr, c.composed != nullptr) << c.home << " " << c.name->size();
        // A home that ends in a slash must not get a second one.
        EXPECT_EQ(strstr(err, "//bin"), nullptr) << err;
        // The home-only form makes no other attempt: without one the loader reports nothing.
        EXPECT_EQ(zv_dlopen_from_zvhome_ex(c.name->c_str()), nullptr);
        // The read above emptied the error state, so any text here comes from the home-only call.
        err = zv_dlerror();
        if (c.composed != nullptr) {
            ASSERT_NE(err, nullptr);
            EXPECT_NE(strstr(err, tried.c_str()), nullptr) << err;
        } else {
            EXPECT_EQ(err, nullptr) << err;
        }
    }
    // The working-directory form: a path of 512 characters is tried, one of
    // 513 is not (the loader then reports nothing).
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The directory and its separating slash count towards the limit; the root already ends in
    // one. For "/tmp" this is 5, so a name of 507 characters reaches 512.
    const size_t dir_len = strlen(cwd) + (strcmp(cwd, "/") == 0 ? 0 : 1);
    // Keeps the unsigned subtractions below from wrapping round.
    ASSERT_LT(dir_len, 400u);
    (void)zv_dlerror();
    EXPECT_EQ(zv_dlopen_curr_path_ex(std::string(512 - dir_len, 'c').c_str()), nullptr);
    EXPECT_NE(zv_dlerror(), nullptr);
    // One character more: the result is null as before, and only the empty error state shows that
    // nothing was tried.
    EXPECT_EQ(zv_dlopen_curr_path_ex(std::string(513 - dir_len, 'c').c_str()), nullptr);
    EXPECT_EQ(zv_dlerror(), nullptr);
}

TEST_F(DlHome, UnusableHomeMakesOnlyTheFirstAttempt)
{
    // 257 bytes: ignored, even though it names the same directory.
    std::string longhome = home_;
    // Extra leading slashes change the length of the path but not the directory it names.
    while (longhome.size() < 257)
        longhome.insert(0, "/");
    // Fails if the temporary path was already longer than 257, where padding could not give the
    // length needed.
    ASSERT_EQ(longhome.size(), 257u);
    {
        ScopedEnv env("ZV_HOME", longhome.c_str());
        char dst[ZV_ENV_VALUE_MAX + 1];
        EXPECT_EQ(get_env_zvhome(dst), 0);
        EXPECT_EQ(zv_dlopen(kName), nullptr);
        EXPECT_EQ(zv_dlopen_from_zvhome_ex(kName), nullptr);
    }
    // 256 bytes naming the same directory: accepted.
    std::string okhome = longhome.substr(1);
    ScopedEnv env("ZV_HOME", okhome.c_str());
    EXPECT_TRUE(is_zlib(zv_dlopen(kName)));
    EXPECT_TRUE(is_zlib(zv_dlopen_from_zvhome_ex(kName)));
    // A composed path longer than 512 characters is not tried.
    std::string longname = std::string(300, 'n') + ".so";
    // The home of 256 characters and the name of 303 already come to 559 before bin/ is added.
    EXPECT_EQ(zv_dlopen(longname.c_str()), nullptr);
}

TEST_F(DlHome, VersionedNameAfterThePlainOne)
{
    ScopedEnv env("ZV_HOME", nullptr);
    EXPECT_TRUE(is_zlib(zv_dlopen_versioned("librvi_envtest_absent.so", "libz.so.1")));
    // A null versioned name is allowed and means there is no second name to fall back on.
    EXPECT_TRUE(is_zlib(zv_dlopen_versioned("libz.so.1", nullptr)));
    EXPECT_EQ(zv_dlopen_versioned("librvi_envtest_absent.so", nullptr), nullptr);
    // Nested over the unset variable above; it is destroyed first, so the outer one still restores
    // the original value.
    ScopedEnv home("ZV_HOME", home_.c_str());
    // The second name gets the home attempt as well, not just the loader's search.
    EXPECT_TRUE(is_zlib(zv_dlopen_versioned("librvi_envtest_absent.so", kName)));
}

TEST_F(DlHome, WorkingDirectoryThenHome)
{
    ScopedEnv env("ZV_HOME", home_.c_str());
    // A leading "./" does no harm after a directory: bin/./name is the same file as bin/name.
    std::string dotted = std::string("./") + kName;
    EXPECT_TRUE(is_zlib(zv_dlopen_from_zvhome_ex(dotted.c_str())));
    // The starting directory has no such file, so this load has to come from the home.
    EXPECT_TRUE(is_zlib(zv_dlopen2_ex(dotted.c_str())));

    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The working directory belongs to the whole process, so it is put back below before the test
    // ends and the directory is removed.
    ASSERT_EQ(chdir((home_ + "/bin").c_str()), 0);
    ScopedEnv nohome("ZV_HOME", nullptr);
    EXPECT_TRUE(is_zlib(zv_dlopen_curr_path_ex(dotted.c_str())));
    EXPECT_TRUE(is_zlib(zv_dlopen_curr_path_ex(kName)));
    EXPECT_TRUE(is_zlib(zv_dlopen2_ex(kName)));
    // The file is in the working directory, but the home-only form must not look there.
    EXPECT_EQ(zv_dlopen_from_zvhome_ex(kName), nullptr);
    ASSERT_EQ(chdir(old), 0);
    // The same name now fails, which shows that the loads above came from the working directory.
    EXPECT_EQ(zv_dlopen_curr_path_ex(kName), nullptr);
    EXPECT_EQ(zv_dlopen2_ex(kName), nullptr);
}

TEST(Dl, NullArguments)
{
    EXPECT_EQ(zv_dlsym(nullptr, "x"), nullptr);
    EXPECT_EQ(zv_dlopen_curr_path_ex(nullptr), nullptr);
    EXPECT_EQ(zv_dlopen_from_zvhome_ex(nullptr), nullptr);
    // Closing a null handle must be reported as a failure, that is, nonzero.
    EXPECT_NE(zv_dlclose(nullptr), 0);
}

// ---------------------------------------------------------------- host facts

TEST(HostFacts, OsNameAndLoginName)
{
    char os[8];
    memset(os, '#', sizeof os);
    zv_get_os(os);
    // Six bytes take in the NUL after "Linux"; the marker behind it must survive.
    EXPECT_EQ(memcmp(os, "Linux", 6), 0);
    EXPECT_EQ(os[6], '#');

    char name[ZV_LOGIN_NAME_MAX + 1] = "junk";
    utl_get_os_login_name(name);
    // The expected name is that of the real user id's account, not one taken from an environment
    // variable.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(name, pw->pw_name);
}

TEST(HostFacts, LocalAddressIsDottedIpv4)
{
    char ip[ZV_LOCAL_IP_BUF];
    memset(ip, 'x', sizeof ip);
    EXPECT_EQ(ip_get_first_local_ip(ip), ip);
    struct in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, ip, &a), 1) << ip;
    char out[8] = "abc";
    // A null first argument must empty the output, not leave "abc" there.
    utl_get_ip(nullptr, out);
    EXPECT_STREQ(out, "");
}

struct TzCase {
    const char* tz;
    int32_t minutes;
};

// Standard time only: New York is -300 whatever the season.
TEST(HostFacts, LocalTimeZoneInMinutesEast)
{
    // In a POSIX TZ string the number counts hours west, so CST-8 lies east: 8 * 60 = 480, while
    // EST5EDT gives -300. Kolkata, at 5 hours 30, shows that part hours are kept.
    const TzCase cases[] = {
        {"Asia/Shanghai", 480}, {"America/New_York", -300}, {"UTC", 0},
        {"CST-8", 480},         {"EST5EDT", -300},           {"Asia/Kolkata", 330},
    };
    for (const auto& c : cases) {
        ScopedEnv env("TZ", c.tz);
        // No tzset comes before the call, so it has to pick up the changed TZ by itself.
        EXPECT_EQ(utl_get_local_tz(), c.minutes) << c.tz;
    }
    // The loop has put TZ back; this brings the C library's zone state into line with it.
    tzset();
}

TEST(HostFacts, LocalTimeText)
{
    ScopedEnv env("TZ", "UTC");
    tzset();
    // Taken before the call and matched by a second reading after it, so a clock tick in between
    // cannot fail the test.
    time_t before = time(nullptr);
    char buf[ZV_LOCAL_TIME_BUF + 4];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(zv_local_time_str(buf), buf);
    // strnlen keeps the read inside the buffer even if the NUL were missing.
    EXPECT_THAT(std::string(buf, strnlen(buf, ZV_LOCAL_TIME_BUF)),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(buf[ZV_LOCAL_TIME_BUF], '#');
    time_t after = time(nullptr);
    // The text of one of the seconds the call took (month 1-12).
    std::vector<std::string> seconds;
    // If the call ran from second 10 into second 11, both texts are accepted.
    for (time_t t = before; t <= after; ++t) {
        struct tm tm{};
        gmtime_r(&t, &tm);
        char want[32];
        strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &tm);
        seconds.push_back(want);
    }
    EXPECT_THAT(seconds, testing::Contains(std::string(buf)));
    tzset();
}

TEST(HostFacts, CpuTimeOfThreadWithinProcess)
{
    // volatile keeps the compiler from dropping the loop, which would burn no CPU time.
    volatile uint64_t x = 0;
    int64_t start = utl_cpu_time_get('t');
    // Waits on CPU time, not wall time, so a busy machine only makes the test take longer.
    while (utl_cpu_time_get('t') - start < 20000)
        for (int i = 0; i < 100000; i++)
            x = x + static_cast<uint64_t>(i);
    // The thread is read before the process: process time includes the thread's and keeps growing,
    // so t <= p holds. Read the other way round, t could come out larger.
    int64_t t = utl_cpu_time_get('t');
    int64_t p = utl_cpu_time_get('p');
    EXPECT_GE(t, start + 20000);
    EXPECT_LE(t, p);
}

TEST(HostFacts, ErrorTextsAndEndianFlags)
{
    const char* t = utl_strerror(ENOENT);
    EXPECT_STREQ(t, strerror(ENOENT));
    EXPECT_EQ(utl_strerror_free(t), t);
    // Both start at 0, so the 1s must come from the call.
    char a = 0, b = 0;
    utl_get_local_endian_win64(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

} // namespace

}  // namespace rvi_t_env_test
