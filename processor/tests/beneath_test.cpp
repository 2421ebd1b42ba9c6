// SPDX-License-Identifier: MIT
// Opening paths under a folder: what stays inside opens, what leaves it does not,
// both where the kernel resolves beneath the folder and in the step-by-step walk.
#include "processor/beneath.h"
#include "processor/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads what the descriptor holds, or "<none>" when the open failed.
std::string read_all(const UniqueFd& fd) {
    if (!fd.valid()) return "<none>";
    std::string text(64, '\0');
    const ssize_t n = read(fd.get(), text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

TEST(OpenBeneath, PathsThatLeaveTheFolderDoNotOpen) {
    TempFolder t;
    t.write("secret", "secret");
    t.write("in/f", "f");
    t.write("in/sub/g", "g");
    fs::create_symlink("f", t.dir / "in/link-in");
    fs::create_symlink("../f", t.dir / "in/sub/link-up-in");
    fs::create_symlink("../secret", t.dir / "in/link-out");
    fs::create_symlink(t.dir / "in/f", t.dir / "in/link-absolute");
    fs::create_symlink(t.dir, t.dir / "in/dir-out");
    const UniqueFd folder(open((t.dir / "in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());

    struct Case {
        const char* path;
        const char* links_inside; // opened with links followed while inside
        const char* no_links;     // opened with no link followed
        const char* walked;       // opened by the walk of kernels without openat2
    };
    const Case cases[] = {
        {"f", "f", "f", "f"},
        {"sub/g", "g", "g", "g"},
        {"./sub//g", "g", "g", "g"},
        {"link-in", "f", "<none>", "<none>"},
        {"sub/link-up-in", "f", "<none>", "<none>"},
        {"sub/../f", "f", "f", "<none>"}, // the walk refuses every ".."
        {"../secret", "<none>", "<none>", "<none>"},
        {"sub/../../secret", "<none>", "<none>", "<none>"},
        {"link-out", "<none>", "<none>", "<none>"},
        {"link-absolute", "<none>", "<none>", "<none>"}, // absolute, even pointing inside
        {"dir-out/secret", "<none>", "<none>", "<none>"},
        {"/etc/hostname", "<none>", "<none>", "<none>"},
        {"", "<none>", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_all(open_beneath(folder.get(), c.path, O_RDONLY, 0, links_beneath::inside)),
                  c.links_inside)
            << c.path;
        EXPECT_EQ(
            read_all(open_beneath(folder.get(), c.path, O_RDONLY, 0, links_beneath::refused)),
            c.no_links)
            << c.path;
        EXPECT_EQ(read_all(open_step_by_step_beneath(folder.get(), c.path, O_RDONLY, 0)),
                  c.walked)
            << c.path;
    }
}

TEST(OpenBeneath, CreatingThroughALinkWritesNothingOutside) {
    TempFolder t;
    fs::create_directories(t.dir / "in");
    fs::create_directories(t.dir / "elsewhere");
    fs::create_symlink("../elsewhere", t.dir / "in/pre");
    const UniqueFd folder(open((t.dir / "in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
    EXPECT_FALSE(open_beneath(folder.get(), "pre/e.txt", kCreate, 0644, links_beneath::refused)
                     .valid());
    EXPECT_FALSE(open_step_by_step_beneath(folder.get(), "pre/e.txt", kCreate, 0644).valid());
    EXPECT_TRUE(fs::is_empty(t.dir / "elsewhere"));
    // A new file in a real folder is made with the mode asked for.
    EXPECT_TRUE(open_beneath(folder.get(), "new.txt", kCreate, 0600, links_beneath::refused)
                    .valid());
    EXPECT_TRUE(open_step_by_step_beneath(folder.get(), "walked.txt", kCreate, 0600).valid());
    for (const char* name : {"new.txt", "walked.txt"})
        EXPECT_EQ(fs::status(t.dir / "in" / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
}

} // namespace
