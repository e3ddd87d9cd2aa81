/*
 * Turns the sales totalisers of a site into a byte image and back. Saving goes from the model
 * through EncodeSalesState to WriteStateFile. Loading goes from ReadStateFile through
 * ParseSalesState into a separate SalesState, and ApplySalesState then copies that into the model,
 * so a rejected image leaves the model alone. Writer and Reader define the number format for both
 * directions, and a change to one has to be matched in the other.
 */
#include "sales/SalesStateFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/Crc16.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "sales/SalesModel.h"

namespace zem::sales {

namespace {

constexpr int kVersion = 3;
constexpr std::size_t kHeaderSize = 7;  // "SALES" and two digits
constexpr std::uint8_t kTankRecord = 'T';
constexpr std::uint8_t kMeterRecord = 'M';
constexpr std::uint8_t kTrailer = '#';
constexpr std::uint64_t kNaNPattern = 0xFFF8000000000000ull;

class Writer {
 public:
  void Byte(std::uint8_t b) { bytes.push_back(b); }
  void I32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  void F64(double v) {
    std::uint64_t u = kNaNPattern;
    // Every NaN leaves here as one fixed pattern, so equal models give equal bytes and equal
    // checksums whatever NaN the arithmetic produced.
    if (!std::isnan(v)) std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes;
};

// Keeps a reference to the bytes, so the vector must outlive the reader. Byte, I32 and F64 do no
// bounds check; the caller compares Left() with the size it needs first.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& b) : b_(b) {}
  std::size_t Left() const { return b_.size() - at_; }
  std::size_t At() const { return at_; }
  std::uint8_t Byte() { return b_[at_++]; }
  std::int32_t I32() {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(u);
  }
  double F64() {
    std::uint64_t u = 0;
    // The cast comes before the shift because a byte would otherwise be promoted to int, which is
    // too narrow for shifts of 32 and more.
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t at_ = 0;
};

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::uint8_t> EncodeSalesState(const cSite& site, int running) {
  Writer w;
  char header[16];
  std::snprintf(header, sizeof header, "SALES%02d%c", kVersion, running ? 1 : 0);
  // The state byte may be 0, which ends a C string, so the eight bytes are copied by count and not
  // by string length.
  for (std::size_t i = 0; i < kHeaderSize + 1; ++i) w.Byte(static_cast<std::uint8_t>(header[i]));
  for (const auto& t : site.Tanks()) {
    w.Byte(kTankRecord);
    w.I32(t->Id());
    w.F64(t->totalizer);
    w.F64(t->totalizerComp);
    w.F64(t->lastTankTotalizer);
  }
  for (const auto& p : site.Pumps()) {
    for (const auto& h : p->Hoses()) {
      w.Byte(kMeterRecord);
      w.I32(p->Id());
      w.I32(h->Id());
      w.F64(h->meter1.lastTotalizer);
      w.F64(h->meter2.lastTotalizer);
    }
  }
  // The sum is taken before the '#' is appended, so it covers the header and the records only.
  Crc16 crc;
  const std::uint16_t sum = crc.Compute(w.bytes.data(), w.bytes.size());
  w.Byte(kTrailer);
  w.Byte(static_cast<std::uint8_t>(sum & 0xFF));
  w.Byte(static_cast<std::uint8_t>(sum >> 8));
  // A member of a local object is not moved implicitly on return; without the move the vector
  // would be copied.
  return std::move(w.bytes);
}

int ParseSalesState(const std::vector<std::uint8_t>& bytes, SalesState* out) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "SALES", 5) != 0) return kStateReadBad;
  // With both characters known to be digits, the version below lies in 0..99; '0' and '3' give 3.
  if (!IsDigit(bytes[5]) || !IsDigit(bytes[6])) return kStateReadBad;
  SalesState s;
  s.version = (bytes[5] - '0') * 10 + (bytes[6] - '0');
  Reader r(bytes);
  for (std::size_t i = 0; i < kHeaderSize; ++i) r.Byte();
  if (s.version >= 3) {
    if (r.Left() < 1) return kStateReadBad;
    s.running = r.Byte();
  }
  // Sizes exclude the record byte, which is already consumed when they are compared: 20 for a
  // version 1 tank, 28 from version 2 on, and 24 for a meter.
  const std::size_t tankSize = 4 + 8 + 8 + (s.version >= 2 ? 8 : 0);
  const std::size_t meterSize = 4 + 4 + 8 + 8;
  bool trailer = false;
  std::uint16_t stored = 0;
  std::size_t crcEnd = bytes.size();
  while (r.Left() > 0) {
    if (trailer) return kStateReadBad;  // nothing may follow the checksum
    const std::uint8_t kind = r.Byte();
    if (kind == kTankRecord) {
      if (r.Left() < tankSize) return kStateReadBad;
      SalesState::Tank t;
      t.id = r.I32();
      t.totalizer = r.F64();
      t.totalizerComp = r.F64();
      // NaN marks the reading as unknown, so cTank::Transaction takes the next tank reading as its
      // starting point.
      t.lastTankTotalizer = s.version >= 2 ? r.F64() : -std::numeric_limits<double>::quiet_NaN();
      s.tanks.push_back(t);
    } else if (kind == kMeterRecord) {
      if (r.Left() < meterSize) return kStateReadBad;
      SalesState::Meter m;
      m.pump = r.I32();
      m.hose = r.I32();
      m.last1 = r.F64();
      m.last2 = r.F64();
      s.meters.push_back(m);
    } else if (kind == kTrailer) {
      // At() is already past the '#', so one is taken off. With one tank and no hoses, the header
      // takes 8 bytes and the record 29, which puts the '#' at index 37 and makes crcEnd 37.
      crcEnd = r.At() - 1;
      if (r.Left() < 2) return kStateReadBad;
      stored = r.Byte();
      // The two bytes are read in separate statements because the order of two Byte() calls within
      // one expression is not fixed.
      stored = static_cast<std::uint16_t>(stored | (r.Byte() << 8));
      trailer = true;
    } else {
      return kStateReadBad;
    }
  }
  if (s.version >= 3) {
    if (!trailer) return kStateReadBad;
    Crc16 crc;
    if (crc.Compute(bytes.data(), crcEnd) != stored) return kStateReadChecksum;
  }
  *out = std::move(s);
  return 0;
}

// Tanks and hoses without a record keep their present values. The version and the running flag are
// not used here; they stay with the caller.
void ApplySalesState(const SalesState& state, cSite& site) {
  for (const SalesState::Tank& t : state.tanks) {
    cTank* tank = site.FindTank(t.id);
    if (!tank) continue;
    tank->totalizer = t.totalizer;
    tank->totalizerComp = t.totalizerComp;
    tank->lastTankTotalizer = t.lastTankTotalizer;
  }
  for (const SalesState::Meter& m : state.meters) {
    cHose* hose = site.FindHose(m.pump, m.hose);
    if (!hose) continue;
    hose->meter1.lastTotalizer = m.last1;
    hose->meter2.lastTotalizer = m.last2;
  }
}

std::optional<std::filesystem::path> SalesStatePath() { return zem::os::MapPath("\\Disk\\ZEM\\Tmp\\sales.tmp"); }
std::optional<std::filesystem::path> SalesBackupPath() { return zem::os::MapPath("\\Disk\\ZEM\\Tmp\\sales.tmr"); }

std::optional<std::vector<std::uint8_t>> ReadStateFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty vector, not nullopt; ParseSalesState then rejects it as too
  // short.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteStateFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  return zem::os::ReplaceFileAtomically(path, bytes.data(), bytes.size()) == 0;
}

}  // namespace zem::sales
