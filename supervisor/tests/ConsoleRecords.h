// The records that the real log server of a test root writes to its console: the
// supervisor starts logkeeper as an application, which takes the root's LOG queue, so a
// test reads the records from the output file that zeminit and its children share
// (a `*.info console` rule in syslog.cfg). A line is "Mmm dd hh:mm:ss <fac.pri> ident: text".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zem::supervisor::test {

class ConsoleRecords {
 public:
  explicit ConsoleRecords(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The text of every record line (after "ident: "), in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t head = line.find("> ");
      if (line.size() < 16 || head == std::string::npos || line[16] != '<') continue;
      const std::size_t ident = line.find(": ", head + 2);
      if (ident == std::string::npos) continue;
      out.push_back(line.substr(ident + 2));
    }
    return out;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& t : Texts()) n += t == text;
    return n;
  }

 private:
  std::filesystem::path file_;
};

}  // namespace zem::supervisor::test
