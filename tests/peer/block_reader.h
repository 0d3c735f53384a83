// The peer tests' own reader of packed batch blocks, written from the block format for the types the
// peer sends (character and binary kinds, 4- and 8-byte integers, REAL, DOUBLE, DEC in the extended
// form, the 12-byte date/time form, ROWID).  It shares no code with the peer's writer or the
// library's unpacker; a zlib body is expanded with the library's compression call.  Every value comes
// back as text, the way the row-record tests compare values: integers and doubles as their little-
// endian bytes, character values with their blanks put back, DEC as its stored bytes.
#ifndef RVI_TESTS_PEER_BLOCK_READER_H
#define RVI_TESTS_PEER_BLOCK_READER_H

#include <gtest/gtest.h>

#include "cpr/cpr.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace peertest {

struct BlockCol {
    uint16_t type = 0;
    std::vector<uint8_t> status; // per row
    std::vector<std::string> vals;
};

struct Block {
    uint32_t rows = 0;
    uint32_t len = 0; // the stored length: the next block starts this far on
    uint8_t flags = 0;
    std::vector<BlockCol> cols;
};

inline uint32_t block_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads one block at p (at most n bytes there); false with a test failure when it does not read.
inline bool read_block(const uint8_t* p, size_t n, bool extended, Block* out)
{
    *out = Block{};
    if (n < 15) {
        ADD_FAILURE() << "block header cut short";
        return false;
    }
    out->rows = block_u32(p);
    uint16_t ncols = (uint16_t)(p[4] | p[5] << 8);
    out->len = block_u32(p + 6);
    uint32_t org = block_u32(p + 10);
    out->flags = p[14];
    if (out->len < 15 || out->len > n) {
        ADD_FAILURE() << "block length " << out->len << " of " << n;
        return false;
    }
    std::vector<uint8_t> body;
    if ((out->flags & 1) != 0) {
        body.resize(org);
        uint32_t got = org;
        if (cpr_uncompress(body.data(), &got, p + 15, out->len - 15) != 0 || got != org) {
            ADD_FAILURE() << "zlib body";
            return false;
        }
    } else {
        if (org != out->len) {
            ADD_FAILURE() << "a plain block's lengths differ";
            return false;
        }
        body.assign(p + 15, p + out->len);
    }
    size_t at = 0;
    auto need = [&](size_t k) {
        if (at + k > body.size()) {
            ADD_FAILURE() << "block body cut short at " << at;
            return false;
        }
        return true;
    };
    out->cols.resize(ncols);
    for (BlockCol& c : out->cols) {
        if (!need(2))
            return false;
        c.type = (uint16_t)(body[at] | body[at + 1] << 8);
        at += 2;
    }
    if (extended) {
        if (!need(4u * ncols))
            return false;
        at += 4u * ncols;
    }
    for (BlockCol& c : out->cols) {
        if (!need(4))
            return false;
        bool not_null = block_u32(&body[at]) != 0;
        at += 4;
        if (not_null) {
            c.status.assign(out->rows, 1);
        } else {
            if (!need(out->rows))
                return false;
            c.status.assign(body.begin() + (long)at, body.begin() + (long)(at + out->rows));
            at += out->rows;
        }
        for (uint32_t r = 0; r < out->rows; ++r) {
            if (c.status[r] == 0) {
                c.vals.emplace_back();
                continue;
            }
            std::string v;
            switch (c.type) {
            case 0:
            case 1:
            case 2:
            case 12:
            case 17:
            case 18:
            case 19: {
                if (!need(8))
                    return false;
                uint32_t blanks = block_u32(&body[at]);
                uint32_t len = block_u32(&body[at + 4]);
                at += 8;
                if (!need(len))
                    return false;
                v.assign(body.begin() + (long)at, body.begin() + (long)(at + len));
                v.append(blanks, ' ');
                at += len;
                break;
            }
            case 7:
            case 10:
                if (!need(4))
                    return false;
                v.assign(body.begin() + (long)at, body.begin() + (long)(at + 4));
                at += 4;
                break;
            case 8:
            case 11:
                if (!need(8))
                    return false;
                v.assign(body.begin() + (long)at, body.begin() + (long)(at + 8));
                at += 8;
                break;
            case 9: {
                if (!need(4))
                    return false;
                uint32_t len = block_u32(&body[at]);
                at += 4;
                if (len < 1 || len > 21 || !need(len)) {
                    ADD_FAILURE() << "DEC length " << len;
                    return false;
                }
                v.assign(body.begin() + (long)at, body.begin() + (long)(at + len));
                at += len;
                break;
            }
            case 14:
            case 15:
            case 16:
            case 28:
                if (!need(12))
                    return false;
                v.assign(body.begin() + (long)at, body.begin() + (long)(at + 12));
                at += 12;
                break;
            default:
                ADD_FAILURE() << "type " << c.type << " is not read by the test reader";
                return false;
            }
            c.vals.push_back(v);
        }
    }
    if (at != body.size()) {
        ADD_FAILURE() << "block body of " << body.size() << " bytes, " << at << " read";
        return false;
    }
    return true;
}

// Every block in [p, p + n): the rows of each column appended, values by row.
struct BlockRows {
    std::vector<uint16_t> types;
    std::vector<std::vector<std::string>> rows; // rows[r][c]
    std::vector<std::vector<bool>> nulls;       // nulls[r][c]
    size_t blocks = 0;
};

inline bool read_blocks(const uint8_t* p, size_t n, BlockRows* out)
{
    size_t at = 0;
    while (at < n) {
        Block b;
        if (!read_block(p + at, n - at, true, &b))
            return false;
        if (out->blocks == 0)
            for (const BlockCol& c : b.cols)
                out->types.push_back(c.type);
        for (uint32_t r = 0; r < b.rows; ++r) {
            std::vector<std::string> row;
            std::vector<bool> null;
            for (const BlockCol& c : b.cols) {
                row.push_back(c.vals[r]);
                null.push_back(c.status[r] == 0);
            }
            out->rows.push_back(row);
            out->nulls.push_back(null);
        }
        ++out->blocks;
        at += b.len;
    }
    return true;
}

} // namespace peertest

#endif
