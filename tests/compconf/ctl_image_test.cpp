// Edits of the control-file image and the transactions on the registered file, each checked
// on what a flush leaves in the file (the image is read back from disk).
#include "ctl_test_host.h"

#include <sys/stat.h>

namespace rvi_t_ctl_image_test { // own names: the test programs are unity builds

using namespace ctltest;

namespace {

// The date, hour and minute are fixed and s becomes the seconds, so a test can tell which of its
// stamps was stored by comparing .second alone.
zvtime at(int s)
{
    zvtime t{};
    t.year = 2024;
    t.month = 1;
    t.day = 2;
    t.hour = 3;
    t.minute = 4;
    t.second = static_cast<uint8_t>(s);
    // 1000 marks a time without a zone, the same value that put_time in the test host writes as
    // the bytes E8 03.
    t.tz = 1000;
    return t;
}

// Each test starts from the minimal file: table space SYSTEM with id 0 and one data file with id
// 0. Changes go through edit() or a ctl_ transaction, and checks on an image from reread() catch a
// value that changed in memory without reaching the disk.
class CtlImage : public CtlTest {
  protected:
    void SetUp() override
    {
        // The base SetUp comes first: it resets the registry and sets ctl to a path in the new
        // temporary directory, which register_minimal() then writes to.
        CtlTest::SetUp();
        register_minimal();
        // NextTableSpaceId depends on both values: its stored id 1001 lies just above this limit,
        // and a node value of 1 selects the search for a free id.
        ini_set_value(INI_P_TS_MAX_ID, 1000);
        ini_set_value(INI_P_QSC_NODE, 1);
    }
    // Runs an edit under get, flushes it and returns the image read back from the file.
    template <typename Edit> ctl_info* edit(Edit e)
    {
        ctl_info* info = nullptr;
        EXPECT_EQ(ctl_info_get(&info), 0);
        e(info);
        EXPECT_EQ(ctl_info_flush(info), 0);
        // The edited image is given back before the file is read, so a pointer an edit takes from
        // info must not be used after edit() returns. Images from ctl_info_get end here; those
        // read from the file end in TearDown with ctl_info_destory_low.
        ctl_info_destory(info);
        return reread();
    }
    // Reads the registered file again and keeps the image until TearDown, so a test may hold
    // pointers into several images at once. A failed read is recorded by read_ok without stopping
    // the test, and the result can then be null.
    ctl_info* reread()
    {
        ctl_info* back = read_ok(ctl);
        images.push_back(back);
        return back;
    }
    void TearDown() override
    {
        for (ctl_info* i : images)
            ctl_info_destory_low(i);
        CtlTest::TearDown();
    }
    std::vector<ctl_info*> images;
};

TEST_F(CtlImage, TableSpacesStayOrderedAndUnique)
{
    paramstest::EventLogCapture log;
    ctl_info* back = edit([](ctl_info* info) {
        EXPECT_EQ(ctl_add_table_space(info, 7, 0, "T7", "", nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(ctl_add_table_space(info, 7, 0, "T7B", "", nullptr, nullptr, 0, 0), -3401);
        // Table space 2 is keyed by its id together with the second number, so 2/0 and 2/14 live
        // side by side while another 2/14 is refused as a duplicate.
        EXPECT_EQ(
            ctl_add_table_space_low(info, 2, 0, 0, 0, "RLOG0", "", nullptr, nullptr, 0, at(1), at(1), 0), 0);
        EXPECT_EQ(
            ctl_add_table_space_low(info, 2, 14, 0, 0, "RLOG14", "", nullptr, nullptr, 0, at(1), at(1), 0),
            0);
        EXPECT_EQ(
            ctl_add_table_space_low(info, 2, 14, 0, 0, "AGAIN", "", nullptr, nullptr, 0, at(1), at(1), 0),
            -3401);
        EXPECT_EQ(ctl_add_table_space_ex(info, 5, 3, "T5", "S5", "E5",
                                         reinterpret_cast<const uint8_t*>("abc"), 3, 11, 12, 13),
                  0);
    });
    // The line names T7, the table space that holds the id, and not the refused T7B.
    EXPECT_TRUE(has_line(log.lines(), "ctl_add_table_space_low ts_name T7 [id=7] is already exist"));
    std::vector<std::string> order;
    for (ctl_ts* ts = back->first_ts; ts != nullptr; ts = ts->next)
        order.push_back(ts->name);
    // The ids were added as 7, 2/0, 2/14 and 5, so this order can only come from sorted insertion.
    EXPECT_EQ(order, (std::vector<std::string>{"SYSTEM", "RLOG0", "RLOG14", "T5", "T7"}));
    // A table space under id 2 is looked up by 65534 minus its second number: 65534 - 0 finds
    // RLOG0 and 65534 - 14 = 65520 finds RLOG14. In the list they still sort as 2, ahead of T5.
    EXPECT_STREQ(ctl_find_ts_by_id(back, 65534)->name, "RLOG0");
    EXPECT_STREQ(ctl_find_ts_by_id(back, 65520)->name, "RLOG14");
    EXPECT_EQ(ctl_find_ts_by_id(back, 65535), nullptr);
    ctl_ts* t5 = ctl_find_ts_by_id(back, 5);
    // 11, 12 and 13 are the last three arguments of the add above; the third lands in setting4,
    // not in setting3.
    EXPECT_EQ(t5->setting1, 11u);
    EXPECT_EQ(t5->setting2, 12u);
    EXPECT_EQ(t5->setting4, 13u);
    EXPECT_EQ(t5->extra_len, 3u);
    EXPECT_STREQ(t5->extra_name, "E5");
    // Both forms count: the plain id 2 and the derived ids down to 65518, which is 65534 - 16.
    // 65517 is the first one below the range.
    EXPECT_TRUE(ctl_ts_is_rlog(2) && ctl_ts_is_rlog(65518) && !ctl_ts_is_rlog(65517) && !ctl_ts_is_rlog(3));

    back = edit([](ctl_info* info) {
        // The derived id works for deletion too and removes RLOG14, so five table spaces become
        // four.
        ctl_del_table_space(info, 65520);
        EXPECT_EQ(ctl_rename_ts_name(info, 7, "SEVEN", at(9)), 0);
        EXPECT_EQ(ctl_rename_ts_name(info, 8, "NONE", at(9)), -105);
        // The null extra block of length 0 replaces the three bytes "abc"; a reset does not merge
        // old and new.
        EXPECT_EQ(ctl_reset_ts(ctl_find_ts_by_id(info, 5), 1, 2, "FIVE", "", nullptr, nullptr, 0, at(8), 4),
                  0);
    });
    EXPECT_EQ(back->n_ts, 4);
    EXPECT_EQ(ctl_find_ts_by_id(back, 65520), nullptr);
    EXPECT_STREQ(ctl_find_ts_by_id(back, 7)->name, "SEVEN");
    EXPECT_EQ(ctl_find_ts_by_id(back, 7)->modify_time.second, 9);
    EXPECT_EQ(ctl_find_ts_by_id(back, 5)->extra_len, 0u) << "the extra block is cleared";
    EXPECT_STREQ(ctl_find_ts_by_id(back, 5)->name, "FIVE");
}

// Every name, path and extra block an edit takes reads back as it was after a flush; one
// character (or byte) more than its field is refused with nothing changed, not cut.
TEST_F(CtlImage, EveryTextAnEditTakesReadsBack)
{
    // Each text fills its field to the last character: path is the slash plus CTL_PATH_LEN - 1
    // letters. Appending "x", or adding 1 to the extra length, therefore crosses the limit by
    // exactly one.
    const std::string name(CTL_NAME_LEN, 'n');
    const std::string path = "/" + std::string(CTL_PATH_LEN - 1, 'p');
    const std::vector<uint8_t> extra(CTL_EXTRA_MAX, 0xE5);
    ctl_info* back = edit([&](ctl_info* info) {
        EXPECT_EQ(ctl_add_table_space_ex(info, 5, 3, name.c_str(), name.c_str(), name.c_str(), extra.data(),
                                         CTL_EXTRA_MAX, 1, 2, 3),
                  0);
        // Each refused call for id 6 has a single oversized field, so -4552 can be pinned on that
        // field, and id 6 must be absent after the flush.
        EXPECT_EQ(ctl_add_table_space(info, 6, 0, (name + "x").c_str(), "", nullptr, nullptr, 0, 0), -4552);
        EXPECT_EQ(ctl_add_table_space(info, 6, 0, "T6", (name + "x").c_str(), nullptr, nullptr, 0, 0), -4552);
        EXPECT_EQ(ctl_add_table_space(info, 6, 0, "T6", "", nullptr, extra.data(), CTL_EXTRA_MAX + 1, 0),
                  -4552);
        EXPECT_EQ(ctl_add_file(info, 5, 1, path.c_str(), path.c_str(), 0, 0, 0), 0);
        EXPECT_EQ(ctl_add_file(info, 5, 2, (path + "x").c_str(), "", 0, 0, 0), -4552);
        EXPECT_EQ(ctl_add_file(info, 5, 2, "/f2", (path + "x").c_str(), 0, 0, 0), -4552);
        EXPECT_EQ(ctl_ts_add_huge_path(info, 5, path.c_str(), 0), 0);
        EXPECT_EQ(ctl_ts_add_huge_path(info, 5, (path + "x").c_str(), 0), -4552);
        EXPECT_EQ(ctl_rename_ts_name(info, 5, (name + "x").c_str(), at(9)), -4552);
    });
    ASSERT_NE(back, nullptr);
    const ctl_ts* ts = ctl_find_ts_by_id_low(back, 5, 0);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(std::string(ts->name), name) << "not renamed by the refused rename";
    EXPECT_EQ(std::string(ts->name2), name);
    EXPECT_EQ(std::string(ts->extra_name), name);
    ASSERT_EQ(ts->extra_len, static_cast<uint32_t>(CTL_EXTRA_MAX));
    EXPECT_EQ(std::vector<uint8_t>(ts->extra, ts->extra + CTL_EXTRA_MAX), extra);
    EXPECT_EQ(ctl_find_ts_by_id_low(back, 6, 0), nullptr);
    ASSERT_EQ(ts->n_file, 1);
    EXPECT_EQ(std::string(ts->first_file->path), path);
    EXPECT_EQ(std::string(ts->first_file->mirror_path), path);
    ASSERT_EQ(ts->n_huge, 1);
    EXPECT_EQ(std::string(ts->first_huge->path), path);
}

TEST_F(CtlImage, NextTableSpaceId)
{
    // stored and qsc_node are the starting state, the fields after them the outcome. handed is
    // compared for the failing row too: it returns -4564 yet still fills in 1001.
    struct Row {
        const char* why;
        uint16_t stored;
        int32_t qsc_node;
        uint16_t handed;
        int32_t rc;
        uint16_t stored_after;
    } rows[] = {
        {"next id handed out and advanced", 10, 1, 10, 0, 11},
        {"above TS_MAX_ID: the smallest free id from 5, nothing stored", 1001, 1, 6, 0, 1001},
        {"above TS_MAX_ID on a shared-storage cluster", 1001, 2, 1001, -4564, 1001},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        ini_set_value(INI_P_QSC_NODE, r.qsc_node);
        edit([&](ctl_info* info) {
            info->next_tsid = r.stored;
            // Deleting and adding again leaves table space 5 present once in each pass, whether or
            // not an earlier row made it. The second row needs this: with 5 taken, the search from
            // 5 gives 6.
            ctl_del_table_space(info, 5);
            ctl_add_table_space(info, 5, 0, "T5", "", nullptr, nullptr, 0, 0);
        });
        uint16_t id = 0;
        EXPECT_EQ(ctl_get_next_tsid(&id), r.rc);
        EXPECT_EQ(id, r.handed);
        EXPECT_EQ(reread()->next_tsid, r.stored_after);
    }
    // The last row left the node value at 2.
    ini_set_value(INI_P_QSC_NODE, 1);

    edit([](ctl_info* info) { info->next_tsid = 20; });
    // An unused id below the stored one leaves it alone, so 8 keeps 20. An id above it moves the
    // stored value just past itself, so 30 gives 31.
    EXPECT_EQ(ctl_adjust_next_tsid(8), 0) << "below the next id and unused";
    EXPECT_EQ(reread()->next_tsid, 20);
    EXPECT_EQ(ctl_adjust_next_tsid(5), -3401) << "below the next id and in use";
    EXPECT_EQ(ctl_adjust_next_tsid(30), 0);
    EXPECT_EQ(reread()->next_tsid, 31);
    EXPECT_EQ(ctl_read_next_tsid(), 31);
    // 32767 is the largest signed 16-bit value; with it stored, the read gives -1 instead of an
    // id.
    edit([](ctl_info* info) { info->next_tsid = 32767; });
    EXPECT_EQ(ctl_read_next_tsid(), -1);
}

// The steps build on each other: file 1 of table space 0 is added, reset, renamed, stripped of its
// mirror and deleted. A new step has to go where the file's state fits.
TEST_F(CtlImage, DataFiles)
{
    ctl_info* back = edit([](ctl_info* info) {
        // Of the two times passed, the table space takes over the second as its own modify time,
        // which the check for 2 below relies on.
        EXPECT_EQ(
            ctl_add_file_low(info, 0, 0, 1, "/data/MAIN2.DBF", "/mirror/MAIN2.DBF", 1, 2, 3, at(1), at(2)),
            0);
        EXPECT_EQ(ctl_add_file_low(info, 44, 0, 1, "/data/NONE.DBF", nullptr, 0, 0, 0, at(1), at(2)), -105);
    });
    ctl_fil* f = ctl_find_file_by_id(back, 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->mirror_path, "/mirror/MAIN2.DBF");
    EXPECT_EQ(ctl_find_ts_by_id(back, 0)->modify_time.second, 2);
    // Paths match without regard to case, in the directory part as well as in the file name.
    EXPECT_EQ(ctl_file_exist("/DATA/main2.dbf"), 1);
    EXPECT_EQ(ctl_file_exist("/data/other.dbf"), 0);

    back = edit([](ctl_info* info) {
        ctl_fil* x = ctl_find_file_by_id(info, 0, 1);
        EXPECT_EQ(ctl_reset_file(info, 0, x, "/data/M2.DBF", "", 9, 8, 7, at(5)), 0);
        ctl_del_file_low(info, 0, 0, 99, 0, at(6));
    });
    f = ctl_find_file_by_id(back, 0, 1);
    EXPECT_STREQ(f->path, "/data/M2.DBF");
    EXPECT_STREQ(f->mirror_path, "/mirror/MAIN2.DBF") << "an empty mirror path keeps the old one";
    EXPECT_EQ(f->setting1, 9u);
    EXPECT_EQ(f->modify_time.second, 5);
    EXPECT_EQ(ctl_find_ts_by_id(back, 0)->modify_time.second, 6) << "set although no file matched";
    EXPECT_EQ(ctl_find_ts_by_id(back, 0)->n_file, 2);

    // With -1 as the file id, the file is found by its old path, again ignoring case. The two
    // failing calls below name a file 5 and a table space 9 that do not exist.
    EXPECT_EQ(ctl_rename_file_name(0, -1, "/DATA/m2.dbf", "/data/renamed.dbf", at(7)), 0);
    EXPECT_STREQ(ctl_find_file_by_id(reread(), 0, 1)->path, "/data/renamed.dbf");
    EXPECT_EQ(ctl_rename_file_name(0, 5, "", "/x", at(7)), -105);
    EXPECT_EQ(ctl_rename_file_name(9, 1, "", "/x", at(7)), -105);

    EXPECT_EQ(ctl_info_disable_mirror_file(0, 1, at(8)), 0);
    back = reread();
    EXPECT_STREQ(ctl_find_file_by_id(back, 0, 1)->mirror_path, "");
    EXPECT_EQ(ctl_find_file_by_id(back, 0, 1)->modify_time.second, 8);
    // The whole file is compared byte for byte, so even a changed time stamp would show.
    Bytes before = read_file(ctl);
    EXPECT_EQ(ctl_info_disable_mirror_file(0, 42, at(9)), -8250);
    EXPECT_EQ(ctl_info_disable_mirror_file(33, 1, at(9)), -8250);
    EXPECT_EQ(ctl_update_ts_state(33, 4, at(9)), -8250);
    EXPECT_EQ(read_file(ctl), before) << "refused transactions write nothing";

    EXPECT_EQ(ctl_update_ts_state(0, 4, at(10)), 0);
    EXPECT_EQ(ctl_find_ts_by_id(reread(), 0)->state, 4);

    back = edit([](ctl_info* info) { ctl_del_file(info, 0, 1, at(11)); });
    EXPECT_EQ(ctl_find_file_by_id(back, 0, 1), nullptr);
}

TEST_F(CtlImage, HugePathsOfATableSpace)
{
    ctl_info* back = edit([](ctl_info* info) {
        EXPECT_EQ(ctl_ts_add_huge_path(info, 0, "/h/a", 1), 0);
        EXPECT_EQ(ctl_ts_add_huge_path(info, 0, "/h/b", 1), 0);
        EXPECT_EQ(ctl_ts_add_huge_path(info, 9, "/h/c", 1), -4564);
    });
    EXPECT_EQ(ctl_find_ts_by_id(back, 0)->n_huge, 2);
    // This counts table spaces that have huge paths, not the paths themselves: SYSTEM has two and
    // the result is 1.
    EXPECT_EQ(ctl_calc_ts_with_huge_path(back), 1);
    // flag goes in and out. -1 leaves the choice to the call, which fills in 1 and returns 1; an
    // explicit 0 returns 0 for this table space, whose paths were added with 1.
    int32_t flag = -1;
    EXPECT_EQ(ctl_check_huge_size_flag(back, 0, 0, &flag), 1);
    EXPECT_EQ(flag, 1);
    flag = 0;
    EXPECT_EQ(ctl_check_huge_size_flag(back, 0, 0, &flag), 0);

    const char* paths[] = {"/h/x"};
    back = edit([&](ctl_info* info) {
        // The reset replaces the whole list: /h/a and /h/b go, n_huge falls from 2 to 1, and at(3)
        // becomes the create time of the new path.
        EXPECT_EQ(ctl_ts_reset_huge_path(ctl_find_ts_by_id(info, 0), paths, 1, 0, at(3)), 0);
    });
    ctl_ts* ts = ctl_find_ts_by_id(back, 0);
    ASSERT_EQ(ts->n_huge, 1);
    EXPECT_STREQ(ts->first_huge->path, "/h/x");
    EXPECT_EQ(ts->first_huge->create_time.second, 3);

    back = edit([](ctl_info* info) { EXPECT_EQ(ctl_drop_ts_huge_path(info, 0), 1); });
    EXPECT_EQ(ctl_find_ts_by_id(back, 0)->n_huge, 0);
    // The huge paths are gone, so they can no longer decide the flag; with this parameter at 1, -1
    // is still filled in as 1.
    ini_set_value(INI_P_DFS_INI, 1);
    flag = -1;
    EXPECT_EQ(ctl_check_huge_size_flag(back, 0, 0, &flag), 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(CtlImage, HugeTableSpaceDirectories)
{
    ctl_info* back = edit([](ctl_info* info) {
        // Table space 3 starts without a path and has room for 127, so the loop from 0 to 126
        // fills it exactly.
        EXPECT_EQ(ctl_add_huge_table_space_low(info, 3, "EMPTY", nullptr, 0, at(1), at(1), 0, 0), 0);
        for (int i = 0; i < 127; i++)
            EXPECT_EQ(ctl_add_hts_path(info, 3, ("/dir/" + std::to_string(i)).c_str(), 0, nullptr), 0);
        // This is table space 3 because no other exists yet; once 1 is added, it is no longer the
        // first entry.
        ctl_hts* h = info->first_hts;
        EXPECT_EQ(h->n_room, 127) << "no growth";
        // A known path is recognised before room is looked for: the block is full, yet this
        // returns 0, while the new path below gets -105.
        EXPECT_EQ(ctl_add_hts_path(info, 3, "/dir/5", 0, nullptr), 0);
        EXPECT_EQ(h->n_path, 127) << "a path it has already";
        EXPECT_EQ(ctl_add_hts_path(info, 3, "/dir/full", 0, nullptr), -105) << "no room left";
        // With 1 as the fourth argument the full block grows, and the path becomes number 128 at
        // index 127.
        EXPECT_EQ(ctl_add_hts_path(info, 3, "/dir/grown", 1, nullptr), 0);
        EXPECT_EQ(ctl_add_huge_table_space_low(info, 1, "ONE", "/one", 0, at(1), at(1), 0, 0), 0);
        EXPECT_EQ(ctl_add_hts_path(info, 1, "/one/more", 0, nullptr), 0) << "a full block grows";
        EXPECT_EQ(ctl_add_hts_path(info, 8, "/nowhere", 1, nullptr), -105);
    });
    ASSERT_EQ(back->n_hts, 2);
    // Added after 3 but first in the list: huge table spaces are ordered by id as well.
    EXPECT_EQ(back->first_hts->id, 1);
    EXPECT_EQ(back->first_hts->n_path, 2);
    EXPECT_STREQ(back->first_hts->paths[1], "/one/more");
    EXPECT_EQ(back->last_hts->n_path, 128);
    EXPECT_STREQ(back->last_hts->paths[127], "/dir/grown");
    // One above the highest id added, 3 + 1; adding 1 afterwards did not lower it.
    EXPECT_EQ(back->next_htsid, 4);
}

TEST_F(CtlImage, MainDirectoryOfAHugeTableSpace)
{
    // Neither hmain nor its sub directory exists yet, so the first call has to make both. The
    // temporary directory gets a leftover zvhfsdw.tmp, which must be gone after that call.
    std::string main = dir + "/hmain";
    std::string tmp = dir + "/tmpdir";
    std::filesystem::create_directories(tmp);
    write_file(tmp + "/zvhfsdw.tmp", Bytes(4, 1));
    EXPECT_EQ(ctl_path_create_for_hts((main + "/sub").c_str(), tmp.c_str()), 1) << "created with its parents";
    EXPECT_TRUE(std::filesystem::is_directory(main + "/sub"));
    EXPECT_FALSE(std::filesystem::exists(tmp + "/zvhfsdw.tmp"));
    EXPECT_EQ(ctl_path_create_for_hts((main + "/sub").c_str(), tmp.c_str()), 1) << "an empty directory";

    write_file(main + "/sub/data", Bytes(4, 1));
    // Capture starts after the two accepted calls, so the text searched belongs to the refused
    // one.
    paramstest::ConsoleCapture console;
    EXPECT_EQ(ctl_path_create_for_hts((main + "/sub").c_str(), tmp.c_str()), 0);
    EXPECT_NE(console.text().find("HMAIN path " + main + "/sub is invalid."), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(main + "/sub/data")) << "nothing is deleted";
}

TEST_F(CtlImage, HeaderValues)
{
    // The starting mode 1 and the sguid 99 checked below come from the minimal file.
    EXPECT_EQ(ctl_get_svr_mode(), 1);
    EXPECT_EQ(ctl_set_svr_mode(2), 0);
    EXPECT_EQ(ctl_set_hpc_node(6), 0);
    EXPECT_EQ(ctl_set_oguid(-7), 0);
    EXPECT_EQ(ctl_get_svr_mode(), 2);
    EXPECT_EQ(ctl_get_hpc_node(), 6);
    EXPECT_EQ(ctl_get_oguid(), -7);
    EXPECT_EQ(ctl_get_sguid(), 99);
    EXPECT_EQ(ctl_get_n_copy(), 1);
    // The test calls no flush: the setters write to the file themselves, and reading it back
    // confirms that apart from the getters.
    ctl_info* back = reread();
    EXPECT_EQ(back->svr_mode, 2);
    EXPECT_EQ(back->hpc_node, 6);
}

} // namespace

} // namespace rvi_t_ctl_image_test
