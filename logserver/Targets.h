// The three target kinds: console (standard output), rotating file, remote syslog host.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "logserver/LogTarget.h"

namespace zem::logserver {

// Settings the targets read once per reload.
struct TargetSettings {
  std::uint32_t scrambleKey;
  int udpSocket = -1;          // the server's sending socket, -1 when closed
  std::uint16_t remotePort = 514;
  WrittenRecords* written = nullptr;  // the file targets' marks, or none
};

// Console: lines go to standard output and into an 8192-character ring (the console text).
class CConsoleTarget : public CLogTarget {
 public:
  explicit CConsoleTarget(const LogRule& rule, std::uint32_t flags);
  std::string Name() const override { return "console"; }
  void Write(std::uint32_t flags, const std::string_view* text, std::uint32_t tick) override;
  // Standard output is written at the end of each batch.
  void WriteOut() override;
};

// The process's console text and the console title, shared by every console target.
void AppendConsoleText(std::string_view text);
std::string ConsoleText();
void ShowConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ConsoleTitle();

// A file target keeps its file open from the first line to a rotation, an error or its
// end (a rule reload destroys it). Lines collect in memory and reach the file at the end
// of each batch (Flush); write-through files then sync once for the batch.
class CFileTarget : public CLogTarget {
 public:
  // path: the rule's console path without a leading "-", already mapped below the root.
  CFileTarget(const LogRule& rule, std::uint32_t flags, std::filesystem::path file, std::string name,
              const TargetSettings& settings);
  ~CFileTarget() override;
  std::string Name() const override { return name_; }
  void Write(std::uint32_t flags, const std::string_view* text, std::uint32_t tick) override;
  void WriteOut() override;
  void Sync() override;
  bool Has(RecordSequence sequence) const override;
  void Logged(RecordSequence sequence) override;
  const std::filesystem::path& File() const { return file_; }
  std::uint32_t RotationCount() const { return rotationCount_; }

 private:
  bool Open();
  void Close();
  void Rotate();
  // Writes the collected lines; on failure they are lost and the file is closed.
  void WritePending();
  // Claims the file's marks; a write a killed server began is cut back off the file.
  void ClaimMarks();
  std::filesystem::path Rotated(std::uint32_t n) const;

  static constexpr std::size_t kPendingLimit = 64 * 1024;  // written before the batch ends

  std::filesystem::path file_;
  std::string name_;
  bool writeThrough_;
  std::uint32_t maxBytes_, maxFiles_, rotationCount_ = 0;
  std::uint32_t scrambleKey_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // file length with the collected lines
  std::string pending_;     // lines not yet written
  bool unsynced_ = false;  // lines written since the last sync (write-through files)
  WrittenRecords* written_;
  int markEntry_ = -1;
  RecordSequence through_ = 0;   // the records below are in the file
  RecordSequence composed_ = 0;  // the records below are in the file or pending_
};

class CRemoteTarget : public CLogTarget {
 public:
  CRemoteTarget(const LogRule& rule, std::uint32_t flags, std::uint32_t tick, const TargetSettings& settings);
  std::string Name() const override { return host_; }
  void Log(int pri, std::string_view text, std::string_view stamp, std::uint32_t tick, std::uint32_t flags) override;
  void Write(std::uint32_t flags, const std::string_view* text, std::uint32_t tick) override;

 private:
  bool Resolve();
  std::string host_;
  sockaddr_in address_{};
  int socket_;
  int pendingPri_ = 0;
};

// IPv4 address of a log host; refuses the console itself (localhost, 127.0.0.1, own name).
bool ResolveLogHost(const std::string& host, in_addr& address);

}  // namespace zem::logserver
