// CheckDatabaseVersions: the database conditions of the CHECK_VERSION groups.
#include <string>

#include "supervisor/DatabaseOpener.h"
#include "supervisor/InitXmlReader.h"
#include "supervisor/SetupSteps.h"

namespace zem::supervisor {

namespace {

// The stage text of a failed open: "1" to "5" for the opener's own codes, else "6".
const char* OpenStage(int opened) {
  switch (opened) {
    case kErrComInit: return "1";
    case kErrNoDaokx: return "2";
    case kErrOpen: return "3";
    case kErrNoRskx: return "4";
    case kErrNoRowkx: return "5";
    default: return "6";
  }
}
// The stage after the opener's own: the database opened, but its version could not be read.
constexpr const char* kVersionReadStage = "7";

// The requirement text is this prefix and the stated number.
const char* RequirementPrefix(std::int16_t op) {
  switch (op) {
    case kCompareNotEqual: return "!= ";
    case kCompareEqual: return "== ";
    case kCompareLessOrEqual: return "<= ";
    case kCompareLess: return "< ";
    case kCompareGreaterOrEqual: return ">= ";
    case kCompareGreater: return "> ";
    default: return "???? ";
  }
}

}  // namespace

// The database's version stands on the left: with kCompareLess, actual 322 and stated 323 hold,
// while 323 and 323 do not. An unknown operator fails the condition.
bool VersionRelationHolds(std::int16_t op, std::int32_t actual, std::int32_t stated) {
  switch (op) {
    case kCompareNotEqual: return actual != stated;
    case kCompareEqual: return actual == stated;
    case kCompareLessOrEqual: return actual <= stated;
    case kCompareLess: return actual < stated;
    case kCompareGreaterOrEqual: return actual >= stated;
    case kCompareGreater: return actual > stated;
    default: return false;
  }
}

// Returns the number of conditions checked, or the error code of the first one that fails; later
// conditions are then not looked at.
int CheckDatabaseVersions(const DatabaseCare& care, const std::vector<VersionCheckGroup>& groups) {
  std::size_t conditions = 0;
  for (const VersionCheckGroup& group : groups) conditions += group.databases.size();
  // Counted beforehand so that the screen message appears only when there is something to check.
  if (conditions == 0) return 0;
  care.Show(kShowCheckDatabase);
  int checked = 0;
  for (const VersionCheckGroup& group : groups) {
    for (const DatabaseVersionCondition& condition : group.databases) {
      OpenSet set;
      const int opened = ExecuteOpenDatabase(care, condition.kind, set, nullptr);
      if (opened != kDatabaseOpened) {
        care.Show(kErrDatabaseCheck, OpenStage(opened));
        return kErrDatabaseCheck;
      }
      std::int32_t actual = ReadDatabaseVersion(care, set);
      if (actual == kErrVersion) {  // the reader has closed the database
        care.Show(kErrDatabaseCheck, kVersionReadStage);
        return kErrDatabaseCheck;
      }
      // Closed before the comparison, so neither the mismatch return nor the next condition finds
      // this database open.
      CloseDatabase(care, set);
      ++checked;
      const std::int32_t stated = ParseDecimal(condition.version);
      if (!VersionRelationHolds(condition.op, actual, stated)) {
        // The requirement goes out as text such as ">= 323", and the version found is passed
        // separately as a number.
        const std::string requirement = RequirementPrefix(condition.op) + std::to_string(stated);
        care.Show(kErrDatabaseVersion, requirement.c_str(), nullptr, nullptr, &actual);
        return kErrDatabaseVersion;
      }
    }
  }
  return checked;
}

}  // namespace zem::supervisor
