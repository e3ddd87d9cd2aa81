/*
 * Translates log facilities and priorities between words and numbers: two lookup tables serve the
 * words read in rules, two arrays give the short names of written lines. The two directions are
 * not inverses: "user" is read as code 8 but written as "sys", and "auth" and "authpriv" both come
 * out as "auth". Lookups compare exactly and the first match wins.
 */
#include "logserver/LogNames.h"

#include <array>
#include <string>

namespace zem::logserver {
namespace {

struct Named {
  std::string_view name;
  int value;
};

// Looked up in this order: the standard names first, the system's own names for
// local0..local7 last, so both spellings give the same code.
const auto& FacilityTable() {
  // Filled once, on the first call; the views stay valid because they point at string literals.
  static const auto table = [] {
    std::array<Named, 48> t{};
    std::size_t n = 0;
    for (std::string_view name : {"kern", "user", "mail", "daemon", "auth", "syslog", "printer", "news",
                                  "uucp", "cron", "authpriv", "ftp", "ntp", "audit", "alert", "sched"}) {
      // The code is the position times 8: "mail" is third, so 2 * 8 = 16.
      t[n] = {name, static_cast<int>(n) * 8};
      ++n;
    }
    static const char* const locals[] = {"local0", "local1", "local2", "local3", "local4", "local5",
                                         "local6", "local7", "local8", "local9", "localA", "localB",
                                         "localC", "localD", "localE", "localF"};
    for (int i = 0; i < 16; ++i) t[n++] = {locals[i], 128 + 8 * i};
    // Starts again at 128, so "pnet" equals local0 and "pump", the eighth, equals local7: 128 + 7
    // * 8 = 184.
    int code = 128;
    for (std::string_view name : {"pnet", "tank", "sensor", "lld", "vorn", "io", "pos", "pump"}) {
      t[n++] = {name, code};
      code += 8;
    }
    return t;
  }();
  return table;
}

constexpr Named kPriorities[] = {
    {"panic", 0}, {"emerg", 0}, {"alert", 1}, {"crit", 2},   {"err", 3},   {"error", 3},
    {"warn", 4},  {"warning", 4}, {"notice", 5}, {"info", 6}, {"debug", 7}, {"none", kPriorityNone},
    {"*", kPriorityAll},
};

constexpr const char* kFacilityOutput[] = {"kern", "sys",  "mail",   "daemon", "auth", "syslog", "print",
                                           "news", "uucp", "cron",   "auth",   "ftp",  "ntp",    "audit",
                                           "alert", "sched", "pnet", "tank",   "sensor", "lld",  "vorn",
                                           "io",   "pos",  "pump",   "ifsf",   "diag", "push"};
constexpr const char* kPriorityOutput[] = {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"};

}  // namespace

std::optional<int> FacilityCode(std::string_view name) {
  for (const auto& f : FacilityTable()) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

std::optional<int> PriorityValue(std::string_view name) {
  for (const auto& p : kPriorities) {
    if (p.name == name) return p.value;
  }
  return std::nullopt;
}

const char* FacilityOutputName(int facilityNumber) {
  if (facilityNumber < 0 || facilityNumber >= static_cast<int>(std::size(kFacilityOutput))) return "unkn";
  return kFacilityOutput[facilityNumber];
}

// The mask keeps the index within the eight names and lets a whole PRI value be passed: 42 & 7 = 2
// gives "crit".
const char* PriorityOutputName(int priority) { return kPriorityOutput[priority & 7]; }

}  // namespace zem::logserver
