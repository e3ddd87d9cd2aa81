/*
 * Selects records by priority, folds repeated texts and builds the lines that targets write. Log
 * saves the last text, stamp and priority; an equal text is only counted until its interval passes
 * or another text comes. Then the derived class's Write is called with a null text and gets its
 * line from ComposeLine, which reads the saved state. Write has to reset the repeat count, or the
 * same notice would come again.
 */
#include "logserver/LogTarget.h"

#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "logserver/LogNames.h"

namespace zem::logserver {

CLogTarget::CLogTarget(const LogRule& rule, std::uint32_t flags) : selectors_(rule.selectors), flags_(flags) {}

// Priority 13 is facility 1, level 5, so bit 5 of selectors_[1] decides.
bool CLogTarget::Selects(int pri) const {
  int facility = pri >> 3;
  if (facility >= 32) return false;  // facilities 32..127 reach no target
  return (selectors_[static_cast<std::size_t>(facility)] >> (pri & 7)) & 1;
}

void CLogTarget::Log(int pri, std::string_view text, std::string_view stamp, std::uint32_t tick, std::uint32_t flags) {
  if (hasSaved_ && text == savedText_) {
    // The stamp moves on with each repeat, so a notice carries the time of the latest one.
    savedStamp_ = std::string(stamp);
    ++repeatCount_;
    // Tick arithmetic wraps: "not later than" is a signed difference.
    if (static_cast<std::int32_t>(tick - (lastWrite_ + RepeatInterval())) <= 0) return;
    Write(flags, nullptr, tick);
    repeatStep_ = 1;
    return;
  }
  // Held repeats go out before the saved priority, stamp and text are replaced, since ComposeLine
  // reads them.
  if (repeatCount_ != 0) Write(flags, nullptr, tick);
  savedPri_ = pri;
  repeatStep_ = 0;
  savedStamp_ = std::string(stamp);
  // A longer text is saved as empty, so equal long texts are each written in full.
  if (text.size() < 260) {
    savedText_ = std::string(text);
  } else {
    savedText_.clear();
  }
  hasSaved_ = true;
  Write(flags, &text, tick);
}

void CLogTarget::FlushRepeats(std::uint32_t lastRecordTick) {
  if (repeatCount_ == 0) return;
  if (static_cast<std::int32_t>((lastWrite_ + RepeatInterval()) - lastRecordTick) > 0) return;
  Write(flags_, nullptr, lastRecordTick);
  repeatStep_ = 1;
}

std::string CLogTarget::ComposeLine(const std::string_view* text, const std::string* host) const {
  std::string line = savedStamp_.substr(0, 15);
  line += ' ';
  char head[40];
  std::snprintf(head, sizeof head, "<%s.%s> ", FacilityOutputName(savedPri_ >> 3), PriorityOutputName(savedPri_ & 7));
  line += head;
  if (host != nullptr) {
    line += *host;
    line += ' ';
  }
  if (text != nullptr) {
    // A single repeat is written as the text itself; a count of 3 gives "last message repeat 3
    // times".
    line += *text;
  } else if (repeatCount_ < 2) {
    line += savedText_;
  } else {
    char notice[64];
    std::snprintf(notice, sizeof notice, "last message repeat %d times", repeatCount_);
    line += notice;
  }
  return line;
}

void FlushTargets(std::span<const std::unique_ptr<CLogTarget>> targets) {
  for (const auto& target : targets) target->WriteOut();
  for (const auto& target : targets) target->Sync();
}

const std::string& HostName() {
  // Looked up once, at the first call; a later change of the name is not seen.
  static const std::string name = [] {
    char buf[261] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::string("localhost");
    std::string host = buf;
    if (host.find('.') == std::string::npos) {
      addrinfo hints{};
      hints.ai_flags = AI_CANONNAME;
      addrinfo* res = nullptr;
      if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res != nullptr) {
        if (res->ai_canonname != nullptr) host = res->ai_canonname;
        ::freeaddrinfo(res);
      }
    }
    host = host.substr(0, host.find('.'));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
  }();
  return name;
}

}  // namespace zem::logserver
