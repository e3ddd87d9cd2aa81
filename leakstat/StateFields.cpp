/*
 * Turns engine state into a flat text of ";"-terminated fields and reads it back. Every write ends
 * in one append helper, while the reader keeps a single position that both tag searches and field
 * reads move. Nothing in the text names a field, so reads must follow the order of the writes.
 * Tags are the points where a reader can find its place again after a section shorter or longer
 * than it expected. The reader holds only views, so the text must outlive it and the tags it
 * returns.
 */
#include "leakstat/StateFields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/time/OleDate.h"

namespace zem::leakstat {

// ---- StateWriter ----

void StateWriter::Field(std::string_view v) {
  // The 1 counts the closing ";". Reserving in large steps spares a long text from frequent
  // reallocation.
  if (out_.size() + v.size() + 1 > out_.capacity()) out_.reserve(out_.capacity() + kGrowth + v.size());
  out_.append(v);
  out_.push_back(';');
}

void StateWriter::Tag(const char* name) { Field(std::string("*") + name); }

void StateWriter::Int(int v) { Field(std::to_string(v)); }

void StateWriter::Double(double v) {
  if (std::isnan(v)) return Field("N");
  // The largest double has 309 digits before the point; sign, point and ten decimals make 321
  // characters, so 400 holds any value.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.10f", v);
  std::string s(buf);
  const std::size_t point = s.find('.');
  if (point != std::string::npos) {
    // Stopping at point + 2 keeps one decimal: "2.5000000000" becomes "2.5" and "3.0000000000"
    // becomes "3.0".
    std::size_t end = s.size();
    while (end > point + 2 && s[end - 1] == '0') --end;
    s.resize(end);
  }
  Field(s);
}

void StateWriter::Date(double v) {
  time::CalendarTime c;
  if (v == 0.0 || !time::OleDateToFields(v, &c)) return Field("N");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02u%03u", unsigned{c.year}, unsigned{c.month}, unsigned{c.day},
                unsigned{c.hour}, unsigned{c.minute}, unsigned{c.second}, unsigned{c.milliseconds});
  Field(buf);
}

void StateWriter::Text(std::string_view v) { Field(v); }

void StateWriter::Summary(const sld::RegressionSummary& s) {
  Tag("STA");
  Double(s.minimum);
  Double(s.maximum);
  Double(s.mean);
  Double(s.slope);
  Double(s.stdError);
  Double(s.residualStdDev);
}

// ---- StateReader ----

std::string_view StateReader::NextTag() {
  const std::size_t star = text_.find('*', pos_);
  if (star == std::string_view::npos) {
    pos_ = text_.size();
    current_ = {};
    return current_;
  }
  current_ = text_.substr(star + 1, 3);
  // With "*STA;1.0;" read from position 0, "STA" becomes current and the position ends at 5, on
  // the "1".
  pos_ = star + 1 + current_.size();
  if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
  return current_;
}

bool StateReader::Expect(std::string_view name) {
  // Located before NextTag moves the position, so that a mismatch can return to this star. Fields
  // ahead of it stay skipped, and the tag seen stays current.
  const std::size_t before = text_.find('*', pos_);
  if (NextTag() == name && !name.empty()) return true;
  if (before != std::string_view::npos) pos_ = before;
  return false;
}

bool StateReader::FieldPresent() const {
  return pos_ < text_.size() && text_[pos_] != '*' && text_[pos_] != ';';
}

std::string_view StateReader::Take() {
  const std::size_t end = text_.find(';', pos_);
  const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
  std::string_view field = text_.substr(pos_, stop - pos_);
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
  return field;
}

bool StateReader::TryInt(int& v) {
  if (!FieldPresent()) return false;
  const std::string_view f = Take();
  int parsed = 0;
  const auto r = std::from_chars(f.data(), f.data() + f.size(), parsed);
  // Trailing characters fail too, so "12x" is refused. The field is already consumed by then, and
  // v keeps its value.
  if (r.ec != std::errc() || r.ptr != f.data() + f.size()) return false;
  v = parsed;
  return true;
}

bool StateReader::TryDouble(double& v) {
  if (!FieldPresent()) return false;
  const std::string_view f = Take();
  if (f == "N") {
    v = sld::kNaN;
    return true;
  }
  // strtod needs a terminated string, which a view into the text is not.
  const std::string s(f);
  char* end = nullptr;
  const double parsed = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;  // not a number: read as missing
  v = parsed;
  return true;
}

int StateReader::Int() {
  int v = 0;
  TryInt(v);
  return v;
}

double StateReader::Double() {
  double v = sld::kNaN;
  return TryDouble(v) ? v : sld::kNaN;
}

double StateReader::Date() {
  double v = 0.0;
  TryDate(v);
  return v;
}

bool StateReader::TryDate(double& v) {
  if (!FieldPresent()) return false;
  const std::string_view f = Take();
  if (f == "N") {
    v = 0.0;
    return true;
  }
  if (f.size() != 17) return false;
  int parts[7] = {};
  const int widths[7] = {4, 2, 2, 2, 2, 2, 3};
  std::size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    const auto r = std::from_chars(f.data() + at, f.data() + at + widths[i], parts[i]);
    if (r.ec != std::errc() || r.ptr != f.data() + at + widths[i]) return false;
    at += widths[i];
  }
  double date = 0.0;
  if (!time::OleDateFromFields(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], &date)) return false;
  // Milliseconds are added apart because the conversion takes whole seconds: 500 ms adds 500 /
  // 86400000 of a day.
  v = date + parts[6] / (1000.0 * 86400.0);
  return true;
}

void StateReader::Skip() {
  if (FieldPresent()) Take();
}

void StateReader::Summary(sld::RegressionSummary& s) {
  // The caller has to read the STA tag first. In a section cut short, the reads that meet the next
  // tag fail without moving past it.
  TryDouble(s.minimum);
  TryDouble(s.maximum);
  TryDouble(s.mean);
  TryDouble(s.slope);
  TryDouble(s.stdError);
  TryDouble(s.residualStdDev);
}

}  // namespace zem::leakstat
