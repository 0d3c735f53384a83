// The control file on disk: a hand-laid minimal file read and rewritten byte for byte, every
// refusal of the reader, a rich round trip, the registry, the backups, and what a crash, a
// full disk or an unreadable file leave behind.
#include "ctl_test_host.h"

#include "calc/date_clock.h"
#include "errlog/halt.h"
#include "support/killing_pwrite.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

namespace rvi_t_ctl_file_test { // own names: the test programs are unity builds

using namespace ctltest;

namespace {

// Tests reading, writing, backing up and registering control files on real files in the test's
// directory. Many tests start from the 3,072 bytes of minimal_file, a 2,048-byte header and a
// 1,024-byte body, patch fields at fixed offsets and read the result; others build an image in
// memory and round-trip it. The get and flush tests go through global_ctl_sys, which holds the
// registered path and the lock. Failures come from a swapped pwrite or sleep function, and calls
// that end the process run in a child. Times in the hand-laid file differ in their second, which
// time_is compares.
bool time_is(const zvtime& t, int sec)
{
    return t.year == 2026 && t.month == 3 && t.day == 14 && t.hour == 10 && t.minute == 20 &&
           t.second == sec && t.tz == 1000;
}

// The estimate checked at the end is 2,048 + 312 + 308 = 2,668 bytes, which takes six blocks of
// 512, so it equals the real file size here. The offsets patched in other tests follow from this
// layout: the table-space record of 288 bytes at body offset 0, then the file record of 284 bytes,
// then further sections from 572 on.
TEST_F(CtlTest, MinimalFileReadsAndIsRewrittenByteForByte)
{
    Bytes hand = minimal_file();
    write_file(ctl, hand);
    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->db_name, "ZVDB");
    EXPECT_EQ(info->svr_mode, 1);
    EXPECT_EQ(info->oguid, 77);
    EXPECT_EQ(info->global_version, 5);
    EXPECT_EQ(info->db_version, 0x7000);
    EXPECT_EQ(info->sguid, 99);
    EXPECT_EQ(info->next_tsid, 9);
    EXPECT_EQ(info->hpc_node, 3);
    EXPECT_EQ(info->pseg_version, 11);
    EXPECT_EQ(info->startup_cnt, 4);
    EXPECT_TRUE(time_is(info->last_startup_time, 30));
    EXPECT_EQ(info->sys_word_a, 0xA1);
    EXPECT_EQ(info->sys_word_b, 0xB2);
    EXPECT_EQ(info->next_htsid, 1);
    EXPECT_EQ(info->n_copy, 1);
    EXPECT_EQ(info->max_tsid, 0);
    EXPECT_EQ(info->max_n_file, 1);
    ASSERT_EQ(info->n_ts, 1);
    ctl_ts* ts = info->first_ts;
    EXPECT_STREQ(ts->name, "SYSTEM");
    EXPECT_STREQ(ts->name2, "SYS2");
    EXPECT_EQ(ts->state, 1);
    EXPECT_EQ(ts->setting1, 0x0102u);
    EXPECT_EQ(ts->setting2, 3u);
    EXPECT_EQ(ts->setting3, 0x0405u);
    EXPECT_EQ(ts->setting4, 6u);
    EXPECT_EQ(ts->extra_len, 0u);
    EXPECT_TRUE(time_is(ts->create_time, 30));
    EXPECT_TRUE(time_is(ts->modify_time, 31));
    ASSERT_EQ(ts->n_file, 1);
    ctl_fil* f = ts->first_file;
    EXPECT_STREQ(f->path, "/data/SYSTEM.DBF");
    EXPECT_STREQ(f->mirror_path, "");
    EXPECT_EQ(f->setting1, 7u);
    EXPECT_EQ(f->setting2, 8192);
    EXPECT_EQ(f->setting3, 16);
    EXPECT_TRUE(time_is(f->create_time, 32));
    EXPECT_TRUE(time_is(f->modify_time, 33));
    EXPECT_EQ(info->n_hts, 0);
    // 2,048 + 312 per table space + 308 per file, rounded up to 512.
    EXPECT_EQ(ctl_info_len_calc(info), 3072u);

    std::string out = dir + "/out.ctl";
    ASSERT_EQ(ctl_write_to_file(out.c_str(), info), 0);
    ctl_info_destory_low(info);
    EXPECT_EQ(read_file(out), hand);
    // The replacement leaves nothing beside the file.
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"out.ctl", "zv.ctl"}));
}

