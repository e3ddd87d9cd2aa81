/*
 * Turns the text of a sensor module's answer for one connector into readings, flags and a link
 * state on that connector. Both decoders walk the text item by item with a cursor, write the
 * values under the connector's lock, and gather PNET_DATA bits for one Notify after the last item.
 * A probe connects on a product item, but only once its descriptor has been read and, if several
 * devices share it, its density floats too. Those two facts are kept in the connector's
 * moduleFlags, so they carry over from one answer to the next.
 */
#include "probenet/SensorModuleDecoder.h"

#include <mutex>
#include <string>

#include "common/PNetDataStatus.h"
#include "probenet/AnswerCursor.h"
#include "probenet/ProbeAnswerDecoder.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {
namespace {

// The item's status digit (1, an error, when it is none).
int ItemStatus(char digit) { return digit >= '0' && digit <= '9' ? digit - '0' : 1; }

// The new error count is worked out from the former one, so it runs on across answers. The level
// is left to the caller, which keeps the last good one when the status is not 0.
void TakeReading(FloatReading& f, int status, std::uint32_t time) {
  f.status = static_cast<std::uint8_t>(status);
  f.errorCount = NextErrorCount(f.errorCount, status);
  f.measureTime = time;
}

// Holds references only, so the connector and the context must outlive it. One object decodes one
// answer, as status_ is not reset.
class ModuleProbeDecode {
 public:
  ModuleProbeDecode(CProbeConnector& c, const ModuleAnswerContext& context) : c_(c), context_(context) {}

  bool Run(const char* text) {
    AnswerCursor in(text);
    while (!in.AtEnd()) {
      const char item = in.Take();
      const char digit = in.Take();
      switch (item) {
        case 'D':
          if (digit != '0') {
            // With any digit but 0 the rest of the answer is dropped, Notify is not called from
            // here, and a set dirty flag waits for a later answer.
            Missing();
            return false;
          }
          Descriptor(in);
          break;
        case 'P': Product(in, ItemStatus(digit)); break;
        case 'W': Water(in, ItemStatus(digit)); break;
        case 'G': DensityFloats(in, ItemStatus(digit)); break;
        case 'T': Thermistors(in, ItemStatus(digit)); break;
        default: in.SkipToItem(); break;
      }
    }
    // The flag is cleared here and handed back as the result, on which the unit drops its
    // configured mark so that the layout is sent again.
    const bool dirty = c_.Dirty();
    if (dirty) c_.SetDirty(false);
    c_.Notify(status_);
    return dirty;
  }

 private:
  bool Shared() const { return c_.DeviceCount() > 1; }
  bool Connected() const { return c_.LinkState() == CConnector::kConnected; }

  void Missing() {
    const std::int32_t state = c_.LinkState();
    // A connector already lost is left alone, so the loss is set once. Clearing moduleFlags makes
    // a returning probe send its descriptor, and a shared one its density floats, before it can
    // connect again.
    if (state != CConnector::kConnected && state != CConnector::kNeverAnswered) return;
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      c_.moduleFlags = 0;
    }
    c_.SetLinkState(CConnector::kLost);
  }

