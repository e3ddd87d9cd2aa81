// pnetsim: plays probe network units for tests and the demo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/pnetsim/Simulator.h"

namespace {

// The handler does nothing but set this flag, as little else is allowed in a signal handler; main
// does the rest.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Goes to standard output when asked for with --help, and to standard error after a bad command
// line.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: pnetsim --scene FILE [--pty | --udp BROADCAST [--port N]] [--no-pacing] [--record FILE]\n"
               "  --scene FILE      the units and their answers (re-read when it changes; see SCENE.md)\n"
               "  --pty             serve behind a pty master (default); prints \"pty: <slave path>\"\n"
               "  --udp BROADCAST   serve on UDP: the units hear the host's subnet broadcast address and\n"
               "                    their own (scene \"ip\"); prints \"udp: <address>:<port>\"\n"
               "  --port N          the units' UDP port (default 3200)\n"
               "  --no-pacing       pty: pass bytes at once instead of at the line's baud rate\n"
               "  --record FILE     write every byte of both directions, timed, at the end\n"
               "  --help            this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  // An empty udp selects the pty. Since --pty clears it, the later of --pty and --udp wins.
  std::string scene, udp, record;
  int port = 3200;
  bool pacing = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value, so the loop does not take it for an option. A missing value ends the
    // program with code 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage(stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--scene") scene = value();
    else if (a == "--udp") udp = value();
    else if (a == "--pty") udp.clear();
    else if (a == "--port") port = std::atoi(value().c_str());
    else if (a == "--no-pacing") pacing = false;
    else if (a == "--record") record = value();
    else {
      std::fprintf(stderr, "pnetsim: unknown argument %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  // atoi yields 0 for text that is no number, so that is refused here too. The range check also
  // keeps the later cast to 16 bits from changing the port.
  if (scene.empty() || port <= 0 || port > 65535) {
    Usage(stderr);
    return 2;
  }
  // The handlers are in place before the address is printed, so a caller that stops the program
  // after reading it still gets the record.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::string error;
  auto sim = udp.empty() ? pnetsim::Simulator::StartPty({scene, pacing}, &error)
                         : pnetsim::Simulator::StartUdp({scene, udp, static_cast<std::uint16_t>(port)}, &error);
  // A failed start exits with 1, distinct from 2 for wrong usage.
  if (!sim) {
    std::fprintf(stderr, "pnetsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %s\n", udp.empty() ? "pty" : "udp", sim->Where().c_str());
  // Flushed because a caller reading through a pipe may wait for this line before it connects.
  std::fflush(stdout);
  while (!stopRequested) pause();
  // The recording is written once, after the stop signal, while the simulator still exists.
  if (!record.empty()) std::ofstream(record) << sim->recorder().Text();
  return 0;
}
