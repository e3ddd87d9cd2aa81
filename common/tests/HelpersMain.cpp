// Test main of the shared helpers: also serves as the child process of tests that need
// a fresh tick count.
#include <gtest/gtest.h>

#include <cstring>

int TickDeadlineChild();

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--tick-deadline-child") == 0) return TickDeadlineChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
