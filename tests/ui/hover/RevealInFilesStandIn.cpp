// The desktop openers of the app shell land separately; until then the tests record the
// paths handed to the file manager here.
#include <string>
#include <vector>

namespace tarnel {

std::vector<std::vector<std::string>> revealedInFiles;

void revealInFiles(const std::vector<std::string>& paths)
{
    revealedInFiles.push_back(paths);
}

} // namespace tarnel
