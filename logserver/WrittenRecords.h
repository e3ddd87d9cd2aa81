// What a file target keeps, across a crash of the server, about the queued records its
// file already has: a restarted server writes the held records again, and a target skips
// those below its mark.
//
// A queued record is known by its sequence: the ring position of its message and its
// index among the message's records, one number that grows with every record. A write
// of the file is announced before it starts (the mark it will reach, the file's size and
// identity) and ended after it returns, so a crash in between is seen at the next start:
// the file is cut back to its size before the write and the records are written again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zem::logserver {

using RecordSequence = std::uint64_t;
// A record that did not come through the queue: the server's own, an EventLog entry.
inline constexpr RecordSequence kNoSequence = ~RecordSequence{0};
// A queue message holds at most 1024 bytes, so far fewer records than this.
inline constexpr unsigned kSequenceRecordBits = 16;

inline RecordSequence SequenceOf(std::uint64_t position, std::size_t record) {
  return (position << kSequenceRecordBits) | static_cast<RecordSequence>(record);
}

// The file as a write of it starts: its size and identity, and its size once the write
// is whole.
struct WriteStart {
  std::uint64_t sizeBefore;
  std::uint64_t sizeAfter;
  std::uint64_t device;
  std::uint64_t inode;
};

class WrittenRecords {
 public:
  virtual ~WrittenRecords() = default;
  // Claims the entry of the file for one target of this process; -1 when the file has
  // none and none is free (its records may then be written twice after a crash).
  virtual int ClaimEntry(const std::string& file) = 0;
  virtual void ReleaseEntry(int entry) = 0;
  // The records below this sequence are in the file (0: none known).
  virtual RecordSequence Through(int entry) const = 0;
  // The start of a write that was announced and never ended (by a process that ended).
  virtual std::optional<WriteStart> Interrupted(int entry) const = 0;
  // Before a write that brings the file to `through`.
  virtual void BeginWrite(int entry, RecordSequence through, const WriteStart& start) = 0;
  // The write returned: whole (the mark moves on) or not (the mark stays); also ends an
  // interrupted write once its file is cut back.
  virtual void EndWrite(int entry, bool written) = 0;
};

}  // namespace zem::logserver
