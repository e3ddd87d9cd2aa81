#include "common/DazTable.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"

namespace zem {
namespace {

// The table's DataAccess session. Unless strict, a missing interface leaves its pointer
// empty, and the cursor calls through it fail with E_POINTER.
class Connection : public DataAccessSession {
 public:
  HRESULT Connect(bool strict) {
    HRESULT hr = CreateObject();
    if (FAILED(hr)) return hr;
    hr = TakeInterfaces();
    if (FAILED(hr) && (strict || hr != E_NOINTERFACE)) return hr;
    return S_OK;
  }
  HRESULT MoveFirst() { return Cursor() ? Cursor()->MoveFirst() : E_POINTER; }
  HRESULT AddNew() { return Cursor() ? Cursor()->AddNew() : E_POINTER; }
  HRESULT Update() { return Cursor() ? Cursor()->Update() : E_POINTER; }
  HRESULT Delete() { return Cursor() ? Cursor()->Delete() : E_POINTER; }
};

// Holds the description's lock for a scope.
class InfoLock {
 public:
  explicit InfoLock(CDazTableInfo& info) : info_(info) { info_.Lock(); }
  ~InfoLock() {
    if (held_) info_.Unlock();
  }
  void Release() {
    if (held_) info_.Unlock();
    held_ = false;
  }
  InfoLock(const InfoLock&) = delete;
  InfoLock& operator=(const InfoLock&) = delete;

 private:
  CDazTableInfo& info_;
  bool held_ = true;
};

}  // namespace

CDazTable::~CDazTable() { Clear(); }

std::string CDazTable::QuotedId(std::int32_t id) { return sql::Literal(std::to_string(id)); }

int CDazTable::IndexOfId(std::int32_t id) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->m_id == id) return static_cast<int>(i);
  return -1;
}

void CDazTable::Clear() {
  while (!items_.empty()) {
    CDazItem* item = items_.front();
    items_.erase(items_.begin());
    item->Destroy();
  }
}

void CDazTable::RemoveAt(int index) {
  CDazItem* item = items_.at(static_cast<std::size_t>(index));
  items_.erase(items_.begin() + index);
  item->Destroy();
}

void CDazTable::SortById() {
  std::stable_sort(items_.begin(), items_.end(), [](const CDazItem* a, const CDazItem* b) { return a->m_id < b->m_id; });
}

void CDazTable::AddItem(CDazRecord& record, CDazTableInfo& info, std::int32_t id) {
  CDazItem* item = info.CreateItem();
  if (!item) return;
  item->m_id = id;
  item->CopyFrom(record);
  items_.push_back(item);
}

std::int32_t CDazTable::ReadRecord(CDazRecord& record, IROWKX* row, HRESULT* failure) const {
  record.ClearColumnError();
  const std::int32_t id = record.ReadRow(row);
  *failure = Strict() ? record.ColumnError() : S_OK;
  return id;
}

HRESULT CDazTable::WriteRecord(CDazRecord& record, IROWKX* row) const {
  record.ClearColumnError();
  const HRESULT hr = record.WriteRow(row);
  if (SUCCEEDED(hr) && Strict() && FAILED(record.ColumnError())) return record.ColumnError();
  return hr;
}

HRESULT CDazTable::LoadAll(CDazRecord& record, CDazTableInfo& info) {
  Connection c;
  HRESULT hr = c.Connect(Strict());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c.Open(info.DatabaseName()))) return hr;
  if (FAILED(hr = c.Execute(info.SelectText() + info.WhereAllText()))) return hr;

  // Every usable row is read into a copy of the record first; the elements change only
  // after the walk ended well, so a load that fails part way leaves them as they were.
  std::vector<std::pair<std::int32_t, std::unique_ptr<CDazRecord>>> rows;
  hr = c.MoveFirst();
  while (hr == S_OK) {
    HRESULT failure = S_OK;
    const std::int32_t id = ReadRecord(record, c.Row(), &failure);
    if (FAILED(failure)) return failure;
    if (id >= 0) {
      std::unique_ptr<CDazRecord> copy = record.Clone();
      if (!copy) return E_OUTOFMEMORY;
      rows.emplace_back(id, std::move(copy));
    }
    hr = c.Next();
  }
  // A failing cursor move leaves rows unseen.
  if (FAILED(hr)) return hr;
  hr = c.Close();
  if (FAILED(hr) && Strict()) return hr;

  // The rows in their order (a later row of the same id wins), then the pruning.
  InfoLock lock(info);
  for (auto& [id, row] : rows) {
    const int at = IndexOfId(id);
    if (at >= 0) items_[static_cast<std::size_t>(at)]->CopyFrom(*row);
    else AddItem(*row, info, id);
  }
  const auto seen = [&rows](std::int32_t id) {
    return std::any_of(rows.begin(), rows.end(), [id](const auto& r) { return r.first == id; });
  };
  for (int i = GetCount() - 1; i >= 0; --i)
    if (!seen(items_[static_cast<std::size_t>(i)]->m_id)) RemoveAt(i);
  return S_OK;
}

