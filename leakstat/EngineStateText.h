// The engine state text: what a restart must not lose (id counters, each tank's identity,
// its running and last test with the running test's kept segments, its delivery,
// throughput and stored-temperature history, each group's manifold data). It carries no
// sample windows, activity state or segment being built.
#pragma once

#include <string>
#include <string_view>

namespace zem::leakstat {

class CAlgorithm;

// Format number written after the version.
inline constexpr int kStateFormat = 3;
// Segments a restore takes into one test at most (what a test holds).
inline constexpr int kMaxRestoredSegments = 120;

std::string WriteEngineState(const CAlgorithm& root, const std::string& version);
// Restores into the tanks and groups already created; tanks and groups the text names
// but the root lacks are skipped with their sections. A text not starting with the ZOV
// tag restores nothing.
void ReadEngineState(CAlgorithm& root, std::string_view text);

}  // namespace zem::leakstat
