#pragma once

// A tiny file system mounted over a folder for the life of the object, so that a test
// can fill it to the last block: a 64 KiB tmpfs or a 2 MB ext4 image on a loop device.
// Mounting needs root. Where it cannot happen the test is skipped with the reason,
// except in CI (CI=true), where it fails: those runs are root and must cover it.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace furrowkin::testing {

class SmallDisk {
public:
    enum class Kind { tmpfs, ext4 };

    static const char* name(Kind kind) { return kind == Kind::tmpfs ? "tmpfs" : "ext4"; }

    /// The name of the file that fill() uses to take up the space.
    static constexpr const char* fillerName = ".filler";

    /// `tmpfsSize` is the size of a tmpfs (mount's size= option).
    SmallDisk(std::filesystem::path where, Kind kind, const std::string& tmpfsSize = "64k")
        : m_where(std::move(where)) {
        std::error_code error;
        std::filesystem::create_directories(m_where, error);
        if (::geteuid() != 0) {
            m_reason = "mounting a small file system needs root";
            return;
        }
        if (kind == Kind::tmpfs) {
            const std::string options = "size=" + tmpfsSize;
            if (::mount("tmpfs", m_where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
                0) {
                m_reason = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
                return;
            }
        } else {
            char pattern[] = "/tmp/furrowkin-disk-XXXXXX";
            const int fd = ::mkstemp(pattern);
            if (fd < 0) {
                m_reason = std::string("no image file: ") + std::strerror(errno);
                return;
            }
            ::close(fd);
            m_image = pattern;
            const std::string command = "truncate -s 2M '" + m_image + "' && mkfs.ext4 -q -F '" +
                                        m_image + "' && mount -o loop '" + m_image + "' '" +
                                        m_where.native() + "' 2>&1";
            if (std::system(command.c_str()) != 0) {
                m_reason = "mkfs.ext4 or mount -o loop failed (" + command + ")";
                return;
            }
        }
        m_mounted = true;
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    ~SmallDisk() {
        if (m_mounted) {
            ::sync();
            if (::umount2(m_where.c_str(), 0) != 0)
                ::umount2(m_where.c_str(), MNT_DETACH);
        }
        if (!m_image.empty())
            ::unlink(m_image.c_str());
    }

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    const std::filesystem::path& path() const { return m_where; }

    /// Free blocks as an ordinary write sees them.
    unsigned long long freeBlocks() const {
        struct statvfs facts {};
        if (::statvfs(m_where.c_str(), &facts) != 0)
            return 0;
        return facts.f_bfree;
    }

    /// Takes up the free space with one file until a write fails for lack of space,
    /// then gives back `leave` blocks of it.
    void fill(int leave) {
        const std::string filler = (m_where / fillerName).native();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'f');
        // Big writes first, then single bytes for whatever a block write cannot take;
        // after a flush the file system may find a few more bytes.
        for (int round = 0; round < 3; ++round) {
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            while (::write(fd, block.data(), 1) > 0) {
            }
            ::fsync(fd);
        }
        if (leave > 0) {
            struct statvfs facts {};
            ::fstatvfs(fd, &facts);
            const off_t size = ::lseek(fd, 0, SEEK_END);
            const off_t keep = size - static_cast<off_t>(facts.f_bsize) * leave;
            ASSERT_EQ(::ftruncate(fd, keep > 0 ? keep : 0), 0) << std::strerror(errno);
            ::fsync(fd);
        }
        ::close(fd);
    }

    /// Everything in the top folder of the disk but the filler (and ext4's own
    /// lost+found), hidden files included.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& each : std::filesystem::directory_iterator(m_where)) {
            const std::string name = each.path().filename().native();
            if (name != fillerName && name != "lost+found")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_where;
    std::string m_image;
    std::string m_reason;
    bool m_mounted = false;
};

/// Skips the test with the reason outside CI; fails it in CI.
#define FURROWKIN_REQUIRE_MOUNTED(disk)                                                            \
    do {                                                                                           \
        if (!(disk).mounted()) {                                                                   \
            const char* ci = std::getenv("CI");                                                    \
            if (ci && std::string(ci) == "true")                                                   \
                FAIL() << "CI runs as root and must run this test: " << (disk).reason();           \
            GTEST_SKIP() << (disk).reason();                                                       \
        }                                                                                          \
    } while (false)

} // namespace furrowkin::testing