TEST_F(CtlTest, ChecksumIsTheSignedXorOfTheBytes)
{
    // 0x80 ^ 0x01 ^ 0x02 = 0x83, which as a signed byte is -125, hence the casts. The first
    // argument is the running value: starting from 0x03 the result is 0x80, and a length of 0
    // hands it back unchanged, so a checksum can be continued over several buffers.
    const uint8_t data[] = {0x80, 0x01, 0x02};
    EXPECT_EQ(ctl_calc_chksum(0, data, 3), static_cast<int8_t>(0x83));
    EXPECT_EQ(ctl_calc_chksum(0x03, data, 3), static_cast<int8_t>(0x80));
    EXPECT_EQ(ctl_calc_chksum(0x11, data, 0), 0x11);
}

TEST_F(CtlTest, DamagedFilesAreRefusedWithTheirCause)
{
    // The checksum covers the body but not the header. A row that damages a body field to reach a
    // later check sets fix, so that the checksum is recomputed and does not refuse the file first;
    // rows on header fields need no repair. line is a piece of the log text that identifies the
    // check which refused the file.
    struct Row {
        const char* why;
        std::function<void(Bytes&)> damage;
        bool fix;
        const char* line;
    } rows[] = {
        {"body length 0", [](Bytes& b) { put32(b, 0, 0); }, false, "length invalid"},
        {"body length above 64 MiB", [](Bytes& b) { put32(b, 0, 67108865); }, false, "length invalid"},
        {"body length past the file", [](Bytes& b) { put32(b, 0, 1536); }, false, "failed, ret ="},
        {"table-space count 0", [](Bytes& b) { put16(b, 132, 0); }, false, "header invalid"},
        {"global version 0", [](Bytes& b) { put32(b, 143, 0); }, false, "header invalid"},
        {"database version 0", [](Bytes& b) { put32(b, 147, 0); }, false, "header invalid"},
        {"server mode 3", [](Bytes& b) { put32(b, 135, 3); }, false, "header invalid"},
        {"one body byte flipped", [](Bytes& b) { b[2048 + 10] ^= 0x20; }, false, "chksum_calc"},
        {"padding byte flipped", [](Bytes& b) { b[3000] = 1; }, false, "chksum_calc"},
        {"next id equal to the largest id", [](Bytes& b) { put32(b, 2048, 9); }, true, "invalid next ts id"},
        {"time section outside the body", [](Bytes& b) { put32(b, 162, 1025); }, false, "body invalid"},
        {"time section running past the body", [](Bytes& b) { put32(b, 162, 1000); }, false, "body invalid"},
        {"mirror offset whose path passes the body", [](Bytes& b) { put32(b, 2048 + 288 + 269, 900); }, true,
         "body invalid"},
        {"data-file count past the body", [](Bytes& b) { put16(b, 2048 + 262, 3); }, true, "body invalid"},
        {"huge-path count past the body", [](Bytes& b) { b[2048 + 276] = 4; }, true, "body invalid"},
        {"extra length above 148",
         [](Bytes& b) {
             b[2048 + 266] = 1;
             b[2048 + 267] = 149;
         },
         true, "body invalid"},
        {"huge table space whose name length passes 128", [](Bytes& b) { put16(b, 256, 1); }, false,
         "body invalid"},
        {"huge table-space section outside the body",
         [](Bytes& b) {
             put16(b, 256, 1);
             put32(b, 258, 1025);
         },
         false, "body invalid"},
        {"path-list section outside the body",
         [](Bytes& b) {
             // The entry must parse, or the table-space section would fail with the same message
             // before the path-list offset is looked at.
             put16(b, 256, 1);
             put32(b, 258, 1000); // zero bytes: id 0, empty name and path
             put32(b, 266, 1025);
         },
         false, "body invalid"},
    };
    // Some of the numbers, against a body of 1,024 bytes: a length of 1,536 asks for 3,584 bytes
    // of a 3,072-byte file; four times of 12 bytes at 1,000 end at 1,048; a 256-byte mirror path
    // at 900 ends at 1,156; three file records of 284 bytes after the 288 of the table space end
    // at 1,140.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        paramstest::EventLogCapture log;
        Bytes b = minimal_file();
        r.damage(b);
        if (r.fix)
            fix_checksum(b);
        write_file(ctl, b);
        // A non-null start value makes the null check below prove that a failed read clears the
        // caller's pointer.
        ctl_info* info = reinterpret_cast<ctl_info*>(1);
        EXPECT_EQ(ctl_read_from_file(ctl.c_str(), &info, 0), -105);
        EXPECT_EQ(info, nullptr);
        EXPECT_TRUE(has_line(log.lines(), r.line)) << "no line with \"" << r.line << "\"";
    }
}

TEST_F(CtlTest, MissingFileIsMinus2191)
{
    ctl_info* info = nullptr;
    EXPECT_EQ(ctl_read_from_file((dir + "/none.ctl").c_str(), &info, 0), -2191);
    EXPECT_EQ(info, nullptr);
}

