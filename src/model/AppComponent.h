/*
 * Names the parts of an app that a process can serve and pairs each with its text, which the
 * Choice.h templates use for lookup in both directions.
 */
#pragma once

#include "model/Choice.h"

namespace tarnel {

// The part of its app that one process serves.
enum class AppComponent {
    tabs,
    windows,
    extensions,
    graphics,
    app,
    helpers,
};

template <>
struct ChoiceTraits<AppComponent> {
    // A case left out here would get an empty rawValue and be absent from allCases.
    static constexpr std::array cases {
        std::pair { AppComponent::tabs, std::string_view("Tabs") },
        std::pair { AppComponent::windows, std::string_view("Windows") },
        std::pair { AppComponent::extensions, std::string_view("Extensions") },
        std::pair { AppComponent::graphics, std::string_view("Graphics") },
        std::pair { AppComponent::app, std::string_view("App") },
        std::pair { AppComponent::helpers, std::string_view("Helpers") },
    };
};

} // namespace tarnel
