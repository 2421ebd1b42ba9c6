// SPDX-License-Identifier: MIT
#include "platform/file_operations.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

namespace fs = std::filesystem;
using platform::atomicSave;
using platform::renameRefusingReplace;

namespace {

// Follows symbolic links, because it uses stat and not lstat. The mask 07777 drops the file type
// and keeps the permission, set-id and sticky bits. The result of stat is not checked, but st
// starts zeroed, so a path that cannot be examined gives mode 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::string attribute(const fs::path& p, const char* name) {
    char value[256];
    ssize_t len = ::getxattr(p.c_str(), name, value, sizeof value);
    return len < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(len));
}

// Flags of 0 let setxattr both create and replace. False also covers a file system without user
// attributes, which is why a test can use the first call to decide whether to skip.
bool setAttribute(const fs::path& p, const char* name, const std::string& value) {
    return ::setxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Counts direct entries, hidden names included, and does not go into subfolders. A temporary or
// backup file left beside a saved note therefore raises the count by one.
size_t entriesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// Lowers the largest file this process may write, so a write fails as on a full disk.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not just the calling thread, so keep the object in a
    // small block around the one write that is meant to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is lowered, since the default action of SIGXFSZ ends the
        // process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        struct rlimit limit = saved_;
        // Just the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes back up before the old signal handling
    // returns, so the low limit is never in force while SIGXFSZ could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit saved_ {};
    void (*previous_)(int);
};

} // namespace

TEST(AtomicSave, NewFileGetsTheUsualModeAndContents) {
    TempFolder folder;
    const auto file = folder / "new note.md";
    ASSERT_TRUE(atomicSave(file, "hello\n"));
    EXPECT_EQ(readFile(file), "hello\n");
    // The umask can be read only by setting another one, so it is set to 0 and put back at once.
    // With a mask of 022 the mode expected below is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(file), 0666 & ~mask);
    // One entry means the save left nothing beside the new file.
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// The mode 0640 is chosen to differ from what a new file would get under a common umask such as
// 022, which is 0644. A save that replaced the file without copying its mode would show up here.
TEST(AtomicSave, KeepsModeAndExtendedAttributes) {
    TempFolder folder;
    const auto file = folder / "note.md";
    writeFile(file, "old");
    ::chmod(file.c_str(), 0640);
    // The first attribute doubles as a probe: where the file system refuses it, the test is
    // skipped. Once it has worked, failing to set the second is a real failure.
    if (!setAttribute(file, "user.xdg.tags", "red,work")) GTEST_SKIP() << "no user attributes here";
    ASSERT_TRUE(setAttribute(file, "user.zephnote.selection", "12,3"));

    ASSERT_TRUE(atomicSave(file, "new text"));
    EXPECT_EQ(readFile(file), "new text");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(attribute(file, "user.xdg.tags"), "red,work");
    EXPECT_EQ(attribute(file, "user.zephnote.selection"), "12,3");
}

TEST(AtomicSave, SavesThroughASymbolicLinkAndKeepsTheLink) {
    TempFolder folder;
    const auto target = folder / "real.md", link = folder / "link.md";
    writeFile(target, "old");
    fs::create_symlink(target, link);
    ASSERT_TRUE(atomicSave(link, "through the link"));
    // is_symlink looks at the link itself. Had the save renamed a new file over the name it was
    // given, link.md would now be a regular file and real.md would still hold "old".
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "through the link");
}

