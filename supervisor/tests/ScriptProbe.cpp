// A program for the upgrade script tests: appends its arguments, one a line, to
// "<ZEM_ROOT>/probe-args.txt" followed by "--"; with the first argument "hang" it then
// waits until it is killed, writing its pid to "<ZEM_ROOT>/probe-pid.txt"; with "fail"
// it ends with exit code 3. "write <transactions>" (not from a script) writes that many
// transactions of five rows into the root's system database through DataAccess, saying
// "writing" on standard output after the first.
#include <unistd.h>

#include <iostream>

#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int Write(int transactions) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  zem::com::ComPtr<IDAOKX> dao;
  if (FAILED(zem::com::CreateInstance<IDAOKX>(kProgIdDAOKX, &dao, CLSCTX_INPROC_SERVER))) return 4;
  if (FAILED(dao->Open(zem::com::Bstr(""), zem::com::Bstr(""), zem::com::Bstr("")))) return 5;
  for (int i = 0; i < transactions; ++i) {
    std::uint32_t level = 0;
    if (FAILED(dao->BeginTransaction(0, &level))) return 6;
    for (int j = 0; j < 5; ++j) {
      if (FAILED(dao->Execute(zem::com::Bstr("INSERT INTO tb_utmp (utm_time) VALUES ('2024-01-01 00:00:00')")))) return 7;
    }
    if (FAILED(dao->CommitTransaction(0, 0))) return 8;
    if (i == 0) std::cout << "writing" << std::endl;
  }
  dao->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "write") return Write(std::atoi(argv[2]));
  const char* root = std::getenv("ZEM_ROOT");
  if (!root) return 2;
  {
    std::ofstream out(std::string(root) + "/probe-args.txt", std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out << "--\n";
  }
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "fail") return 3;
  if (first == "hang") {
    std::ofstream(std::string(root) + "/probe-pid.txt") << ::getpid() << '\n';
    for (;;) ::pause();
  }
  return 0;
}
