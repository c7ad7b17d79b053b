#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The script an interpreter runs, read from its command line: `python3 -u server.py`
// runs server.py, `node --require x.cjs app.js` app.js, `python3 -m http.server` the
// module http.server, while `python3`, `bash -c '…'` or `node -e '…'` run none. A
// program the kernel started through a script's #! line runs that script whatever the
// interpreter is called: the kernel names such a process after the script.
struct ScriptArgument {
    std::string text; // as written on the command line: a path, or a module's name
    bool module = false;
};

// Whether a process of this program and kernel name may run a script, so its command
// line is worth reading: an interpreter of a known family, or a process whose kernel
// name is not its program's (what a #! start gives).
bool mayRunScript(std::string_view program, std::string_view comm);

std::optional<ScriptArgument> scriptArgument(
    std::string_view program, std::string_view comm, const std::vector<std::string>& arguments);

// What a script's processes are grouped and named by: its project (the folder the
// dev-server rows name it by), else the script itself, or its module.
struct ScriptRun {
    std::string key;  // unique for the app: a path, or "<program> -m <module>"
    std::string name; // what the app is called
    std::string path; // the script's path, absolute where the working folder was known
};

} // namespace tarnel
