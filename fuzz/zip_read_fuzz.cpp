// SPDX-License-Identifier: MIT
// Archive bytes through the zip reader: one member read into memory (after the whole
// archive is checked) and every member extracted into a temporary folder. Extraction
// must never write outside its folder: the folder sits two levels inside a private
// one, and after each run nothing but the folder's own chain may exist there.
// The first byte chooses which member name is asked for, whether to extract, and
// whether the rest is an archive's bytes or a list of members ("name\0bytes\0...")
// that the harness packs first: the zip library is not instrumented, so without help
// the fuzzer seldom reaches our own handling of member names and folders.
#include "fuzz/fuzz_input.h"
#include "processor/engine_state.h"
#include "processor/zip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The names the processor asks archives for, and a path with a folder.
constexpr const char* kMemberNames[] = {"mapdata.xml", "mimetype", "content.xml",
                                        "text.markdown", "assets/a.png", ""};

// A private folder made once per process: root/inner/dest is where archives go.
struct scratch {
    fs::path root;
    fs::path inner;
    fs::path dest;
    scratch() {
        std::string pattern = (fs::temp_directory_path() / "zip_read_fuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        root = pattern;
        inner = root / "inner";
        dest = inner / "dest";
        fs::create_directory(inner);
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Anything beside the chain root/inner/dest was written outside the destination.
bool only_the_chain_exists(const scratch& s) {
    for (const auto& [folder, allowed] : {std::pair{s.root, s.inner}, std::pair{s.inner, s.dest}})
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path() != allowed) return false;
    return true;
}

// Members to pack: NUL-separated name and bytes, in turn; a name ending in "/"
// makes a folder entry.
constexpr size_t kMaxPackedMembers = 16;

std::string packed(std::string_view list, const orv_error_sink& quiet) {
    zip_archive a;
    zip_new_archive(&a, &quiet);
    for (size_t n = 0; n < kMaxPackedMembers && !list.empty(); ++n) {
        const size_t name_end = std::min(list.find('\0'), list.size());
        const std::string name(list.substr(0, name_end));
        list.remove_prefix(std::min(name_end + 1, list.size()));
        const size_t bytes_end = std::min(list.find('\0'), list.size());
        const std::string_view bytes = name.ends_with('/') ? std::string_view() : list.substr(0, bytes_end);
        if (!name.ends_with('/')) list.remove_prefix(std::min(bytes_end + 1, list.size()));
        zip_add_member(&a, name.c_str(), bytes.data(), bytes.size(),
                       n % 2 ? kZipLevelBest : kZipLevelStored);
    }
    DStringPtr out(d_string_new(""));
    if (!zip_finalize_archive(&a, out.get())) return {};
    return std::string(out->text, out->length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static scratch s; // freed at exit by its destructor
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    const orv_error_sink quiet{[](void*, const char*) {}, nullptr};
    std::string archive(reinterpret_cast<const char*>(in.data()), in.size());
    if (choice & 0x40) archive = packed(archive, quiet);
    const char* bytes = archive.data();
    const size_t length = archive.size();

    DStringPtr member(d_string_new("kept"));
    const char* name = kMemberNames[choice % std::size(kMemberNames)];
    (void)unzip_file_from_data(bytes, length, name, member.get(), &quiet);

    if (choice & 0x80) {
        (void)unzip_data_to_path(bytes, length, s.dest.c_str(), &quiet);
        if (!only_the_chain_exists(s)) {
            fprintf(stderr, "zip extraction wrote outside its folder\n");
            abort();
        }
        std::error_code ec;
        fs::remove_all(s.dest, ec);
    }
    return 0;
}
