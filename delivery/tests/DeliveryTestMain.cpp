// The test program's main: GoogleTest, or a child role (ChildProcess.h, SelfChild):
//   --child smtp-clients   creates two SmtpClient objects by ProgID, prints "ready" and
//                          holds them until its standard input closes.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"

namespace {

int RunSmtpClients() {
  zem::com::ComPtr<ISmtpClient> first;
  zem::com::ComPtr<ISmtpClient> second;
  if (FAILED(zem::com::CreateInstance(kSmtpClientProgId, &first)) ||
      FAILED(zem::com::CreateInstance(kSmtpClientProgId, &second)))
    return 2;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    if (std::strcmp(argv[2], "smtp-clients") == 0) return RunSmtpClients();
    return 64;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