TEST_F(CtlTest, NextIdZeroAndExtraLengthZeroTakeTheirDefaults)
{
    // The minimal file with an extra block behind the table-space record: 128-byte name and
    // 148 bytes of data (length byte 0); the file record moves to 564, the times to 848.
    Bytes b(3072, 0);
    Bytes m = minimal_file();
    memcpy(b.data(), m.data(), 2048);
    memcpy(b.data() + 2048, m.data() + 2048, 288);
    // A next id of 0 is not refused but replaced by the largest id plus one, 12 + 1 = 13 here.
    put16(b, 155, 0); // next id 0
    b[2048 + 266] = 1;
    b[2048 + 267] = 0;
    put_text(b, 2048 + 288, "EXTRA");
    for (int i = 0; i < 148; i++)
        b[2048 + 288 + 128 + i] = static_cast<uint8_t>(i + 1);
    put32(b, 2048 + 564, 5); // the data file's id
    put_text(b, 2048 + 564 + 4, "/data/X.DBF");
    put32(b, 2048 + 0, 12); // table-space id 12
    // Times are stored per object, creation before change: two for the table space, then two for
    // the file. put_time adds its last argument to second 30, so the file's change time has second
    // 33.
    for (int i = 0; i < 4; i++)
        put_time(b, 2048 + 848 + 12 * i, i);
    // 848 = 564 + 284, the end of the file record. The huge table-space section has no entries and
    // shares that offset; the path list follows the four times at 848 + 48 = 896.
    put32(b, 162, 848);
    put32(b, 258, 848);
    put32(b, 266, 896);
    fix_checksum(b);
    write_file(ctl, b);
    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->next_tsid, 13);
    ctl_ts* ts = info->first_ts;
    EXPECT_EQ(ts->id, 12);
    EXPECT_STREQ(ts->extra_name, "EXTRA");
    ASSERT_EQ(ts->extra_len, 148u);
    EXPECT_EQ(ts->extra[0], 1);
    EXPECT_EQ(ts->extra[147], 148);
    EXPECT_STREQ(ts->first_file->path, "/data/X.DBF");
    EXPECT_EQ(ts->first_file->id, 5);
    EXPECT_TRUE(time_is(ts->first_file->modify_time, 33));
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, FileWithoutTimeSectionTakesTheReadTime)
{
    Bytes b = minimal_file();
    // Byte 161 set to 0 marks the time section as absent. It lies in the header, outside the
    // checksum, so no recomputation is needed.
    b[161] = 0;
    write_file(ctl, b);
    // The clock is read on both sides of the call because the substituted times come from the
    // moment of reading; they must fall between the two.
    zvtime before = zvtime_now(0);
    ctl_info* info = read_ok(ctl);
    zvtime after = zvtime_now(0);
    ASSERT_NE(info, nullptr);
    auto secs = [](const zvtime& t) { return ((t.day * 24 + t.hour) * 60 + t.minute) * 60 + t.second; };
    for (zvtime t : {info->first_ts->create_time, info->first_ts->modify_time,
                     info->first_ts->first_file->create_time}) {
        EXPECT_GE(secs(t), secs(before));
        EXPECT_LE(secs(t), secs(after));
        EXPECT_EQ(t.year, before.year);
    }
    ctl_info_destory_low(info);
}

// Builds a time told apart by its second alone, so that a swapped or misplaced time shows up after
// a round trip. s must stay below 60 to be a real second.
zvtime at_sec(int s)
{
    zvtime t{};
    t.year = 2025;
    t.month = 12;
    t.day = 31;
    t.hour = 23;
    t.minute = 59;
    t.second = static_cast<uint8_t>(s);
    t.tz = 1000;
    return t;
}

