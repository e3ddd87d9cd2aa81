// The variables of one template run: the system variables, and the variables that the
// template declares with their data sources (sys://, sql://, com://), and the rules by
// which a reference ("name", "variable.member", "variable.Iterator") becomes a value.
//
// Limits (one rule for every field): a variable name longer than kMaxVariableNameChars,
// an sql:// query longer than kMaxQueryChars and a sys:// or com:// path longer than
// kMaxObjectPathChars are refused with a log record, never cut into another meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"
#include "reports/DataSource.h"
#include "reports/SystemVariables.h"

namespace zem::reports {

struct UserPreferences;

inline constexpr std::size_t kMaxVariableNameChars = 254;
inline constexpr std::size_t kMaxQueryChars = 2047;
inline constexpr std::size_t kMaxObjectPathChars = 255;

enum class VariableKind : std::uint8_t { kNone = 0, kSys = 1, kSql = 2, kCom = 3 };

struct Variable {
  std::u16string name;
  VariableKind kind = VariableKind::kNone;
  std::unique_ptr<DataSource> source;
};

class VariableManager {
 public:
  VariableManager() = default;
  VariableManager(const VariableManager&) = delete;
  VariableManager& operator=(const VariableManager&) = delete;
  ~VariableManager();

  // Not owned; may be null. SetSystemVariables reads its date and time codes.
  void SetPreferences(const UserPreferences* preferences) { preferences_ = preferences; }
  // Rebuilds the two system variables from the clocks and the preference record.
  void SetSystemVariables();
  const std::vector<SystemVariable>& SystemVariables() const { return systemVariables_; }

  // A variable with its source: 0. 1 when src holds none of the schemes (the last of
  // "sys://", "sql://", "com://" found wins; the rest of src is what follows its first six
  // characters) or a field is too long; nothing is kept then. path matters to sql:// only
  // ("archive": the archive database).
  int AddVariable(std::u16string_view name, std::u16string_view src, std::u16string_view path);
  // The first variable of exactly that name, or null.
  Variable* FindVariable(std::u16string_view name);

  // The value of a reference as a text variant: 0, else 1.
  int Resolve(std::u16string_view reference, com::Variant* value);
  // Resolve, with an empty text counted as a failure.
  int ResolveReference(std::u16string_view reference, com::Variant* value);
  // One argument of a member call or one reference of a query: "%reference" resolved
  // (ResolveReference), otherwise a whole number ("%d") as a 32-bit integer. 0, else 1.
  int EvaluateArgument(std::u16string_view text, com::Variant* value);

 private:
  const UserPreferences* preferences_ = nullptr;
  std::vector<SystemVariable> systemVariables_;
  std::vector<std::unique_ptr<Variable>> variables_;  // in declaration order
};

// The text of a source's value as Resolve gives it: a date as "%04d-%02d-%02d
// %02d:%02d:%02d", an empty value as an empty text, anything else by the variant
// conversion. False when it has no text form.
bool ValueText(const com::Variant& value, com::Variant* text);

}  // namespace zem::reports
