/*
 * Creates a uniquely named folder, writes test files below it and removes the tree at the end,
 * restoring access from the top down first so that locked folders can go; clean-up errors are
 * ignored.
 */
#include "support/TempDir.h"

#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>

namespace tarnel::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-test-XXXXXX").string();
    // mkdtemp() fills in the six X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may leave a folder unreadable; give access back so it can go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path,
             std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod() follows links, so a link is left out: its target may lie outside the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_path.c_str(), 0700);
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& contents) const
{
    auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
    return file;
}

} // namespace tarnel::test