TEST_F(CtlTest, RichImageRoundTrips)
{
    ctl_info* info = ctl_info_create();
    snprintf(info->db_name, sizeof info->db_name, "%s", std::string(128, 'N').c_str());
    info->global_version = 1;
    info->db_version = 2;
    info->next_tsid = 20;
    uint8_t extra[148];
    for (int i = 0; i < 148; i++)
        extra[i] = static_cast<uint8_t>(255 - i);
    // Table spaces go in as ids 7, 2 and 0 and come back in ascending order: SYSTEM, RLOG3, USER7.
    // 100 of the 148 extra bytes are passed, so the stored length has to be kept too.
    ASSERT_EQ(
        ctl_add_table_space_low(info, 7, 0, 9, 1, "USER7", "U7", "XN", extra, 100, at_sec(1), at_sec(2), 3),
        0);
    ASSERT_EQ(
        ctl_add_table_space_low(info, 2, 3, 0, 0, "RLOG3", "", nullptr, nullptr, 0, at_sec(3), at_sec(4), 0),
        0);
    ASSERT_EQ(
        ctl_add_table_space_low(info, 0, 0, 0, 0, "SYSTEM", "", nullptr, nullptr, 0, at_sec(5), at_sec(6), 0),
        0);
    ASSERT_EQ(ctl_add_file_low(info, 7, 0, 1, "/d/u7a.dbf", "/m/u7a.dbf", 1, 2, 3, at_sec(7), at_sec(8)), 0);
    ASSERT_EQ(ctl_add_file_low(info, 7, 0, 2, "/d/u7b.dbf", nullptr, 0, 0, 0, at_sec(9), at_sec(10)), 0);
    ASSERT_EQ(
        ctl_add_file_low(info, 0, 0, 0, "/d/system.dbf", "/m/system.dbf", 0, 0, 0, at_sec(11), at_sec(12)),
        0);
    ASSERT_EQ(ctl_ts_add_huge_path_low(info, 7, 0, "/h/one", 1, at_sec(13), at_sec(14)), 0);
    ASSERT_EQ(ctl_ts_add_huge_path_low(info, 7, 0, "/h/two", 1, at_sec(15), at_sec(16)), 0);
    ASSERT_EQ(
        ctl_add_huge_table_space_low(info, 4, "HTS4", "$/hts/main", 1, at_sec(17), at_sec(18), 0x1234, -5),
        0);
    zvtime t19 = at_sec(19);
    // Adding a path with a time moves the change time of the huge table space from second 18 to
    // 19. The next call passes null, which leaves it at 19.
    ASSERT_EQ(ctl_add_hts_path(info, 4, "/hts/second", 1, &t19), 0);
    ASSERT_EQ(ctl_add_hts_path(info, 4, std::string(256, 'p').c_str(), 1, nullptr), 0);
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 1, "HTS1", nullptr, 0, at_sec(20), at_sec(21), 0, 0), 0);
    // Added after id 4, id 1 does not lower the next id, which stays 4 + 1 = 5; read back, it also
    // comes first in the list.
    EXPECT_EQ(info->next_htsid, 5);

    ASSERT_EQ(ctl_write_to_file(ctl.c_str(), info), 0);
    EXPECT_EQ(info->time_info_ver, 170);
    EXPECT_EQ(info->path_list_ver, 31);
    ctl_info* back = read_ok(ctl);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->db_name), std::string(128, 'N'));
    ASSERT_EQ(back->n_ts, 3);
    const char* names[] = {"SYSTEM", "RLOG3", "USER7"};
    int i = 0;
    for (ctl_ts* ts = back->first_ts; ts != nullptr; ts = ts->next, i++)
        EXPECT_STREQ(ts->name, names[i]);
    ctl_ts* u7 = ctl_find_ts_by_id_low(back, 7, 0);
    ASSERT_NE(u7, nullptr);
    EXPECT_STREQ(u7->extra_name, "XN");
    ASSERT_EQ(u7->extra_len, 100u);
    EXPECT_EQ(memcmp(u7->extra, extra, 100), 0);
    EXPECT_EQ(u7->setting3, 9u);
    EXPECT_EQ(u7->huge_size_flag, 1u);
    ASSERT_EQ(u7->n_file, 2);
    EXPECT_STREQ(u7->first_file->mirror_path, "/m/u7a.dbf");
    EXPECT_STREQ(u7->last_file->mirror_path, "");
    EXPECT_TRUE(u7->last_file->modify_time.second == 10);
    ASSERT_EQ(u7->n_huge, 2);
    EXPECT_STREQ(u7->first_huge->path, "/h/one");
    EXPECT_EQ(u7->last_huge->create_time.second, 15);
    EXPECT_EQ(ctl_find_ts_by_id_low(back, 2, 3)->create_time.second, 3);
    EXPECT_STREQ(ctl_find_file_by_id(back, 0, 0)->mirror_path, "/m/system.dbf");
    EXPECT_EQ(back->max_tsid, 7);
    EXPECT_EQ(back->max_n_file, 2);

    ASSERT_EQ(back->n_hts, 2);
    ctl_hts* h1 = back->first_hts;
    ctl_hts* h4 = back->last_hts;
    EXPECT_EQ(h1->id, 1);
    EXPECT_EQ(h1->n_path, 0);
    EXPECT_EQ(h1->n_room, CTL_HTS_PATH_ROOM);
    EXPECT_EQ(h1->modify_time.second, 21);
    EXPECT_EQ(h4->id, 4);
    EXPECT_STREQ(h4->name, "HTS4");
    ASSERT_EQ(h4->n_path, 3);
    EXPECT_STREQ(h4->paths[0], "$/hts/main");
    EXPECT_STREQ(h4->paths[1], "/hts/second");
    EXPECT_EQ(std::string(h4->paths[2]), std::string(256, 'p'));
    EXPECT_EQ(h4->flag, 1u);
    EXPECT_EQ(h4->dfs_word, 0x1234);
    EXPECT_EQ(h4->dfs_value, -5);
    EXPECT_EQ(h4->modify_time.second, 19);
    EXPECT_EQ(back->next_htsid, 5);

    // Written again, the read image gives the same bytes.
    std::string again = dir + "/again.ctl";
    // The first file is the reference: equal bytes show that the read dropped nothing the writer
    // puts out. The size estimate is an upper bound, hence the less-or-equal check.
    ASSERT_EQ(ctl_write_to_file(again.c_str(), back), 0);
    EXPECT_EQ(read_file(again), read_file(ctl));
    EXPECT_LE(read_file(ctl).size(), ctl_info_len_calc(info));
    ctl_info_destory_low(back);
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, RegistryKeepsTheFirstPathOnly)
{
    std::string other = dir + "/other.ctl";
    write_file(ctl, minimal_file());
    write_file(other, minimal_file());
    // With 0 as the second argument a path is registered if its file is there; 1, used after the
    // reset, registers it regardless. The reset is needed because an occupied registry takes no
    // second path.
    ctl_sys_add_file((dir + "/missing.ctl").c_str(), 0);
    EXPECT_EQ(global_ctl_sys.n_path, 0) << "a missing local file is not registered";
    ctl_sys_add_file(ctl.c_str(), 0);
    ctl_sys_add_file(ctl.c_str(), 0);
    ctl_sys_add_file(other.c_str(), 0);
    EXPECT_EQ(global_ctl_sys.n_path, 1);
    EXPECT_EQ(ctl_sys_file_exist(ctl.c_str()), 1);
    EXPECT_EQ(ctl_sys_file_exist(other.c_str()), 0);

    rvi::compconf::ctl_sys_reset_for_test();
    ctl_sys_add_file((dir + "/missing.ctl").c_str(), 1);
    EXPECT_EQ(global_ctl_sys.n_path, 1) << "forced";

    ctl_file_list list{};
    ctl_all_file_open_if_necessary(&list);
    EXPECT_EQ(list.count, 0) << "a registered path that does not exist is not opened";
}

