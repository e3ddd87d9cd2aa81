/*
 * Reads two small tables through CDazTable into plain values for the caller. A record type turns
 * each row into a key and its Values, ReadInfo supplies the table name and the SELECT text, and
 * the two functions at the end run the load and copy the values out. Nothing is written back:
 * WriteRow answers S_FALSE in both records.
 */
#include "lld/LldConfigRows.h"

#include <new>
#include <string>

#include "lld/LldRecord.h"

namespace zem::lld {
namespace {

class ErrorLimitRecord final : public CLldRecord {
 public:
  struct Values {
    int limit = 0;
  };
  // Every row is the one element 0: the last row read wins.
  std::int32_t ReadRow(IROWKX* row) override {
    values.limit = Int(row, "tmd_probe_badlimit");
    return 0;
  }
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return 0; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

class AlarmRecord final : public CLldRecord {
 public:
  using Values = LldAlarmRow;
  std::int32_t ReadRow(IROWKX* row) override {
    values.id = Int(row, "alm_id");
    values.lineId = Int(row, "alm_objectid");
    // The SELECT already asks for alm_object 3; a row of another kind would answer -1 instead of
    // its id.
    return Int(row, "alm_object") == 3 ? values.id : -1;
  }
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return values.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

template <class Record>
class ReadInfo final : public CLldTableInfo {
 public:
  ReadInfo(const char* table, const char* select) : CLldTableInfo(nullptr), table_(table), select_(select) {}
  CDazItem* CreateItem() override { return new (std::nothrow) CLldValueItem<Record>(); }
  std::string TableName() override { return table_; }
  std::string SelectText() override { return select_; }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return {}; }

 private:
  // Kept as bare pointers, so the texts must outlive this object; the callers here pass string
  // literals.
  const char* table_;
  const char* select_;
};

}  // namespace

HRESULT LoadErrorLimit(int* limit) {
  CDazTable rows(DazErrorPolicy::kLenient);
  ReadInfo<ErrorLimitRecord> info("tb_tnkmodule", "SELECT * FROM tb_tnkmodule");
  ErrorLimitRecord record;
  const HRESULT hr = rows.LoadAll(record, info);
  if (FAILED(hr)) return hr;
  *limit = rows.GetCount() ? static_cast<CLldValueItem<ErrorLimitRecord>*>(rows.At(0))->values.limit
                           : kDefaultErrCounterLimit;
  return S_OK;
}

HRESULT OpenLineAlarms(std::vector<LldAlarmRow>* out) {
  CDazTable rows(DazErrorPolicy::kLenient);
  ReadInfo<AlarmRecord> info("tb_alarm", "SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 3");
  AlarmRecord record;
  const HRESULT hr = rows.LoadAll(record, info);
  if (FAILED(hr)) return hr;
  // Cleared only after the load succeeded, so a failed read leaves the caller's old list in place.
  out->clear();
  // The cast holds because ReadInfo<AlarmRecord>::CreateItem makes exactly this item type.
  for (int i = 0; i < rows.GetCount(); ++i) out->push_back(static_cast<CLldValueItem<AlarmRecord>*>(rows.At(i))->values);
  return S_OK;
}

}  // namespace zem::lld
