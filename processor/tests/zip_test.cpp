// SPDX-License-Identifier: MIT
#include "processor/zip.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Tests the zip packing and unpacking against archives made in memory, with libzip as an
// independent view of what was written. Most tests start with build(), which turns a list of
// Members into archive bytes; these are then read back through read(), listed through listing(),
// damaged on purpose, or unpacked into a temporary folder. The error text on stderr is part of the
// expected behaviour, so it is captured around the calls whose message matters. The order of the
// Members is the order in the archive, which several tests depend on.
struct Member {
    std::string name;
    std::string bytes;
    int level;
};

std::string build(const std::vector<Member>& members) {
    zip_archive archive;
    zip_new_archive(&archive);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    for (const Member& m : members)
        EXPECT_TRUE(zip_add_member(&archive, m.name.c_str(), m.bytes.data(), m.bytes.size(), m.level))
            << m.name;
    DStringPtr out = make_d_string();
    EXPECT_TRUE(zip_finalize_archive(&archive, out.get()));
    return std::string(d_string_view(out.get()));
}

// zip_discard closes the archive without writing anything back, which suits archives opened only
// for reading.
struct ReaderCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// The members' names, compression methods and sizes, in archive order.
std::vector<std::string> listing(const std::string& data) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: the bytes still belong to the caller's string and
    // must outlive the open archive.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    std::unique_ptr<zip_t, ReaderCloser> z(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    std::vector<std::string> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z.get(), 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z.get(), i, 0, &st);
        out.push_back(std::string(st.name) + (st.comp_method == ZIP_CM_STORE ? " stored " : " deflated ") +
                      std::to_string(st.size));
    }
    return out;
}

// The output starts out as "previous", so a failed read can be told from an empty member: failure
// leaves that text alone, while an empty member replaces it with "".
std::string read(const std::string& data, const char* name, int* ok, std::string* err) {
    DStringPtr d = make_d_string("previous");
    testing::internal::CaptureStderr();
    *ok = unzip_file_from_data(data.data(), data.size(), name, d.get());
    *err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->text[d->length], '\0');
    return std::string(d_string_view(d.get()));
}

const std::string kXml(5000, 'x');

// Covers a stored file, a folder entry, a deflated file and an empty file. The method follows the
// level asked for and not the size: the empty file is still listed as deflated.
TEST(Zip, MembersKeepTheirOrderAndCompressionAndReadBack) {
    const std::string data = build({{"mimetype", "application/epub+zip", kZipLevelStored},
                                    {"OEBPS/", "", kZipLevelStored},
                                    {"OEBPS/main.xhtml", kXml, kZipLevelBest},
                                    {"empty.txt", "", kZipLevelBest}});
    EXPECT_EQ(listing(data), (std::vector<std::string>{"mimetype stored 20", "OEBPS/ stored 0",
                                                       "OEBPS/main.xhtml deflated 5000",
                                                       "empty.txt deflated 0"}));
    // A local header has 30 fixed bytes before the name. EPUB wants the mimetype member first and
    // uncompressed, so that a reader can recognise the file by bytes at fixed places.
    EXPECT_EQ(data.substr(30, 8), "mimetype"); // the first local header's name
    int ok = 0;
    std::string err;
    EXPECT_EQ(read(data, "OEBPS/MAIN.XHTML", &ok, &err), kXml); // found without regard to case
    EXPECT_NE(ok, 0);
    EXPECT_EQ(read(data, "empty.txt", &ok, &err), "");
    EXPECT_NE(ok, 0);
    EXPECT_EQ(read(data, "main.xhtml", &ok, &err), "previous"); // the full path is compared
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(err, "");
}

