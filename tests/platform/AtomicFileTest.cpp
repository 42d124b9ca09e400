/*
 * Checks that a write through AtomicFile either replaces the whole file or fails with a message
 * and leaves the old one alone. The tests put different things at the target (links, devices,
 * read-only files, missing folders, full disks), write, and then compare contents, mode and the
 * list of names in the folder. That list includes hidden names, so a forgotten temporary copy is
 * noticed. The last test runs once for each combination of small disk and free space.
 */
#include "platform/posix/AtomicFile.h"

#include "SmallDisk.h"
#include "TempConfigHome.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace furrowkin {
namespace {

using testing::readFile;
using testing::SmallDisk;
using testing::TempConfigHome;
using testing::writeFile;
namespace fs = std::filesystem;

/// The names in a folder, hidden ones included.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& each : fs::directory_iterator(folder))
        names.push_back(each.path().filename().native());
    // A folder is listed in no particular order, so the names are sorted before they are compared
    // as a list.
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileTest : public ::testing::Test {
protected:
    TempConfigHome home;
    // Built from home, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    fs::path folder = home.path() / "out";
    // write() does not create missing folders, so the target folder must be there before each
    // test.
    void SetUp() override { fs::create_directories(folder); }
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
    const fs::path file = folder / "r.json";
    ASSERT_TRUE(AtomicFile::write(file, "first"));
    EXPECT_EQ(readFile(file), "first");
    // A new file gets 0666 less the umask, like any file the user creates.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask() reports the old mask only by setting a new one, so it is set to 0 and put straight
    // back. With a mask of 022 the file should have 0666 less 022, which is 0644.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~mask));

    // Unlike the 0644 that the common mask gives, 0640 can only survive the next writes if the
    // mode is taken over from the file being replaced.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // 3 MiB, followed below by an empty text: both a long and an empty replacement must be
    // complete.
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(AtomicFile::write(file, big));
    EXPECT_EQ(readFile(file), big);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    ASSERT_TRUE(AtomicFile::write(file, ""));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"r.json"});
}

