/*
 * Steps through the table letter by letter, moving to the next digit when the letters wrap around.
 */
#include "probenet/DiscoveryWalk.h"

namespace zem::pnet {
namespace {

struct WalkLetter {
  char letter;
  int highestDigit;
};
constexpr WalkLetter kWalk[] = {{'W', 1}, {'V', 8}, {'B', 8}, {'P', 8}, {'I', 8}};
constexpr int kWalkLetters = 5;

}  // namespace

// Writes two characters and no terminating zero. The walk has no end of its own: after I8 it would
// go on with V9, so the caller stops at kLastAddress or calls Reset.
void DiscoveryWalk::Next(char* address) {
  address[0] = kWalk[letter_].letter;
  address[1] = static_cast<char>('1' + digit_);
  if (++letter_ == kWalkLetters) {
    letter_ = 0;
    ++digit_;
  }
  const int highest = kWalk[letter_].highestDigit;
  // After I1 the wrap leaves letter_ 0 and digit_ 1; W ends at digit 1, so it is passed over and
  // V2 follows. One step is enough because W is the only letter that ends before 8.
  if (highest == 1 || highest < digit_ + 1) ++letter_;
}

}  // namespace zem::pnet
