// tb_lldata: the run data of each line (lld_id, lld_calibrate kept as read, lld_request
// the line's pending request bits). Read at every configuration load, a row added for a
// line without one, a line's requests written back when it shuts down, and the rows of
// lines that no longer exist deleted. A failed operation leaves the rows as they were.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lld/LldRecord.h"

namespace zem::lld {

struct LldLineDataRow {
  int lineId = 0;
  double calibrate = InvalidDouble();
  int request = 0;
};

class CLldLineDataRecord final : public CLldRecord {
 public:
  using Values = LldLineDataRow;
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX* row) override;
  std::int32_t GetId() override { return values.lineId; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

class CLldLineData {
 public:
  explicit CLldLineData(std::shared_ptr<LldLock> lock);

  HRESULT LoadLineData();
  std::optional<LldLineDataRow> Find(int lineId);
  // Adds a row for a line that has none (S_OK also when it has one).
  HRESULT Ensure(int lineId);
  // Writes the line's request bits into its row.
  HRESULT Save(int lineId, int request);
  HRESULT Delete(int lineId);
  // Deletes the rows of every line not in the list; the first failure is returned.
  HRESULT DeleteAllBut(const std::vector<int>& lineIds);

 private:
  class Info final : public CLldTableInfo {
   public:
    using CLldTableInfo::CLldTableInfo;
    CDazItem* CreateItem() override;
    std::string TableName() override { return "tb_lldata"; }
    std::string SelectText() override { return "SELECT * FROM tb_lldata"; }
    std::string WhereAllText() override { return {}; }
    std::string WhereIdText() override { return " WHERE lld_id = "; }
  };

  std::shared_ptr<LldLock> lock_;
  Info info_;
  std::unique_ptr<CDazTable> table_ = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
};

}  // namespace zem::lld
