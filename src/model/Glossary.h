#pragma once

#include <optional>
#include <string_view>

namespace tarnel::Glossary {

// The terms that cards and detail views explain behind an info button.
enum class Term {
    pressure, app, wired, compressed, cached, swap, free, user, system, load, cores, energy,
    health, cycles, gpuMemory, listening, limited, thermal, latency, packetLoss, jitter, signal,
};

std::string_view title(Term term);
std::string_view text(Term term);
// The raw value of a term is its case name; any other text (letter case included) is none.
std::string_view rawValue(Term term);
std::optional<Term> termFromRawValue(std::string_view raw);

// What a well-known system process does for the user, or none when the glossary does not know it.
std::optional<std::string_view> processExplanation(std::string_view processName);

} // namespace tarnel::Glossary
