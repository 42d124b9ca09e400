/*
 * Maps one temporary file of 32 pages, compares the listing from posix::currentMappings() with how
 * the mapping was made, and checks which mappings posix::releaseFilePages() empties. The fixture
 * writes and opens the file; each test maps it, reads it through so that its pages are resident,
 * and finds the mapping again by its start address. Every lookup takes a fresh listing, so the
 * counts before and after a release come from separate calls.
 */
#include "platform/posix/FileMappings.h"

#include "TempConfigHome.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace furrowkin {
namespace {

using testing::TempConfigHome;
namespace fs = std::filesystem;

constexpr std::size_t pageCount = 32;

/// A file of `pageCount` pages, each page filled with its own byte.
std::string pagesContent() {
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::string content;
    // The letters wrap after 'z': page 25 holds 'z', page 26 'a' again and page 31 'f'.
    for (std::size_t i = 0; i < pageCount; ++i)
        content.append(page, char('a' + i % 26));
    return content;
}

/// The mapping that starts at `start`, as the process lists it now.
std::optional<posix::FileMapping> mappingAt(const void* start) {
    for (const posix::FileMapping& mapping : posix::currentMappings())
        if (mapping.begin == reinterpret_cast<std::uintptr_t>(start))
            return mapping;
    return std::nullopt;
}

class FileMappingsTest : public ::testing::Test {
protected:
    TempConfigHome home;
    // A space in the name: the listing's path is the rest of its line.
    fs::path file = home.path() / "glyphs of a font.ttc";
    std::string content = pagesContent();
    int descriptor = -1;

    void SetUp() override {
        {
            // The inner scope closes the stream, so the bytes are written out before the file is
            // opened and mapped.
            std::ofstream out(file, std::ios::binary);
            out << content;
        }
        descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
    }
    void TearDown() override { ::close(descriptor); }
};

TEST_F(FileMappingsTest, ListsAMappedFileWithItsPathAndResidentPages) {
    void* start = ::mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, descriptor, 0);
    ASSERT_NE(start, MAP_FAILED);
    // Without volatile the compiler could drop these reads, and no page would be faulted in.
    volatile char sum = 0;
    for (std::size_t i = 0; i < content.size(); i += 4096)
        sum = char(sum + static_cast<const char*>(start)[i]);
    const auto mapping = mappingAt(start);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->path, file.string());
    EXPECT_EQ(mapping->permissions, "r--p");
    EXPECT_EQ(mapping->end - mapping->begin, content.size());
    // With 4096-byte pages the content is 131072 bytes, so 128 is expected here. Plain reads of a
    // private mapping make no anonymous page.
    EXPECT_EQ(mapping->residentKb, long(content.size() / 1024));
    EXPECT_EQ(mapping->anonymousKb, 0);
    ::munmap(start, content.size());
}

TEST_F(FileMappingsTest, GivesBackOnlyReadOnlyPagesWithoutAPrivateCopy) {
    struct Case {
        const char* name;
        int protection;
        int sharing;
        bool writeFirst; ///< write a byte (a private copy of its page), then map read-only
        bool selected;
        bool released;
    };
    const Case cases[] = {
        {"read-only private, selected", PROT_READ, MAP_PRIVATE, false, true, true},
        {"read-only shared, selected", PROT_READ, MAP_SHARED, false, true, true},
        {"read-only private, not selected", PROT_READ, MAP_PRIVATE, false, false, false},
        // As the dynamic loader leaves relocated data: written, then made read-only.
        {"written, then read-only", PROT_READ | PROT_WRITE, MAP_PRIVATE, true, true, false},
        {"writable private, written", PROT_READ | PROT_WRITE, MAP_PRIVATE, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool writable = (c.protection & PROT_WRITE) != 0;
        const int opened = writable ? ::open(file.c_str(), O_RDWR | O_CLOEXEC) : descriptor;
        ASSERT_GE(opened, 0);
        auto* start =
            static_cast<char*>(::mmap(nullptr, content.size(), c.protection, c.sharing, opened, 0));
        ASSERT_NE(start, MAP_FAILED);
        // Both writable cases change byte 5, which gives the first page a private copy and leaves
        // the file as it was. writeFirst only decides whether the mapping is then made read-only.
        if (writable) {
            start[5] = '!';
            if (c.writeFirst) {
                ASSERT_EQ(::mprotect(start, content.size(), PROT_READ), 0);
            }
        }
        volatile char sum = 0;
        for (std::size_t i = 0; i < content.size(); i += 4096)
            sum = char(sum + start[i]);
        const auto before = mappingAt(start);
        ASSERT_TRUE(before);
        ASSERT_GT(before->residentKb, 0);

        const std::string path = file.string();
        const long long released = posix::releaseFilePages(
            [&](std::string_view mapped) { return c.selected && mapped == path; });
        const auto after = mappingAt(start);
        ASSERT_TRUE(after);
        if (c.released) {
            EXPECT_EQ(released, before->residentKb);
            EXPECT_EQ(after->residentKb, 0);
        } else {
            EXPECT_EQ(released, 0);
            // In the written cases one private page keeps the whole mapping: all 32 pages stay,
            // though 31 still match the file.
            EXPECT_EQ(after->residentKb, before->residentKb);
        }
        // What the process reads is what it read before: the file, with its own write.
        std::string expected = content;
        if (writable)
            expected[5] = '!';
        // Comparing faults released pages back in from the file, so it has to come after the
        // second lookup.
        EXPECT_EQ(std::memcmp(start, expected.data(), expected.size()), 0);
        ::munmap(start, content.size());
        // The read-only cases borrow the fixture's descriptor, which later cases still use and
        // TearDown closes.
        if (writable)
            ::close(opened);
    }
}

} // namespace
} // namespace furrowkin
