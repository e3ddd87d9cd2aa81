/*
 * Checks the arithmetic evaluator as a whole, from text to value and error code, and its two
 * stages apart: splitting the text into tokens and evaluating a token list. Most tests are tables
 * run through one helper. They fix the operator precedence, the unusual treatment of signs, the
 * code given for each kind of error, and the length and token limits.
 */
#include "reports/ExpressionEvaluator.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/Utf8.h"
#include "reports/ExpressionTokens.h"

namespace {

using namespace zem::reports;

struct Case {
  std::string text;
  double value;
  int code;
};

// A failed evaluation must return -1.0, so the value in rows with an error code is not used. Since
// -1 can also be a proper result, only the code tells success from failure.
void ExpectEvaluates(const Case& c) {
  // No case expects 99, so a code that was not written shows up.
  int code = 99;
  const double value = EvaluateExpression(zem::os::Utf8ToUtf16(c.text), &code);
  EXPECT_EQ(code, c.code) << c.text;
  if (c.code == kExpressionOk) {
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  } else {
    EXPECT_EQ(value, -1.0) << c.text;
  }
}

// @ is a bitwise and, | a bitwise or: 6@3 is 110 and 011, which gives 2, and 6|3 gives 7. Equal
// levels group from the left, so 8/4/2 is 1. An empty text is a valid 0.
TEST(ExpressionEvaluator, OperatorsAtTwoPrecedenceLevels) {
  const Case cases[] = {
      {"2+3*4", 14, 0},
      {"(2+3)*4", 20, 0},
      {"8/4/2", 1, 0},
      {"10-4-3", 3, 0},
      {"6@3", 2, 0},
      {"6|3", 7, 0},
      {"2+6@3", 4, 0},  // @ and | bind as * and /
      {"7.9@3.9", 3, 0},  // operands truncated
      {"-1@255", -1, 0},             // 0-(1@255)
      {"(-1)@255", 255, 0},
      {"(-1)|0", 4294967295.0, 0},  // read back as unsigned
      {"((-1)|0)@15", 15, 0},
      {"1.5*2", 3, 0},
      {".5+5.", 5.5, 0},
      {"((1+2)*(3+4))/7", 3, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) ExpectEvaluates(c);
}

// A sign at the start or after "(" gets a 0 in front of it, and so does a minus after an operator.
// The 0 then binds to the operator before it: 2*-3 becomes 2*0-3, which is -3. A plus after an
// operator gets no 0 and is an error.
TEST(ExpressionEvaluator, SignsAreZeroMinusAtAdditivePrecedence) {
  const Case cases[] = {
      {"-5", -5, 0},
      {"(-5)", -5, 0},
      {"+5", 5, 0},
      {"(+5)", 5, 0},
      {"2*-3", -3, 0},   // 2*0-3
      {"2--3", -1, 0},   // 2-0-3
      {"2/-4", 0, kExpressionDivisionByZero},  // 2/0-4
      {"--3", -3, 0},
      {"2*+3", 0, kExpressionSyntaxError},
  };
  for (const Case& c : cases) ExpectEvaluates(c);
}

// A divisor as small as 0.00000001 already counts as zero. Blanks and exponents are not accepted.
// Within a group some errors come out as a parenthesis error, but a division by zero keeps its own
// code.
TEST(ExpressionEvaluator, ErrorsGiveTheirCodes) {
  const Case cases[] = {
      {"1/0", 0, kExpressionDivisionByZero},
      {"1/0.00000001", 0, kExpressionDivisionByZero},
      {"1/(2-2)", 0, kExpressionDivisionByZero},
      {"2 + 3", 0, kExpressionSyntaxError},
      {"2(3)", 0, kExpressionSyntaxError},
      {"()", 0, kExpressionSyntaxError},
      {"1+()", 0, kExpressionSyntaxError},
      {")", 0, kExpressionSyntaxError},
      {"*2", 0, kExpressionSyntaxError},
      {"2**3", 0, kExpressionSyntaxError},
      {"2+*3", 0, kExpressionSyntaxError},
      {"(*2)", 0, kExpressionSyntaxError},
      {"2*", 0, kExpressionSyntaxError},
      {"2-", 0, kExpressionSyntaxError},
      {"-", 0, kExpressionSyntaxError},
      {"1.2.3", 0, kExpressionSyntaxError},
      {".", 0, kExpressionSyntaxError},
      {"1e5", 0, kExpressionSyntaxError},
      {"x", 0, kExpressionSyntaxError},
      {"(2)3", 0, kExpressionSyntaxError},
      {"(2)(3)", 0, kExpressionSyntaxError},
      {"99999999999@1", 0, kExpressionSyntaxError},  // beyond 32 bits
      {"(2+3", 0, kExpressionParenthesisError},
      {"2+3)", 0, kExpressionParenthesisError},
      {"((2)", 0, kExpressionParenthesisError},
      {"(2-)", 0, kExpressionSyntaxError},
      {"((2)3)", 0, kExpressionParenthesisError},       // an error inside a group
      {"(99999999999@1)", 0, kExpressionParenthesisError},
      {"(1/0)", 0, kExpressionDivisionByZero},
  };
  for (const Case& c : cases) ExpectEvaluates(c);
}

TEST(ExpressionEvaluator, LengthAndTokenLimitsAreSyntaxErrors) {
  std::string sum = "1";
  // 1 + 127 * 2 = 255 characters, exactly the limit, with the value 128. One more digit would
  // still be good arithmetic, so only the length can refuse it.
  for (int i = 1; i < 128; ++i) sum += "+1";
  ASSERT_EQ(sum.size(), kMaxExpressionLength);
  ExpectEvaluates({sum, 128, 0});
  ExpectEvaluates({sum + "1", 0, kExpressionSyntaxError});

  // A minus after an operator is two tokens ("0 -"): "1", k minus signs and "1" are
  // 2k + 1 tokens in k + 2 characters.
  const auto minuses = [](int k) { return "1" + std::string(static_cast<std::size_t>(k), '-') + "1"; };
  std::vector<ExpressionToken> list;
  ASSERT_EQ(TokenizeExpression(minuses(127), &list), kExpressionOk);
  ASSERT_EQ(list.size(), 255u);
  // The value is 1 less a row of zeros and a final 1, so 0. The text has only 129 characters,
  // which leaves the token count as the limit under test.
  ExpectEvaluates({minuses(127), 0, 0});
  // The opening parenthesis is token 256, the last one allowed.
  ASSERT_EQ(TokenizeExpression("(" + minuses(127), &list), kExpressionOk);
  ASSERT_EQ(list.size(), kMaxExpressionTokens);
  ExpectEvaluates({"(" + minuses(127), 0, kExpressionParenthesisError});  // taken whole, then unmatched
  ExpectEvaluates({minuses(128), 0, kExpressionSyntaxError});              // 257 tokens

  int code = 0;
  EXPECT_EQ(EvaluateExpression(u"1+\u0661", &code), -1.0);  // an Arabic-Indic digit is not a digit here
  EXPECT_EQ(code, kExpressionSyntaxError);
  EXPECT_EQ(EvaluateExpression(u"1", nullptr), -1.0);
}

// The token lists are built by hand, so an operator can be paired with a kind it does not belong
// to. The evaluator must check the character itself and give each kind its own code.
TEST(ExpressionEvaluator, OperatorCharactersOutsideTheirKindAreRefused) {
  using Kind = ExpressionTokenKind;
  const auto list = [](char op, Kind kind) {
    return std::vector<ExpressionToken>{{Kind::kNumber, 6, 0}, {kind, 0, op}, {Kind::kNumber, 3, 0}};
  };
  struct TokenCase {
    std::vector<ExpressionToken> tokens;
    int code;
  } cases[] = {
      {list('%', Kind::kMultiplicative), kExpressionBadMultiplicative},
      {list('+', Kind::kMultiplicative), kExpressionBadMultiplicative},
      {list('*', Kind::kAdditive), kExpressionBadAdditive},
      {list('-', Kind::kAdditive), kExpressionOk},
  };
  for (const TokenCase& c : cases) {
    double value = 0;
    EXPECT_EQ(EvaluateExpressionTokens(c.tokens, &value), c.code);
  }
}

}  // namespace