TEST_F(CtlTest, GetHoldsTheImageOfTheRegisteredFile)
{
    register_minimal();
    ctl_info* info = nullptr;
    ASSERT_EQ(ctl_info_get(&info), 0);
    EXPECT_EQ(os_mutex2_try_enter(&global_ctl_sys.lock), 0) << "the lock stays held";
    info->oguid = 1234;
    ASSERT_EQ(ctl_info_flush(info), 0);
    ctl_info_destory(info);
    EXPECT_EQ(ctl_get_oguid(), 1234);
    int64_t cnt = 0;
    zvtime t{};
    ctl_get_database_startup_info(&cnt, &t);
    EXPECT_EQ(cnt, 4);
    EXPECT_TRUE(time_is(t, 30));
}

TEST_F(CtlTest, FlushWithoutPathWritesNothingAndSaysSo)
{
    ctl_info* info = ctl_info_create();
    EXPECT_EQ(ctl_info_flush_low(info), -105);
    ctl_info_destory_low(info);
}

void make_backup(const std::string& dir, const std::string& name)
{
    // The content has to be a readable control file: pruning goes by the content of a file as well
    // as by its name.
    write_file(dir + "/" + name, minimal_file());
}

TEST_F(CtlTest, WritePrunesBackupsAndAddsOne)
{
    std::string bak = dir + "/bak";
    std::filesystem::create_directory(bak);
    // With a limit of 3 the five old copies are cut to the newest three, 000003 to 000005, and the
    // new copy comes on top, so the directory ends with four backups.
    const char* old[] = {"zv_20200101000000_000001.ctl", "zv_20200101000000_000002.ctl",
                         "zv_20200101000000_000003.ctl", "zv_20200101000000_000004.ctl",
                         "zv_20200101000000_000005.ctl"};
    for (const char* n : old)
        make_backup(bak, n);
    make_backup(bak, "mine.ctl");
    // By its name this would be the oldest backup and the first to go; it stays because its
    // content cannot be read as a control file.
    write_file(bak + "/zv_20190101000000_000000.ctl", Bytes(3072, 0)); // not a control file
    ini_set_str_value(INI_P_CTL_BAK_PATH, bak.c_str());
    ini_set_value(INI_P_CTL_BAK_NUM, 3);
    register_minimal();

    paramstest::EventLogCapture log;
    ctl_info* info = nullptr;
    ASSERT_EQ(ctl_info_get(&info), 0);
    ASSERT_EQ(ctl_info_flush(info), 0);
    ctl_info_destory(info);

    std::vector<std::string> names = dir_names(bak);
    std::vector<std::string> kept;
    for (const std::string& n : names)
        if (n.rfind("zv_2020", 0) == 0)
            kept.push_back(n);
    EXPECT_EQ(kept, (std::vector<std::string>{old[2], old[3], old[4]}));
    EXPECT_EQ(names.size(), 6u) << "three old, one new, mine.ctl and the unreadable file";
    EXPECT_TRUE(std::find(names.begin(), names.end(), "mine.ctl") != names.end());
    std::string fresh;
    for (const std::string& n : names)
        if (n.rfind("zv_20", 0) == 0 && n.rfind("zv_2020", 0) != 0 && n.rfind("zv_2019", 0) != 0)
            fresh = n;
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(read_file(bak + "/" + fresh), read_file(ctl));
    EXPECT_TRUE(
        has_line(log.lines(), "backup control file " + ctl + " to file " + bak + "/" + fresh + " succeed"));
    // A second copy is made beside the control file itself for the time of the write and is
    // removed once the write has succeeded; the listing below confirms it.
    EXPECT_TRUE(has_line(log.lines(), "backup control file " + ctl + " to file " + dir + "/zv_"));
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"bak", "zv.ctl"})) << "the safety copy is gone";
}

