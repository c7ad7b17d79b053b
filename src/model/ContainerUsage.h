#pragma once

#include <optional>
#include <string>

namespace tarnel {

// One running container, identified by `id`.
struct ContainerUsage {
    std::string id; // the full identifier
    std::string name;
    std::string image;  // empty when not reported
    std::string status; // the status line as the tool prints it; empty when not reported
    std::string ports;  // the port mapping line as printed; empty when not reported
    std::optional<double> cpu;        // cores
    std::optional<double> memory;     // bytes
    std::optional<double> networkIn;  // bytes received since it started
    std::optional<double> networkOut; // bytes sent since it started

    friend bool operator==(const ContainerUsage&, const ContainerUsage&) = default;
};

} // namespace tarnel
