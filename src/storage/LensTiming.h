#pragma once

#include <string>

namespace tarnel {

// With TARNEL_LENS_TIMING set, the moments on the way from a lens scan's start to its
// finished chart go to standard error as "lens <moment>: <wall seconds> <root>", for
// benchmarks that time the whole way from launch. Nothing otherwise.
bool timesLens();
void markLens(const char* moment, const std::string& root);

} // namespace tarnel