TEST_F(CtlTest, NoBackupOfAnImageWithDatabaseVersionZero)
{
    std::string bak = dir + "/bak";
    ini_set_str_value(INI_P_CTL_BAK_PATH, bak.c_str());
    ini_set_value(INI_P_CTL_BAK_NUM, 3);
    ctl_info* info = read_ok((write_file(ctl, minimal_file()), ctl));
    ASSERT_NE(info, nullptr);
    // Writing version 0 succeeds although the reader would refuse the result; just the backup is
    // left out. The same image with version 1 gives one.
    info->db_version = 0;
    ASSERT_EQ(ctl_write_to_file(ctl.c_str(), info), 0);
    EXPECT_TRUE(dir_names(bak).empty());
    info->db_version = 1;
    ASSERT_EQ(ctl_write_to_file(ctl.c_str(), info), 0);
    EXPECT_EQ(dir_names(bak).size(), 1u);
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, DirectoryTooLongForTheBackupNameLeavesTheFile)
{
    // 228 + 29 > 256: neither the safety copy nor the temporary file can be named.
    std::string deep = dir;
    while (deep.size() < 228) {
        size_t step = std::min<size_t>(100, 228 - deep.size());
        deep += "/" + std::string(step - 1, 'd');
    }
    ASSERT_EQ(deep.size(), 228u);
    std::filesystem::create_directories(deep);
    // The file's own path has 228 + 7 = 235 characters and fits. A backup name takes 28 plus the
    // slash: zv_, 14 digits, an underscore, 6 digits and .ctl, giving 257.
    std::string path = deep + "/zv.ctl";
    Bytes hand = minimal_file();
    write_file(path, hand);
    ctl_info* info = read_ok(path);
    ASSERT_NE(info, nullptr);
    info->oguid = 5;
    paramstest::EventLogCapture log;
    EXPECT_EQ(ctl_write_to_file(path.c_str(), info), -4552);
    EXPECT_TRUE(has_line(log.lines(), "path of backup control file " + deep + " is too long"));
    EXPECT_EQ(read_file(path), hand);
    EXPECT_EQ(dir_names(deep), (std::vector<std::string>{"zv.ctl"}));
    ctl_info_destory_low(info);
}

// ------------------------------------------------------------------ crashes and full disks

