/*
 * Turns rule texts into a list of log targets and sends each record to the targets that select it.
 * ReloadRules empties the list and refills it through AddRuleLocked; records arrive through
 * SplitQueueMessage, DispatchRecord or ReportInternal and meet in DispatchLocked. One recursive
 * lock covers the list, the storage root and the tick of the last record, and the methods ending
 * in Locked expect it to be held. SplitQueueMessage and DispatchRecord do not flush, so their
 * caller ends a batch with FlushWrites or FlushRepeats.
 */
#include "logserver/LogReceiver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "logserver/LogRecord.h"
#include "platform/log/TimeStamp.h"
#include "platform/os/Paths.h"
#include "platform/os/Tick.h"

namespace zem::logserver {
namespace {

// Cuts leading and trailing white space (the line end included).
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Takes the first of the two names that opens and does not merge them; with neither present the
// result is empty. Blank lines and lines whose first visible character is "#" are skipped, and a
// line is cut to 511 bytes before trimming.
std::vector<RuleSource> ReadRuleFile() {
  std::vector<RuleSource> rules;
  std::ifstream in;
  for (const char* name : {"\\Disk\\ZEM\\Init\\syslog.cfg", "\\Disk\\ZEM\\Init\\syslog.conf"}) {
    in.open(zem::os::MapPathOrThrow(name));
    if (in.is_open()) break;
    in.clear();
  }
  if (!in.is_open()) return rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 511) line.resize(511);
    std::string_view rule = Trim(line);
    if (rule.empty() || rule[0] == '#') continue;
    rules.push_back({std::string(rule), 2});
  }
  return rules;
}

}  // namespace

CLogReceiver::CLogReceiver(ReceiverSources sources) : sources_(std::move(sources)) {}

CLogReceiver::~CLogReceiver() { DeleteTargets(); }

HRESULT CLogReceiver::ReloadRules() {
  // Does not wait: if another thread holds the lock, the old list stays untouched and the caller
  // may try again.
  std::unique_lock<std::recursive_mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return E_ACCESSDENIED;
  targets_.clear();
  // Must be set before the first rule is added, since AddRuleLocked puts it in place of "$$".
  logStorageRoot_ = sources_.logStorageRoot ? sources_.logStorageRoot() : "$$$$";
  TargetSettings settings = sources_.settings ? sources_.settings() : TargetSettings{};

  if (sources_.zones) {
    // Order gives precedence: a later rule is dropped when its target text equals the name of a
    // target already listed. Zones therefore come before the built-in file rules, and those before
    // the rule file.
    for (const auto& zone : sources_.zones()) AddRuleLocked(zone.text, zone.flags, settings);
  }
  AddRuleLocked("*.info \\Disk\\ZEM\\Spool\\System 4194304 32", 2, settings);
  // Flags 3 combine kRuleScrambled and kRuleCreateFolder.
  AddRuleLocked("*.notice;mail.none;sched.none;printer.none;cron.none \\$$\\logfile.txt 33554432 24", 3, settings);
  for (const auto& rule : ReadRuleFile()) AddRuleLocked(rule.text, rule.flags, settings);
  AddRuleLocked("*.info\tconsole", 0, settings);
  return targets_.empty() ? E_FAIL : S_OK;
}

void CLogReceiver::AddRule(std::string_view text, std::uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  TargetSettings settings = sources_.settings ? sources_.settings() : TargetSettings{};
  AddRuleLocked(text, flags, settings);
}

