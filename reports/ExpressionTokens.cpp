#include "reports/ExpressionTokens.h"

#include <charconv>
#include <cmath>

#include "reports/ExpressionEvaluator.h"

namespace zem::reports {

namespace {

using Kind = ExpressionTokenKind;
using Tokens = std::vector<ExpressionToken>;

// What the tokenizer last wrote; kStart before the first token.
enum class Last { kStart, kNumber, kOperator, kOpen, kClose };

constexpr double kSmallestDivisor = 1e-07;
// Operands of @ and | are whole numbers within the 32-bit patterns, signed or unsigned.
constexpr double kLowestBitOperand = -2147483648.0;
constexpr double kHighestBitOperand = 4294967295.0;

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

ExpressionToken Number(double value) { return {Kind::kNumber, value, '\0'}; }
ExpressionToken Operator(Kind kind, char op) { return {kind, 0, op}; }

bool Push(Tokens* tokens, ExpressionToken token) {
  if (tokens->size() >= kMaxExpressionTokens) return false;
  tokens->push_back(token);
  return true;
}

bool ToBitPattern(double operand, std::uint32_t* bits) {
  const double whole = std::trunc(operand);
  if (!(whole >= kLowestBitOperand && whole <= kHighestBitOperand)) return false;
  *bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
  return true;
}

int CombineMultiplicative(char op, double left, double right, double* result) {
  switch (op) {
    case '*':
      *result = left * right;
      return kExpressionOk;
    case '/':
      if (std::fabs(right) < kSmallestDivisor) return kExpressionDivisionByZero;
      *result = left / right;
      return kExpressionOk;
    case '@':
    case '|': {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      if (!ToBitPattern(left, &a) || !ToBitPattern(right, &b)) return kExpressionSyntaxError;
      *result = static_cast<double>(op == '@' ? (a & b) : (a | b));
      return kExpressionOk;
    }
    default:
      return kExpressionBadMultiplicative;
  }
}

int CombineAdditive(char op, double left, double right, double* result) {
  switch (op) {
    case '+':
      *result = left + right;
      return kExpressionOk;
    case '-':
      *result = left - right;
      return kExpressionOk;
    default:
      return kExpressionBadAdditive;
  }
}

int Combine(const ExpressionToken& op, double left, double right, double* result) {
  return op.kind == Kind::kMultiplicative ? CombineMultiplicative(op.op, left, right, result)
                                          : CombineAdditive(op.op, left, right, result);
}

// One pass over a list without parentheses: the operators of the kind, left to right.
int ApplyOperators(Tokens& tokens, Kind kind) {
  for (std::size_t i = 0; i < tokens.size();) {
    if (tokens[i].kind != kind) {
      ++i;
      continue;
    }
    // An operator at either end, or beside another operator, has no operand there.
    if (i == 0 || i + 1 >= tokens.size() || tokens[i - 1].kind != Kind::kNumber ||
        tokens[i + 1].kind != Kind::kNumber) {
      return kExpressionSyntaxError;
    }
    double result = 0;
    if (const int code = Combine(tokens[i], tokens[i - 1].value, tokens[i + 1].value, &result); code != kExpressionOk) {
      return code;
    }
    tokens[i - 1] = Number(result);
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(i + 2));
  }
  return kExpressionOk;
}

// Multiplicative, then additive; what is left must be one number (two numbers side by
// side, as "(2)3" leaves them, have no operator between them).
int EvaluateFlat(Tokens& tokens) {
  if (const int code = ApplyOperators(tokens, Kind::kMultiplicative); code != kExpressionOk) return code;
  if (const int code = ApplyOperators(tokens, Kind::kAdditive); code != kExpressionOk) return code;
  return tokens.size() == 1 && tokens[0].kind == Kind::kNumber ? kExpressionOk : kExpressionSyntaxError;
}

// Replaces the innermost groups by their values, the first closing parenthesis first.
int ReduceParentheses(Tokens& tokens) {
  for (;;) {
    std::size_t close = 0;
    while (close < tokens.size() && tokens[close].kind != Kind::kClose) ++close;
    if (close == tokens.size()) break;
    std::size_t open = close;
    while (open > 0 && tokens[open - 1].kind != Kind::kOpen) --open;
    if (open == 0) return kExpressionParenthesisError;
    --open;
    Tokens group(tokens.begin() + static_cast<std::ptrdiff_t>(open + 1), tokens.begin() + static_cast<std::ptrdiff_t>(close));
    if (const int code = EvaluateFlat(group); code != kExpressionOk) {
      return code == kExpressionDivisionByZero ? code : kExpressionParenthesisError;
    }
    tokens[open] = group[0];
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(open + 1), tokens.begin() + static_cast<std::ptrdiff_t>(close + 1));
  }
  for (const ExpressionToken& t : tokens) {
    if (t.kind == Kind::kOpen) return kExpressionParenthesisError;
  }
  return kExpressionOk;
}

}  // namespace