// The string already has room for 100 bytes and the member needs 3, so the same allocation must be
// reused; an equal text pointer proves it.
TEST(Zip, ALargeEnoughBufferIsKept) {
    const std::string data = build({{"a", "abc", kZipLevelBest}});
    DStringPtr d = make_d_string(std::string(100, 'z').c_str());
    char* before = d->text;
    ASSERT_NE(unzip_file_from_data(data.data(), data.size(), "a", d.get()), 0);
    EXPECT_EQ(d->text, before);
    EXPECT_EQ(d_string_view(d.get()), "abc");
}

TEST(Zip, AnEmptyArchiveIsWrittenAndHasNoMembers) {
    const std::string data = build({});
    // Without members the archive is nothing but its end record, which takes 22 bytes when there
    // is no comment.
    EXPECT_EQ(data.size(), 22u);
    EXPECT_TRUE(listing(data).empty());
}

// Reading checks the whole archive before it unpacks, so damage in one member also refuses a
// request for a sound one. Bytes that cannot be opened as an archive and members that fail the
// check give different messages.
TEST(Zip, BadArchivesAreRefusedWithTheirMessage) {
    std::string damaged = build({{"mapdata.xml", "<x/>", kZipLevelBest},
                                 {"other", std::string(200, 'B'), kZipLevelStored}});
    // The member is stored, so its run of B's stands unchanged in the archive and can be found
    // there; deflated bytes would not show it.
    damaged[damaged.find("BBBB") + 10] = 'C'; // the member not asked for fails its CRC
    std::string truncated = build({{"mapdata.xml", kXml, kZipLevelBest}});
    // The central directory lies at the end of a zip, so cutting off the second half removes it
    // and the archive cannot even be opened.
    truncated.resize(truncated.size() / 2);
    struct Case {
        std::string data;
        const char* message;
    } cases[] = {
        {"not a zip at all", "mz_zip_reader_init_mem() failed.\n"},
        {"", "mz_zip_reader_init_mem() failed.\n"},
        {"PK\3\4garbage", "mz_zip_reader_init_mem() failed.\n"},
        {truncated, "mz_zip_reader_init_mem() failed.\n"},
        {damaged, "mz_zip_validate_archive failed.\n"},
    };
    for (const Case& c : cases) {
        int ok = 1;
        std::string err;
        EXPECT_EQ(read(c.data, "mapdata.xml", &ok, &err), "previous");
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(err, c.message) << c.data.size();
    }
}

TEST(Zip, AMemberBeyondTheBoundIsRefusedBeforeItIsUnpacked) {
    // One byte over the limit is the smallest size that must be refused. Equal bytes deflate to
    // very little, so the size of the archive gives no hint of the size unpacked.
    const std::string bomb(kMaxZipMemberBytes + 1, '\0');
    const std::string data = build({{"mapdata.xml", bomb, 1}});
    EXPECT_LT(data.size(), 1u << 20); // small packed, huge unpacked
    int ok = 1;
    std::string err;
    read(data, "mapdata.xml", &ok, &err);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(err, "mz_zip_validate_archive failed.\n");
}

// Sets a member's declared unpacked size, in its local header and in the central
// directory alike, as a hostile archive may.
std::string with_declared_size(std::string zip, uint32_t size) {
    // Writes four bytes, lowest first, as zip stores its numbers: 3 becomes 03 00 00 00. The
    // unpacked size sits at offset 22 of a local header and 24 of a central one. The searches find
    // the first header of each kind, so it is the first member that is changed.
    const auto set = [&zip, size](size_t at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    set(zip.find("PK\3\4") + 22);
    set(zip.find("PK\1\2") + 24);
    return zip;
}

// Reads a member straight from an open archive, without the whole-archive check first.
int read_unchecked(const std::string& zip, const char* name, DString* into, std::string* err) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    std::unique_ptr<zip_t, ReaderCloser> z(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!z) {
        // libzip takes over the source only when the open succeeds; after a failure it still
        // belongs to the caller and has to be freed here.
        zip_source_free(source);
        // The value differs from the 0 of a refused member, so an archive that did not open cannot
        // pass for the refusal a test expects.
        return -1;
    }
    testing::internal::CaptureStderr();
    const int ok = unzip_file_from_archive(z.get(), name, into);
    *err = testing::internal::GetCapturedStderr();
    return ok;
}

