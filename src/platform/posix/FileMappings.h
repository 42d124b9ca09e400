#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace furrowkin::posix {

/// One mapping of the process's address space, as /proc/self/smaps lists it.
struct FileMapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    /// "r--p", "r-xs", ...: read, write, execute, private or shared.
    std::string permissions;
    /// The mapped file's path ("/usr/share/fonts/…"), a kernel name ("[heap]") or empty
    /// for anonymous memory. A file removed since shows with " (deleted)" after it.
    std::string path;
    /// Resident, and resident without a file behind it (private copies of written
    /// pages), in kilobytes.
    long long residentKb = 0;
    long long anonymousKb = 0;
};

/// Every mapping of this process, or none when /proc/self/smaps cannot be read.
std::vector<FileMapping> currentMappings();

/// Hands back to the system the resident pages of this process's read-only file
/// mappings whose path `select` takes, and gives the kilobytes that were resident in
/// them. Only mappings that can be read and nothing else ("r--p", "r--s") and that hold
/// no page of their own (no anonymous kilobyte: a private copy would be lost) are
/// touched; their pages stay in the system's file cache and come back on the next
/// read, with the file's content, so nothing of what the process sees changes.
///
/// Call it on the thread that owns the selected mappings: a mapping unmapped by
/// another thread between the listing and the release is not followed.
long long releaseFilePages(const std::function<bool(std::string_view path)>& select);

} // namespace furrowkin::posix