int TokenizeExpression(std::string_view text, std::vector<ExpressionToken>* tokens) {
  if (tokens == nullptr || text.size() > kMaxExpressionLength) return kExpressionSyntaxError;
  tokens->clear();
  Last last = Last::kStart;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    bool pushed = true;
    if (c == '(') {
      if (last == Last::kNumber) return kExpressionSyntaxError;
      pushed = Push(tokens, Operator(Kind::kOpen, c));
      last = Last::kOpen;
    } else if (c == ')') {
      // An empty pair of parentheses has no value: a syntax error.
      if (last == Last::kStart || last == Last::kOperator || last == Last::kOpen) return kExpressionSyntaxError;
      pushed = Push(tokens, Operator(Kind::kClose, c));
      last = Last::kClose;
    } else if (c == '*' || c == '/' || c == '@' || c == '|') {
      if (last == Last::kStart || last == Last::kOperator || last == Last::kOpen) return kExpressionSyntaxError;
      pushed = Push(tokens, Operator(Kind::kMultiplicative, c));
      last = Last::kOperator;
    } else if (c == '+' || c == '-') {
      if (c == '+' && last == Last::kOperator) return kExpressionSyntaxError;
      // A sign is "0 +" or "0 -" at additive precedence, also after an operator: "2*-3"
      // is 2*0-3, which gives -3. Templates written for the console rely on this reading.
      if (last == Last::kStart || last == Last::kOpen || last == Last::kOperator) pushed = Push(tokens, Number(0));
      pushed = pushed && Push(tokens, Operator(Kind::kAdditive, c));
      last = Last::kOperator;
    } else if (IsNumberChar(c)) {
      std::size_t end = i;
      while (end < text.size() && IsNumberChar(text[end])) ++end;
      double value = 0;
      const auto [stop, error] = std::from_chars(text.data() + i, text.data() + end, value, std::chars_format::fixed);
      // The whole run of digits and points is one number ("1.2.3" and "." are not).
      if (error != std::errc() || stop != text.data() + end) return kExpressionSyntaxError;
      pushed = Push(tokens, Number(value));
      last = Last::kNumber;
      i = end;
      if (!pushed) return kExpressionSyntaxError;
      continue;
    } else {
      return kExpressionSyntaxError;
    }
    if (!pushed) return kExpressionSyntaxError;  // more tokens than the list holds
    ++i;
  }
  return kExpressionOk;
}

int EvaluateExpressionTokens(std::vector<ExpressionToken> tokens, double* value) {
  if (value == nullptr) return kExpressionSyntaxError;
  if (tokens.empty()) {
    *value = 0;
    return kExpressionOk;
  }
  if (const int code = ReduceParentheses(tokens); code != kExpressionOk) return code;
  if (const int code = EvaluateFlat(tokens); code != kExpressionOk) return code;
  *value = tokens[0].value;
  return kExpressionOk;
}

}  // namespace zem::reports
