// The sql:// data source: a query over the system database (or its archive) on a
// read-only DataAccess connection, its rows walked by foreach. The query's "%" references
// are expanded with the current values each time it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DataAccessSession.h"
#include "reports/DataSource.h"

namespace zem::reports {

class VariableManager;

class DBData final : public DataSource {
 public:
  DBData(VariableManager& variables, std::u16string_view query, bool archive);
  ~DBData() override;

  int Get(std::u16string_view column, com::Variant* value) override;
  int First() override;
  int Next() override;
  // Row index 0; the next First or Get runs the query again.
  int Reset() override;

 private:
  bool Connect();
  // Connects and runs the query when there is no result: true with rows to read.
  bool Open();

  VariableManager& variables_;
  std::u16string query_;
  bool archive_;
  DataAccessSession session_;
  bool connected_ = false;
  bool haveResult_ = false;
  bool expanding_ = false;  // while the query's references are evaluated
  std::int32_t rowCount_ = 0;
  std::int32_t row_ = 0;  // 1-based, set by First
};

// The query text with its references expanded: "%reference" (up to the next white space)
// becomes the reference's text with every single quotation mark doubled (nothing when it
// fails), "%%%" one "%", "%%" one "%" too; a "%" at the end stays.
std::u16string ExpandQuery(std::u16string_view query, VariableManager& variables);

}  // namespace zem::reports
