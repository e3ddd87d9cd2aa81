/*
 * Keeps the variables of a template run and turns references to them into text. Declaring a
 * variable picks its source type from the scheme in src and hands that source this manager. A
 * reference without a dot is looked up among the system variables only; one with a dot goes to the
 * source of a declared variable. Argument evaluation builds on the same lookup but also takes
 * plain whole numbers, and values from sources pass through one common text conversion.
 */
#include "reports/VariableManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "platform/time/OleDate.h"
#include "reports/ComData.h"
#include "reports/DBData.h"

namespace zem::reports {

namespace {

constexpr std::size_t kSchemeChars = 6;  // "sys://"

std::string VariableUtf8(std::u16string_view text) { return zem::os::Utf16ToUtf8(text); }

bool RefuseLong(const char* what, std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return false;
  logMessage(LOG_PRI_WARNING, "report: a template variable's %s of %zu characters is refused (at most %zu)", what,
             text.size(), limit);
  return true;
}

}  // namespace

VariableManager::~VariableManager() = default;

// Until this has run the list is empty, and a reference without a dot fails.
void VariableManager::SetSystemVariables() { systemVariables_ = MakeSystemVariables(preferences_); }

int VariableManager::AddVariable(std::u16string_view name, std::u16string_view src, std::u16string_view path) {
  VariableKind kind = VariableKind::kNone;
  if (src.find(u"sys://") != std::u16string_view::npos) kind = VariableKind::kSys;
  if (src.find(u"sql://") != std::u16string_view::npos) kind = VariableKind::kSql;
  if (src.find(u"com://") != std::u16string_view::npos) kind = VariableKind::kCom;
  if (kind == VariableKind::kNone || src.size() < kSchemeChars) return 1;
  const std::u16string_view rest = src.substr(kSchemeChars);
  if (RefuseLong("name", name, kMaxVariableNameChars)) return 1;
  if (kind == VariableKind::kSql ? RefuseLong("query", rest, kMaxQueryChars)
                                 : RefuseLong("path", rest, kMaxObjectPathChars))
    return 1;
  // Built only after the limits are checked, so a refused declaration leaves no half-made variable
  // in the list.
  auto variable = std::make_unique<Variable>();
  variable->name.assign(name);
  variable->kind = kind;
  if (kind == VariableKind::kSql)
    variable->source = std::make_unique<DBData>(*this, rest, path == u"archive");
  else
    variable->source = std::make_unique<ComData>(*this, kind == VariableKind::kSys ? ComData::kRunningModule
                                                                                    : ComData::kNewObject,
                                                 rest);
  variables_.push_back(std::move(variable));
  return 0;
}

// Names are not checked for duplicates when added, so a second variable of the same name is stored
// but not found here. The pointer stays valid while the list grows, because the list holds owning
// pointers and not the variables themselves.
Variable* VariableManager::FindVariable(std::u16string_view name) {
  for (const auto& variable : variables_)
    if (variable->name == name) return variable.get();
  return nullptr;
}

int VariableManager::Resolve(std::u16string_view reference, com::Variant* value) {
  const std::size_t dot = reference.find(u'.');
  if (dot == std::u16string_view::npos) {
    for (const SystemVariable& entry : systemVariables_)
      if (entry.name == reference) {
        *value = com::Variant(com::Bstr(VariableUtf8(entry.value)));
        return 0;
      }
    return 1;
  }
  // The first dot splits the reference: "a.b.c" asks variable "a" for the member "b.c".
  Variable* variable = FindVariable(reference.substr(0, dot));
  if (variable == nullptr || !variable->source) return 1;
  const std::u16string_view member = reference.substr(dot + 1);
  // Answered before the source is asked, so a source's own member called "Iterator" cannot be
  // reached.
  if (member == u"Iterator") {
    *value = com::Variant(com::Bstr(std::to_string(variable->source->RowIndex())));
    return 0;
  }
  com::Variant raw;
  if (variable->source->Get(member, &raw) != 0) return 1;
  return ValueText(raw, value) ? 0 : 1;
}

int VariableManager::ResolveReference(std::u16string_view reference, com::Variant* value) {
  // Resolved into a local first, so the caller's value is untouched when the reference fails or is
  // empty.
  com::Variant text;
  if (Resolve(reference, &text) != 0 || text.bstr().empty()) return 1;
  *value = std::move(text);
  return 0;
}

int VariableManager::EvaluateArgument(std::u16string_view text, com::Variant* value) {
  if (!text.empty() && text.front() == u'%') return ResolveReference(text.substr(1), value);
  // "%d": blanks, a sign and digits; what follows them does not count.
  const std::string utf8 = VariableUtf8(text);
  const char* begin = utf8.c_str();
  char* end = nullptr;
  // strtol sets errno only on overflow, so an old ERANGE would otherwise refuse a good number.
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  // end == begin means that no digits were found, as for an empty text or "abc"; "12abc" gives 12.
  // The limits matter where long is wider than 32 bits.
  if (end == begin || errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max())
    return 1;
  *value = com::Variant::I4(static_cast<std::int32_t>(number));
  return 0;
}

bool ValueText(const com::Variant& value, com::Variant* text) {
  const com::Variant v = value.Deref();
  if (v.vt() == VT_EMPTY || v.vt() == VT_NULL) {
    *text = com::Variant(com::Bstr(std::string()));
    return true;
  }
  // Dates are formatted here, ahead of the general conversion, so that their text has one fixed
  // form.
  if (v.vt() == VT_DATE) {
    zem::time::CalendarTime t;
    if (!zem::time::OleDateToFields(v.date(), &t)) return false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    *text = com::Variant(com::Bstr(std::string(buffer)));
    return true;
  }
  return SUCCEEDED(v.ConvertTo(VT_BSTR, text));
}

}  // namespace zem::reports