HRESULT CDazTable::SaveAll(CDazRecord& record, CDazTableInfo& info) {
  Connection c;
  HRESULT hr = c.Connect(Strict());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c.Open(info.DatabaseName()))) return hr;
  if (FAILED(hr = c.Execute(info.SelectText() + info.WhereAllText()))) return hr;

  InfoLock lock(info);
  HRESULT unwritten = S_OK;  // lenient: the code of the first row that could not be written
  // Update runs the selection again and keeps the cursor's position: when the written
  // values took the row out of the selection, the next row is now under the cursor. So
  // after an Update the current row is looked at again, and passed over only when it is
  // one this walk has updated already.
  std::vector<std::int32_t> updated;
  bool afterUpdate = false;
  hr = c.MoveFirst();
  while (hr == S_OK) {
    HRESULT failure = S_OK;
    const std::int32_t id = ReadRecord(record, c.Row(), &failure);
    if (FAILED(failure)) return failure;
    const bool again = afterUpdate && std::find(updated.begin(), updated.end(), id) != updated.end();
    afterUpdate = false;
    const int at = id >= 0 && !again ? IndexOfId(id) : -1;
    if (at >= 0) {
      items_[static_cast<std::size_t>(at)]->CopyTo(record);
      // S_OK: written; S_FALSE: nothing changed; a failure skips the row (strict: ends).
      hr = WriteRecord(record, c.Row());
      if (hr == S_OK) {
        hr = c.Update();
        if (hr == DB_S_NORESULT) break;  // the selection has no row left at the cursor
        updated.push_back(id);
        afterUpdate = true;
      }
      if (FAILED(hr)) {
        if (Strict()) return hr;
        if (SUCCEEDED(unwritten)) unwritten = hr;
      }
      if (afterUpdate) {
        hr = S_OK;
        continue;
      }
    }
    hr = c.Next();
  }
  if (FAILED(hr)) return hr;
  hr = c.Close();
  if (FAILED(hr) && Strict()) return hr;
  return unwritten;
}

HRESULT CDazTable::Insert(CDazRecord& record, CDazTableInfo& info) {
  Connection c;
  HRESULT hr = c.Connect(Strict());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c.OpenTable(info.TableName(), info.DatabaseName()))) return hr;
  if (FAILED(hr = c.AddNew())) return hr;
  hr = WriteRecord(record, c.Row());
  if (FAILED(hr) && Strict()) return hr;
  if (FAILED(hr = c.Update())) return hr;
  // After Update the current row is the stored one, with the id the database gave.
  HRESULT failure = S_OK;
  const std::int32_t id = ReadRecord(record, c.Row(), &failure);
  if (FAILED(failure)) return failure;
  if (id < 0) return E_FAIL;
  hr = c.Close();
  if (FAILED(hr) && Strict()) return hr;

  InfoLock lock(info);
  if (IndexOfId(id) >= 0) return E_FAIL;
  AddItem(record, info, id);
  return S_OK;
}

HRESULT CDazTable::UpdateOne(CDazRecord& record, CDazTableInfo& info) {
  Connection c;
  HRESULT hr = c.Connect(Strict());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c.Open(info.DatabaseName()))) return hr;
  if (FAILED(hr = c.Execute(info.SelectText() + info.WhereIdText() + QuotedId(record.GetId())))) return hr;
  hr = c.MoveFirst();
  if (hr != S_OK) return hr;
  hr = WriteRecord(record, c.Row());
  if (FAILED(hr) && Strict()) return hr;
  if (FAILED(hr = c.Update())) return hr;
  hr = c.Close();
  if (FAILED(hr) && Strict()) return hr;
  return S_OK;
}

HRESULT CDazTable::DeleteOne(std::int32_t id, CDazTableInfo& info) {
  {
    // Every step of the delete counts under both policies: an element whose row is
    // still there stays.
    Connection c;
    HRESULT hr = c.Connect(Strict());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = c.Open(info.DatabaseName()))) return hr;
    const std::string deleteText = info.DeleteText();
    if (!deleteText.empty()) {
      if (FAILED(hr = c.Execute(deleteText + info.WhereIdText() + QuotedId(id)))) return hr;
    } else {
      if (FAILED(hr = c.Execute(info.SelectText() + info.WhereIdText() + QuotedId(id)))) return hr;
      if (FAILED(hr = c.MoveFirst())) return hr;
      if (hr == S_OK && FAILED(hr = c.Delete())) return hr;
    }
    hr = c.Close();
    if (FAILED(hr) && Strict()) return hr;
  }
  InfoLock lock(info);
  const int at = IndexOfId(id);
  if (at >= 0) RemoveAt(at);
  return S_OK;
}

HRESULT CDazTable::LoadOne(std::int32_t id, CDazRecord& record, CDazTableInfo& info) {
  {
    InfoLock lock(info);
    if (IndexOfId(id) >= 0) return S_OK;
  }
  Connection c;
  HRESULT hr = c.Connect(Strict());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c.Open(info.DatabaseName()))) return hr;
  if (FAILED(hr = c.Execute(info.SelectText() + info.WhereIdText() + QuotedId(id)))) return hr;
  hr = c.MoveFirst();
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return E_FAIL;  // no row has this id
  HRESULT failure = S_OK;
  const std::int32_t rid = ReadRecord(record, c.Row(), &failure);
  if (FAILED(failure)) return failure;
  if (rid < 0 || rid != id) return E_FAIL;
  hr = c.Close();
  if (FAILED(hr) && Strict()) return hr;

  InfoLock lock(info);
  if (IndexOfId(id) < 0) AddItem(record, info, id);
  return S_OK;
}

}  // namespace zem
