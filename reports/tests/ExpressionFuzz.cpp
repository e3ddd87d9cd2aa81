// Feeds arbitrary bytes, as UTF-16 little-endian units, to EvaluateExpression and checks
// what it promises: a known code, -1.0 with every error, and the same answer twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/ExpressionEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zem::reports;
  std::u16string text;
  // Bytes of the printable ASCII range stand for themselves, so that the seeds' texts
  // mutate into near-expressions; a byte 0x01 starts a unit of the next two bytes.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && i + 2 < size) {
      text.push_back(static_cast<char16_t>(data[i + 1] | data[i + 2] << 8));
      i += 2;
    } else {
      text.push_back(static_cast<char16_t>(data[i]));
    }
  }
  int code = 1;
  const double value = EvaluateExpression(text, &code);
  if (code != kExpressionOk && code != kExpressionSyntaxError && code != kExpressionParenthesisError &&
      code != kExpressionDivisionByZero) {
    std::abort();  // -4 and -5 cannot come from a text
  }
  if (code != kExpressionOk && value != -1.0) std::abort();
  if (text.size() > 255 && code != kExpressionSyntaxError) std::abort();
  int again = 1;
  const double second = EvaluateExpression(text, &again);
  if (again != code || (code == kExpressionOk && value == value && second != value)) std::abort();
  return 0;
}
