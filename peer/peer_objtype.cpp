// SF_DESCRIBE_TYPE of the peer (peer_objtype.h).

#include "peer/peer_objtype.h"

#include "util/ascii.h"

#include <mutex>

#include <strings.h>

namespace rvi::peer {

namespace {

std::mutex log_mutex;
std::vector<std::string> described;

// The response form, little-endian: a scalar is type, length, scale (i32 each); a record is
// 121, name (u16 length + bytes), 16 reserved bytes, u16 field count, the fields; a class is
// 119, name, schema id, 4 reserved bytes, class kind, an echo word, then for a collection
// (kind 4) two words, a u16, the u16 collection kind, a word and the element type, else a
// u16 attribute count and the attributes.
struct Form {
    std::vector<uint8_t> b;
    Form& i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Form& u16(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Form& name(const std::string& s)
    {
        u16(static_cast<uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Form& zeros(int n)
    {
        b.insert(b.end(), static_cast<size_t>(n), 0);
        return *this;
    }
    Form& scalar(int32_t type, int32_t len, int32_t scale)
    {
        return i32(type).i32(len).i32(scale);
    }
};

constexpr int32_t dt_varchar = 2;
constexpr int32_t dt_int = 7;
constexpr int32_t dt_double = 11;

// POINT_3D: a record of three fields.
void point_3d(Form& f)
{
    f.i32(121).name("POINT_3D").zeros(16).u16(3);
    f.scalar(dt_int, 4, 0).scalar(dt_varchar, 20, 0).scalar(dt_double, 8, 0);
}

// The last part of '"a"."b"' with its doubled quotes undone.
std::string last_part(const std::string& text)
{
    std::string out;
    bool in = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (in && i + 1 < text.size() && text[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                in = !in;
                if (in)
                    out.clear();
            }
        } else if (in) {
            out += c;
        }
    }
    return out;
}

void describe(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const unsigned char* t = argc == 1 ? sqlite3_value_text(argv[0]) : nullptr;
    const std::string text = t != nullptr ? reinterpret_cast<const char*>(t) : "";
    {
        std::lock_guard<std::mutex> g(log_mutex);
        described.push_back(text);
    }
    const std::vector<uint8_t> form = peer_objtype_form(last_part(text));
    if (form.empty()) {
        sqlite3_result_error(ctx, "no such object type", -1);
        return;
    }
    sqlite3_result_blob(ctx, form.data(), static_cast<int>(form.size()), SQLITE_TRANSIENT);
}

} // namespace

std::vector<uint8_t> peer_objtype_form(const std::string& type_name)
{
    Form f;
    if (type_name == "POINT_3D") {
        point_3d(f);
    } else if (type_name == "NUM_LIST") { // a collection class of INT
        f.i32(119).name("NUM_LIST").i32(150).zeros(4).i32(4).i32(0);
        f.i32(0).i32(0).u16(0).u16(1).i32(0).scalar(dt_int, 4, 0);
    } else if (type_name == "PERSON") { // a class: INT, a POINT_3D, VARCHAR(30)
        f.i32(119).name("PERSON").i32(150).zeros(4).i32(0).i32(0).u16(3);
        f.scalar(dt_int, 4, 0);
        point_3d(f);
        f.scalar(dt_varchar, 30, 0);
    } else if (type_name == "BAD_TYPE") { // a record that claims more fields than it carries
        f.i32(121).name("BAD_TYPE").zeros(16).u16(2).scalar(dt_int, 4, 0);
    } else if (type_name.find('"') != std::string::npos || type_name.find('\'') != std::string::npos) {
        f.scalar(dt_int, 4, 0); // names that test quoting describe as INT
    }
    return f.b;
}

int32_t peer_objtype_code(const std::string& declared, const char** name)
{
    static const char* const kNames[] = {"POINT_3D", "NUM_LIST", "PERSON"};
    *name = nullptr;
    for (const char* n : kNames) {
        if (utl_ascii_casecmp(declared.c_str(), n) != 0)
            continue;
        const std::vector<uint8_t> f = peer_objtype_form(n);
        *name = n;
        return (int32_t)((uint32_t)f[0] | (uint32_t)f[1] << 8 | (uint32_t)f[2] << 16 | (uint32_t)f[3] << 24);
    }
    return 0;
}

void peer_objtype_install(sqlite3* db)
{
    sqlite3_create_function(db, "SF_DESCRIBE_TYPE", 1, SQLITE_UTF8, nullptr, describe, nullptr, nullptr);
}

std::vector<std::string> peer_objtype_log()
{
    std::lock_guard<std::mutex> g(log_mutex);
    return described;
}

void peer_objtype_clear_log()
{
    std::lock_guard<std::mutex> g(log_mutex);
    described.clear();
}

} // namespace rvi::peer