long full_pwrite(int, const void*, unsigned long, long long)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(CtlTest, KilledMidFlushLeavesThePreviousImage)
{
    register_minimal();
    Bytes before = read_file(ctl);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The first write (the safety copy) passes; the write of the new image dies half-way.
        rvi_test::killing_pwrite::half_of_write(2);
        ctl_info* info = nullptr;
        // Exit codes 3 and 4 tell a failed read from a flush that survived; both miss the SIGKILL
        // the parent expects. _exit leaves without running the exit handlers inherited from the
        // test program.
        if (ctl_info_get_low(&info, 0) != 0)
            _exit(3);
        info->oguid = 4242;
        ctl_info_flush_low(info);
        _exit(4); // not reached when the seam fires
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // The file still has the old bytes because the new image is written to a temporary file and
    // takes the name once complete.
    EXPECT_EQ(read_file(ctl), before);
    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->oguid, 77);
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, FullDiskKeepsTheFileAndThePath)
{
    register_minimal();
    Bytes before = read_file(ctl);
    ctl_info* info = nullptr;
    ASSERT_EQ(ctl_info_get_low(&info, 0), 0);
    info->oguid = 4242;
    rvi::os::set_pwrite_for_test(full_pwrite);
    EXPECT_EQ(ctl_info_flush_low(info), -105);
    EXPECT_EQ(ctl_write_to_file(ctl.c_str(), info), -4548);
    // The real pwrite must be back before the last flush, which shows that the failure left the
    // image and the registry usable.
    rvi::os::set_pwrite_for_test(nullptr);
    EXPECT_EQ(global_ctl_sys.n_path, 1) << "the path stays registered";
    EXPECT_EQ(read_file(ctl), before);
    // The safety copies stay beside the file; no temporary file does.
    for (const std::string& n : dir_names(dir))
        EXPECT_TRUE(n == "zv.ctl" || (n.rfind("zv_", 0) == 0 && n.size() == 28 && n.substr(24) == ".ctl"))
            << n;
    // The next flush writes the change.
    EXPECT_EQ(ctl_info_flush_low(info), 0);
    ctl_info_destory(info);
    EXPECT_EQ(ctl_get_oguid(), 4242);
}

TEST_F(CtlTest, FlushThatCannotWriteHalts)
{
    register_minimal();
    // ctl_info_flush ends the process instead of returning an error. The block runs in a child
    // process, so the swapped pwrite does not reach later tests.
    EXPECT_EXIT(
        {
            ctl_info* info = nullptr;
            ctl_info_get(&info);
            rvi::os::set_pwrite_for_test(full_pwrite);
            ctl_info_flush(info);
        },
        testing::ExitedWithCode(255), "");
}

void noisy_sleep(uint32_t ms)
{
    // Prints instead of waiting, so the expected stderr text can count the waits and check their
    // length.
    fprintf(stderr, "[slept %u]", ms);
}

TEST_F(CtlTest, GetRetriesFiveTimesThenHalts)
{
    write_file(ctl, Bytes(3072, 0));
    ctl_sys_add_file(ctl.c_str(), 0);
    // The pattern wants exactly five waits of 500 ms: after the fifth no further bracket may
    // follow, so a sixth would not match.
    EXPECT_EXIT(
        {
            rvi::params::set_clock_for_test(noisy_sleep, nullptr);
            ctl_info* info = nullptr;
            ctl_info_get(&info);
        },
        testing::ExitedWithCode(255), "^(\\[slept 500\\]){5}[^\\[]*$");
}

TEST_F(CtlTest, StrictReadRetriesABadChecksumThenHalts)
{
    Bytes b = minimal_file();
    b[2048 + 20] ^= 1;
    write_file(ctl, b);
    // With 1 as the last argument the read does not return the error: it waits three times 50 ms
    // for a good checksum and then aborts. A bad checksum read with 0 gives -105.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            rvi::params::set_clock_for_test(noisy_sleep, nullptr);
            ctl_info* info = nullptr;
            ctl_read_from_file(ctl.c_str(), &info, 1);
        },
        testing::KilledBySignal(SIGABRT), "^(\\[slept 50\\]){3}[^\\[]*$");
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            ctl_info* info = nullptr;
            ctl_read_from_file((dir + "/none.ctl").c_str(), &info, 1);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(CtlTest, GetForBackup)
{
    register_minimal();
    ctl_info* info = nullptr;
    ASSERT_EQ(ctl_info_get_for_backup(&info), 0);
    EXPECT_EQ(info->oguid, 77);
    ctl_info_destory(info);

    paramstest::VirtualClock clock;
    paramstest::EventLogCapture log;
    // The path stays registered while its file is gone, which is the case that is tried again.
    // info still holds the old pointer from above, so the null check below proves that the call
    // cleared it.
    std::filesystem::remove(ctl);
    EXPECT_EQ(ctl_info_get_for_backup(&info), -105);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(clock.sleeps.load(), 5u) << "five further rounds for a missing file";
    EXPECT_TRUE(has_line(log.lines(), "ctl_info_get_for_backup, ctl_file[" + ctl + "] not exist!"));
    EXPECT_TRUE(has_line(log.lines(), "ctl_info_get_for_backup failed"));
    // A successful try takes the lock, which is why it is released on the next line.
    EXPECT_EQ(os_mutex2_try_enter(&global_ctl_sys.lock), 1) << "the lock is released";
    os_mutex2_exit(&global_ctl_sys.lock);

    write_file(ctl, Bytes(3072, 0));
    EXPECT_EQ(ctl_info_get_for_backup(&info), -105);
    EXPECT_EQ(clock.sleeps.load(), 5u) << "an existing file that fails is not tried again";
    EXPECT_TRUE(has_line(log.lines(), "ctl_info_get_for_backup, ctl_file[" + ctl + "] exist, but failed"));
}

