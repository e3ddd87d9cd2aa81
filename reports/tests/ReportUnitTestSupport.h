// The report module's tests: a root with a real system.db served by DataAccess, the
// registry store, template files in the C folder, the spool folders, a console printer of
// the test's own and a generator that notes every generation and then runs the pipeline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Object.h"
#include "platform/devices/DeviceService.h"
#include "platform/os/Registry.h"
#include "reports/Report.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportSettings.h"
#include "reports/SpoolFiles.h"
#include "reports/tests/ReportTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::reports::test {

// What one GenerateDataXml call was given and the path it returned; the macros are those in the
// printer area once the pipeline had run.
struct Generation {
  std::int32_t reportTemplate = 0;
  std::vector<com::Variant> arguments;
  std::string macros;
  std::string path;
};

// Wraps the real PipelineGenerator, so files are still produced while each call is noted. A
// Report's worker may generate on its own thread while the test reads, so the lists are guarded by
// lock_ and handed out as copies.
class RecordingGenerator final : public ReportGenerator {
 public:
  std::string GenerateDataXml(PrinterArea& area, std::int32_t reportTemplate, const UserPreferences& preferences,
                              const std::vector<com::Variant>& arguments) override {
    // Called without the lock, so a hook may block or ask for Generations() without a deadlock. It
    // is read unguarded as well and must be set before a generation can start.
    if (beforeGeneration) beforeGeneration(reportTemplate);
    std::string path = pipeline_.GenerateDataXml(area, reportTemplate, preferences, arguments);
    std::lock_guard guard(lock_);
    // Noted only after the pipeline has returned, so a test woken by WaitForGenerations finds the
    // generation complete and its path known.
    generations_.push_back({reportTemplate, arguments, area.macros, path});
    changed_.notify_all();
    return path;
  }
  std::string ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium, int* pages) override {
    std::lock_guard guard(lock_);
    conversions_.push_back({medium, area.width, area.height});
    // With a convertResult the pipeline is skipped and pages is left untouched. The conversion is
    // noted in both cases.
    return convertResult.empty() ? pipeline_.ConvertForMedium(area, spooledPath, medium, pages) : convertResult;
  }

  std::vector<Generation> Generations() {
    std::lock_guard guard(lock_);
    return generations_;
  }
  // Takes its copy through Generations() and holds no lock itself; lock_ is not recursive, so
  // locking here as well would deadlock.
  std::vector<std::int32_t> Templates() {
    std::vector<std::int32_t> out;
    for (const Generation& g : Generations()) out.push_back(g.reportTemplate);
    return out;
  }
  // Returns at once when n generations are already noted, and false when the time runs out first.
  // More than n also satisfies it.
  bool WaitForGenerations(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return generations_.size() >= n; });
  }
  struct Conversion {
    int medium, width, height;
  };
  std::vector<Conversion> Conversions() {
    std::lock_guard guard(lock_);
    return conversions_;
  }

  // Runs on the generating thread before each generation.
  std::function<void(std::int32_t)> beforeGeneration;
  // Given, ConvertForMedium answers it instead of rendering nothing.
  std::string convertResult;

 private:
  PipelineGenerator pipeline_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Generation> generations_;
  std::vector<Conversion> conversions_;
};

// Stands in for the device service's console printer. Clearing the name makes the call return
// false, which means that there is no console printer.
class TestPrinter final : public devices::DeviceService {
 public:
  bool ConsolePrinterName(std::string& out) override {
    out = name;
    return !out.empty();
  }
  std::string name = "LP1";
};

