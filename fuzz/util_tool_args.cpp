// Tool arguments from the command line: one argument into the key and value
// buffers, a whole vector against descriptors of every type, and the path
// list split into fixed slots.  No buffer may be overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/tool_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
    static std::vector<char> key(UTL_ARG_KEY_SIZE), value(UTL_ARG_VALUE_SIZE);
    int rc = utl_decode_argv(text.c_str(), key.data(), value.data());
    if (strlen(key.data()) >= UTL_ARG_KEY_SIZE || (rc == 0 && (key[0] != '\0' || value[0] != '\0')))
        abort();

    // The input split at newlines is an argument vector.
    std::vector<std::string> args = {"tool"};
    size_t start = 0;
    while (start <= text.size() && args.size() < 16) {
        size_t nl = text.find('\n', start);
        args.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    char name[9], dir[33];
    uint32_t port = 0;
    uint64_t size64 = 0, big = 0;
    int32_t sw = 0;
    uint16_t sport = 0;
    utl_para_desc paras[7] = {
        {"NAME", UTL_PARA_TEXT, 8, 0, name, "abc", "", 0},
        {"PORT", UTL_PARA_INT32, 65535, 1, &port, "5236", "", 0},
        {"SIZE", UTL_PARA_INT64, ~uint64_t{0}, 0, &size64, "0x10", "", 0},
        {"SWITCH", UTL_PARA_SWITCH, 1, 0, &sw, "y", "", 0},
        {"DIR", UTL_PARA_TEXT2, 32, 0, dir, "", "", 0},
        {"SPORT", UTL_PARA_USINT, 65535, 0, &sport, "1", "", 0},
        {"BIG", UTL_PARA_UINT64, 1000, 5, &big, "", "", 0},
    };
    char err[64];
    utl_analyse_para(paras, 7, static_cast<int>(argv.size()), argv.data(), err, sizeof err);
    if (memchr(err, '\0', sizeof err) == nullptr || strlen(name) > 8 || strlen(dir) > 32)
        abort();

    std::string list = text;
    char parts[4][UTL_PATH_PART_SIZE];
    int32_t n = 0;
    utl_path_arg_decode(list.data(), ',', 3, &n, parts);
    return 0;
}
