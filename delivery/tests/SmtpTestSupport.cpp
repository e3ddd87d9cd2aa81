/*
 * Builds the surroundings for mail tests: a root with registered modules, an account row,
 * settings, spooled documents, and SMTP servers run as Python child processes. A test stores an
 * account and a document, sends it through a COM client, then reads back the side file and what
 * the server wrote to disk. Servers report on their output when they can be reached, and their
 * constructors wait for that line, so the port is usable only after a successful start.
 */
#include "delivery/tests/SmtpTestSupport.h"

#include <sys/stat.h>

#include <chrono>

#include <openssl/evp.h>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/PasswordCipher.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"

namespace zem::delivery::test {

namespace {

// Doubles each single quote, since the statements below are put together as text: O'Neil becomes
// 'O''Neil'.
std::string SqlText(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::filesystem::path ScriptPath(const char* name) { return zem::test::SourceDir() / "delivery" / "tests" / name; }

}  // namespace

// A failed registration is only recorded, so the test has to check Registered() before it relies
// on the modules. The key file holds the same kTestKey that SetAccount enciphers with; if the two
// differed, stored passwords could not be recovered.
MailTestRoot::MailTestRoot() : db_(root_) {
  registered_ = static_cast<bool>(zem::test::RegisterModules(root_, {"DataAccess", "SmtpUnit"}));
  const auto key = root_.WriteFile("Disk/ZEM/Init/passwd.key", std::string(kTestKey) + "\n");
  ::chmod(key.c_str(), 0600);
  // Short limits, in milliseconds, keep a test with a silent server from hanging for long.
  SetSetting("ReplyTimeoutMs", 3000);
  SetSetting("SendTimeoutMs", 3000);
  root_.MakeDir("Disk/ZEM/Spool/mail");
}

// Replaces the account instead of adding one: earlier rows are deleted first, so a test may call
// this repeatedly and the last call counts. The site id is written to every row of tb_site.
void MailTestRoot::SetAccount(const std::string& server, int port, const std::string& authreq, const std::string& user,
                              const std::string& password, const std::string& email, const std::string& siteId) {
  const std::string stored = EncipherPassword(kTestKey, password);
  db_.Exec("DELETE FROM tb_ispservice; UPDATE tb_site SET sit_id = " + SqlText(siteId) + ";");
  db_.Exec("INSERT INTO tb_ispservice (isp_type, isp_server, isp_port, isp_authreq, isp_user, isp_passwd, isp_email) "
           "VALUES (0, " + SqlText(server) + ", " + std::to_string(port) + ", " + SqlText(authreq) + ", " +
           SqlText(user) + ", " + SqlText(stored) + ", " + SqlText(email) + ")");
}

void MailTestRoot::SetSetting(const std::string& name, std::uint32_t value) const {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\SmtpUnit", key);
  key.SetDword(name, value);
}

void MailTestRoot::SetTextSetting(const std::string& name, const std::string& value) const {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\SmtpUnit", key);
  key.SetString(name, value);
}

std::filesystem::path MailTestRoot::HostPath(const std::string& consolePath) const {
  return zem::os::MapPathOrThrow(consolePath);
}

// Writes UTF-16 little-endian with a byte order mark, low byte first whatever the host's order:
// U+00E6 becomes E6 00. The recipients go into a second file with ".info" appended. The result is
// a console path, as Send and SideFile expect, not a host path.
std::string MailTestRoot::WriteDocument(const std::string& name, const std::u16string& text,
                                        const std::string& sideFile) const {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  root_.WriteFile("Disk/ZEM/Spool/mail/" + name, bytes);
  root_.WriteFile("Disk/ZEM/Spool/mail/" + name + ".info", sideFile);
  return kMailSpool + name;
}

std::string MailTestRoot::SideFile(const std::string& document) const {
  return zem::test::ReadFile(HostPath(document + ".info"));
}

// Each call creates its own client, so no mode is carried over from an earlier send. A failed
// creation is returned as the result of the send.
HRESULT MailTestRoot::Send(const std::string& document, bool smsMode) const {
  zem::com::ComPtr<ISmtpClient> client;
  const HRESULT hr = zem::com::CreateInstance(kSmtpClientProgId, &client);
  if (FAILED(hr)) return hr;
  client->put_SmsMode(smsMode ? 1 : 0);
  return client->Send(zem::com::Bstr(document));
}

bool MakeTestCertificate(const std::filesystem::path& dir, const std::string& name, const std::string& host,
                         TestCertificate* out, bool withLoopbackAddress) {
  out->cert = dir / (name + ".pem");
  out->key = dir / (name + ".key");
  const int status = zem::test::RunProgram(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
       "/CN=" + host, "-addext", "subjectAltName=DNS:" + host + (withLoopbackAddress ? ",IP:127.0.0.1" : ""), "-keyout", out->key.string(), "-out",
       out->cert.string()},
      "", std::chrono::seconds(20))
                           .status;
  return status == 0 && std::filesystem::exists(out->cert);
}

// The port is picked before the child starts and passed to it. Waits up to 15 seconds for the line
// "READY"; anything else leaves ready_ false without throwing, so callers check Ready().
AiosmtpdServer::AiosmtpdServer(const std::filesystem::path& dir, const TestCertificate& certificate,
                               const std::vector<std::string>& options)
    : out_(dir / "mailbox") {
  std::filesystem::create_directories(out_);
  port_ = zem::test::FreeLoopbackPort();
  std::vector<std::string> args = {ScriptPath("aiosmtpd_server.py").string(), "--port", std::to_string(port_),
                                   "--cert", certificate.cert.string(), "--key", certificate.key.string(),
                                   "--out", out_.string()};
  args.insert(args.end(), options.begin(), options.end());
  child_ = std::make_unique<zem::test::ChildProcess>(kSystemPython, args, zem::test::ChildOptions{{}, {}, true});
  ready_ = child_->ReadLine(std::chrono::seconds(15)) == "READY";
}

AiosmtpdServer::~AiosmtpdServer() {
  // Closing its input gives the child the chance to end by itself; it is killed only if it has not
  // done so within five seconds.
  child_->CloseInput();
  if (child_->Wait(std::chrono::seconds(5)) < 0) child_->Kill();
}

std::string AiosmtpdServer::Message(int n) const { return zem::test::ReadFile(out_ / (std::to_string(n) + ".eml")); }
std::string AiosmtpdServer::Envelope(int n) const { return zem::test::ReadFile(out_ / (std::to_string(n) + ".json")); }
std::string AiosmtpdServer::AuthLog() const { return zem::test::ReadFile(out_ / "auth.log"); }

ScriptedServer::ScriptedServer(const std::filesystem::path& dir, const std::string& script) {
  // The counter gives every instance its own file names, script1.txt and script1.transcript, then
  // script2 and so on, so several servers can share one directory.
  static int serial = 0;
  const std::string base = "script" + std::to_string(++serial);
  const auto scriptFile = dir / (base + ".txt");
  transcript_ = dir / (base + ".transcript");
  FILE* f = std::fopen(scriptFile.c_str(), "w");
  if (f) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  child_ = std::make_unique<zem::test::ChildProcess>(
      kSystemPython, std::vector<std::string>{ScriptPath("scripted_smtp.py").string(), scriptFile.string(), transcript_.string()},
      zem::test::ChildOptions{{}, {}, true});
  const std::string line = child_->ReadLine(std::chrono::seconds(10));
  // Here the child chooses the port and reports it: "PORT 40123" gives 40123. Without such a line
  // port_ keeps its initial value.
  if (line.rfind("PORT ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

ScriptedServer::~ScriptedServer() {
  if (child_->Running()) child_->Kill();
}

// Call this once the conversation is over: it waits up to 10 seconds for the child to exit, so
// that the transcript is finished when read. A timeout or a non-zero exit gives an empty string.
std::string ScriptedServer::Transcript() {
  if (child_->Wait(std::chrono::seconds(10)) != 0) return {};
  return zem::test::ReadFile(transcript_);
}

// Splits at CR LF only; a lone LF stays inside its line. "a\r\n\r\nb" gives "a", "" and "b", while
// a CR LF at the very end adds no empty line.
std::vector<std::string> CrlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string DecodeBase64ForCheck(const std::string& text) {
  std::string clean;
  // EVP_DecodeBlock does not skip line breaks inside the text, so they are taken out first.
  for (const char c : text)
    if (c != '\r' && c != '\n') clean += c;
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" reports 3 bytes, and taking off
  // one for each "=" leaves the single "M".
  out.resize(static_cast<std::size_t>(n) - (clean.size() >= 2 && clean[clean.size() - 1] == '=' ? 1 : 0) -
             (clean.size() >= 2 && clean[clean.size() - 2] == '=' ? 1 : 0));
  return out;
}

}  // namespace zem::delivery::test
