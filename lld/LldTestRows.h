// The test configuration rows: tb_leakdetect (per line and kind: ldp_object 3 = line,
// ldp_type 8; one element per line with the values of its kinds) and tb_leakdetectex
// (per kind, ldp_type 8). Rows are read only. A load builds a new collection and takes
// it only when the load succeeded, so a failed load leaves the rows as they were.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "lld/LldRecord.h"
#include "lld/LldTestConfig.h"

namespace zem::lld {

struct LldLineTestRows {
  std::array<std::optional<LldTestConfig>, 3> kinds;  // 5, 6, 7
};

class CLldTestRowRecord final : public CLldRecord {
 public:
  // The row as read; an item merges it into the kind it names (another kind changes
  // nothing).
  using Values = LldTestConfig;
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return values.lineId; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

class CLldTestRowTable {
 public:
  explicit CLldTestRowTable(std::shared_ptr<LldLock> lock) : lock_(std::move(lock)) {}
  HRESULT LoadTestRows();
  // The row of a line and kind, if one was loaded.
  std::optional<LldTestConfig> Find(int lineId, int kind);

 private:
  std::shared_ptr<LldLock> lock_;
  std::unique_ptr<CDazTable> table_ = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
};

class CLldTestLimitRecord final : public CLldRecord {
 public:
  using Values = LldTestLimit;
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return values.kind; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

class CLldTestLimitTable {
 public:
  explicit CLldTestLimitTable(std::shared_ptr<LldLock> lock) : lock_(std::move(lock)) {}
  HRESULT LoadTestLimits();
  std::optional<LldTestLimit> Find(int kind);

 private:
  std::shared_ptr<LldLock> lock_;
  std::unique_ptr<CDazTable> table_ = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
};

}  // namespace zem::lld
