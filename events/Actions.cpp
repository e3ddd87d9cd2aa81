// Alarm action rules (tb_action x tb_actionarg) and the mark-time file of the delayed
// actions.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/interfaces/DataAccess.h"
#include "events/EventManager.h"
#include "platform/os/Paths.h"

namespace zem::events {

using com::Bstr;

namespace {

// Alarm action rules are read here from the database and narrowed to those that fit one transition
// of one alarm. Load runs a query through a table of its own: RuleRecord takes each row, RuleItem
// keeps it in the list, and plain ActionRule copies go back to the caller. MatchActions and
// ActionById differ only in their WHERE text and in the check they make on the loaded rules. The
// last two functions keep a single time value in a small file, which is deleted when it is read.
class RuleItem final : public CDazItem {
 public:
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;
  ActionRule rule;
};

class RuleRecord final : public CDazRecord {
 public:
  std::int32_t ReadRow(IROWKX* row) override {
    if (!row) return -1;
    // The result of the read is not checked; v starts at 0, so 0 is what remains when the call
    // stores nothing.
    auto getInt = [row](const char* name) {
      std::int32_t v = 0;
      row->get_ValueInteger(Bstr(name), &v);
      return v;
    };
    auto getText = [row](const char* name) {
      Bstr v;
      row->get_ValueString(Bstr(name), &v);
      return v.str();
    };
    rule.id = getInt("act_id");
    rule.signal = getInt("act_signal");
    rule.object = getInt("act_object");
    rule.objectId = getInt("act_objectid");
    rule.objectSubId = getInt("act_objectsubid");
    rule.onState = getText("act_onstate");
    rule.delay = getInt("act_delay");
    rule.ackCancel = getText("act_ackcancel");
    rule.code = getInt("act_code");
    rule.actionId = getInt("act_actionid");
    rule.arg1 = getInt("arg_arg1");
    rule.arg2 = getInt("arg_arg2");
    rule.arg3 = getText("arg_arg3");
    return rule.id;
  }
  // The rules are configuration: never written from here.
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return rule.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  ActionRule rule;
};

// The casts hold because Load pairs RuleRecord with RuleInfo, whose items are RuleItem objects.
// Another record type must not be passed with this info.
void RuleItem::CopyFrom(CDazRecord& record) { rule = static_cast<RuleRecord&>(record).rule; }
void RuleItem::CopyTo(CDazRecord& record) { static_cast<RuleRecord&>(record).rule = rule; }

// Describes the query for one Load call. The lock hooks are empty, as the table they would guard
// is a local of Load.
class RuleInfo final : public CDazTableInfo {
 public:
  explicit RuleInfo(std::string where) : where_(std::move(where)) {}
  CDazItem* CreateItem() override { return new (std::nothrow) RuleItem(); }
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return {}; }
  std::string TableName() override { return "tb_action"; }
  std::string SelectText() override {
    // The inner join drops an action that has no argument row, and gives one rule per argument row
    // when there are several, all with the same act_id.
    return "SELECT * FROM tb_action INNER JOIN tb_actionarg ON act_actionid = arg_actionid";
  }
  std::string WhereAllText() override { return where_; }
  std::string WhereIdText() override { return {}; }

 private:
  std::string where_;
};

// Both end states share 'E' and both acknowledge states share 'C', so a rule cannot tell an
// acknowledged end from an unacknowledged one.
char OnStateLetter(int onState) {
  switch (onState) {
    case kOnBegin:
      return 'B';
    case kOnEndUnacked:
    case kOnEndAcked:
      return 'E';
    case kOnAckActive:
    case kOnAckEnded:
      return 'C';
    default:
      return ' ';
  }
}

std::vector<ActionRule> Load(const std::string& where) {
  RuleInfo info(where);
  CDazTable table;
  RuleRecord record;
  std::vector<ActionRule> out;
  // A failed load looks to the caller like a table without matching rules.
  if (FAILED(table.LoadAll(record, info))) return out;
  // Rules are copied by value because the items go away with the local table.
  for (int i = 0; i < table.GetCount(); ++i) out.push_back(static_cast<RuleItem*>(table.At(i))->rule);
  return out;
}

std::optional<std::filesystem::path> MarkFilePath() { return zem::os::MapPath("\\Disk\\ZEM\\Tmp\\action.tmp"); }

constexpr int kMarkFormat = 1;

}  // namespace

std::vector<ActionRule> MatchActions(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                                     std::int32_t sourceChannel, int onState) {
  const char letter = OnStateLetter(onState);
  char where[160];
  std::snprintf(where, sizeof where, " WHERE %s = '%d' AND %s = '%d' AND %s = '%c'", "act_signal",
                static_cast<int>(type), "act_object", static_cast<int>(sourceType), "act_onstate", letter);
  std::vector<ActionRule> rules = Load(where);
  // The query leaves out source id and channel; they are checked here, where -1 in a rule stands
  // for any value. A rule with id -1 and channel 2 fits source 7 channel 2, but not source 7
  // channel 3.
  std::erase_if(rules, [&](const ActionRule& r) {
    const bool idMatch = r.objectId == sourceId || r.objectId == -1;
    const bool channelMatch = r.objectSubId == sourceChannel || r.objectSubId == -1;
    const char first = r.onState.empty() ? '-' : r.onState[0];
    return !(idMatch && channelMatch && first == (letter == ' ' ? '-' : letter));
  });
  return rules;
}

// Several rules can come back for one id because of the join. An id that is no longer in the table
// gives an empty list, so a delayed action whose rule was deleted does nothing.
std::vector<ActionRule> ActionById(std::int32_t ruleId) {
  char where[64];
  std::snprintf(where, sizeof where, " WHERE %s = '%d'", "act_id", static_cast<int>(ruleId));
  std::vector<ActionRule> rules = Load(where);
  std::erase_if(rules, [ruleId](const ActionRule& r) { return r.id != ruleId; });
  return rules;
}

bool WriteMarkFile(CZemTime mark) {
  const auto path = MarkFilePath();
  if (!path) return false;
  std::error_code ec;
  // The error code is not looked at; if the folder could not be made, opening the file fails next.
  std::filesystem::create_directories(path->parent_path(), ec);
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // Eight characters and the terminator; only the eight are written, so the file is 16 bytes:
  // "ACTION01" and then the time.
  char tag[9];
  std::snprintf(tag, sizeof tag, "ACTION%02d", kMarkFormat);
  unsigned char bytes[8];
  const std::uint64_t v = mark.Value();
  // Lowest byte first whatever the host's order: 0x0102 is stored as 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  out.write(tag, 8);
  out.write(reinterpret_cast<const char*>(bytes), 8);
  return static_cast<bool>(out);
}

// The caller's mark is left untouched unless both the tag and all eight time bytes could be read.
bool ReadMarkFile(CZemTime* mark) {
  const auto path = MarkFilePath();
  if (!path) return false;
  bool read = false;
  {
    std::ifstream in(*path, std::ios::binary);
    char tag[8];
    unsigned char bytes[8];
    // Any two digits after the tag are accepted as the format number.
    if (in && in.read(tag, 8) && std::memcmp(tag, "ACTION", 6) == 0 &&
        in.read(reinterpret_cast<char*>(bytes), 8)) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
      *mark = CZemTime(v);
      read = true;
    }
  }
  std::error_code ec;
  // The file is removed even when its content was refused, so an old mark is not picked up again
  // at a later start. The stream was closed at the end of the block above.
  std::filesystem::remove(*path, ec);
  return read;
}

}  // namespace zem::events
