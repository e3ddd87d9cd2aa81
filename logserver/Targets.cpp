/*
 * Writes log lines to the console, to rotating files and to remote hosts. The console and file
 * targets take their lines from ComposeLine; the remote one bypasses repeat folding and sends a
 * datagram for each record. File lines collect in memory until the batch ends or the limit is
 * reached, and marks in WrittenRecords follow them, so that after a restart a record already in
 * the file is not logged twice. Errors of the file target go to the shared console title, which
 * has one lock in common with the console text.
 */
#include "logserver/Targets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netdb.h>

#include "logserver/LogScrambler.h"

namespace zem::logserver {

// ---- console ---------------------------------------------------------------

namespace {

constexpr std::size_t kConsoleCapacity = 8192;

std::mutex g_consoleLock;
std::string g_consoleText;                 // guarded by g_consoleLock
std::string g_consoleTitle = "LOG CONSOLE";  // guarded by g_consoleLock

// The caller holds g_consoleLock. With 8150 characters held and 100 coming, the search for a line
// feed starts at offset 100, so a hit frees at least 101 characters and the new text fits.
void AppendLocked(std::string_view text) {
  if (g_consoleText.size() + text.size() > kConsoleCapacity) {
    // Drop whole lines from the front: up to the first line feed at or after the count.
    std::size_t lf = g_consoleText.find('\n', text.size());
    if (lf != std::string::npos) {
      g_consoleText.erase(0, lf + 1);
    }
    if (g_consoleText.size() + text.size() > kConsoleCapacity) {
      // Without a usable line feed the cut falls inside a line: for 100 new characters the last
      // 8092 old ones stay. The inner min keeps the subtraction from wrapping when fewer are held.
      std::size_t keep = text.size() >= kConsoleCapacity ? 0 : kConsoleCapacity - text.size();
      g_consoleText.erase(0, g_consoleText.size() - std::min(keep, g_consoleText.size()));
    }
  }
  if (text.size() > kConsoleCapacity) text = text.substr(text.size() - kConsoleCapacity);
  g_consoleText.append(text);
}

}  // namespace

void AppendConsoleText(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_consoleLock);
  AppendLocked(text);
}

std::string ConsoleText() {
  std::lock_guard<std::mutex> lock(g_consoleLock);
  return g_consoleText;
}

void ShowConsoleError(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_consoleLock);
  // Cutting at the first " :: " brings the title back to its fixed part, so a new error replaces
  // the one before it instead of being added to it.
  std::size_t at = g_consoleTitle.find(" :: ");
  if (at != std::string::npos) g_consoleTitle.resize(at);
  g_consoleTitle += " :: ";
  g_consoleTitle += message;
  if (g_consoleTitle.size() > 512) g_consoleTitle.resize(512);
  std::fprintf(stderr, "%s\n", g_consoleTitle.c_str());
}

std::string ConsoleTitle() {
  std::lock_guard<std::mutex> lock(g_consoleLock);
  return g_consoleTitle;
}

CConsoleTarget::CConsoleTarget(const LogRule& rule, std::uint32_t flags) : CLogTarget(rule, flags) {
  state_ = kStateConsole;
}

void CConsoleTarget::Write(std::uint32_t /*flags*/, const std::string_view* text, std::uint32_t tick) {
  lastWrite_ = tick;
  // The file line without the host name: its blank stays ("<fac.pri>  text").
  static const std::string kNoHost;
  std::string line = ComposeLine(text, &kNoHost) + "\r\n";
  {
    std::lock_guard<std::mutex> lock(g_consoleLock);
    AppendLocked(line);
  }
  // The console text keeps "\r\n"; standard output gets the line without these two characters and
  // a plain "\n" instead.
  std::fwrite(line.data(), 1, line.size() - 2, stdout);
  std::fputc('\n', stdout);
  // Reset only after ComposeLine has read the count for the notice.
  repeatCount_ = 0;
}

void CConsoleTarget::WriteOut() { std::fflush(stdout); }

// ---- file --------------------------------------------------------------------

