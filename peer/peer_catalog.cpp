/* Table ids, change stamps and BFILE ids shared by the sessions of an instance. */
#include "peer/peer_catalog.h"

namespace rvi::peer {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes stay, so names differing in the case
// of a non-ASCII letter remain distinct.
std::string lower(const std::string& s)
{
    std::string l = s;
    for (char& ch : l)
        if (ch >= 'A' && ch <= 'Z')
            ch = (char)(ch + 32);
    return l;
}

} // namespace

// For example, a"b becomes "a""b", so a quote inside the name cannot end the identifier.
std::string peer_quote_id(const std::string& name)
{
    std::string q = "\"";
    for (char c : name) {
        q.push_back(c);
        if (c == '"')
            q.push_back('"');
    }
    q.push_back('"');
    return q;
}

std::string peer_catalog_key(const std::string& schema, const std::string& table)
{
    return lower(schema) + "." + lower(table);
}

// Lookup and insertion share one lock, so two sessions meeting a new table together get the same
// id. No stamp is set here.
uint32_t peer_catalog_table_id(peer_catalog* c, const std::string& schema, const std::string& table)
{
    std::string key = peer_catalog_key(schema, table);
    std::lock_guard<std::mutex> g(c->mu);
    auto it = c->table_ids.find(key);
    if (it != c->table_ids.end())
        return it->second;
    uint32_t id = c->next_table++;
    c->table_ids.emplace(key, id);
    return id;
}

void peer_catalog_touch(peer_catalog* c, const std::set<std::string>& written)
{
    // Nothing written: return without taking the lock or moving the clock.
    if (written.empty())
        return;
    std::lock_guard<std::mutex> g(c->mu);
    for (const std::string& key : written) {
        auto it = c->table_ids.find(key);
        uint32_t id = 0;
        if (it == c->table_ids.end()) {
            // A table may be written before its id was asked for. The id is given inline, because
            // peer_catalog_table_id would lock the mutex already held.
            id = c->next_table++;
            c->table_ids.emplace(key, id);
        } else {
            id = it->second;
        }
        // Incremented before use: the clock starts at 1, so the first write gets 2 and differs
        // from the 1 of an unwritten table.
        c->stamps[id] = ++c->clock;
    }
}

// Answers in the order of ids, one entry each, all read under one lock so that no write falls
// between them.
std::vector<int64_t> peer_catalog_stamps(peer_catalog* c, const std::vector<uint32_t>& ids)
{
    std::vector<int64_t> out;
    out.reserve(ids.size());
    std::lock_guard<std::mutex> g(c->mu);
    for (uint32_t id : ids) {
        auto it = c->stamps.find(id);
        if (it != c->stamps.end()) {
            out.push_back(it->second);
            continue;
        }
        bool known = false;
        // The map is keyed by name, so finding an id means a full scan, done only for ids without
        // a stamp.
        for (const auto& kv : c->table_ids)
            known = known || kv.second == id;
        out.push_back(known ? 1 : 0);
    }
    return out;
}

// Unlike table names, alias and file keep their case, so spellings that differ in case get
// separate ids.
int32_t peer_catalog_bfile_id(peer_catalog* c, const std::string& alias, const std::string& file)
{
    std::string key = alias + "\n" + file;
    std::lock_guard<std::mutex> g(c->mu);
    auto it = c->bfile_ids.find(key);
    if (it != c->bfile_ids.end())
        return it->second;
    int32_t id = c->next_bfile++;
    c->bfile_ids.emplace(key, id);
    return id;
}

// Looks up without adding: a pair not seen before is false and gets no id from the question.
bool peer_catalog_bfile_is(peer_catalog* c, const std::string& alias, const std::string& file, int32_t id)
{
    std::lock_guard<std::mutex> g(c->mu);
    auto it = c->bfile_ids.find(alias + "\n" + file);
    return it != c->bfile_ids.end() && it->second == id;
}

} // namespace rvi::peer
