// The shifts of the site as the module settings load them from tb_shifts: begin and end
// in minutes after midnight (0..1439) and the shift's name. The rules that use them (the
// shift and day ends) join with the period reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zem::tanks {

struct Shift {
  std::int32_t begin = 0;
  std::int32_t end = 0;
  std::optional<std::string> name;  // none when the name could not be read
};

class ShiftSchedule {
 public:
  void Clear() { shifts_.clear(); }
  void Add(std::int32_t begin, std::int32_t end, std::optional<std::string> name) {
    shifts_.push_back({begin, end, std::move(name)});
  }
  const std::vector<Shift>& Shifts() const { return shifts_; }

 private:
  std::vector<Shift> shifts_;
};

}  // namespace zem::tanks