CFileTarget::CFileTarget(const LogRule& rule, std::uint32_t flags, std::filesystem::path file, std::string name,
                         const TargetSettings& settings)
    : CLogTarget(rule, flags),
      file_(std::move(file)),
      name_(std::move(name)),
      writeThrough_(rule.target.empty() || rule.target[0] != '-'),
      maxBytes_(rule.maxBytes),
      maxFiles_(rule.maxFiles),
      scrambleKey_(settings.scrambleKey),
      written_(settings.written) {
  std::error_code ec;
  // A failure here is not reported by itself: the Open below then fails and names the file.
  if (flags & kRuleCreateFolder) std::filesystem::create_directories(file_.parent_path(), ec);
  // Comes before Open, because it may shorten the file and Open takes size_ from the file's
  // length.
  ClaimMarks();
  if (!Open()) {
    ShowConsoleError("unable to create %s E:%u", name_.c_str(), static_cast<unsigned>(errno));
    return;
  }
  state_ = kStateFile;
  // The highest rotation number in use: "<name>.<n>" files beside the file.
  std::string prefix = file_.filename().string() + ".";
  // For a file "a.log", the entry "a.log.7" gives 7. A suffix that is not a number reads as 0 and
  // changes nothing.
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path(), ec)) {
    std::string entryName = entry.path().filename().string();
    if (entryName.rfind(prefix, 0) != 0) continue;
    std::string number = entryName.substr(entryName.rfind('.') + 1);
    auto n = static_cast<std::uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
    if (n > rotationCount_) rotationCount_ = n;
  }
  if (maxFiles_ != 0 && maxFiles_ < rotationCount_) rotationCount_ = maxFiles_;
  // The file was opened only to prove that it can be made; the first line opens it again.
  Close();
}

CFileTarget::~CFileTarget() {
  // Close still writes collected lines and moves their mark, so the entry is released after it.
  Close();
  if (markEntry_ >= 0) written_->ReleaseEntry(markEntry_);
}

void CFileTarget::ClaimMarks() {
  if (!written_) return;
  markEntry_ = written_->ClaimEntry(file_.string());
  if (markEntry_ < 0) return;
  if (const auto interrupted = written_->Interrupted(markEntry_)) {
    // Its records are written again: what of them reached the file goes first, unless the
    // file grew past the write's end (another writer's lines follow it) or is another one.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st{};
    // The cut needs the same device and inode and a size within the interrupted write. If 200
    // bytes were to follow a length of 1000, sizes 1001 to 1200 are cut back to 1000, while 1250
    // is left alone. ftruncate stands last in the chain, so it runs only when all the other
    // conditions hold.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == interrupted->device &&
        static_cast<std::uint64_t>(st.st_ino) == interrupted->inode &&
        static_cast<std::uint64_t>(st.st_size) > interrupted->sizeBefore &&
        static_cast<std::uint64_t>(st.st_size) <= interrupted->sizeAfter &&
        ::ftruncate(fd, static_cast<off_t>(interrupted->sizeBefore)) != 0) {
      ShowConsoleError("unable to cut back %s E:%u", name_.c_str(), static_cast<unsigned>(errno));
    }
    if (fd >= 0) ::close(fd);
    written_->EndWrite(markEntry_, false);
  }
  // Both bounds start at the stored mark: Has reports the records below it, and those from it on
  // are logged again.
  through_ = composed_ = written_->Through(markEntry_);
}

// Compares with composed_ and not through_, so a record whose line still waits in pending_ counts
// as present.
bool CFileTarget::Has(RecordSequence sequence) const { return sequence != kNoSequence && sequence < composed_; }

void CFileTarget::Logged(RecordSequence sequence) {
  // composed_ is an exclusive bound: after record 41 it is 42. A lower sequence does not move it
  // back.
  if (sequence != kNoSequence && sequence >= composed_) composed_ = sequence + 1;
}

bool CFileTarget::Open() {
  if (fd_ >= 0) return true;
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd_ < 0) return false;
  struct stat st{};
  // Taken from the file itself at each opening, since size_ decides on rotation and sets the
  // scrambler's position.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