// The fixture shared by the report tests. It installs its own generator and printer as the
// process-wide ones for the length of a test and offers helpers that fill the database and list
// the spool.
class ReportUnitTest : public ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess"}));
    for (const char* folder : {"mail", "fax", "sms", "lpd", "httpd"}) root_.MakeDir(std::string("Disk/ZEM/Spool/") + folder);
    root_.MakeDir("Disk/ZEM/Tmp/report/data");
    // 10208005 and 10208007 are the companions of 10208004 and 10208006; 12 has none.
    for (int number : {12, 10208004, 10208005, 10208006, 10208007}) AddTemplate(number);
    // Console printing does not wait in these tests.
    SetDword(kReportSettingsKey, "ConsolePrintWaitMs", 0);
    // Only the address is handed over, here and for the printer. Both objects are members of the
    // fixture, so TearDown has to take them back before the fixture is destroyed.
    SetReportGenerator(&generator_);
    devices::SetDeviceService(&printer_);
  }
  void TearDown() override {
    SetReportGenerator(nullptr);
    devices::SetDeviceService(nullptr);
    // The registry store belongs to this test's root and is closed while root_ still exists; the
    // next test has another root.
    zem::os::CloseRegistryStore();
  }

  // The template file "<9 digits>.xml" of the C folder; its content names the template
  // and is what the pipeline saves as its data XML.
  void AddTemplate(int number) {
    Write("Disk/ZEM/Lib/report/C/" + TemplateName(number), TemplateContent(number));
  }
  // Zero-padded to nine digits: 12 gives "000000012.xml" and 10208004 gives "010208004.xml".
  static std::string TemplateName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%09d.xml", number);
    return name;
  }
  // The number in the content lets a test tell from a spooled file which template it was made
  // from.
  static std::string TemplateContent(int number) {
    return "<report><template>" + std::to_string(number) + "</template></report>";
  }

  // A failing ASSERT leaves only this helper; the test is marked as failed but its caller goes on.
  static void SetDword(const char* key, const char* name, DWORD value) {
    zem::os::RegKey k;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
  }

  void AddUser(int uid, const std::string& name, const std::string& preference) const {
    db_->Exec("INSERT INTO tb_passwd (pwd_uid, pwd_name, pwd_preference) VALUES (" + std::to_string(uid) + ", '" +
              Quoted(name) + "', '" + preference + "')");
  }
  // An address-book entry linked to the action, with a contact when a title is given.
  void AddRecipient(int id, int type, const std::string& target, int action,
                    const std::optional<std::string>& title = std::nullopt) const {
    // The contact gets the id 1000 + id, so entry 1 refers to contact 1001. Without a title
    // adb_refid is NULL and no contact row is made.
    if (title)
      db_->Exec("INSERT INTO tb_contact (cct_id, cct_title) VALUES (" + std::to_string(1000 + id) + ", '" + *title +
                "')");
    db_->Exec("INSERT INTO tb_abook (adb_id, adb_type, adb_name, adb_target, adb_refid) VALUES (" +
              std::to_string(id) + ", " + std::to_string(type) + ", 'name " + std::to_string(id) + "', '" +
              Quoted(target) + "', " + (title ? std::to_string(1000 + id) : "NULL") + ")");
    db_->Exec("INSERT INTO tb_remote (rmt_actionid, rmt_targetid) VALUES (" + std::to_string(action) + ", " +
              std::to_string(id) + ")");
  }
  // Doubles single quotes for an SQL literal: O'Neil becomes O''Neil.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  }

  // A Report of the test's own; Idle stops its worker, so the test runs the jobs.
  com::ComPtr<IReport> NewReport() {
    // Created directly from the class, without a ProgID or a registration of the report module.
    com::ComPtr<IReport> report;
    EXPECT_EQ(com::CreateObject<CReport>(nullptr, IReport::kIid, report.put_void()), S_OK);
    return report;
  }
  // Valid only for a Report created in this process, as NewReport does; a reference to another
  // process's object is no CReport.
  static CReport& Object(const com::ComPtr<IReport>& report) { return *static_cast<CReport*>(report.get()); }
  com::ComPtr<IReport> IdleReport() {
    com::ComPtr<IReport> report = NewReport();
    com::ComPtr<IParser> parser;
    EXPECT_EQ(report.As(&parser), S_OK);
    EXPECT_EQ(parser->put_Mode(1), S_OK);
    return report;
  }

  // The file names in a folder below the root, sorted.
  std::vector<std::string> Files(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(root_.path() / relative, ec))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // The order of a directory listing is unspecified, so names are sorted to make comparisons and
    // indexes stable.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Spool(const std::string& folder) const { return Files("Disk/ZEM/Spool/" + folder); }
  std::vector<std::string> DataFiles() const { return Files("Disk/ZEM/Tmp/report/data"); }

  std::unique_ptr<zem::test::TestDatabase> db_;
  RecordingGenerator generator_;
  TestPrinter printer_;
};

}  // namespace zem::reports::test
