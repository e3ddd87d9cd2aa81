// The address walk of a discovery: W1, V1, B1, P1, I1, V2, B2, P2, I2, ..., V8, B8, P8,
// I8 (33 addresses): the letters in table order within a digit, a letter whose digits
// are used up skipped.
#pragma once

namespace zem::pnet {

class DiscoveryWalk {
 public:
  void Reset() { letter_ = digit_ = 0; }
  // Writes the next address (two characters) and advances.
  void Next(char* address);
  static constexpr const char* kLastAddress = "I8";

 private:
  int letter_ = 0;
  int digit_ = 0;
};

}  // namespace zem::pnet
