/*
 * Turns the outcome of each exchange with a unit into its failure count, poll pace and
 * lost-connection alarm. ProcessAnswer leads to OnResume, which ends an open alarm, clears the
 * count and restarts the answer deadline; OnError counts silence and, once that deadline is over,
 * calls PostEvent. These paths share openAlarmId_, which SaveState and LoadState carry from one
 * run to the next. SetAddress has to come first, since the alarm key and the PNetID of the state
 * file derive from the address.
 */
#include "probenet/PNetUnit.h"

#include <mutex>
#include <random>

#include "platform/log/Log.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetTransport.h"
#include "probenet/PNetInterface.h"
#include "probenet/UnitStateFile.h"

namespace zem::pnet {
namespace {

constexpr std::uint32_t kPriorityPeriodMs = 500;
constexpr std::uint32_t kFailurePeriodMs = 5000;

std::mutex randomLock;
PollRandom& RandomSource() {
  static PollRandom random;
  return random;
}

std::uint32_t NextRandom() {
  {
    // The source is called under the lock, so it must not call SetPollRandom itself: the mutex is
    // not recursive. The mask keeps its result in 0..1023.
    std::lock_guard<std::mutex> guard(randomLock);
    if (const PollRandom& r = RandomSource()) return r() & 1023u;
  }
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>(0, 1023)(engine);
}

bool CountsAsSilence(HRESULT hr) { return hr == PNET_E_NOANSWER || hr == PNET_E_TRANSPORT; }

}  // namespace

void SetPollRandom(PollRandom random) {
  std::lock_guard<std::mutex> guard(randomLock);
  RandomSource() = std::move(random);
}

CPNetUnit::CPNetUnit(const char* address, CPNetInterface* line) : CPNetUnitCore(address, line) {}

std::uint32_t CPNetUnit::PollPeriod(int unitCount) {
  const std::int32_t failures = Failures();
  // The sum is tested, not nice_ alone: with nice_ at -1 the extra 1 gives 0, and the random
  // period applies.
  if (nice_ + (failures == 1 && unitCount == 1 ? 1 : 0) != 0) return kPriorityPeriodMs;
  // Two failures give 10000 to 11023 ms. The -1 of a disabled unit is raised to 0 and adds
  // nothing.
  return NextRandom() + static_cast<std::uint32_t>(failures > 0 ? failures : 0) * kFailurePeriodMs;
}

void CPNetUnit::SetAddress(char digit) {
  // The base call comes first: it sets the digit and the PNetID that LoadState looks up. For V1
  // the alarm source becomes 86, the channel 1.
  CPNetUnitCore::SetAddress(digit);
  sourceId_ = static_cast<std::uint8_t>(address_[0]);
  sourceChannel_ = digit - '0';
  // A unit that never answers is lost once the deadline has run from its registration.
  answerDeadline_.Start(AnswerDeadlineMs());
  LoadState();
}

HRESULT CPNetUnit::Poll() {
  CPNetInterface* line = Line();
  return line ? line->Poll(address_) : E_FAIL;
}

std::uint32_t CPNetUnit::AnswerDeadlineMs() const {
  CPNetInterface* line = Line();
  return line ? line->Timings().answerDeadlineMs : kDefaultAnswerDeadlineMs;
}

void CPNetUnit::ProcessAnswer(const char* answer, std::size_t length) {
  // Even an empty answer, or one with another letter, shows that the unit is alive, so this
  // precedes the checks.
  OnResume();
  if (length == 0 || !answer) return;
  if (answer[0] == Letter()) ProcessStatusAnswer(answer + 1, length - 1);
}

int CPNetUnit::ProcessStatusAnswer(const char*, std::size_t) {
  if (Failures() == kUnitHealthy && !configured_)
    logMessage(LOG_PRI_NOTICE, "resume connection with unit: %c%c", address_[0], address_[1]);
  return 0;
}

void CPNetUnit::OnResume() {
  if (openAlarmId_ != 0) {
    const HRESULT hr = EndAlarm(openAlarmId_);
    // Without an event manager the alarm stays open and the next answer ends it.
    if (hr != E_NOINTERFACE) {
      if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(openAlarmId_));
      // Cleared even when ending the alarm failed, so that the next loss can raise a new one.
      openAlarmId_ = 0;
    }
  }
  CPNetUnitCore::OnResume();
  posted_ = false;
  answerDeadline_.Start(AnswerDeadlineMs());
}

