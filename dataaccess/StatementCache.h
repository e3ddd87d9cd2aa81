// Prepared statements of one connection, kept for texts that come again.
//
// A text is kept only from its second use among the recent ones, so one-off texts (those
// carrying their values or a change stamp) neither fill the cache nor push out the texts
// that repeat. Kept statements are prepared persistent and dropped least recently used
// first. A statement is handed out reset and with its bindings cleared; a kept one stays
// in its place, marked as handed out, and is not handed out twice (statements may be given
// back in any order). SQLite compiles a kept statement again by itself when the schema
// changed; the caller reads the columns again then (Recompiled). Clear finalises them all
// and must come before the connection is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zem::dao {

class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 16;
  static constexpr std::size_t kRecentTexts = 64;

  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement for the first SQL statement of text: a kept one or a new one. Returns
  // SQLite's result code of the prepare; *st is nullptr for a text without a statement.
  // *wasKept tells whether the statement came from the cache; *serial names the
  // statement for its life (never given to another one, 0 for none).
  int Acquire(sqlite3* db, std::string_view text, sqlite3_stmt** st, bool* wasKept = nullptr,
              std::uint64_t* serial = nullptr);
  // Gives a statement from Acquire back: kept when its text repeats and keep is true,
  // finalised otherwise.
  void Release(sqlite3_stmt* st, bool keep);
  // Whether SQLite compiled the statement again since Acquire (a schema change).
  static bool Recompiled(sqlite3_stmt* st, int countAtAcquire);
  static int CompileCount(sqlite3_stmt* st);

  void Clear();
  std::size_t Size() const { return kept_.size(); }
  // Statements prepared since the cache was made (for tests: a kept text is not prepared again).
  std::uint64_t Prepares() const { return prepares_; }

 private:
  struct Kept {
    std::uint64_t hash = 0;
    std::string text;
    sqlite3_stmt* st = nullptr;
    std::uint64_t lastUse = 0;
    std::uint64_t serial = 0;
    bool out = false;  // handed out
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool SeenRecently(std::uint64_t hash);

  std::vector<Kept> kept_;
  std::uint64_t recent_[kRecentTexts] = {};
  std::size_t recentNext_ = 0;
  std::uint64_t useClock_ = 0;
  std::uint64_t prepares_ = 0;
  std::uint64_t serials_ = 0;
  // The statement handed out: its entry when it is a kept one; else its text and whether
  // it may be kept.
  sqlite3_stmt* out_ = nullptr;
  std::size_t outIndex_ = kNone;
  std::uint64_t outHash_ = 0;
  std::string outText_;
  std::uint64_t outSerial_ = 0;
  bool outRepeats_ = false;
};

}  // namespace zem::dao
