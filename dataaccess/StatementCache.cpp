/*
 * Hands out prepared statements by text and takes them back, so that a repeating text need not be
 * prepared each time. Acquire looks for an idle kept entry first and prepares a new statement
 * otherwise; Release decides whether that new one enters kept_. The out_ fields carry the last
 * hand-out from Acquire to Release, so a new statement overtaken by another Acquire is finalised
 * instead of kept.
 */
#include "dataaccess/StatementCache.h"

#include <sqlite3.h>

#include <functional>

namespace zem::dao {

// Adds an unseen hash to the ring as a side effect. Once 64 are stored the oldest is overwritten;
// a hit does not renew its place.
bool StatementCache::SeenRecently(std::uint64_t hash) {
  for (std::uint64_t h : recent_) {
    if (h == hash) return true;
  }
  recent_[recentNext_] = hash;
  recentNext_ = (recentNext_ + 1) % kRecentTexts;
  return false;
}

int StatementCache::Acquire(sqlite3* db, std::string_view text, sqlite3_stmt** st, bool* wasKept,
                            std::uint64_t* serial) {
  *st = nullptr;
  if (wasKept) *wasKept = false;
  if (serial) *serial = 0;
  const std::uint64_t hash = std::hash<std::string_view>{}(text) | 1;  // 0 marks an empty slot of recent_
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    Kept& kept = kept_[k];
    // Equal hashes do not prove equal texts, so the text decides. An entry already out is passed
    // over, and the same text gets a second statement.
    if (kept.hash != hash || kept.out || kept.text != text) continue;
    kept.out = true;
    out_ = kept.st;
    outIndex_ = k;
    *st = out_;
    if (wasKept) *wasKept = true;
    if (serial) *serial = kept.serial;
    return SQLITE_OK;
  }
  outIndex_ = kNone;
  outRepeats_ = SeenRecently(hash);
  const unsigned flags = outRepeats_ ? SQLITE_PREPARE_PERSISTENT : 0;
  const int rc = sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), flags, st, nullptr);
  ++prepares_;
  out_ = *st;
  outHash_ = hash;
  // Without a statement, after an error or for a blank text, the serial is 0 and no number is used
  // up.
  outSerial_ = out_ ? ++serials_ : 0;
  if (serial) *serial = outSerial_;
  if (outRepeats_ && out_) outText_.assign(text);
  return rc;
}

void StatementCache::Release(sqlite3_stmt* st, bool keep) {
  if (!st) return;
  // A kept one: the entry handed out last, or one given back after another was handed out.
  std::size_t k = st == out_ ? outIndex_ : kNone;
  for (std::size_t e = 0; st != out_ && e < kept_.size() && k == kNone; ++e) {
    if (kept_[e].out && kept_[e].st == st) k = e;
  }
  if (k != kNone) {
    if (st == out_) {
      out_ = nullptr;
      outIndex_ = kNone;
    }
    if (keep) {
      // Reset ends the run, so an idle statement holds no read lock; clearing drops the last
      // caller's values.
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      kept_[k].out = false;
      kept_[k].lastUse = ++useClock_;
    } else {
      sqlite3_finalize(st);
      if (outIndex_ == kept_.size() - 1) outIndex_ = k;  // the last entry moves into k
      kept_[k] = std::move(kept_.back());
      kept_.pop_back();
    }
    return;
  }
  if (!keep || st != out_ || !outRepeats_) {
    sqlite3_finalize(st);
    if (st == out_) out_ = nullptr;
    return;
  }
  out_ = nullptr;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (kept_.size() >= kCapacity) {
    std::size_t oldest = kNone;
    for (std::size_t e = 0; e < kept_.size(); ++e) {
      if (!kept_[e].out && (oldest == kNone || kept_[e].lastUse < kept_[oldest].lastUse)) oldest = e;
    }
    if (oldest == kNone) {  // every entry handed out
      sqlite3_finalize(st);
      return;
    }
    sqlite3_finalize(kept_[oldest].st);
    kept_[oldest] = std::move(kept_.back());
    kept_.pop_back();
  }
  kept_.push_back(Kept{outHash_, std::move(outText_), st, ++useClock_, outSerial_});
}

// The 0 leaves SQLite's counter standing, so counts taken at two times can be compared.
int StatementCache::CompileCount(sqlite3_stmt* st) { return sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0); }

bool StatementCache::Recompiled(sqlite3_stmt* st, int countAtAcquire) { return CompileCount(st) != countAtAcquire; }

void StatementCache::Clear() {
  for (Kept& k : kept_) {
    if (!k.out) sqlite3_finalize(k.st);
  }
  kept_.clear();
  out_ = nullptr;  // a statement still out is finalised when it is given back
  outIndex_ = kNone;
  for (std::uint64_t& h : recent_) h = 0;
  recentNext_ = 0;
}

}  // namespace zem::dao
