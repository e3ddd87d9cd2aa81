// The arithmetic of the templates' eval attribute: numbers, + - * / @ (bitwise and)
// | (bitwise or) and parentheses, in double precision at two precedence levels.
#pragma once

#include <string_view>

namespace zem::reports {

inline constexpr int kExpressionOk = 0;
inline constexpr int kExpressionSyntaxError = -2;
// An unmatched parenthesis, or an error other than a division by zero inside a group.
inline constexpr int kExpressionParenthesisError = -3;
inline constexpr int kExpressionBadMultiplicative = -4;
inline constexpr int kExpressionBadAdditive = -5;
inline constexpr int kExpressionDivisionByZero = -6;

// The value of the expression with *code kExpressionOk; on an error -1.0 with *code saying
// why. An empty text is 0. Blanks are syntax errors, as is a text of more than
// kMaxExpressionLength characters or kMaxExpressionTokens tokens (ExpressionTokens.h).
// A null code gives -1.0.
double EvaluateExpression(std::u16string_view text, int* code);

}  // namespace zem::reports
