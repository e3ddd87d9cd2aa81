// The automatic timed leak test schedule over days of fake time.
#include "tanks/tests/TimedLeakTestSupport.h"

namespace zem::tanks::test {
namespace {}
}  // namespace zem::tanks::test
