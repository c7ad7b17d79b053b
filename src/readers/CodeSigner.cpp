#include "readers/CodeSigner.h"

#include "platform/SysFs.h"
#include "platform/ToolRunner.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <filesystem>
#include <system_error>

namespace tarnel {
namespace {

constexpr std::string_view NotSigned = "Not signed";

// The first path component after `prefix`, when `path` lies below it.
std::optional<std::string> componentAfter(std::string_view path, std::string_view prefix)
{
    if (prefix.empty() || !path.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    std::string_view name = rest.substr(0, rest.find('/'));
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return std::string(name);
}

} // namespace

std::optional<std::string> originFromPath(std::string_view path, std::string_view home)
{
    if (auto app = componentAfter(path, "/var/lib/flatpak/app/"))
        return "Flatpak app " + *app;
    if (!home.empty()) {
        std::string userFlatpak = std::string(home) + "/.local/share/flatpak/app/";
        if (auto app = componentAfter(path, userFlatpak))
            return "Flatpak app " + *app;
    }
    if (auto snap = componentAfter(path, "/snap/"); snap && *snap != "bin")
        return "Snap package " + *snap;
    return std::nullopt;
}

std::optional<std::string> packageFromDpkgOutput(std::string_view output)
{
    std::optional<std::string> package;
    sysfs::forEachLine(output, [&](std::string_view line) {
        // "coreutils: /usr/bin/ls"; "pkg1, pkg2: /path" when several share it;
        // "diversion by …" lines say who moved a file, not who owns it.
        if (package || line.starts_with("diversion ") || line.starts_with("local diversion"))
            return;
        size_t colon = line.find(": ");
        if (colon == std::string_view::npos || colon == 0 || !line.substr(colon + 2).starts_with("/"))
            return;
        std::string_view owners = line.substr(0, colon);
        std::string_view first = sysfs::trim(owners.substr(0, owners.find(',')));
        // A package name is a short run of [a-z0-9+.-], optionally with ":arch".
        if (first.empty() || first.size() > 128)
            return;
        for (char c : first) {
            bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'
                || c == ':' || c == '_';
            if (!allowed)
                return;
        }
        package = std::string(first.substr(0, first.find(':')));
    });
    return package;
}

std::optional<std::string> codeSigner(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const char* home = std::getenv("HOME");
    if (auto origin = originFromPath(path, home ? home : ""))
        return origin;

    // dpkg-query takes a glob pattern: a name with pattern characters could
    // match another package's file, so such a path is not asked about.
    if (path.find_first_of("*?[]\\") != std::string::npos)
        return std::string(NotSigned);
    // Packages install into the system's folders; a program anywhere else (a
    // home folder, a build tree, /tmp) is nobody's, without asking dpkg.
    static constexpr std::string_view SystemRoots[] = { "/usr/", "/bin/", "/sbin/", "/lib", "/etc/", "/opt/", "/var/",
        "/boot/", "/srv/" };
    if (std::none_of(std::begin(SystemRoots), std::end(SystemRoots),
            [&](std::string_view root) { return path.starts_with(root); }))
        return std::string(NotSigned);
    // dpkg records files by the path the package shipped; since the /usr merge
    // /bin/ls is /usr/bin/ls on disk, so both spellings are asked for.
    std::vector<std::string> arguments = { "-S", "--", path };
    if (path.starts_with("/usr/"))
        arguments.push_back(path.substr(4));
    for (const char* dpkg : { "/usr/bin/dpkg-query", "/bin/dpkg-query" }) {
        if (!std::filesystem::exists(dpkg, error))
            continue;
        // dpkg-query exits 1 when one of the spellings is unknown: read its output regardless.
        // It reads the whole file list, which takes seconds on a busy machine; one
        // that did not answer in half a minute says nothing about the file.
        auto output = runTool(dpkg, arguments, 30, false);
        if (!output)
            return std::nullopt;
        if (auto package = packageFromDpkgOutput(*output))
            return "Debian package " + *package;
        break;
    }
    return std::string(NotSigned);
}

} // namespace tarnel