void CPNetUnit::OnError(HRESULT hr) {
  lastExchange_ = GetLinkClock().Now();
  // SendCommand reports S_OK here too; like a bad frame it has only stamped the time.
  if (!CountsAsSilence(hr)) return;
  std::int32_t failures = Failures();
  if (failures == kUnitDisabled) return;
  if (failures < kUnitLost) {
    failures_ = ++failures;
    if (failures < kUnitLost) debugMessage(kCommDebugMask, "comm with %c%c brk %d times", address_[0], address_[1], failures);
  }
  // Count and deadline run independently: a unit can reach 4 failures before it is posted, or be
  // posted at 2 when the deadline runs out first.
  if (!posted_ && answerDeadline_.Expired()) {
    PostEvent();
    logMessage(LOG_PRI_NOTICE, "lost connection to unit %c%c", address_[0], address_[1]);
  } else if (posted_) {
    RaiseLostAlarm();
  }
}

void CPNetUnit::PostEvent() {
  failures_ = kUnitLost;
  posted_ = true;
  SetConfigured(false);
  if (CPNetInterface* line = Line()) line->ForgetPeers(address_);
  RaiseLostAlarm();
}

void CPNetUnit::RaiseLostAlarm() {
  // An alarm taken over by LoadState counts as open too, so no second one is raised. sourceId_ is
  // 0 until SetAddress has run.
  if (openAlarmId_ != 0 || sourceId_ == 0) return;
  std::int32_t id = 0;
  const HRESULT hr = BeginAlarm(Key(), kUnitAlarmClass, &id);
  if (SUCCEEDED(hr)) {
    openAlarmId_ = id;
    return;
  }
  logMessage(LOG_PRI_ERR, "unit %c%c: lost alarm not raised, error %x", address_[0], address_[1],
             static_cast<unsigned>(hr));
}

void CPNetUnit::Disable() {
  CPNetUnitCore::Disable();
  SetConfigured(false);
}

void CPNetUnit::ConfigurationResult(HRESULT hr) {
  if (Failures() == kUnitDisabled) return;
  if (FAILED(hr))
    logMessage(LOG_PRI_WARNING, "unit: %c%c error %X on configuration", address_[0], address_[1],
               static_cast<unsigned>(hr));
  else if (configured_)
    logMessage(LOG_PRI_INFO, "unit: %c%c configured", address_[0], address_[1]);
}

std::vector<std::uint8_t> CPNetUnit::StateBody() const {
  // The id is stored lowest byte first: 0x01020304 becomes 04 03 02 01.
  const auto id = static_cast<std::uint32_t>(openAlarmId_);
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id >> 16),
          static_cast<std::uint8_t>(id >> 24)};
}

void CPNetUnit::RestoreState(const std::vector<std::uint8_t>& body) {
  if (body.size() < 4) return;
  // The top byte is widened to unsigned because 0x80 or more shifted by 24 does not fit an int.
  openAlarmId_ = static_cast<std::int32_t>(body[0] | (body[1] << 8) | (body[2] << 16) |
                                           (static_cast<std::uint32_t>(body[3]) << 24));
}

void CPNetUnit::SaveState() {
  if (IsStale()) {
    if (openAlarmId_ != 0) {
      const HRESULT hr = EndAlarm(openAlarmId_, 1);
      if (FAILED(hr) && hr != E_NOINTERFACE) logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(openAlarmId_));
      openAlarmId_ = 0;
    }
    return;
  }
  if (openAlarmId_ != 0 && !WriteUnitState(PNetID(), StateBody()))
    logMessage(LOG_PRI_ERR, "unit %c%c: state file not written", address_[0], address_[1]);
}

void CPNetUnit::LoadState() {
  openAlarmId_ = 0;
  if (const auto body = TakeUnitState(PNetID())) RestoreState(*body);
  // Only an alarm that is still active under this unit's key is ours to end.
  if (openAlarmId_ != 0 && FindActiveAlarm(Key(), openAlarmId_) != openAlarmId_) {
    logMessage(LOG_PRI_WARNING, "unit %c%c: alarm %d of the state file is not active, discarded", address_[0],
               address_[1], openAlarmId_);
    openAlarmId_ = 0;
  }
  // The id is also 0 here after a missing or short state file; the active alarm found under this
  // key is then taken over.
  if (openAlarmId_ == 0) openAlarmId_ = FindActiveAlarm(Key());
}

}  // namespace zem::pnet
