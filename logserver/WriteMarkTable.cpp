#include "logserver/WriteMarkTable.h"

#include <cstring>

namespace zem::logserver {

// The committed mark is `through`, or `previous` while `writing` is set: a write sets
// `previous` and the start, then `writing`, then the new `through`; its end clears
// `writing`. A kill between any two stores leaves the committed mark right.
struct WriteMarkTable::Entry {
  char path[kPathBytes];  // NUL-terminated; empty: free
  std::uint64_t through;
  std::uint64_t previous;
  std::uint64_t sizeBefore;
  std::uint64_t sizeAfter;
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t writing;
};

namespace {

std::uint64_t LoadMark(const std::uint64_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
void StoreMark(std::uint64_t& v, std::uint64_t value) { __atomic_store_n(&v, value, __ATOMIC_RELEASE); }

}  // namespace

std::size_t WriteMarkTable::Bytes() { return kEntries * sizeof(Entry); }

void WriteMarkTable::Attach(void* entries) {
  entries_ = static_cast<Entry*>(entries);
  claimed_.fill(false);
}

void WriteMarkTable::Clear() {
  if (entries_) std::memset(static_cast<void*>(entries_), 0, Bytes());
  claimed_.fill(false);
}

WriteMarkTable::Entry* WriteMarkTable::At(int entry) const {
  if (!entries_ || entry < 0 || static_cast<std::size_t>(entry) >= kEntries) return nullptr;
  return entries_ + entry;
}

int WriteMarkTable::Claim(const std::string& file, RecordSequence oldest) {
  if (!entries_ || file.empty() || file.size() >= kPathBytes) return -1;
  int spare = -1;
  for (std::size_t k = 0; k < kEntries; ++k) {
    const Entry& e = entries_[k];
    if (std::strncmp(e.path, file.c_str(), kPathBytes) == 0) {
      // A second target of the same file would move the first one's mark.
      if (claimed_[k]) return -1;
      claimed_[k] = true;
      return static_cast<int>(k);
    }
    const bool stale = !claimed_[k] && Through(static_cast<int>(k)) <= oldest;
    if (spare < 0 && (e.path[0] == '\0' || stale)) spare = static_cast<int>(k);
  }
  if (spare < 0) return -1;
  // The marks go first: a kill while the path is written leaves an entry that skips nothing.
  Entry& e = entries_[spare];
  StoreMark(e.through, 0);
  StoreMark(e.previous, 0);
  StoreMark(e.writing, 0);
  std::memset(e.path, 0, kPathBytes);
  std::memcpy(e.path, file.data(), file.size());
  claimed_[static_cast<std::size_t>(spare)] = true;
  return spare;
}

void WriteMarkTable::Release(int entry) {
  if (At(entry)) claimed_[static_cast<std::size_t>(entry)] = false;
}

RecordSequence WriteMarkTable::Through(int entry) const {
  const Entry* e = At(entry);
  if (!e) return 0;
  return LoadMark(e->writing) != 0 ? LoadMark(e->previous) : LoadMark(e->through);
}

std::optional<WriteStart> WriteMarkTable::Interrupted(int entry) const {
  const Entry* e = At(entry);
  if (!e || LoadMark(e->writing) == 0) return std::nullopt;
  return WriteStart{LoadMark(e->sizeBefore), LoadMark(e->sizeAfter), LoadMark(e->device), LoadMark(e->inode)};
}

void WriteMarkTable::BeginWrite(int entry, RecordSequence through, const WriteStart& start) {
  Entry* e = At(entry);
  if (!e) return;
  StoreMark(e->previous, Through(entry));
  StoreMark(e->sizeBefore, start.sizeBefore);
  StoreMark(e->sizeAfter, start.sizeAfter);
  StoreMark(e->device, start.device);
  StoreMark(e->inode, start.inode);
  StoreMark(e->writing, 1);
  StoreMark(e->through, through);
}

void WriteMarkTable::EndWrite(int entry, bool written) {
  Entry* e = At(entry);
  if (!e || LoadMark(e->writing) == 0) return;
  if (!written) StoreMark(e->through, LoadMark(e->previous));
  StoreMark(e->writing, 0);
}

}  // namespace zem::logserver