void CLogReceiver::AddRuleLocked(std::string_view text, std::uint32_t flags, const TargetSettings& settings) {
  LogRule rule = ParseRule(text);
  if (rule.kind == TargetKind::None) return;

  std::string name = rule.target;
  if (rule.kind == TargetKind::File) {
    if (!name.empty() && name[0] == '-') name.erase(0, 1);
    // "$$" and the character before it stand for the LOG storage root.
    std::size_t at = name.find("$$");
    if (at != std::string::npos) {
      // In "\$$\logfile.txt" the "$$" is found at 1, so cut is 0 and a root of "\Card" gives
      // "\Card\logfile.txt". At position 0 there is no character before it to drop.
      std::size_t cut = at == 0 ? 0 : at - 1;
      name = name.substr(0, cut) + logStorageRoot_ + name.substr(at + 2);
    }
  } else if (rule.kind == TargetKind::Remote) {
    std::string_view host = name;
    if (!host.empty() && host[0] == '-') host.remove_prefix(1);
    if (!host.empty() && host[0] == '@') host.remove_prefix(1);
    name = std::string(host);
  }
  // A target text equal to a listed target's name adds nothing.
  for (const auto& target : targets_) {
    if (target->Name() == rule.target) return;
  }

  switch (rule.kind) {
    case TargetKind::Console:
      targets_.push_back(std::make_unique<CConsoleTarget>(rule, flags));
      break;
    case TargetKind::File: {
      // Rules name console paths: a path that would leave the root is refused.
      auto file = zem::os::MapPath(name);
      if (!file) {
        // Zero keeps ReportInternal from adding an unrelated error number. The report takes the
        // lock a second time and can reach only the targets listed so far.
        errno = 0;
        ReportInternal("refused log file outside the root: %s", name.c_str());
        return;
      }
      targets_.push_back(std::make_unique<CFileTarget>(rule, flags, *file, name, settings));
      break;
    }
    case TargetKind::Remote:
      targets_.push_back(std::make_unique<CRemoteTarget>(rule, flags, zem::os::GetTickCount(), settings));
      break;
    case TargetKind::None:
      break;
  }
}

void CLogReceiver::SplitQueueMessage(std::string_view message, std::optional<std::uint64_t> position) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const std::vector<std::string_view> records = zem::logserver::SplitQueueMessage(message);
  for (std::size_t k = 0; k < records.size(); ++k) {
    ParsedRecord parsed = ParseRecord(records[k]);
    DispatchLocked(parsed.pri, parsed.text, kDispatchQueue, position ? SequenceOf(*position, k) : kNoSequence);
  }
}

void CLogReceiver::DispatchRecord(int pri, std::string_view text, std::uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  DispatchLocked(pri, text, flags);
}

void CLogReceiver::DispatchLocked(int pri, std::string_view text, std::uint32_t flags, RecordSequence sequence) {
  std::uint32_t tick = zem::os::GetTickCount();
  lastRecordTick_ = tick;
  std::string stamp;
  // A stamp brought by the record is moved out of the text with its closing blank, 16 characters
  // in all. When there is none, or local time is asked for, the text stays whole and the current
  // time is used.
  if (HasTimeStamp(text) && (flags & kDispatchLocalTime) == 0) {
    stamp = std::string(text.substr(0, 16));
    text.remove_prefix(16);
  } else {
    stamp = zem::log::LocalTimeStamp();
  }
  for (const auto& target : targets_) {
    // Checked per target, because one may already have a record that another still lacks; the
    // sequence is noted only after Log has run.
    if (!target->Selects(pri) || target->Has(sequence)) continue;
    target->Log(pri, text, stamp, tick, flags);
    target->Logged(sequence);
  }
}

void CLogReceiver::FlushRepeats() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const auto& target : targets_) target->FlushRepeats(lastRecordTick_);
  FlushTargets(targets_);
}

void CLogReceiver::FlushWrites() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  FlushTargets(targets_);
}

void CLogReceiver::ReportInternal(const char* format, ...) {
  // Saved first, as the calls below may change errno.
  int error = errno;
  char text[1024];
  int n = std::snprintf(text, sizeof text, "syslog[%x]: ", static_cast<unsigned>(::getpid()));
  va_list args;
  va_start(args, format);
  n += std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n), format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so n can pass the end of the buffer; the suffix is
  // added only while n is still inside.
  if (error != 0 && n < static_cast<int>(sizeof text)) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ": error %x", static_cast<unsigned>(error));
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // 42 is 5 * 8 + 2: facility "syslog", priority "crit".
  DispatchLocked(42, text, kDispatchLocalTime);
  // Reported outside a batch (a reload, the intake): its lines are not left waiting.
  FlushTargets(targets_);
}

std::string CLogReceiver::LogStorageRoot() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return logStorageRoot_;
}

std::vector<std::pair<std::string, std::string>> CLogReceiver::FileTargets() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& target : targets_) {
    if (target->State() != kStateFile) continue;
    // The cast depends on the state test above: kStateFile must be reported by file targets alone.
    files.emplace_back(target->Name(), static_cast<const CFileTarget&>(*target).File().string());
  }
  return files;
}

std::size_t CLogReceiver::TargetCount() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return targets_.size();
}

void CLogReceiver::DeleteTargets() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  targets_.clear();
}

}  // namespace zem::logserver