// The declared size is only a claim. Sizes over the bound are refused outright, and smaller ones
// must agree with what the member really unpacks to, whether they promise too little or too much.
TEST(Zip, ADeclaredSizeIsCheckedBeforeAnythingIsAllocatedOrRead) {
    const std::string data = build({{"mapdata.xml", kXml, kZipLevelBest}});
    struct Case {
        uint32_t declared;
        const char* why;
    } cases[] = {
        {0xFFFFFFFEu, "4 GiB: refused before a buffer is asked for"},
        {static_cast<uint32_t>(kMaxZipMemberBytes + 1), "just beyond the bound"},
        {3, "fewer bytes than the member unpacks to"},
        {static_cast<uint32_t>(kXml.size() + 10), "more bytes than it unpacks to"},
    };
    for (const Case& c : cases) {
        DStringPtr d = make_d_string("previous");
        std::string err;
        EXPECT_EQ(
            read_unchecked(with_declared_size(data, c.declared), "mapdata.xml", d.get(), &err), 0)
            << c.why;
        EXPECT_EQ(err, "mz_zip_reader_extract_to_mem() failed.\n") << c.why;
        // The largest claim within the bound is 5010 bytes, which with the NUL makes 5011. A
        // buffer made for either of the oversized claims would be far beyond that.
        EXPECT_LE(d->size, kXml.size() + 11) << c.why; // no buffer of the declared size
        EXPECT_EQ(d->text[d->length], '\0');
        // The whole-archive check refuses it too.
        int ok = 1;
        read(with_declared_size(data, c.declared), "mapdata.xml", &ok, &err);
        EXPECT_EQ(ok, 0) << c.why;
    }
}

