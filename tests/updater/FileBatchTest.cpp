// Writing a package's files: whole under temporary names, then renamed into
// place, with nothing of a failed or abandoned batch left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileBatch.h"
#include "FileFailures.h"
#include "TempDir.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The entries are sorted so that comparisons do not depend on directory order; temporary files
// also appear in the listing.
std::vector<std::string> Listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    // Only the permission bits are kept, with the file type masked off; a failed stat leaves st
    // zeroed and gives 0.
    return st.st_mode & 07777;
}

}  // namespace

TEST(FileBatch, FilesAppearOnlyWhenTheBatchIsCommitted) {
    TempDir dir;
    dir.Write("notes.txt", "old notes");
    chmod(dir.File("notes.txt").c_str(), 0640);
    upd::CFileBatch batch;
    // Add leaves the target paths alone; Commit renames in the order the files were added, and
    // committed lists the targets in that same order.
    ASSERT_TRUE(batch.Add(dir.File("notes.txt"), Bytes(std::string("new notes")), 9));
    ASSERT_TRUE(batch.Add(dir.File("tsbdj"), Bytes(std::string("console")), 7));
    // Before the commit the old files are untouched and the new ones hidden.
    EXPECT_EQ(TempDir::Read(dir.File("notes.txt")), "old notes");
    EXPECT_FALSE(std::filesystem::exists(dir.File("tsbdj")));
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(batch.committed, (std::vector<std::string>{dir.File("notes.txt"), dir.File("tsbdj")}));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"notes.txt", "tsbdj"}));
    EXPECT_EQ(TempDir::Read(dir.File("notes.txt")), "new notes");
    EXPECT_EQ(Mode(dir.File("notes.txt")), 0640u);  // a replaced file keeps its permissions
    // umask can only be read by setting it, so it is set and then put straight back. The new file
    // must have mode 0755 less the mask; for example, a mask of 022 gives 0755.
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(Mode(dir.File("tsbdj")), 0755u & ~mask);  // a new one may be a program
}

TEST(FileBatch, AFailedOrAbandonedBatchLeavesTheOldFilesAndNoTemporaryOne) {
    TempDir dir;
    dir.Write("tsbdj", "old console");
    const std::string big(100000, 'x');
    {
        upd::CFileBatch batch;
        ASSERT_TRUE(batch.Add(dir.File("small"), Bytes(std::string("s")), 1));
        {
            // The 50000-byte limit makes writing the 100000-byte console fail. The small file's
            // temporary stays until the batch goes out of scope, and it is removed then because
            // nothing was committed.
            FileSizeLimit limit(50000);
            ASSERT_TRUE(limit.Ok());
            EXPECT_FALSE(batch.Add(dir.File("tsbdj"), Bytes(big), uint32_t(big.size())));
        }
        EXPECT_EQ(Listing(dir).size(), 2u);  // the old console and the small file's temporary
    }
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"tsbdj"});
    EXPECT_EQ(TempDir::Read(dir.File("tsbdj")), "old console");
}

TEST(FileBatch, LeftoversOfAnInterruptedRunGoAndTheLastOfTwoEntriesWins) {
    TempDir dir;
    // These leftovers are named like earlier runs' temporaries, and the batch removes them. When
    // two entries share a target, the later one ends up in place.
    dir.Write(".tsbdj.updating-99-1", "cut sh");
    dir.Write(".tsbdj.updating-99-2", "cut short too");
    upd::CFileBatch batch;
    ASSERT_TRUE(batch.Add(dir.File("tsbdj"), Bytes(std::string("first")), 5));
    ASSERT_TRUE(batch.Add(dir.File("tsbdj"), Bytes(std::string("second")), 6));
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"tsbdj"});
    EXPECT_EQ(TempDir::Read(dir.File("tsbdj")), "second");
}

TEST(FileBatch, ARenameThatFailsKeepsWhatWentBeforeAndRemovesTheRest) {
    TempDir dir;
    // Renaming a file onto a folder that is not empty fails, so Commit stops at the second entry:
    // "first" stays committed, "folder" is untouched and the temporary for "third" is removed
    // without being renamed.
    std::filesystem::create_directories(dir.File("folder/inside"));  // a folder that is not empty
    upd::CFileBatch batch;
    ASSERT_TRUE(batch.Add(dir.File("first"), Bytes(std::string("1")), 1));
    ASSERT_TRUE(batch.Add(dir.File("folder"), Bytes(std::string("2")), 1));
    ASSERT_TRUE(batch.Add(dir.File("third"), Bytes(std::string("3")), 1));
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(batch.committed, std::vector<std::string>{dir.File("first")});
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"first", "folder"}));
}