  void Descriptor(AnswerCursor& in) {
    const bool shared = Shared();
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      const bool water = c_.hasWaterFloat != 0;
      // The count comes from the settings, not from the answer: 1 float, or 2 with a water float.
      // A shared probe in the extended layout has the density pair as well, which makes 3 or 4.
      int floats = water ? 2 : 1;
      if (context_.extendedLayout && shared) floats = water ? 4 : 3;
      c_.numberOfFloats = static_cast<std::uint8_t>(floats);
      c_.SetSerial(std::to_string(in.Number()));
      c_.length = in.Number();
      c_.velocity = in.Number();
      int used = 0;
      for (std::size_t k = 0; k < 5; ++k) {
        c_.thermistors[k].position = in.Signed();
        if (c_.thermistors[k].position != 0) ++used;
      }
      // Each non-zero position counts, plus one: positions 100, 200, 300, 0, 0 give 4. All five
      // are read even when 0, to keep the cursor in step with the offsets that follow.
      c_.numberOfThermistors = static_cast<std::uint8_t>(used + 1);
      for (std::size_t k = 0; k < kProbeThermistors; ++k) c_.thermistors[k].offset = in.Signed();
      c_.firmware = std::to_string(in.Number());
      c_.offset = in.Signed();
      c_.buildDate = c_.buildId = 0;
      // The build date and id are optional: when '/' follows the offset directly, both stay 0.
      if (in.Peek() != '/' && !in.AtEnd()) {
        c_.buildDate = in.Number();
        c_.buildId = in.Number();
      }
      in.TakeIf('/');
      c_.fireLevel = c_.windowLevel = c_.crossingLevel = 0;
      c_.moduleFlags |= kModuleProbeIdentified;
    }
    c_.AdjustLength();
    c_.SetCapability();
    // A probe that is not connected yet reports its identity from Product instead, at the moment
    // it connects.
    if (Connected()) status_ |= PNET_DATA_IDENTITY;
  }

  void Product(AnswerCursor& in, int status) {
    std::uint32_t flags = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      FloatReading& f = c_.floats[0];
      TakeReading(f, status, context_.measureTime);
      if (status == 0) {
        f.level = in.Signed();
        f.secondLevel = in.Signed();
      }
      flags = c_.moduleFlags;
    }
    // If a shared probe's first density item comes after the product item, the probe connects only
    // with the product item of a later answer.
    if (!Connected() && (flags & kModuleProbeIdentified) != 0 && (!Shared() || (flags & kModuleDensityFloatsRead) != 0)) {
      c_.SetLinkState(CConnector::kConnected);
      status_ |= PNET_DATA_IDENTITY;
    }
    status_ |= PNET_DATA_FIRST;
  }

  void Water(AnswerCursor& in, int status) {
    // Taken before the check that may return, so the cursor stands at the next item even when the
    // connector has no water float.
    const std::int32_t level = status == 0 ? in.Signed() : 0;
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    const int floats = c_.numberOfFloats;
    if (floats <= 1 || c_.hasWaterFloat == 0) return;
    // The water float is the last one: index 1 of 2 floats, or index 3 of 4, behind the density
    // pair.
    FloatReading& f = c_.floats[static_cast<std::size_t>(floats - 1)];
    TakeReading(f, status, context_.measureTime);
    if (status == 0) {
      f.level = level;
      f.secondLevel = 0;
    }
    status_ |= PNET_DATA_SECOND;
  }

  void DensityFloats(AnswerCursor& in, int status) {
    std::int32_t levels[2] = {};
    if (status == 0)
      for (auto& l : levels) l = in.Signed();
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    if (c_.numberOfFloats <= 2) return;
    for (std::size_t k = 1; k <= 2; ++k) {
      FloatReading& f = c_.floats[k];
      TakeReading(f, status, context_.measureTime);
      if (status == 0) {
        f.level = levels[k - 1];
        f.secondLevel = 0;
      }
    }
    // Set for an error status too: the flag says that the pair was reported, not that its levels
    // are good.
    c_.moduleFlags |= kModuleDensityFloatsRead;
    status_ |= PNET_DATA_FIRST;
  }

  void Thermistors(AnswerCursor& in, int status) {
    std::int32_t temperatures[kProbeThermistors] = {};
    if (status == 0)
      for (auto& t : temperatures) t = in.Signed();
    bool densityPending = false;
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      for (std::size_t k = 0; k < kProbeThermistors; ++k) {
        ThermistorReading& t = c_.thermistors[k];
        t.status = static_cast<std::uint8_t>(status);
        t.errorCount = NextErrorCount(t.errorCount, status);
        t.measureTime = context_.measureTime;
        if (status == 0) t.temperature = temperatures[k];
      }
      densityPending = (c_.moduleFlags & kModuleDensityFloatsRead) == 0;
    }
    status_ |= PNET_DATA_TEMPERATURE;
    // A probe that feeds a density meter reports temperatures once its pair was read.
    if (Shared() && densityPending) status_ &= ~static_cast<std::uint32_t>(PNET_DATA_TEMPERATURE);
  }

  CProbeConnector& c_;
  const ModuleAnswerContext& context_;
  std::uint32_t status_ = 0;
};

}  // namespace

bool DecodeModuleProbeAnswer(CProbeConnector& connector, const char* text, const ModuleAnswerContext& context) {
  return ModuleProbeDecode(connector, context).Run(text ? text : "");
}

void DecodeModuleSensorAnswer(CSensorConnector& c, const char* text, const ModuleAnswerContext& context) {
  AnswerCursor in(text ? text : "");
  std::uint32_t status = 0;
  while (!in.AtEnd()) {
    const char item = in.Take();
    const char digit = in.Take();
    if (item != 'S') {
      in.SkipToItem();
      continue;
    }
    const int st = ItemStatus(digit);
    // Read and stored whatever the status digit is, unlike the probe items, which keep their last
    // level on an error.
    const std::int32_t level = in.Signed();
    {
      std::lock_guard<std::recursive_mutex> guard(c.Lock());
      SensorChannelReading& ch = c.channels[0];
      ch.status = static_cast<std::uint8_t>(st);
      ch.errorCount = NextErrorCount(ch.errorCount, st);
      ch.level = level;
      ch.measureTime = context.measureTime;
      ch.measureUnit = 2;
    }
    status |= PNET_DATA_FIRST;
    // A sensor the module places has no identity of its own to report: its first
    // reading connects it, and its devices take their channel layout then.
    if (c.LinkState() != CConnector::kConnected) {
      c.SetLinkState(CConnector::kConnected);
      status |= PNET_DATA_IDENTITY;
    }
  }
  c.Notify(status);
}

}  // namespace zem::pnet