// Gives each test its own new folder under /tmp and removes it with all its contents afterwards,
// so the tests can write real files without meeting each other's.
class ZipExtract : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place with the name it chose, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zip-extract-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;

    static std::string contents(const std::filesystem::path& p) {
        // A file that cannot be opened reads as an empty string, so comparing with non-empty text
        // also shows that the file exists.
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Three kinds of name lead out of the folder: a leading "..", an absolute path, and a ".." that
// climbs back through a folder of the archive. They are passed over without ending the run, as
// b.txt, the last member, is still written.
TEST_F(ZipExtract, WritesFoldersAndFilesAndPassesOverNamesThatLeaveTheFolder) {
    const std::string data = build({{"dir/", "", kZipLevelStored},
                                    {"dir/a.txt", "alpha", kZipLevelBest},
                                    {"../escaped.txt", "no", kZipLevelBest},
                                    {"/tmp/absolute-zip-member.txt", "no", kZipLevelBest},
                                    {"dir/../../up.txt", "no", kZipLevelBest},
                                    {"b.txt", "beta", kZipLevelStored}});
    // The folder does not exist yet; the extraction has to create it, and the mode is checked
    // further down.
    const std::filesystem::path dest = root / "out";
    // The current folder belongs to the whole process, so an extraction that changed it would
    // upset relative paths elsewhere.
    const std::string cwd = std::filesystem::current_path();
    EXPECT_EQ(unzip_data_to_path(data.data(), data.size(), dest.c_str()), 0);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    struct stat st;
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(contents(dest / "dir/a.txt"), "alpha");
    EXPECT_EQ(contents(dest / "b.txt"), "beta");
    EXPECT_FALSE(std::filesystem::exists(root / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-zip-member.txt"));
    // From out/dir the path "../../up.txt" climbs two levels and would land in root, next to the
    // destination.
    EXPECT_FALSE(std::filesystem::exists(root / "up.txt"));
}

// Folders are made from their own entries only, so sub/late.txt has nowhere to go. Extraction
// stops there: what was written before stays, what follows is not tried, and the result is still
// 0, with the message on stderr as the sign.
TEST_F(ZipExtract, AFileWithoutItsFolderEntryStopsTheExtraction) {
    const std::string data = build({{"first.txt", "1", kZipLevelBest},
                                    {"sub/late.txt", "x", kZipLevelBest},
                                    {"never.txt", "2", kZipLevelBest}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(unzip_data_to_path(data.data(), data.size(), root.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error extracting file from zip archive.\n");
    EXPECT_TRUE(std::filesystem::exists(root / "first.txt"));
    EXPECT_FALSE(std::filesystem::exists(root / "never.txt"));
}

TEST_F(ZipExtract, AnOrdinaryFileInTheWayAndBytesThatAreNoArchive) {
    const std::filesystem::path file = root / "plain";
    std::ofstream(file) << "x";
    const std::string data = build({{"a", "a", kZipLevelBest}});
    testing::internal::CaptureStderr();
    // An existing file in place of the destination is the case that returns -1. Bytes that are no
    // archive return 0, and no destination folder is left behind.
    EXPECT_EQ(unzip_data_to_path(data.data(), data.size(), file.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'" + file.string() + "' is an existing file.\n");
    EXPECT_EQ(unzip_data_to_path("nope", 4, (root / "d").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "d"));
}

TEST_F(ZipExtract, ALinkAlreadyInTheDestinationIsNeverFollowed) {
    // Each case: a destination holding a link that points out of it, and members
    // whose paths pass through the link. Nothing may land outside.
    struct Case {
        // Names the case in failure messages, since all cases run through the same checks.
        const char* what;
        const char* link;   // under the destination
        bool relative_link; // "../elsewhere" rather than its absolute path
        std::vector<Member> members;
    };
    const std::vector<Case> cases = {
        {"a link as the first folder", "pre", false, {{"pre/e.txt", "x", kZipLevelBest}}},
        {"the same with its folder entry", "pre", true,
         {{"pre/", "", kZipLevelStored}, {"pre/e.txt", "x", kZipLevelBest}}},
        {"a link deeper down", "d/pre", false,
         {{"d/", "", kZipLevelStored}, {"d/pre/e.txt", "x", kZipLevelBest}}},
        {"a folder entry made through a link", "pre", false,
         {{"pre/sub/", "", kZipLevelStored}, {"pre/sub/e.txt", "x", kZipLevelBest}}},
        {"a link as the file itself", "e.txt", false, {{"e.txt", "x", kZipLevelBest}}},
    };
    for (const Case& c : cases) {
        const std::filesystem::path elsewhere = root / "elsewhere";
        const std::filesystem::path dest = root / "dest";
        // The cases share one root, so both folders are rebuilt each time; a link or file left
        // from the last case would spoil the next.
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(elsewhere);
        // Creates the folder that will hold the link: dest itself for "pre", but dest/d for
        // "d/pre".
        std::filesystem::create_directories((dest / c.link).parent_path());
        // A relative target is resolved from the folder holding the link, so "../elsewhere" leads
        // from dest/pre to root/elsewhere. It would miss from a link one level deeper.
        std::filesystem::create_symlink(
            c.relative_link ? std::filesystem::path("..") / "elsewhere" : elsewhere,
            dest / c.link);
        const std::string data = build(c.members);
        testing::internal::CaptureStderr();
        EXPECT_EQ(unzip_data_to_path(data.data(), data.size(), dest.c_str()), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error extracting file from zip archive.\n")
            << c.what;
        // Two things must hold after the refusal: nothing arrived at the link's target, and the
        // link itself was neither removed nor replaced by a folder or file.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.what;
        EXPECT_TRUE(std::filesystem::is_symlink(dest / c.link)) << c.what;
    }
}

} // namespace
