// A template variable's data source: rows of an sql:// query, or one object reached
// through sys:// or com://. Results: 0 success, 1 failure or end.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/Variant.h"

namespace zem::reports {

class DataSource {
 public:
  virtual ~DataSource() = default;
  // The value of a member (a column, or a member chain of the object).
  virtual int Get(std::u16string_view member, com::Variant* value) = 0;
  virtual int First() = 0;
  virtual int Next() = 0;
  virtual int Reset() = 0;
  // The row index: 0 after Reset, one more for each successful Next (the member Iterator).
  std::int32_t RowIndex() const { return rowIndex_; }

 protected:
  std::int32_t rowIndex_ = 0;
};

}  // namespace zem::reports