void CFileTarget::Close() {
  if (fd_ < 0) return;
  WritePending();
  // WritePending closes the file itself when a write fails, so the descriptor is checked a second
  // time.
  if (fd_ < 0) return;
  if (unsynced_) ::fdatasync(fd_);
  unsynced_ = false;
  ::close(fd_);
  fd_ = -1;
}

void CFileTarget::WritePending() {
  if (pending_.empty()) return;
  // The mark moves with the lines of the records that have come since the last write.
  const bool marked = markEntry_ >= 0 && composed_ > through_;
  if (marked) {
    struct stat st{};
    // If fstat fails the zeros stay, and no file size can then meet the conditions for a cut in
    // ClaimMarks.
    WriteStart start{0, 0, 0, 0};
    if (::fstat(fd_, &st) == 0) {
      const auto before = static_cast<std::uint64_t>(st.st_size);
      start = {before, before + pending_.size(), static_cast<std::uint64_t>(st.st_dev),
               static_cast<std::uint64_t>(st.st_ino)};
    }
    // Recorded before the first byte is written, so that a process killed during the write leaves
    // the range that ClaimMarks needs to cut the partial lines off.
    written_->BeginWrite(markEntry_, composed_, start);
  }
  std::size_t done = 0;
  // write may take only part of the lines, so the loop goes on from done; an interrupted call is
  // simply repeated.
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The lines are lost; the next line opens the file afresh.
      const int error = errno;
      if (marked) written_->EndWrite(markEntry_, false);
      ShowConsoleError("unable to write to %s E:%u", name_.c_str(), static_cast<unsigned>(error));
      pending_.clear();
      ::close(fd_);
      fd_ = -1;
      unsynced_ = false;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  if (marked) {
    written_->EndWrite(markEntry_, true);
    // through_ moves only after the whole block is written; with composed_ equal to it, a later
    // block without new records leaves the mark alone.
    through_ = composed_;
  }
  pending_.clear();
  if (writeThrough_) unsynced_ = true;
}

void CFileTarget::WriteOut() {
  if (fd_ >= 0) WritePending();
}

void CFileTarget::Sync() {
  if (fd_ >= 0 && unsynced_) {
    ::fdatasync(fd_);
    unsynced_ = false;
  }
}

std::filesystem::path CFileTarget::Rotated(std::uint32_t n) const {
  return file_.string() + "." + std::to_string(n);
}

void CFileTarget::Write(std::uint32_t /*flags*/, const std::string_view* text, std::uint32_t tick) {
  std::uint64_t newSize = 0;
  if (!Open()) {
    ShowConsoleError("unable to write to %s E:%u", name_.c_str(), static_cast<unsigned>(errno));
  } else {
    lastWrite_ = tick;
    // The file stays open: its lines collect here and reach it at the end of the batch
    // (Flush), in one write; write-through files then sync once.
    const std::size_t start = pending_.size();
    pending_ += ComposeLine(text, &HostName());
    pending_ += "\r\n";
    if (flags_ & kRuleScrambled) {
      std::string line = pending_.substr(start);
      // The scrambler starts from the line's own offset in the file, so size_ may only grow after
      // this step. Just the new line is scrambled; the earlier ones in pending_ already are.
      LogScrambler scrambler(scrambleKey_, static_cast<std::uint32_t>(size_));
      scrambler.Apply(line);
      pending_.replace(start, std::string::npos, line);
    }
    size_ += pending_.size() - start;
    newSize = size_;
    if (pending_.size() >= kPendingLimit) WritePending();
  }
  // The check follows the line, so a file may pass the limit by its last line: with a limit of
  // 1000, a length of 1000 stays and 1001 rotates. A failed Open leaves newSize at 0 and does not
  // rotate.
  if (maxBytes_ != 0 && newSize > maxBytes_) Rotate();
  repeatCount_ = 0;
}

