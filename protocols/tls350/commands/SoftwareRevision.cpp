// Each reply is Begin, one piece and End.
#include "protocols/tls350/commands/SoftwareRevision.h"

#include <cstdint>
#include <optional>

#include "platform/os/Registry.h"

namespace zem::protocols {
namespace {

// Answers the identification requests by building the whole reply text in one piece and handing it
// to SendRevisionPiece, which frames and sends it. The handlers differ in what they put into the
// piece and in the display flag. The content comes from the constants here, except the version
// text, which SoftwareVersionText reads from the registry anew for each display request. No state
// is kept between requests.
constexpr const char* kTgVersionKey = "SOFTWARE\\Brevik\\CurrentVersion\\TG";
constexpr const char* kPackageVersionKey = "Software\\Brevik\\Kelda\\CurrentVersion";
// The TG version value holds at most this many bytes of text.
constexpr std::size_t kTgVersionSize = 260;

constexpr const char* kCreated = "CREATED - 18.03.26.10.22";
// Both contents handlers print this table, the computer form as 32 hexadecimal digits in a row,
// the display form as numbered entries.
constexpr std::uint8_t kModuleContents[16] = {0x53, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x66, 0x00, 0x41, 0x56, 0x52};
// The features the console reports, in the order of their module flags (i905: the
// 0.10 repetitive test's flag comes again at the end).
constexpr const char* kFeatureLines[] = {"  PERIODIC IN-TANK TESTS\r\n", "  ANNUAL IN-TANK TESTS\r\n", "  CSLD\r\n",
                                         "  BIR\r\n",  "  FUEL MANAGER\r\n", "PLLD\r\n", "  0.10 REPETITIV\r\n",
                                         "  0.20 REPETITIV\r\n"};
constexpr const char* kModuleFlags[] = {"01", "01", "01", "01", "01", "01", "00", "01", "01"};

// With these arguments the text is "SOFTWARE# 735115-199-01N". The computer replies put the
// creation text straight after it, without a separator.
void AddSoftwareNumber(TlsText& out) { out.Format("SOFTWARE# 735%1u%.2s-%1u%2u-01N", 1u, "15", 1u, 99u); }

HRESULT SendRevisionPiece(TlsReportService& reports, const char* request, unsigned length, bool display,
                          const TlsText& piece) {
  CTlsReplyBuilder& reply = reports.Reply();
  reply.Begin(request, length, display);
  // A failed send returns at once, so End is not called for that reply.
  if (!reports.SendPiece(piece)) return E_FAIL;
  return reply.End(display);
}

// "core.ui.report" of the package version values, each the number after its last '.';
// nothing when their key is missing.
std::optional<std::string> PackageVersionText() {
  zem::os::RegKey package;
  // Only a key that cannot be opened gives nothing. An open key without matching values gives
  // "0.0.0", as the three numbers start at 0.
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kPackageVersionKey, package) != ERROR_SUCCESS)
    return std::nullopt;
  unsigned core = 0, ui = 0, report = 0;
  for (const zem::os::RegValue& value : package.Values()) {
    const std::string_view name = value.name;
    const std::string text = zem::os::DecodeString(value.data);
    // The first match decides, and case counts: a name with both "Core" and "UI" sets the core
    // number, and one with "HELP" is passed over even if it also contains "UI". When several
    // values match the same part, the last one read stays.
    if (name.find("Core") != std::string_view::npos) core = VersionAfterDot(text);
    else if (name.find("HELP") != std::string_view::npos) continue;
    else if (name.find("UI") != std::string_view::npos) ui = VersionAfterDot(text);
    else if (name.find("Report") != std::string_view::npos) report = VersionAfterDot(text);
  }
  return std::to_string(core) + "." + std::to_string(ui) + "." + std::to_string(report);
}

}  // namespace

unsigned VersionAfterDot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return 0;
  unsigned number = 0;
  // Stops at the first character that is no digit: "4.12b" gives 12, while "4." and "4.b" give 0.
  for (std::size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
  return number;
}

std::string SoftwareVersionText() {
  zem::os::RegKey tg;
  // An open TG key settles the answer: if its Version cannot be read, the result is "---.--" and
  // the package key is not tried.
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kTgVersionKey, tg) == ERROR_SUCCESS) {
    std::string version;
    if (tg.GetString("Version", version) != ERROR_SUCCESS) return "---.--";
    // Longer text is cut to 259 bytes.
    if (version.size() > kTgVersionSize - 1) version.resize(kTgVersionSize - 1);
    return version;
  }
  return PackageVersionText().value_or("--.--.--");
}

HRESULT RevisionComputer(TlsReportService& reports, const char* request, unsigned length) {
  TlsText piece;
  AddSoftwareNumber(piece);
  piece.Add(kCreated);
  return SendRevisionPiece(reports, request, length, false, piece);
}

HRESULT SoftwareModuleComputer(TlsReportService& reports, const char* request, unsigned length) {
  TlsText piece;
  AddSoftwareNumber(piece);
  piece.Add(kCreated);
  // The count is taken from the array, nine flags giving "09", so it stays right when a flag is
  // added or removed. The flags follow as two characters each.
  piece.Format("%02X", static_cast<unsigned>(std::size(kModuleFlags)));
  for (const char* flag : kModuleFlags) piece.Add(flag);
  piece.Add("NO SOFTWARE MODULE");
  return SendRevisionPiece(reports, request, length, false, piece);
}

HRESULT RevisionDisplay(TlsReportService& reports, const char* request, unsigned length) {
  TlsText piece;
  reports.WriteReportHeader(piece, "SOFTWARE REVISION LEVEL", false);
  piece.Add("VERSION ").Add(SoftwareVersionText()).Add("\r\n");
  AddSoftwareNumber(piece);
  piece.Add("\r\n").Add(kCreated).Add("\r\n");
  piece.Add("SYSTEM FEATURES:\r\n");
  // These lines are fixed text and are not derived from kModuleFlags, so a change to one list has
  // to be carried to the other by hand.
  for (const char* line : kFeatureLines) piece.Add(line);
  return SendRevisionPiece(reports, request, length, true, piece);
}

HRESULT ModuleContentsComputer(TlsReportService& reports, const char* request, unsigned length) {
  TlsText piece;
  for (const std::uint8_t byte : kModuleContents) piece.Format("%02X", static_cast<unsigned>(byte));
  return SendRevisionPiece(reports, request, length, false, piece);
}

HRESULT ModuleContentsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  TlsText piece;
  reports.WriteReportHeader(piece, "SOFTWARE MODULE CONTENTS", false);
  piece.Add("========================\r\n");
  // Entries 3, 7, 11 and 15 end a row and the others are followed by three blanks, which gives
  // four rows of four, the last one closed as well.
  for (unsigned i = 0; i < std::size(kModuleContents); ++i)
    piece.Format("%02X = %02X%s", i, static_cast<unsigned>(kModuleContents[i]), i % 4 == 3 ? "\r\n" : "   ");
  return SendRevisionPiece(reports, request, length, true, piece);
}

}  // namespace zem::protocols