TEST_F(AtomicFileTest, ALinkedFileStaysLinkedAndItsTargetIsReplaced) {
    const fs::path real = home.path() / "elsewhere" / "furrowkin.conf";
    writeFile(real, "old");
    fs::create_symlink(real, folder / "link.conf");
    fs::create_symlink("link.conf", folder / "relative.conf");
    // Two links have to be followed here: relative.conf to link.conf, whose name counts from the
    // folder of the link and not from the working directory, and from there to the real file. A
    // rename onto either link would replace the link itself.
    ASSERT_TRUE(AtomicFile::write(folder / "relative.conf", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.conf"));
    EXPECT_TRUE(fs::is_symlink(folder / "relative.conf"));
    EXPECT_EQ(readFile(real), "new");
    EXPECT_EQ(namesIn(real.parent_path()), std::vector<std::string>{"furrowkin.conf"});

    // Two links that point at each other never lead to a file, so the write has to give up with an
    // error and not follow them forever.
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    const auto looped = AtomicFile::write(folder / "loop-a", "x");
    ASSERT_FALSE(looped);
    EXPECT_NE(looped.error().find("symbolic links"), std::string::npos) << looped.error();
}

/// Something that is not a regular file, put where a file is to be written.
struct Irregular {
    const char* name;
    // The exact text irregularKind() must return, which also has to appear in the error from
    // write().
    const char* kind;
    // Creating a device node takes privileges that a normal user lacks.
    bool needsRoot;
    // Puts the thing into the folder and returns the path to write to. An empty path means it
    // could not be made, and the test then fails.
    std::function<fs::path(const fs::path& folder)> make;
};

const Irregular irregulars[] = {
    {"/dev/null", "a character device", false,
     [](const fs::path&) { return fs::path("/dev/null"); }},
    {"a link to /dev/null", "a character device", false,
     [](const fs::path& folder) {
         fs::create_symlink("/dev/null", folder / "null.png");
         return folder / "null.png";
     }},
    {"a node made with mknod", "a character device", true,
     [](const fs::path& folder) {
         // The same device as /dev/zero.
         if (::mknod((folder / "dev.json").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
             return fs::path();
         return folder / "dev.json";
     }},
    {"a FIFO", "a FIFO", false,
     [](const fs::path& folder) {
         ::mkfifo((folder / "fifo.json").c_str(), 0600);
         return folder / "fifo.json";
     }},
    {"a folder", "a folder", false,
     [](const fs::path& folder) {
         fs::create_directories(folder / "dir.png" / "inside");
         return folder / "dir.png";
     }},
    {"a socket", "a socket", false,
     [](const fs::path& folder) {
         // bind() is what creates the node in the folder, and the node stays after the descriptor
         // is closed.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (folder / "s.json").native();
         // sun_path is a short fixed array and strcpy() also writes the final zero, so a path that
         // fills the array exactly is already too long.
         if (path.size() >= sizeof address.sun_path)
             return fs::path();
         std::strcpy(address.sun_path, path.c_str());
         ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(fd);
         return folder / "s.json";
     }},
};

TEST_F(AtomicFileTest, WhatIsNotARegularFileIsRefusedAndSurvives) {
    for (const Irregular& c : irregulars) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            // Without root the row is skipped, but not where CI is "true". The pointer is tested
            // first because getenv() returns null for a variable that is not set.
            const char* ci = std::getenv("CI");
            EXPECT_FALSE(ci && std::string(ci) == "true") << "CI runs as root: mknod must work";
            continue;
        }
        const fs::path target = c.make(folder);
        ASSERT_FALSE(target.empty());
        struct stat before {};
        // stat() follows links, so for the linked row both snapshots describe the device and not
        // the link.
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        const auto before_names = namesIn(target.parent_path());

        const auto written = AtomicFile::write(target, "{\"status\": \"PASS\"}\n");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find(c.kind), std::string::npos) << written.error();
        EXPECT_NE(written.error().find(target.native()), std::string::npos) << written.error();
        EXPECT_EQ(AtomicFile::irregularKind(target), c.kind);

        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        // The same inode shows that the node itself is still there, not a new one under its name.
        // The mode covers its type, and st_rdev the device it stands for.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(namesIn(target.parent_path()), before_names);
    }
    // Nothing at the path counts as not irregular, which is what allows a new file to be created.
    EXPECT_EQ(AtomicFile::irregularKind((folder / "missing").native()), "");
}

TEST_F(AtomicFileTest, AFileItsOwnerMadeReadOnlyIsRefusedAndKept) {
    // The mode decides, for root as well: a rename would replace the file regardless.
    for (const mode_t mode : {0444, 0400, 0555, 0040}) {
        SCOPED_TRACE(mode);
        const fs::path file = folder / "settings.conf";
        // The file from the round before is read-only, and a normal user could not open it for
        // writing again.
        fs::remove(file);
        writeFile(file, "kept");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        const auto written = AtomicFile::write(file, "replacement");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("is read-only"), std::string::npos) << written.error();
        EXPECT_EQ(readFile(file), "kept");
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // st_mode also holds the file type; the mask 07777 leaves just the permission bits.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"settings.conf"});
    }
}

