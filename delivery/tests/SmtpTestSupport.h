// What the mail tests share: a root where the mail module runs (system.db, DataAccess and
// SmtpUnit registered, the password key file, short time-outs), spooled documents with
// their side files, a test certificate, and the mail servers the tests start on loopback
// (Debian's aiosmtpd, and scripted servers for what it does not do).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::delivery::test {

// The Python of the system's packages, which python3-aiosmtpd installs into.
inline constexpr const char* kSystemPython = "/usr/bin/python3";
inline constexpr const char* kTestKey = "k3y-0f-th1s-R00T";
inline constexpr const char* kMailSpool = "\\Disk\\ZEM\\Spool\\mail\\";

class MailTestRoot {
 public:
  MailTestRoot();

  const zem::test::TempRoot& root() const { return root_; }
  zem::test::TestDatabase& db() { return db_; }
  bool Registered() const { return registered_; }

  // The mail account row (isp_type 0) with its password enciphered under the test key;
  // the site row's sit_id.
  void SetAccount(const std::string& server, int port, const std::string& authreq, const std::string& user,
                  const std::string& password, const std::string& email, const std::string& siteId = "SITE 1");
  void SetSetting(const std::string& name, std::uint32_t value) const;
  void SetTextSetting(const std::string& name, const std::string& value) const;

  // A mail document in the mail spool folder (UTF-16LE behind its byte-order mark) and its
  // side file; the console path of the document.
  std::string WriteDocument(const std::string& name, const std::u16string& text, const std::string& sideFile) const;
  std::string SideFile(const std::string& document) const;
  std::filesystem::path HostPath(const std::string& consolePath) const;

  // Send through a SmtpUnit.SmtpClient made by its ProgID.
  HRESULT Send(const std::string& document, bool smsMode = false) const;

 private:
  zem::test::TempRoot root_;
  zem::test::TestDatabase db_;
  bool registered_ = false;
};

struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
// A self-signed certificate for the name `host` (and 127.0.0.1 unless withLoopbackAddress
// is false) made by openssl in dir.
bool MakeTestCertificate(const std::filesystem::path& dir, const std::string& name, const std::string& host,
                         TestCertificate* out, bool withLoopbackAddress = true);

// aiosmtpd_server.py on a free loopback port; ended when the object goes.
class AiosmtpdServer {
 public:
  AiosmtpdServer(const std::filesystem::path& dir, const TestCertificate& certificate,
                 const std::vector<std::string>& options);
  ~AiosmtpdServer();
  bool Ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // The n-th accepted message (1, 2, ...) and its envelope record; "" when there is none.
  std::string Message(int n) const;
  std::string Envelope(int n) const;
  std::string AuthLog() const;

 private:
  std::filesystem::path out_;
  std::uint16_t port_ = 0;
  std::unique_ptr<zem::test::ChildProcess> child_;
  bool ready_ = false;
};

// scripted_smtp.py playing the script (lines as scripted_smtp.py describes them).
class ScriptedServer {
 public:
  ScriptedServer(const std::filesystem::path& dir, const std::string& script);
  ~ScriptedServer();
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return child_->pid(); }
  // What the client sent, once the server has ended its script ("" when it did not end).
  std::string Transcript();

 private:
  std::filesystem::path transcript_;
  std::uint16_t port_ = 0;
  std::unique_ptr<zem::test::ChildProcess> child_;
};

// The lines of a text split at "\r\n" (without them).
std::vector<std::string> CrlfLines(const std::string& text);
// Base64 decoding for the checks (the coder under test is not used for them).
std::string DecodeBase64ForCheck(const std::string& text);

}  // namespace zem::delivery::test
