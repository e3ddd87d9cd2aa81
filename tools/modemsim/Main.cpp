// modemsim: a modem behind a pty, for the tests of serial lines with a modem.
//
//   modemsim --link PATH [--record FILE] [--error CMD]... [--silent CMD]...
//
// Makes a pty pair, links PATH to its slave (the modem's port) and prints "ready <slave>".
// Every command it receives (the bytes up to a carriage return) is appended to FILE as one
// line. A command named by --error is answered "ERROR", one named by --silent not at all,
// any other containing "AT" with "OK" (each reply between CR LF pairs). Ends on SIGTERM,
// SIGINT or the end of its standard input.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr, "usage: modemsim --link PATH [--record FILE] [--error CMD]... [--silent CMD]...\n");
  return 2;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string link, record;
  std::set<std::string> errors, silent;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--link") link = value;
    else if (arg == "--record") record = value;
    else if (arg == "--error") errors.insert(value);
    else if (arg == "--silent") silent.insert(value);
    else return Usage();
  }
  if (link.empty()) return Usage();

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("modemsim: pty");
    return 1;
  }
  const std::string slave = ::ptsname(master);
  // Held open so that the master never reads a hang-up while the port is closed.
  const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (held < 0 || ::tcgetattr(held, &raw) != 0) {
    std::perror("modemsim: slave");
    return 1;
  }
  ::cfmakeraw(&raw);
  ::tcsetattr(held, TCSANOW, &raw);
  ::unlink(link.c_str());
  if (::symlink(slave.c_str(), link.c_str()) != 0) {
    std::perror("modemsim: link");
    return 1;
  }
  const int out = record.empty() ? -1 : ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::printf("ready %s\n", slave.c_str());
  std::fflush(stdout);

  std::string pending;
  while (!g_stop) {
    pollfd p[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    if (p[1].revents) {
      char ignored[64];
      if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    if (!(p[0].revents & POLLIN)) continue;
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
      const std::string command = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      if (out >= 0) WriteAll(out, command + "\n");
      if (errors.count(command)) WriteAll(master, "\r\nERROR\r\n");
      else if (!silent.count(command) && command.find("AT") != std::string::npos) WriteAll(master, "\r\nOK\r\n");
    }
  }
  ::unlink(link.c_str());
  return 0;
}
