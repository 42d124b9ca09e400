/*
 * Gives a test its own configuration folder by changing an environment variable, with helpers that
 * read and write whole files byte for byte. The path methods only compose names and create
 * nothing; writeFile makes the missing parents. The variable belongs to the whole process, so
 * objects whose lifetimes overlap must be destroyed in reverse order of creation.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace furrowkin::testing {

/// Points XDG_CONFIG_HOME at a fresh, empty folder for the life of the object and
/// removes the folder afterwards. Every store a test opens lives under it, so tests
/// never share files (QSettings caches per path) and never see the user's settings.
class TempConfigHome {
public:
    TempConfigHome() {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            m_previous = previous;
        const std::filesystem::path base = m_previous ? std::filesystem::path(*m_previous)
                                                      : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "home-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable string. Going on after a
        // failure would leave the tests on the previous configuration folder, so the process ends.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
        setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
    }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;
    ~TempConfigHome() {
        std::error_code ignored;
        // A test may have made the folder read-only, and its entries cannot be removed without
        // write and search permission. The error_code overloads report failures without throwing
        // from the destructor.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
        if (m_previous)
            setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path suitesDir() const { return m_path / "plotbench" / "suites"; }
    std::filesystem::path suiteFile(const std::string& name) const {
        return suitesDir() / (name + ".conf");
    }
    std::filesystem::path standardFile() const { return m_path / "plotbench" / "furrowkin.conf"; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A missing file and an empty one both come back as an empty string.
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace furrowkin::testing