/// A process id that no process has now: a child that has ended and been reaped.
pid_t goneProcess() {
    // _exit() ends the child without running exit handlers or flushing output buffers copied from
    // the parent. The wait matters as well: a child that has ended keeps its id until it is
    // reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(AtomicFileTest, OnlyCopiesWhoseWriterIsGoneAreRemoved) {
    const fs::path file = folder / "furrowkin.conf";
    writeFile(file, "old");
    const std::string gone = std::to_string(goneProcess());
    const std::string running = std::to_string(::getpid());
    const auto copy = [&](const std::string& name) {
        writeFile(folder / name, "a whole copy");
        return folder / name;
    };
    // Both copies must go. One carries the full file name and the other the name without .conf,
    // each followed by the dead process id and eight characters.
    copy(".furrowkin.conf." + gone + ".abcdefgh.tmp");
    copy(".furrowkin." + gone + ".ijklmnop.tmp");
    // A writer that runs (its process exists), a copy someone holds locked although
    // no process has its id (a writer in another process namespace), copies of another
    // file, and names that are not ours.
    const std::vector<std::string> kept{
        ".furrowkin.conf." + running + ".qrstuvwx.tmp", ".furrowkin.conf." + gone + ".locked00.tmp",
        ".other.conf." + gone + ".abcdefgh.tmp",        ".furrowkin.conf.abcdefgh.tmp",
        ".furrowkin.conf." + gone + ".short.tmp",       "furrowkin.conf." + gone + ".abcdefgh.tmp",
    };
    for (const std::string& name : kept)
        copy(name);
    // kept[1] is the copy marked locked00, so the order of the list matters.
    const int holder = ::open((folder / kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Such a lock belongs to the open file and not to the process, so another open in this same
    // process runs into it. It must be held until write() has returned.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(AtomicFile::write(file, "new"));
    ::close(holder);
    // The names that must stay plus the target: this fails if an old copy survives, if one too
    // many is removed, or if the write leaves its own.
    std::vector<std::string> expected = kept;
    expected.push_back("furrowkin.conf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_EQ(readFile(file), "new");
}

TEST_F(AtomicFileTest, AFolderThatIsNotThereIsAPlainFailure) {
    // An empty path, and a path that ends in a separator and so has no file name, must fail as
    // plainly as a missing folder.
    for (const fs::path& target : {folder / "missing" / "r.json", fs::path(), folder / ""}) {
        SCOPED_TRACE(target.native());
        const auto written = AtomicFile::write(target, "x");
        ASSERT_FALSE(written);
        EXPECT_FALSE(written.error().empty());
    }
    EXPECT_NE(AtomicFile::write(folder / "missing" / "r.json", "x")
                  .error()
                  .find("No such file or directory"),
              std::string::npos);
    // The missing folder was not created on the way.
    EXPECT_TRUE(namesIn(folder).empty());
}

// --- a full disk -------------------------------------------------------------------

struct FullDiskCase {
    SmallDisk::Kind kind;
    // Blocks to leave free once the old file is in place.
    int freeBlocks;
};

// GoogleTest finds this by its argument type and uses it in failure messages in place of the raw
// bytes of the struct.
void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << SmallDisk::name(c.kind) << " with " << c.freeBlocks << " free blocks";
}

class AtomicFileFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {
protected:
    TempConfigHome home;
};

TEST_P(AtomicFileFullDiskTest, TheOldFileKeepsItsBytesAndNoTemporaryFileIsLeft) {
    SmallDisk disk(home.path() / "disk", GetParam().kind);
    FURROWKIN_REQUIRE_MOUNTED(disk);
    const fs::path file = disk.path() / "old.json";
    const std::string old = "{\n  \"status\": \"PASS\"\n}\n";
    ASSERT_TRUE(AtomicFile::write(file, old));
    // Filled only after the old file is written, so that just the replacement has to look for
    // space.
    disk.fill(GetParam().freeBlocks);
    // A fatal assertion inside a called function leaves only that function, so the test has to
    // stop itself here.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // More than the free blocks can take: this must fail. A block or less may fit in
    // the last block; then the new file is complete. Never anything in between.
    for (const std::size_t size : {std::size_t(64 * 1024), std::size_t(5000), std::size_t(300)}) {
        SCOPED_TRACE(size);
        const std::string replacement(size, 'n');
        const auto written = AtomicFile::write(file, replacement);
        const std::string now = readFile(file);
        // With blocks of 4096 bytes, 65536 bytes need 16 and 5000 need 2, so only the 300 can fit
        // into one free block. The sizes run downwards for this reason: after a success the file
        // no longer holds the old bytes that later rounds would compare with.
        if (written) {
            EXPECT_GT(GetParam().freeBlocks, 0);
            EXPECT_LE(size, 4096u);
            EXPECT_EQ(now, replacement);
            continue;
        }
        EXPECT_NE(written.error().find("No space left on device"), std::string::npos)
            << written.error();
        EXPECT_EQ(now, old);
        EXPECT_EQ(disk.entries(), std::vector<std::string>{"old.json"});
    }
    // Repeated after the loop because a successful round skips the check above.
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"old.json"});
}

INSTANTIATE_TEST_SUITE_P(Disks, AtomicFileFullDiskTest,
                         ::testing::Values(FullDiskCase{SmallDisk::Kind::tmpfs, 0},
                                           FullDiskCase{SmallDisk::Kind::tmpfs, 1},
                                           FullDiskCase{SmallDisk::Kind::ext4, 0},
                                           FullDiskCase{SmallDisk::Kind::ext4, 1}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& param) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique. The ending tells zero from non-zero, so a further count
                             // such as 2 would clash with 1.
                             return std::string(SmallDisk::name(param.param.kind)) +
                                    (param.param.freeBlocks ? "_oneFreeBlock" : "_noFreeBlock");
                         });

} // namespace
} // namespace furrowkin
