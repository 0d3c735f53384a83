// Cipher plug-ins: finding the directory, the trust rule, validation of declared engines and
// algorithms, and registration in the catalogue.

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_plugin.h"

#include "crypto_host.h"
#include "errlog/elog_host.h"
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace rvi_t_plugin_load_test { // own names: the test programs are unity builds

namespace {

using plugtest::alg;
using plugtest::Spec;

// Restores an environment variable when it goes out of scope.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        const char* v = getenv(name);
        had_ = v != nullptr;
        if (had_)
            old_ = v;
        unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class Plugins : public elogtest::HostLog {
protected:
    void SetUp() override
    {
        HostLog::SetUp();
        plugtest::clear_registry();
        root_ = rvi_test::make_temp_dir("plug");
        ASSERT_FALSE(root_.empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }

    void TearDown() override
    {
        plugtest::clear_registry();
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        HostLog::TearDown();
    }

    std::string subdir(const std::string& rel)
    {
        std::string d = root_ + "/" + rel;
        std::filesystem::create_directories(d);
        chmod(d.c_str(), 0700);
        return d;
    }

    static std::set<uint32_t> registered_ids()
    {
        std::set<uint32_t> ids;
        for (const cyt_cipher_node* n = zv_external_ciphers.cipher_first; n != nullptr; n = n->next)
            ids.insert(n->cipher->id);
        return ids;
    }

    static std::string log_text() { return elogtest::read_file(log_file()); }

    static bool logged(const std::string& s) { return log_text().find(s) != std::string::npos; }

    std::string root_;
    std::string old_cwd_;
    EnvGuard home_{"ZV_HOME"};
    EnvGuard svc_{"ZV_SVC_PATH"};
};

Spec named(const std::string& table, const std::string& name, int type = 1)
{
    Spec s;
    s.table = table;
    s.name = name;
    s.type = type;
    return s;
}

Spec nameless(const std::string& table)
{
    Spec s;
    s.table = table;
    return s;
}

// The scan of the default directory under the working directory: which files are opened and
// which declared algorithms survive validation.
TEST_F(Plugins, DirectoryScanLoadsValidatesAndSkips)
{
    std::string dir = subdir("external_crypto_libs");
    Spec good = plugtest::aes_spec();
    good.table += alg(4999, "LOW_ID", CYT_TYPE_BLOCK, 16, 16, 0) +                         // refused: id
                  alg(5010, "aes128_cbc", CYT_TYPE_BLOCK, 16, 16, 0) +                     // refused: built-in name
                  alg(5011, "EXT24", CYT_TYPE_BLOCK, 24, 16, WORK_MODE_EXTKEY) +           // refused: block
                  alg(5012, "EXT64", CYT_TYPE_BLOCK, 64, 16, WORK_MODE_EXTKEY) +           // kept
                  alg(5013, "KEYID", CYT_TYPE_BLOCK, 16, 16, WORK_MODE_KEY_ID) +           // kept
                  alg(5014, "UPD", CYT_TYPE_STREAM, 0, 16, WORK_MODE_UPDATE_KEY) +         // kept
                  alg(5015, "TRANS", CYT_TYPE_STREAM, 0, 16, WORK_MODE_TRANS) +            // kept
                  alg(5016, "BIGEXT", CYT_TYPE_STREAM, 0, 16, 0, 300) +                    // refused: extend
                  alg(5017, "BLK12", CYT_TYPE_BLOCK, 12, 16, 0) +                          // refused: block
                  alg(5018, std::string(129, 'N'), CYT_TYPE_STREAM, 0, 16, 0) +            // refused: name
                  alg(5001, "AGAIN", CYT_TYPE_STREAM, 0, 16, 0) +                          // refused: same id
                  alg(5000, "FIRST_ID", CYT_TYPE_STREAM, 0, 16, 0) +                       // kept: first id
                  alg(5019, "EXT256", CYT_TYPE_STREAM, 0, 16, 0, 256) +                    // kept: extend 256
                  alg(5021, std::string(128, 'M'), CYT_TYPE_STREAM, 0, 16, 0);             // kept: name 128
    PLUG_BUILD_OR_SKIP(good, dir + "/good.SO");
    PLUG_BUILD_OR_SKIP(nameless(alg(5050, "NONAME", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/nameless.so");
    PLUG_BUILD_OR_SKIP(nameless(alg(5020, "VERSIONED", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/skip.so.1");
    PLUG_BUILD_OR_SKIP(nameless(alg(5030, "LOOSE", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/loose.so");
    chmod((dir + "/loose.so").c_str(), 0666);
    Spec noreq = nameless(alg(5040, "NOREQ", CYT_TYPE_STREAM, 0, 16, 0));
    noreq.hash_final = false;
    PLUG_BUILD_OR_SKIP(noreq, dir + "/noreq.so");

    EXPECT_EQ(cyt_load_external_plugins(), 2);
    EXPECT_EQ(zv_external_ciphers.loaded, 1);
    EXPECT_EQ(zv_external_ciphers.engine_count, 2u);
    EXPECT_EQ(registered_ids(),
              (std::set<uint32_t>{5000, 5001, 5002, 5003, 5012, 5013, 5014, 5015, 5019, 5021, 5050}));
    EXPECT_EQ(zv_external_ciphers.cipher_count, 11u);

    const std::string f = ") in file 'good.SO' failed. ";
    EXPECT_TRUE(logged("Load external cipher 'LOW_ID' (id:4999" + f + "Id has been used.")) << log_text();
    EXPECT_TRUE(logged("Load external cipher 'aes128_cbc' (id:5010" + f + "Name has been used."));
    EXPECT_TRUE(logged("Load external cipher 'AGAIN' (id:5001" + f + "Name has been used."));
    EXPECT_TRUE(logged("Load external cipher 'BIGEXT' (id:5016" + f +
                       "Extend_size must be less than or equal to 256."));
    EXPECT_TRUE(logged("(id:5018" + f + "Cipher's name must be less than or equal to 128."));
    EXPECT_TRUE(logged("load external cipher 'EXT24' (id:5011) in work mode(64) in file 'good.SO' fail, "
                       "blk_size(24) error."));
    EXPECT_TRUE(logged("load external cipher 'BLK12' (id:5017) in work mode(0) in file 'good.SO' fail, "
                       "blk_size(12) error."));
    EXPECT_TRUE(logged("loose.so' skipped")) << log_text();
    EXPECT_FALSE(logged("skip.so.1"));
    EXPECT_FALSE(logged("noreq.so")); // an unusable file is dropped silently

    // The descriptors carry what the plug-in declared, and the catalogue finds them.
    const cyt_cipher* aes = cyt_find_cipher_by_id(5001);
    ASSERT_NE(aes, nullptr);
    EXPECT_STREQ(aes->name, "PLUG_AES");
    EXPECT_EQ(aes->block_size, 16u);
    EXPECT_EQ(aes->work_mode, WORK_MODE_ECB_NOPAD);
    EXPECT_EQ(cyt_find_cipher_by_name("plug_pad"), cyt_find_cipher_by_id(5003));
    EXPECT_EQ(cyt_find_cipher_by_id(5003)->extend_size, 16u);
    EXPECT_EQ(cyt_get_cipher_text_size(5003, 20), 32u);
    EXPECT_STREQ(aes->engine->file_name, "good.SO");

    // Engines by name and type; the nameless plug-in works but is never found.
    crypto_engine* e = cyt_find_crypto("plugaes", CYT_ENGINE_KEY_EXCHANGE);
    EXPECT_EQ(e, aes->engine);
    EXPECT_EQ(cyt_find_crypto("PlugAes", CYT_ENGINE_LOGIN_TOKEN), nullptr);
    EXPECT_EQ(cyt_find_crypto("", CYT_ENGINE_KEY_EXCHANGE), nullptr);
    EXPECT_EQ(cyt_find_crypto(nullptr, CYT_ENGINE_KEY_EXCHANGE), nullptr);
    const cyt_cipher* anon = cyt_find_cipher_by_id(5050);
    ASSERT_NE(anon, nullptr);
    EXPECT_EQ(anon->engine->name, nullptr);
    uint8_t in[5] = {1, 2, 3, 4, 5}, out[5] = {0}, back[5] = {0};
    const uint8_t key[4] = {9, 8, 7, 6};
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5050, key, 4, in, 5, out, 5), 5);
    EXPECT_EQ(rvi::crypto::plugin_decrypt(5050, key, 4, out, 5, back, 5), 5);
    EXPECT_EQ(memcmp(in, back, 5), 0);
    // the first plug-in id is dispatched like any other
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5000, key, 4, in, 5, out, 5), 5);

    EXPECT_EQ(dll_cyt_get_crypto_len(), 2u);
    char n0[129] = "", n1[129] = "";
    char* names[2] = {n0, n1};
    uint32_t count = 99;
    dll_cyt_get_crypto_name(&count, names);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(n0, "PlugAes");
}

// Of two plug-ins declaring one id the second is refused and the first keeps working; engine
// names clash only with the same type; an engine name above 128 characters refuses the file.
TEST_F(Plugins, ClashesBetweenPlugins)
{
    std::string dir = subdir("libs");
    PLUG_BUILD_OR_SKIP(plugtest::aes_spec(), dir + "/a.so");
    PLUG_BUILD_OR_SKIP(named(alg(5001, "OTHER", CYT_TYPE_STREAM, 0, 16, 0) +
                                 alg(5060, "B_OK", CYT_TYPE_STREAM, 0, 16, 0),
                             "Second"),
                       dir + "/b.so");
    PLUG_BUILD_OR_SKIP(named(alg(5070, "C_SAME", CYT_TYPE_STREAM, 0, 16, 0), "PLUGAES", 1), dir + "/c.so");
    PLUG_BUILD_OR_SKIP(named(alg(5080, "D_TOKEN", CYT_TYPE_STREAM, 0, 16, 0), "plugaes", 2), dir + "/d.so");
    PLUG_BUILD_OR_SKIP(named(alg(5090, "E_LONG", CYT_TYPE_STREAM, 0, 16, 0), std::string(129, 'x')),
                       dir + "/e.so");
    PLUG_BUILD_OR_SKIP(named(alg(5095, "F_128", CYT_TYPE_STREAM, 0, 16, 0), std::string(128, 'f')),
                       dir + "/f.so");

    plugtest::load_in_order(dir, {"a.so", "b.so", "c.so", "d.so", "e.so", "f.so"});
    EXPECT_EQ(zv_external_ciphers.engine_count, 4u); // a, b, d and f (a name of exactly 128)
    EXPECT_EQ(registered_ids(), (std::set<uint32_t>{5001, 5002, 5003, 5060, 5080, 5095}));
    EXPECT_TRUE(logged("Load external cipher 'OTHER' (id:5001) in file 'b.so' failed. Name has been used."))
        << log_text();
    EXPECT_TRUE(logged("load external crypto 'PLUGAES' in file 'c.so' fail, name or id has been used."));
    EXPECT_TRUE(logged("in file 'e.so' fail, name is too long."));
    EXPECT_EQ(cyt_check_external_crypto_info("PlugAes", 1), 0);
    EXPECT_EQ(cyt_check_external_crypto_info("PlugAes", 3), 1);
    EXPECT_EQ(cyt_check_external_crypto_info(nullptr, 1), 1);

    EXPECT_STREQ(cyt_find_cipher_by_id(5001)->name, "PLUG_AES");
    EXPECT_EQ(cyt_find_crypto("PLUGAES", 2), cyt_find_cipher_by_id(5080)->engine);
    EXPECT_EQ(cyt_find_crypto("PLUGAES", 1), cyt_find_cipher_by_id(5001)->engine);
}

// The work-mode rule on its own.
TEST(PluginRules, WorkModeBlockSizes)
{
    struct Case {
        uint8_t mode;
        uint32_t block;
        int32_t ok;
    };
    const Case cases[] = {
        {WORK_MODE_EXTKEY, 24, 0}, {WORK_MODE_EXTKEY, 64, 1}, {WORK_MODE_EXTKEY, 1, 1},  {WORK_MODE_EXTKEY, 0, 0},
        {WORK_MODE_EXTKEY, 128, 1}, {0, 0, 1},                {WORK_MODE_CBC, 8, 1},     {WORK_MODE_CBC, 16, 1},
        {0, 32, 1},                 {0, 64, 0},               {WORK_MODE_STOREKEY, 4, 0}, {WORK_MODE_KEY_ID, 24, 0},
    };
    for (const Case& c : cases) {
        cyt_cipher d = {};
        d.work_mode = c.mode;
        d.block_size = c.block;
        EXPECT_EQ(cyt_check_external_work_mode(&d), c.ok) << int(c.mode) << "/" << c.block;
    }
    EXPECT_EQ(cyt_check_external_work_mode(nullptr), 0);
}

// Declared ciphers needing entry points their plug-in lacks are refused.
TEST(PluginRules, NecessaryFunctions)
{
    crypto_engine e = {};
    cyt_cipher d = {};
    d.id = 5100;
    d.name = "NEEDY";
    d.engine = &e;
    for (uint8_t mode : {WORK_MODE_TRANS, WORK_MODE_STOREKEY, WORK_MODE_UPDATE_KEY}) {
        d.work_mode = mode;
        EXPECT_EQ(cyt_check_external_cipher_info(&d, "f.so"), 0) << int(mode);
    }
    d.work_mode = WORK_MODE_EXTKEY;
    EXPECT_EQ(cyt_check_external_cipher_info(&d, "f.so"), 1);
    d.name = nullptr;
    EXPECT_EQ(cyt_check_external_cipher_info(&d, "f.so"), 0);
}

// Where the directory comes from: CIPHER_PATH, the working directory, ZV_HOME; and the trust
// rule for the directory itself.
TEST_F(Plugins, DirectorySelection)
{
    // Nothing anywhere: the registry stays unloaded and plug-in ids are unknown.
    EXPECT_EQ(cyt_load_external_plugins(), 0);
    EXPECT_EQ(zv_external_ciphers.loaded, 0);
    EXPECT_EQ(cyt_find_cipher_by_id(5001), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(5000), nullptr);

    // ZV_HOME's bin directory when the working directory has none (no trailing '/').
    std::string home = subdir("home");
    std::string hdir = subdir("home/bin/external_crypto_libs");
    PLUG_BUILD_OR_SKIP(nameless(alg(5201, "FROM_HOME", CYT_TYPE_STREAM, 0, 16, 0)), hdir + "/h.so");
    setenv("ZV_HOME", home.c_str(), 1);
    EXPECT_EQ(cyt_load_external_plugins(), 1);
    EXPECT_NE(cyt_find_cipher_by_id(5201), nullptr);
    plugtest::clear_registry();

    // The working directory's own directory is preferred over ZV_HOME's.
    std::string local = subdir("external_crypto_libs");
    PLUG_BUILD_OR_SKIP(nameless(alg(5202, "FROM_CWD", CYT_TYPE_STREAM, 0, 16, 0)), local + "/l.so");
    EXPECT_EQ(cyt_load_external_plugins(), 1);
    EXPECT_EQ(registered_ids(), std::set<uint32_t>{5202});
    plugtest::clear_registry();

    // CIPHER_PATH (with a trailing '/') wins over both.
    std::string conf = subdir("conf");
    std::string cdir = subdir("configured");
    PLUG_BUILD_OR_SKIP(nameless(alg(5203, "FROM_CONF", CYT_TYPE_STREAM, 0, 16, 0)), cdir + "/c.so");
    std::ofstream(conf + "/zv_svc.conf") << "CIPHER_PATH=(" << cdir << "/)\n";
    setenv("ZV_SVC_PATH", conf.c_str(), 1);
    EXPECT_EQ(cyt_load_external_plugins(), 1);
    EXPECT_EQ(registered_ids(), std::set<uint32_t>{5203});
    plugtest::clear_registry();

    // A directory writable by others is not scanned at all.
    chmod(cdir.c_str(), 0777);
    EXPECT_EQ(cyt_load_external_plugins(), 0);
    EXPECT_EQ(zv_external_ciphers.loaded, 0);
    EXPECT_TRUE(logged("external crypto directory '" + cdir + "/' skipped")) << log_text();
    chmod(cdir.c_str(), 0700);

    // A CIPHER_PATH naming no directory falls back to ZV_HOME (the working directory's
    // directory is not consulted then).
    std::ofstream(conf + "/zv_svc.conf") << "CIPHER_PATH=(" << root_ << "/missing)\n";
    EXPECT_EQ(cyt_load_external_plugins(), 1);
    EXPECT_EQ(registered_ids(), std::set<uint32_t>{5201});
}

// A file name that does not fit the path limit is skipped; so is a group-writable file, and a
// path not ending in ".so".
TEST_F(Plugins, FileLevelRefusals)
{
    std::string dir = subdir("libs");
    PLUG_BUILD_OR_SKIP(nameless(alg(5301, "GW", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/gw.so");
    chmod((dir + "/gw.so").c_str(), 0775);
    EXPECT_EQ(cyt_load_one_external_lib(dir.c_str(), "gw.so"), 0);
    EXPECT_TRUE(logged("gw.so' skipped")) << log_text();
    EXPECT_EQ(cyt_load_one_external_lib(dir.c_str(), "absent.so"), 0);
    EXPECT_EQ(zv_external_ciphers.engine_count, 0u);

    crypto_engine e = {};
    EXPECT_EQ(external_ciphers_load(&e, "so"), 0);
    EXPECT_EQ(external_ciphers_load(&e, (dir + "/gw.so.1").c_str()), 0);
    EXPECT_EQ(e.handle, nullptr);

    chmod((dir + "/gw.so").c_str(), 0755);
    ASSERT_EQ(external_ciphers_load(&e, (dir + "/gw.so").c_str()), 1);
    EXPECT_NE(e.handle, nullptr);
    EXPECT_NE(e.cipher_encrypt, nullptr);
    EXPECT_NE(e.cipher_gen_common_key, nullptr);
    EXPECT_EQ(e.crypto_get_name, nullptr);
    EXPECT_EQ(e.cipher_asym_sign, nullptr);
    crypto_engine_unload(&e);
    EXPECT_EQ(e.handle, nullptr);
    crypto_engine_unload(&e); // a second unload does nothing
}

// Two plug-ins opened one after the other through descriptors are two libraries, even when
// the second descriptor gets the number the first had.
TEST_F(Plugins, DescriptorNamesAreNotReused)
{
    std::string dir = subdir("libs");
    PLUG_BUILD_OR_SKIP(nameless(alg(5401, "FIRST", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/1.so");
    PLUG_BUILD_OR_SKIP(nameless(alg(5402, "SECOND", CYT_TYPE_STREAM, 0, 16, 0)), dir + "/2.so");
    plugtest::load_in_order(dir, {"1.so", "2.so"});
    EXPECT_EQ(registered_ids(), (std::set<uint32_t>{5401, 5402}));
    EXPECT_NE(cyt_find_cipher_by_id(5401)->engine->handle, cyt_find_cipher_by_id(5402)->engine->handle);
}

// The module start loads the plug-ins after libcrypto; the last stop empties the registry.
class PluginModule : public Plugins {
protected:
    void SetUp() override
    {
        Plugins::SetUp();
        cryptotest::reset_module();
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        Plugins::TearDown();
    }
};

TEST_F(PluginModule, StartLoadsAndStopEmpties)
{
    std::string dir = subdir("external_crypto_libs");
    PLUG_BUILD_OR_SKIP(plugtest::aes_spec(), dir + "/aes.so");
    if (cyt_sys_init(nullptr) != 0)
        GTEST_SKIP() << "libcrypto not available";
    EXPECT_EQ(zv_external_ciphers.loaded, 1);
    EXPECT_NE(cyt_find_cipher_by_id(5001), nullptr);
    EXPECT_EQ(cyt_sys_init(nullptr), 0); // a second start loads nothing again
    EXPECT_EQ(zv_external_ciphers.engine_count, 1u);
    cyt_sys_destroy(nullptr);
    EXPECT_EQ(zv_external_ciphers.loaded, 1);
    cyt_sys_destroy(nullptr);
    EXPECT_EQ(zv_external_ciphers.loaded, 0);
    EXPECT_EQ(zv_external_ciphers.engine_count, 0u);
    EXPECT_EQ(zv_external_ciphers.cipher_count, 0u);
    EXPECT_EQ(cyt_find_cipher_by_id(5001), nullptr);
}

} // namespace

}  // namespace rvi_t_plugin_load_test
