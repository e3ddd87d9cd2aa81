// The column access shared by the line leak detection's row types: typed reads and
// writes of the current row, each noted for the table's failure policy, and the time
// columns written in both forms (DATE and the `_ct` continuous time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DazTable.h"
#include "common/SystemDatabase.h"
#include "lld/LldLock.h"
#include "lld/LldStamp.h"

namespace zem::lld {

class CLldRecord : public CDazRecord {
 protected:
  std::int32_t Int(IROWKX* row, const char* name);
  // NaN for NULL.
  double Double(IROWKX* row, const char* name);
  std::string Text(IROWKX* row, const char* name);
  // The DATE of a date column; 0.0 for NULL.
  double Date(IROWKX* row, const char* name);
  // The DATE column and its `_ct` partner.
  LldStamp Stamp(IROWKX* row, const std::string& name);

  void SetInt(IROWKX* row, const char* name, std::int32_t value);
  // NaN stores NULL.
  void SetDouble(IROWKX* row, const char* name, double value);
  // An unset stamp stores a NULL DATE and a `_ct` of 0.
  void SetStamp(IROWKX* row, const std::string& name, const LldStamp& value);
};

// A table description over the manager's lock (none: no locking) and the system
// database; the subclasses give the statements and the items.
class CLldTableInfo : public CDazTableInfo {
 public:
  explicit CLldTableInfo(std::shared_ptr<LldLock> lock) : lock_(std::move(lock)) {}
  void Lock() override {
    if (lock_) lock_->lock();
  }
  void Unlock() override {
    if (lock_) lock_->unlock();
  }
  std::string DatabaseName() override { return kSystemDatabasePath; }

 private:
  std::shared_ptr<LldLock> lock_;
};

// An item that is its record's values: CopyFrom and CopyTo copy the values.
template <class Record>
class CLldValueItem final : public CDazItem {
 public:
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override { values = static_cast<Record&>(record).values; }
  void CopyTo(CDazRecord& record) override { static_cast<Record&>(record).values = values; }
  typename Record::Values values;
};

}  // namespace zem::lld
