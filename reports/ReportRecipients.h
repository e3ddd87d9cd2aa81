// The recipients of one report job: the address-book entries linked to an alarm or
// schedule action, grouped by their kind of delivery, with the alarm the job names and
// the number of printed copies. WriteSpoolInfo (SpoolInfo.cpp) writes a kind's lines of
// a spooled document's SpoolInfoFile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace zem::reports {

// tb_abook.adb_type: the kind of delivery.
enum AddressBookType : std::int32_t {
  kPrinterRecipient = 0,
  kMailRecipient = 1,
  kSmsGatewayRecipient = 2,
  kFaxRecipient = 3,
  kKeptRecipient = 4,  // kept in the set, never spooled
  kSmsModemRecipient = 5,
};
inline constexpr int kRecipientKinds = 6;

struct ReportRecipient {
  std::int32_t id = -1;
  std::int32_t type = -1;
  std::string name;
  std::string target;  // printer name, e-mail address, telephone or fax number
  std::int32_t actionId = -1;
  std::int32_t targetId = -1;
  std::optional<std::string> title;  // the linked contact's title
};

// The alarm a job names (0 and empty dates when none, or when its row is missing).
struct ReportAlarm {
  std::int32_t signal = 0;
  std::int32_t objectId = 0;
  com::Variant occurs;
  com::Variant ends;
  com::Variant checkedOut;
  std::int32_t link = 0;
  std::int32_t id = 0;
};

// The companion report that technicians receive in place of the main one.
struct CompanionReport {
  bool present = false;
  std::string generatedPath;
  std::string fileName;
  // Before WriteSpoolInfo: the companion's path in the spool folder; after it: its info file.
  std::string spoolPath;
  bool enabled = true;
};

class ReportRecipientSet {
 public:
  // 0, or -1 for a kind outside 0..5 (the recipient is dropped).
  int Add(int kind, const ReportRecipient& recipient);
  // 0 with *out set, or -1 for a kind outside 0..5 or an index past the list.
  int Get(int kind, std::size_t index, ReportRecipient* out) const;
  // The kind's list length, -1 for a kind outside 0..5.
  int Count(int kind) const;
  int Total() const;

  // Appends the lines of one kind (0, 1, 2, 3 or 5) to the SpoolInfoFile of the spooled
  // document; *infoPath is that file when a line went into it, else empty. A title of
  // exactly "Technician" sends the line to the companion's info file instead, when the
  // companion is present and enabled. Returns 0.
  int WriteSpoolInfo(int kind, const std::string& spooledPath, std::string* infoPath,
                     CompanionReport* companion) const;

  ReportAlarm alarm;
  std::int32_t copies = 1;

 private:
  std::array<std::vector<ReportRecipient>, kRecipientKinds> lists_;
};

// Fills the set with the recipients of the action lOutputMedia and, when lParam1 is not
// 0, the alarm of that id. The last database result (negative on failure).
HRESULT LoadReportRecipients(std::int32_t outputMedia, std::int32_t alarmId, ReportRecipientSet& set);

}  // namespace zem::reports