TEST_F(CtlTest, OlderFileWithoutFlagBytesOrPathList)
{
    // One huge table space entry behind the table-space section, written by an older writer:
    // no flag byte (header 264 = 0) and no path-list section (header 265 = 0).
    Bytes b = minimal_file();
    // The table-space record of 288 bytes and the file record of 284 end at 572. The entry is id
    // 3, name length 2, H3, path length 4, /h/3, with numbers low byte first, 12 bytes together.
    const size_t hts = 2048 + 572;
    const uint8_t entry[] = {3, 0, 2, 0, 'H', '3', 4, 0, '/', 'h', '/', '3'};
    memcpy(b.data() + hts, entry, sizeof entry);
    put16(b, 256, 1);
    // The times move behind the entry, to 572 + 12 = 584. There are six now: the last two belong
    // to the huge table space and so have seconds 34 and 35.
    put32(b, 162, 572 + sizeof entry);
    for (int i = 0; i < 6; i++)
        put_time(b, 2048 + 572 + sizeof entry + 12 * i, i);
    b[264] = 0;
    b[265] = 0;
    put32(b, 266, 0);
    fix_checksum(b);
    write_file(ctl, b);
    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->n_hts, 1);
    ctl_hts* h = info->first_hts;
    EXPECT_EQ(h->id, 3);
    EXPECT_STREQ(h->name, "H3");
    ASSERT_EQ(h->n_path, 1);
    EXPECT_STREQ(h->paths[0], "/h/3");
    EXPECT_EQ(h->flag, 0u);
    EXPECT_TRUE(time_is(h->create_time, 34));
    EXPECT_TRUE(time_is(h->modify_time, 35));
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, SymbolicLinkIsKeptAndItsTargetReplaced)
{
    std::string real = dir + "/real.ctl";
    write_file(real, minimal_file());
    ASSERT_EQ(symlink(real.c_str(), ctl.c_str()), 0);
    ctl_info* info = read_ok(ctl);
    ASSERT_NE(info, nullptr);
    info->oguid = 31337;
    ASSERT_EQ(ctl_write_to_file(ctl.c_str(), info), 0);
    ctl_info_destory_low(info);
    // The writer has to resolve the link and replace the file behind it; putting the new file
    // under the link's own name would leave real.ctl with the old image.
    EXPECT_TRUE(std::filesystem::is_symlink(ctl));
    info = read_ok(real);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->oguid, 31337);
    ctl_info_destory_low(info);
}

TEST_F(CtlTest, SizeEstimateCountsEveryRecord)
{
    ctl_info* info = ctl_info_create();
    zvtime t{};
    uint8_t extra[100] = {};
    // In the sum below, 440 is 312 plus the 128-byte extra name, and 564 is 308 plus a 256-byte
    // mirror path. 3,490 needs seven blocks of 512, which makes 3,584.
    ASSERT_EQ(ctl_add_table_space_low(info, 4, 0, 0, 0, "T", "", "X", extra, 100, t, t, 0), 0);
    ASSERT_EQ(ctl_add_file_low(info, 4, 0, 1, "/f", "/m", 0, 0, 0, t, t), 0);
    ASSERT_EQ(ctl_ts_add_huge_path_low(info, 4, 0, "/h", 0, t, t), 0);
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 1, "H", "/p", 0, t, t, 0, 0), 0);
    ASSERT_EQ(ctl_add_hts_path(info, 1, "/q", 1, nullptr), 0);
    // 2,048 + (440 + 100) + 564 + 292 + (1 + 2 + 8 + 31) + (2 + 2) = 3,490, rounded up to 3,584.
    EXPECT_EQ(ctl_info_len_calc(info), 3584u);
    info->global_version = info->db_version = 1;
    info->next_tsid = 5;
    ASSERT_EQ(ctl_write_to_file(ctl.c_str(), info), 0);
    // Written: 288 + 228 + 284 + 268 (table-space section), 2 + 2 + 1 + 2 + 2 + 1 (huge table
    // space), 256 (mirror), 10 times of 12, 2 + 2 + 2 (path list) = 1,468 body bytes.
    EXPECT_EQ(read_file(ctl).size(), 2048u + 1536u);
    ctl_info_destory_low(info);
}

} // namespace

} // namespace rvi_t_ctl_file_test
