// The ids (tnk_id) of the tanks that the manager tests, as it hands them to its queries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zem::zov {

using TankIdList = std::vector<std::int32_t>;

inline bool ListsTank(const TankIdList& tanks, std::int32_t tankId) {
  return std::find(tanks.begin(), tanks.end(), tankId) != tanks.end();
}

}  // namespace zem::zov
