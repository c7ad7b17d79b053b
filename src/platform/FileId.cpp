#include "platform/FileId.h"

#include <sys/stat.h>

namespace tarnel {

std::optional<FileId> fileIdOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId { uint64_t(info.st_dev), uint64_t(info.st_ino) };
}

} // namespace tarnel
