#include "platform/JournalSource.h"

namespace tarnel {

std::vector<std::string> JournalSource::arguments() const
{
    // Every value goes in the same argument as its option, so a value that begins
    // with "-" can never be read as another option.
    switch (kind) {
    case Kind::Default:
        return {};
    case Kind::Namespace:
        return { "--namespace=" + name };
    case Kind::Directory:
        return { "--directory=" + name };
    case Kind::Files: {
        std::vector<std::string> args;
        for (const auto& file : files)
            args.push_back("--file=" + file);
        return args;
    }
    }
    return {};
}

} // namespace tarnel
