// CDazTable: one database table (or selection) mirrored as an in-memory collection of
// row objects keyed by a 32-bit id, over DataAccess.
//
// The class knows no columns. A row type supplies three small interfaces:
//   CDazRecord     the row buffer: reads and writes its columns through IROWKX
//   CDazItem       the collection element (owned by the table, ended by Destroy)
//   CDazTableInfo  the statements and the lock that guards the collection
// A row type often derives from both CDazRecord and CDazItem; the table holds the
// CDazItem side and uses a separate CDazRecord of the same type as scratch buffer.
//
// Every operation creates its own "DataAccess.DAOKX" object, opens the database, runs
// one statement, walks its rows, closes and releases; no connection outlives a call.
// Nothing is thrown: failures come back as HRESULTs after the database was closed.
//
// Failure policy (chosen per table):
//   kStrict   every DataAccess call that fails ends the operation with its code, also a
//             column getter or setter that the row type noted (CDazRecord::Column) in
//             ReadRow or WriteRow; the connection is closed and the collection keeps what
//             was done before.
//   kLenient  only the calls that decide an operation end it: open, Execute, the cursor
//             moves of a walk, OpenTable/AddNew/Update of Insert, MoveFirst/Update of
//             UpdateOne, MoveFirst of LoadOne and every step of DeleteOne's delete. A
//             failing cursor move fails LoadAll and SaveAll; a row that SaveAll could
//             not write (WriteRow or Update failed) is skipped, the walk goes on and its
//             code is returned at the end; DeleteOne returns its real result and keeps the element when the
//             row was not deleted; failing Close calls and noted column calls are passed
//             over.
//
// WriteRow's answer decides SaveAll: the row is updated only when WriteRow returned
// S_OK; S_FALSE means "nothing changed" and a failure leaves the row as it is.
// DeleteOne deletes with DeleteText + WhereIdText + id when the description gives a
// DeleteText, otherwise through the cursor of SelectText + WhereIdText + id.
//
// LoadAll under both policies reads every row into a copy of the record (Clone) and
// changes the elements only when the walk succeeded: a failed LoadAll leaves every
// element as it was, and no element is pruned.
//
// Locking: the description's Lock guards the collection; LoadAll takes it once, to apply
// the rows read and prune, SaveAll for the whole walk, Insert/DeleteOne/LoadOne only
// around the change of the collection, UpdateOne never. Statement serialisation between processes
// is DataAccess's business.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/WorkerThread.h"
#include "platform/com/HResult.h"

struct IROWKX;

namespace zem {

class CDazRecord {
 public:
  virtual ~CDazRecord() = default;
  // The first failing column call noted since the table last cleared it (S_OK: none).
  HRESULT ColumnError() const { return columnError_; }
  void ClearColumnError() { columnError_ = S_OK; }
  // Reads the current row into the record; the row's id, or a negative value when the
  // row cannot be used (it is then skipped).
  virtual std::int32_t ReadRow(IROWKX* row) = 0;
  // Writes the record into the current row: S_OK written, S_FALSE nothing to write.
  virtual HRESULT WriteRow(IROWKX* row) = 0;
  virtual std::int32_t GetId() = 0;
  // A copy of this record, holding one row for LoadAll until the walk ended (null when
  // memory runs out). A row type answers CloneOf(*this).
  virtual std::unique_ptr<CDazRecord> Clone() const = 0;

 protected:
  template <class Record>
  static std::unique_ptr<CDazRecord> CloneOf(const Record& record) {
    return std::unique_ptr<CDazRecord>(new (std::nothrow) Record(record));
  }
  // Notes the result of a getter or setter inside ReadRow or WriteRow and passes it on;
  // a strict table ends the operation with the first failure noted.
  HRESULT Column(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(columnError_)) columnError_ = hr;
    return hr;
  }

 private:
  HRESULT columnError_ = S_OK;
};

class CDazItem {
 public:
  // Ends the element (a COM row object releases itself, a plain one deletes itself).
  virtual void Destroy() = 0;
  virtual void CopyFrom(CDazRecord& record) = 0;
  virtual void CopyTo(CDazRecord& record) = 0;
  // The object whose critical section guards the element's values (null: none).
  virtual void SetOwner(CCriticalSectionHolder* owner) { m_owner = owner; }

  std::int32_t m_id = 0;  // set by the table when it adds the element

