/*
 * Parses rule texts with no receiver or target behind them and checks the LogRule that comes out:
 * a selector byte per facility, the target's kind and name, and the file limits. The name tables
 * for facilities and priorities are checked on their own at the end.
 */
#include "logserver/LogRule.h"

#include <gtest/gtest.h>

#include "logserver/LogNames.h"

namespace zem::logserver {
namespace {

// FacilityCode gives the facility already multiplied by 8, so dividing gives the index: 176 for
// pos becomes 22. The result is dereferenced unchecked, so pass only names the table knows.
std::uint8_t Sel(const LogRule& rule, std::string_view facility) {
  return rule.selectors[static_cast<std::size_t>(*FacilityCode(facility) / 8)];
}

TEST(LogRule, SelectorForms) {
  LogRule mailErr = ParseRule("mail.=err console");
  EXPECT_EQ(Sel(mailErr, "mail"), 1u << 3);
  EXPECT_EQ(Sel(mailErr, "kern"), 0u);

  // Selectors work from left to right on the same byte: news.* sets eight bits, then !debug clears
  // debug and everything more urgent, again eight.
  LogRule news = ParseRule("news.*;news.!debug console");
  EXPECT_EQ(Sel(news, "news"), 0u);

  LogRule none = ParseRule("*.none console");
  for (auto byte : none.selectors) EXPECT_EQ(byte, 0u);

  LogRule two = ParseRule("kern,daemon.crit console");
  // A plain priority takes itself and the more urgent ones: crit is 2, so bits 0 to 2 are set.
  EXPECT_EQ(Sel(two, "kern"), 0x07);
  EXPECT_EQ(Sel(two, "daemon"), 0x07);
  EXPECT_EQ(Sel(two, "mail"), 0u);

  LogRule mixed = ParseRule("*.info;mail.none;tank.=debug\t\\Disk\\log");
  EXPECT_EQ(Sel(mixed, "kern"), 0x7F);
  EXPECT_EQ(Sel(mixed, "mail"), 0u);
  EXPECT_EQ(Sel(mixed, "tank"), 0xFF);
  EXPECT_EQ(Sel(mixed, "local1"), 0xFF);  // tank is local1
  EXPECT_EQ(mixed.kind, TargetKind::File);
  EXPECT_EQ(mixed.target, "\\Disk\\log");

  LogRule notAll = ParseRule("pnet.!* console");
  EXPECT_EQ(Sel(notAll, "pnet"), 0u);
  LogRule notNone = ParseRule("pnet.!none console");
  EXPECT_EQ(Sel(notNone, "pnet"), 0xFF);

  // "=*" names no single priority: the byte stays as it was.
  LogRule onlyAll = ParseRule("kern.=*;mail.err;mail.=* console");
  EXPECT_EQ(onlyAll.kind, TargetKind::Console);
  EXPECT_EQ(Sel(onlyAll, "kern"), 0u);
  EXPECT_EQ(Sel(onlyAll, "mail"), 0x0F);
  LogRule notOnlyAll = ParseRule("lld.*;lld.!=* console");
  EXPECT_EQ(Sel(notOnlyAll, "lld"), 0xFF);
}

TEST(LogRule, UnknownWordsMakeTheRuleInvalid) {
  // One unknown word spoils the whole rule, even beside a good selector. Words are case-sensitive,
  // and a selector needs its priority.
  for (const char* text : {"bogus.info console", "kern.info;bogus.err console", "kern.loud console",
                           "kern.info nowhere", "Kern.info console", "kern console"}) {
    EXPECT_EQ(ParseRule(text).kind, TargetKind::None) << text;
  }
}

TEST(LogRule, TargetsAndFileLimits) {
  struct Case {
    const char* text;
    TargetKind kind;
    const char* target;
    std::uint32_t maxBytes, maxFiles;
  };
  // Limits left out become 4194304 bytes and 32 files, while a written 0 stays 0. A number too
  // large for 32 bits also becomes 0.
  const Case cases[] = {
      {"*.info \\Disk\\ZEM\\Spool\\System 4194304 32", TargetKind::File, "\\Disk\\ZEM\\Spool\\System", 4194304, 32},
      {"*.info -/var/x 100", TargetKind::File, "-/var/x", 100, 32},
      {"*.info /x 0 0", TargetKind::File, "/x", 0, 0},
      {"*.info /x 99999999999 5", TargetKind::File, "/x", 0, 5},
      {"*.info /x", TargetKind::File, "/x", 4194304, 32},
      {"*.info @loghost", TargetKind::Remote, "@loghost", 4194304, 32},
      {"*.info\t-@10.0.0.9", TargetKind::Remote, "-@10.0.0.9", 4194304, 32},
      {"*.info console", TargetKind::Console, "console", 4194304, 32},
  };
  for (const auto& c : cases) {
    LogRule rule = ParseRule(c.text);
    EXPECT_EQ(rule.kind, c.kind) << c.text;
    EXPECT_EQ(rule.target, c.target) << c.text;
    EXPECT_EQ(rule.maxBytes, c.maxBytes) << c.text;
    EXPECT_EQ(rule.maxFiles, c.maxFiles) << c.text;
  }
}

TEST(LogNames, OutputNames) {
  EXPECT_STREQ(FacilityOutputName(1), "sys");
  EXPECT_STREQ(FacilityOutputName(17), "tank");
  EXPECT_STREQ(FacilityOutputName(26), "push");
  EXPECT_STREQ(FacilityOutputName(27), "unkn");
  EXPECT_STREQ(FacilityOutputName(127), "unkn");
  EXPECT_STREQ(PriorityOutputName(3), "error");
  EXPECT_EQ(FacilityCode("pos"), 176);
  EXPECT_EQ(FacilityCode("localF"), 248);
  EXPECT_EQ(PriorityValue("warning"), 4);
}

}  // namespace
}  // namespace zem::logserver
