/*
 * Checks an expression's length, narrows it to ASCII, then tokenizes and evaluates it; the first
 * step that fails sets the code and ends the work.
 */
#include "reports/ExpressionEvaluator.h"

#include <string>
#include <utility>
#include <vector>

#include "reports/ExpressionTokens.h"

namespace zem::reports {

namespace {

constexpr double kExpressionFailure = -1.0;

}  // namespace

double EvaluateExpression(std::u16string_view text, int* code) {
  if (code == nullptr) return kExpressionFailure;
  if (text.size() > kMaxExpressionLength) {
    *code = kExpressionSyntaxError;
    return kExpressionFailure;
  }
  // The expression's characters are ASCII; any other unit is a syntax error as it stands.
  std::string narrow;
  for (char16_t unit : text) {
    if (unit > 0x7F) {
      *code = kExpressionSyntaxError;
      return kExpressionFailure;
    }
    narrow.push_back(static_cast<char>(unit));
  }
  std::vector<ExpressionToken> tokens;
  *code = TokenizeExpression(narrow, &tokens);
  if (*code != kExpressionOk) return kExpressionFailure;
  double value = 0;
  *code = EvaluateExpressionTokens(std::move(tokens), &value);
  // A valid expression can give -1.0 too, as "2-3" does, so a caller tells failure by *code and
  // not by the value.
  return *code == kExpressionOk ? value : kExpressionFailure;
}

}  // namespace zem::reports
