// The stored configuration of one test kind of a line: a tb_leakdetect row (per line
// and kind) and a tb_leakdetectex row (per kind, the same for every line).
#pragma once

namespace zem::lld {

// Test kinds: also ldp_rate of the configuration rows and rpt_rate of the reports.
enum LldTestKind : int {
  kTest01 = 5,           // 0.1 gph
  kTest02 = 6,           // 0.2 gph
  kTestCatastrophic = 7, // 3 gph
};

inline bool IsTestKind(int kind) { return kind == kTest01 || kind == kTest02 || kind == kTestCatastrophic; }
// 0, 1, 2 for the kinds 5, 6, 7.
inline int KindIndex(int kind) { return kind - kTest01; }

struct LldTestConfig {
  int lineId = 0;    // ldp_objectid
  int kind = 0;      // ldp_rate
  int howOften = 0;  // repeat period, s
  int noSeldom = 0;  // no-test alarm period, s
  int duration = 0;  // measurement limit, s
  int retest = 0;
  int flags = 0;
};

struct LldTestLimit {
  int kind = 0;             // ldp_rate
  double threshold = 0.0;   // litres per hour for kinds 5 and 6, raw counts for 7
  int delayOnActivity = 0;  // s
};

}  // namespace zem::lld
