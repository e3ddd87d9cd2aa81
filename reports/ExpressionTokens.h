// The steps of EvaluateExpression over its token list, for the evaluator and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zem::reports {

inline constexpr std::size_t kMaxExpressionLength = 255;
inline constexpr std::size_t kMaxExpressionTokens = 256;

enum class ExpressionTokenKind : std::uint16_t {
  kNumber = 1,
  kMultiplicative = 2,  // * / @ |
  kAdditive = 3,        // + -
  kOpen = 5,
  kClose = 6,
};

struct ExpressionToken {
  ExpressionTokenKind kind = ExpressionTokenKind::kNumber;
  double value = 0;      // of a number
  char op = '\0';        // of an operator
};

// Splits the text into at most kMaxExpressionTokens tokens: kExpressionOk, or
// kExpressionSyntaxError (*tokens then undefined).
int TokenizeExpression(std::string_view text, std::vector<ExpressionToken>* tokens);

// Reduces the parenthesised groups and applies the operators until one number is left:
// kExpressionOk with *value set, else the error code. An empty list is 0.
int EvaluateExpressionTokens(std::vector<ExpressionToken> tokens, double* value);

}  // namespace zem::reports