// With maxFiles_ 3 and three old files, ".3" is deleted, ".2" becomes ".3", ".1" becomes ".2" and
// the current file becomes ".1". The loop runs downwards so that each name is free before it is
// taken. A maxFiles_ of 0 sets no limit, and the count goes on growing.
void CFileTarget::Rotate() {
  if (maxFiles_ == 0 || rotationCount_ < maxFiles_) ++rotationCount_;
  if (maxFiles_ != 0) ::unlink(Rotated(maxFiles_).c_str());
  for (std::uint32_t k = rotationCount_; k >= 2; --k) {
    ::rename(Rotated(k - 1).c_str(), Rotated(k).c_str());
  }
  // Collected lines have to reach the old file before it is renamed. If the rename fails, fd_
  // stays -1 and the next line reopens the same file and appends to it.
  Close();
  if (::rename(file_.c_str(), Rotated(1).c_str()) == 0) {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    size_ = 0;
  }
}

// ---- remote -------------------------------------------------------------------

bool ResolveLogHost(const std::string& host, in_addr& address) {
  std::string name = host.substr(0, 260);
  if (name == "localhost" || name == "localhost.localdomain" || name == "127.0.0.1" || name == HostName()) {
    return false;
  }
  if (::inet_pton(AF_INET, name.c_str(), &address) == 1) return true;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid; the first
  // result is used.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return true;
}

CRemoteTarget::CRemoteTarget(const LogRule& rule, std::uint32_t flags, std::uint32_t tick,
                             const TargetSettings& settings)
    : CLogTarget(rule, flags), socket_(settings.udpSocket) {
  std::string_view target = rule.target;
  // The target "-@loghost" gives the host "loghost".
  if (!target.empty() && target[0] == '-') target.remove_prefix(1);
  if (!target.empty() && target[0] == '@') target.remove_prefix(1);
  host_ = std::string(target);
  address_.sin_family = AF_INET;
  address_.sin_port = htons(settings.remotePort);
  if (Resolve()) {
    state_ = kStateRemoteReady;
  } else {
    state_ = kStateRemoteUnresolved;
    // Starts the retry period, so the first new lookup comes 180 s after construction at the
    // earliest.
    lastWrite_ = tick;
  }
}

bool CRemoteTarget::Resolve() { return ResolveLogHost(host_, address_.sin_addr); }

void CRemoteTarget::Log(int pri, std::string_view text, std::string_view /*stamp*/, std::uint32_t tick,
                        std::uint32_t flags) {
  // Write has no priority parameter, so it is passed through this member. The base's Log is not
  // called: repeatCount_ stays 0 and FlushRepeats finds nothing to write here.
  pendingPri_ = pri;
  Write(flags, &text, tick);
}

void CRemoteTarget::Write(std::uint32_t /*flags*/, const std::string_view* text, std::uint32_t tick) {
  if (text == nullptr) return;  // no repeat folding for remote hosts
  constexpr std::uint32_t kRetryMs = 180000;
  if (state_ == kStateRemoteUnresolved) {
    if (tick - lastWrite_ < kRetryMs) return;
    if (!Resolve()) return;
    state_ = kStateRemoteReady;
  } else if (state_ == kStateRemoteFailed) {
    // Records are dropped until 180 s after the last attempt: a send that failed at tick 1000 is
    // followed by the next one at 181000 or later. The unsigned difference stays right when the
    // tick wraps.
    if (tick - lastWrite_ < kRetryMs) return;
    state_ = kStateRemoteReady;
  }
  if (socket_ < 0) return;
  lastWrite_ = tick;
  char datagram[1027];
  // The text is cut to what the datagram holds before it meets the format, so its
  // precision is a small int and the result is bounded by the datagram; a format that
  // fails all the same sends nothing.
  const int shown = static_cast<int>(std::min<std::size_t>(text->size(), sizeof datagram - 1));
  const int length = std::snprintf(datagram, sizeof datagram, "<%d>%.*s\n", pendingPri_, shown, text->data());
  if (length < 0) return;
  // snprintf returns the length the full text would have had. A 2000-character text with priority
  // 13 gives 4 + 1026 + 1 = 1031, cut here to 1026, and the line feed is lost.
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof datagram - 1);
  // MSG_DONTWAIT makes a full socket buffer an error instead of holding up the calling thread.
  ssize_t sent = ::sendto(socket_, datagram, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
  // The signed comparison lets -1 count as a failure, just like a short send.
  if (sent < static_cast<ssize_t>(size)) {
    state_ = kStateRemoteFailed;
  }
}

}  // namespace zem::logserver