 protected:
  virtual ~CDazItem() = default;
  // The owner's critical section, held while copying when an owner is set. It is a
  // std::mutex, not re-entrant: the table calls CopyFrom and CopyTo inside the
  // description's Lock (LoadAll, SaveAll, Insert, LoadOne), so a description whose Lock
  // enters this same owner's section must not lock it again here.
  std::unique_lock<std::mutex> LockOwner() {
    return m_owner ? std::unique_lock<std::mutex>(m_owner->criticalSection) : std::unique_lock<std::mutex>();
  }
  CCriticalSectionHolder* m_owner = nullptr;
};

class CDazTableInfo {
 public:
  virtual ~CDazTableInfo() = default;
  // A new element with owner and id unset, or null (then the row is skipped).
  virtual CDazItem* CreateItem() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Database file for Open; empty: the system database.
  virtual std::string DatabaseName() = 0;
  // The table of Insert.
  virtual std::string TableName() = 0;
  // The query without condition, e.g. "SELECT * FROM tb_alarm".
  virtual std::string SelectText() = 0;
  // Head of a delete statement ("DELETE FROM tb_x"); empty: DeleteOne uses the cursor.
  virtual std::string DeleteText() { return {}; }
  // Condition of LoadAll and SaveAll, beginning with " WHERE", or empty.
  virtual std::string WhereAllText() = 0;
  // Condition prefix of the one-row operations, ending with "= " (the quoted id follows).
  virtual std::string WhereIdText() = 0;
};
// The name other modules use for the description.
using CDazRecordClass = CDazTableInfo;

enum class DazErrorPolicy { kStrict, kLenient };

class CDazTable {
 public:
  explicit CDazTable(DazErrorPolicy policy = DazErrorPolicy::kStrict) : policy_(policy) {}
  virtual ~CDazTable();
  CDazTable(const CDazTable&) = delete;
  CDazTable& operator=(const CDazTable&) = delete;

  // Adds or refreshes an element for every usable row of SelectText + WhereAllText and
  // destroys the elements whose id no row had. Elements keep their identity and order;
  // a failure changes no element.
  virtual HRESULT LoadAll(CDazRecord& record, CDazTableInfo& info);
  // Writes every element that has a row of the selection (never inserts), also when the
  // values written take rows out of the selection.
  virtual HRESULT SaveAll(CDazRecord& record, CDazTableInfo& info);
  // Inserts the record as a new row and adds its element; the record holds the id the
  // database gave. E_FAIL (row kept) when an element has that id already.
  virtual HRESULT Insert(CDazRecord& record, CDazTableInfo& info);
  // Writes the record into its row (by GetId); DB_S_NORESULT when there is no such row.
  virtual HRESULT UpdateOne(CDazRecord& record, CDazTableInfo& info);
  // Deletes the row and destroys the element with this id (also when no row had it).
  virtual HRESULT DeleteOne(std::int32_t id, CDazTableInfo& info);
  // Adds the element of one row unless one has this id already (then the database is
  // not read). S_OK, or E_FAIL when no usable row has this id.
  virtual HRESULT LoadOne(std::int32_t id, CDazRecord& record, CDazTableInfo& info);

  // First element with this id (linear search), or -1. The caller holds the lock.
  int IndexOfId(std::int32_t id) const;
  // Destroys every element, first to last.
  void Clear();
  int GetCount() const { return static_cast<int>(items_.size()); }
  CDazItem* At(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // Destroys the element at this position; the later ones move down.
  void RemoveAt(int index);
  // Orders the elements by ascending id (equal ids keep their order). The caller holds
  // the lock.
  void SortById();

  // " WHERE alm_id = " and 17 give " WHERE alm_id = '17'".
  static std::string QuotedId(std::int32_t id);

 private:
  bool Strict() const { return policy_ == DazErrorPolicy::kStrict; }
  // The row type's ReadRow, ending a strict operation on a noted column failure.
  std::int32_t ReadRecord(CDazRecord& record, IROWKX* row, HRESULT* failure) const;
  HRESULT WriteRecord(CDazRecord& record, IROWKX* row) const;
  void AddItem(CDazRecord& record, CDazTableInfo& info, std::int32_t id);

  DazErrorPolicy policy_;
  std::vector<CDazItem*> items_;
};

}  // namespace zem
