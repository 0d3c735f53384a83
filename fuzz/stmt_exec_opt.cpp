// The literal-parameterising optimiser's rewrite on arbitrary text: whatever the text, a
// rewrite either fails cleanly or leaves a text whose marks match its literals, one 13-byte
// description per literal and value cells that fill the value area exactly; the keyword
// quoting of the same text keeps every byte outside the quoted words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mem/ri_alloc.h"
#include "rvi/rvi_keyword.h"
#include "stmt/exec_opt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();

    // UTF-8 text to a UTF-8 or a GBK server, with or without field encryption.
    exec_direct_opt* opt = rvi_exec_direct_opt_create(1, (mode & 1) ? 2 : 1, (mode & 2) ? 1 : 0);
    if (opt == nullptr)
        return 0;
    int32_t rc = rvi_get_exec_opt(opt, text.c_str());
    if (rc == 0) {
        if (opt->desc_len != opt->n_literals * RVI_OPT_DESC_LEN || opt->n_literals > RVI_OPT_MAX_LITERALS ||
            strlen(opt->text) != opt->text_len)
            abort();
        uint32_t pos = 0, cells = 0;
        while (pos < opt->vals_len) {
            if (opt->vals_len - pos < 2)
                abort();
            pos += 2 + (opt->vals[pos] | opt->vals[pos + 1] << 8);
            cells++;
        }
        if (pos != opt->vals_len || cells != opt->n_literals)
            abort();
    } else if (rc != -1 && rc != -2 && rc != -70005 && rc != -70009 && rc != -70037 && rc != -70017) {
        abort();
    }
    rvi_destroy_exec_direct_opt(opt);

    static hash_table* table = [] {
        hash_table* t = nullptr;
        rvi_mdl_set_key_words("FUZZ_KEYWORDS", "user,level,select", 1);
        rvi_mdl_get_enable_keyword_replace("FUZZ_KEYWORDS", &t);
        return t;
    }();
    if (table != nullptr) {
        char inline_area[16];
        char* buf = inline_area;
        uint32_t cap = sizeof inline_area;
        if (rvi_sql_quote_keywords(table, text.c_str(), &buf, &cap, inline_area) == 0) {
            // Only double quotes are added and keyword letters raised: without double quotes
            // and in upper case both texts are the same.
            auto plain = [](const char* p) {
                std::string s;
                for (; *p != 0; ++p)
                    if (*p != '"')
                        s += *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 32) : *p;
                return s;
            };
            if (plain(text.c_str()) != plain(buf))
                abort();
        }
        if (buf != inline_area)
            ri_free(&rvi_mem_mgmt, buf);
    }
    return 0;
}