TEST(AtomicSave, FailedWriteLeavesTheOldFileIntactAndNoTemporaryFile) {
    TempFolder folder;
    const auto file = folder / "note.md";
    writeFile(file, "precious");
    // Declared outside the block so that the result can be examined after the limit is lifted,
    // when gtest is free to write its own output again.
    platform::Status status = platform::Status::success();
    {
        FileSizeLimit limit(1024); // a "disk" with room for 1 KiB
        // 64 KiB is 65536 bytes against a limit of 1024, so the text cannot be written in full.
        status = atomicSave(file, std::string(64 * 1024, 'x'));
    }
    ASSERT_FALSE(status);
    // The errno value of the failed write has to reach the caller unchanged, and the message has
    // to name the file that was being saved.
    EXPECT_EQ(status.code(), EFBIG);
    EXPECT_NE(status.message().find("note.md"), std::string::npos) << status.message();
    EXPECT_EQ(readFile(file), "precious");
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// The state a save gives is the saved file's as the save left it: read at once, the
// file has it (so the save's own events are known for its own), and a write in place of
// the same size or another file renamed over it gives another.
TEST(AtomicSave, GivesTheStateItLeftTheFileIn) {
    TempFolder folder;
    const auto file = folder / "note.md";
    writeFile(file, "old");
    platform::FileState saved;
    ASSERT_TRUE(atomicSave(file, "ours", &saved));
    EXPECT_TRUE(saved.exists);
    EXPECT_EQ(platform::fileStateOf(file), saved);
    // "mine" has four bytes like "ours", so the size alone cannot tell the two states apart.
    writeFile(file, "mine");
    EXPECT_NE(platform::fileStateOf(file), saved);

    ASSERT_TRUE(atomicSave(file, "ours", &saved));
    writeFile(folder / "copy.md", "ours");
    // The copy has the same text and size as the saved file but is another file, so equal contents
    // must not make the states equal.
    fs::rename(folder / "copy.md", file);
    EXPECT_NE(platform::fileStateOf(file), saved);
}

// A folder is not replaced by a file, and a missing parent makes the save fail instead of being
// created on the way.
TEST(AtomicSave, RefusesAFolderAndAMissingParent) {
    TempFolder folder;
    fs::create_directory(folder / "sub");
    EXPECT_FALSE(atomicSave(folder / "sub", "x"));
    EXPECT_FALSE(atomicSave(folder / "missing" / "a.md", "x"));
}

TEST(RenameRefusingReplace, Cases) {
    TempFolder folder;
    writeFile(folder / "a.md", "A");
    writeFile(folder / "b.md", "B");
    writeFile(folder / "Case.md", "C");
    writeFile(folder / "case.md", "c"); // a different file on this case-sensitive system

    // The destination exists, so the call must fail with EEXIST and leave both files as they were.
    // A plain rename would have replaced b.md without an error.
    platform::Status replaced = renameRefusingReplace(folder / "a.md", folder / "b.md");
    EXPECT_FALSE(replaced);
    EXPECT_EQ(replaced.code(), EEXIST);
    EXPECT_EQ(readFile(folder / "b.md"), "B");
    EXPECT_EQ(readFile(folder / "a.md"), "A");

    // The two names differ in case alone but belong to two files, so this is a refused replacement
    // and not a change of case.
    EXPECT_EQ(renameRefusingReplace(folder / "Case.md", folder / "case.md").code(), EEXIST);
    EXPECT_EQ(readFile(folder / "case.md"), "c");

    ASSERT_TRUE(renameRefusingReplace(folder / "a.md", folder / "A.md")); // case only, free
    EXPECT_EQ(readFile(folder / "A.md"), "A");
    EXPECT_FALSE(fs::exists(folder / "a.md"));

    ASSERT_TRUE(renameRefusingReplace(folder / "A.md", folder / "moved.md"));
    // The destination exists here too, yet it is the source itself, so nothing would be lost and
    // the call succeeds.
    EXPECT_TRUE(renameRefusingReplace(folder / "moved.md", folder / "moved.md")); // to itself
    EXPECT_EQ(renameRefusingReplace(folder / "gone.md", folder / "x.md").code(), ENOENT);
}

TEST(FileTags, RoundTripAndRemoval) {
    TempFolder folder;
    const auto file = folder / "note.md";
    writeFile(file, "x");
    // A file that never had tags gives success with an empty list. A file that does not exist
    // gives a failure instead, as the last check of this test shows.
    auto none = platform::fileTags(file);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // Tags are trimmed before duplicates are dropped: " work " becomes "work", so the later "work"
    // adds nothing. The first occurrence fixes the order, and the space inside "two words" stays.
    platform::Status set = platform::setFileTags(file, {" work ", "Red", "", "work", "two words"});
    // Only ENOTSUP skips the test; another error falls through to the assertion below and fails it
    // with its message.
    if (!set && set.code() == ENOTSUP) GTEST_SKIP() << "no user attributes here";
    ASSERT_TRUE(set) << set.message();
    EXPECT_EQ(attribute(file, "user.xdg.tags"), "work,Red,two words");
    EXPECT_EQ(platform::fileTags(file).value(), (std::vector<std::string>{"work", "Red", "two words"}));

    // The comma separates tags in the stored attribute, so "a,b" would come back as two tags. The
    // whole call is refused before anything is changed.
    EXPECT_EQ(platform::setFileTags(file, {"a,b"}).code(), EINVAL);
    EXPECT_EQ(attribute(file, "user.xdg.tags"), "work,Red,two words"); // unchanged

    ASSERT_TRUE(platform::setFileTags(file, {}));
    EXPECT_EQ(attribute(file, "user.xdg.tags"), "<none>");
    EXPECT_TRUE(platform::fileTags(file)->empty());
    EXPECT_FALSE(platform::fileTags(folder / "missing.md"));
}

// A note with a second hard link is written in place: both names show the new text,
// the file keeps its inode, and no backup is left. A write that fails (a full disk)
// leaves the old text under both names.
TEST(AtomicSave, HardLinkedFilesAreWrittenInPlace) {
    TempFolder folder;
    const auto file = folder / "note.md", other = folder / "other name.md";
    // Longer than "new" on purpose: writing in place without cutting the file to its new length
    // would leave the tail of the old text.
    writeFile(file, "old text that is longer than the new one");
    fs::create_hard_link(file, other);
    struct stat before {};
    ::stat(file.c_str(), &before);
    platform::FileState saved;
    ASSERT_TRUE(atomicSave(file, "new", &saved));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(readFile(other), "new");
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(platform::fileStateOf(file), saved);
    // The two hard links are the two entries, so a backup left behind would be a third.
    EXPECT_EQ(entriesIn(folder.path()), 2u);

    // This save goes through the other name and makes the file longer, where the first one made it
    // shorter.
    ASSERT_TRUE(atomicSave(other, std::string(3000, 'y')));
    EXPECT_EQ(readFile(file), std::string(3000, 'y'));

    platform::Status status = platform::Status::success();
    {
        // 4096 lies above the 3000 bytes of the old text and below the 65536 of the new one, so a
        // copy of the old text still fits while the new text does not.
        FileSizeLimit limit(4096);
        status = atomicSave(file, std::string(64 * 1024, 'z'));
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(readFile(file), std::string(3000, 'y'));
    EXPECT_EQ(readFile(other), std::string(3000, 'y'));
    EXPECT_EQ(entriesIn(folder.path()), 2u);
}

// Temporary files a crash left are removed once old enough, in subfolders too; other
// files that merely look alike, and young temporary files, stay.
TEST(RemoveStaleSaveTemporaries, RemovesOnlyOldTemporaryFilesOfSaves) {
    TempFolder folder;
    fs::create_directories(folder / "sub");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Both names have the full form: a leading dot, the note's name, a dot, eight hexadecimal
    // digits and ".tmp".
    const char* stale[] = {".note.md.0a1b2c3d.tmp", "sub/.deep note.md.ffffffff.tmp"};
    // Each of these misses the form in some way: a plain note, "xyz" in place of the digits, no
    // leading dot, seven digits instead of eight, and another ending.
    const char* kept[] = {"note.md", ".note.md.xyz.tmp", "note.md.01234567.tmp", ".note.md.0123456.tmp",
                          ".note.md.01234567.previous"};
    for (const char* name : stale) writeFile(folder / name, "x");
    for (const char* name : kept) writeFile(folder / name, "x");
    // Writing a file sets its time to now, so the times are moved back after the writes. The
    // lookalikes are aged too, which leaves their names as the one reason for them to be kept.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), old);
    // Written after the loop above so that it keeps its fresh time. Its name has the full form, so
    // age alone must protect it.
    writeFile(folder / ".young.md.89abcdef.tmp", "being saved");

    EXPECT_EQ(platform::removeStaleSaveTemporaries(folder.path(), std::chrono::minutes(1)), 2u);
    for (const char* name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / ".young.md.89abcdef.tmp"));
}
