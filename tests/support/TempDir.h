#pragma once

#include <filesystem>
#include <string>

namespace tarnel::test {

// A fresh folder under the system's temp folder, removed with everything in it
// when the object goes away. Tests create and delete only below it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Writes a file below the folder, creating parent folders.
    std::filesystem::path write(const std::string& relative, const std::string& contents) const;

private:
    std::filesystem::path m_path;
};

} // namespace tarnel::test
