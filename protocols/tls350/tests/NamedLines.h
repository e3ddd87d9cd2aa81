// A line leak manager with set lines for the line reports: each line answers its id, its
// sensor address and (when it has one) its catastrophic test with the two counters and the
// last end time; the rest of the interfaces is not served.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/interfaces/LldUnit.h"
#include "platform/com/Object.h"

namespace zem::protocols::test {

// Serves canned leak-detection data through COM interfaces, building each object at the moment it
// is asked for. The manager keeps the records, wraps a copy of the chosen one in a line object,
// and that line wraps a copy of its catastrophic record in a test object. Each object handed out
// therefore owns its data and stays usable after the one that produced it is released. No setter
// changes the records after construction, so calls may come in any order.
struct NamedLine {
  std::int32_t id = 0;
  std::uint32_t sensorAddress = 0;
  struct Catastrophic {
    std::int16_t last24h = 0;
    std::int16_t today = 0;
    double lastEnd = 0.0;  // automation date
  };
  // Empty means the line has no such test, which differs from a test whose counters are 0:
  // get_TestCatastrophic fails for the first and succeeds for the second.
  std::optional<Catastrophic> catastrophic;
};

// The getters that return E_NOTIMPL leave their out argument untouched, so a caller must check the
// result before reading the value.
class CNamedLeakTest final : public zem::com::Object<CNamedLeakTest, ILldLeakTest> {
 public:
  explicit CNamedLeakTest(NamedLine::Catastrophic test) : test_(test) {}
  HRESULT Execute() override { return E_NOTIMPL; }
  HRESULT Break() override { return E_NOTIMPL; }
  HRESULT get_LastResult(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_LastRate(double*) override { return E_NOTIMPL; }
  HRESULT get_LastStartTime(zem::com::Variant*) override { return E_NOTIMPL; }
  // The default lastEnd of 0.0 still goes out as a date, midnight of 30 December 1899, not as an
  // empty variant.
  HRESULT get_LastEndTime(zem::com::Variant* v) override {
    *v = zem::com::Variant::Date(test_.lastEnd);
    return S_OK;
  }
  // The comma expression stores the value first and then yields S_OK as the result.
  HRESULT get_Last24hTestCounter(std::int16_t* v) override { return *v = test_.last24h, S_OK; }
  HRESULT get_TodayTestCounter(std::int16_t* v) override { return *v = test_.today, S_OK; }

 private:
  ~CNamedLeakTest() override = default;
  NamedLine::Catastrophic test_;
};

class CNamedLine final : public zem::com::Object<CNamedLine, ILldLine> {
 public:
  explicit CNamedLine(NamedLine line) : line_(std::move(line)) {}
  HRESULT ExecuteTest01() override { return E_NOTIMPL; }
  HRESULT ExecuteTest02() override { return E_NOTIMPL; }
  HRESULT BreakTest() override { return E_NOTIMPL; }
  HRESULT MalfunctionService() override { return E_NOTIMPL; }
  HRESULT get_State(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_AlgorithmState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_AlgorithmError(std::int32_t*) override { return E_NOTIMPL; }
  // These two fail without writing the out pointer, while get_TestCatastrophic sets it to null
  // before it can fail.
  HRESULT get_Test01(ILldLeakTest**) override { return E_FAIL; }
  HRESULT get_Test02(ILldLeakTest**) override { return E_FAIL; }
  HRESULT get_TestCatastrophic(ILldLeakTest** out) override {
    *out = nullptr;
    if (!line_.catastrophic) return E_FAIL;
    // The local pointer holds its own reference and QueryInterface adds one for the caller; when
    // the local goes, the caller is the sole owner.
    const auto test = zem::com::MakeObject<CNamedLeakTest>(*line_.catastrophic);
    return test->QueryInterface(ILldLeakTest::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT ExecuteTestCatastrophic() override { return E_NOTIMPL; }
  HRESULT Parameters(zem::com::Variant*, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*) override {
    return E_NOTIMPL;
  }
  HRESULT get_TestType(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Id(std::int32_t* v) override { return *v = line_.id, S_OK; }
  HRESULT get_SensorAddress(std::uint32_t* v) override { return *v = line_.sensorAddress, S_OK; }

 private:
  ~CNamedLine() override = default;
  NamedLine line_;
};

class CNamedLineManager final : public zem::com::Object<CNamedLineManager, ILldManager> {
 public:
  // The lines in the manager's order.
  explicit CNamedLineManager(std::vector<NamedLine> lines) : lines_(std::move(lines)) {}
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT NumberOfLines(std::int32_t* n) override {
    *n = static_cast<std::int32_t>(lines_.size());
    return S_OK;
  }
  // Ids are not checked for duplicates: the first match in list order wins.
  HRESULT get_ById(std::int32_t id, ILldLine** out) override {
    *out = nullptr;
    for (const NamedLine& line : lines_)
      if (line.id == id) return Hand(line, out);
    return E_INVALIDARG;
  }
  HRESULT get_Line(std::int32_t index, ILldLine** out) override {
    *out = nullptr;
    // Indexes start at 0: with three lines, 0 to 2 are served, while 3 or -1 gives DISP_E_BADINDEX
    // and a null pointer.
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return DISP_E_BADINDEX;
    return Hand(lines_[static_cast<std::size_t>(index)], out);
  }
  HRESULT IsTankActive(std::int32_t, std::int32_t* state) override { return *state = 0, S_OK; }
  HRESULT ClearLeakAlarm(std::int32_t) override { return E_INVALIDARG; }

 private:
  ~CNamedLineManager() override = default;
  // A new object is made on each call, so two requests for one line give different pointers with
  // equal data.
  static HRESULT Hand(const NamedLine& line, ILldLine** out) {
    const auto object = zem::com::MakeObject<CNamedLine>(line);
    return object->QueryInterface(ILldLine::kIid, reinterpret_cast<void**>(out));
  }
  std::vector<NamedLine> lines_;
};

}  // namespace zem::protocols::test
