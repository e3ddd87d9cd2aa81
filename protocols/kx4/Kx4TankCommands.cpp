// The tank commands of the kx4 engine: status 'S', inventory 'H' 'L' 'h' 'l', weight and
// density 'W' 'w', density values 'G' and tank groups 'F'. Each reads the tank manager's
// published values, converts them to the engine's units and sends one reply; a manager
// that answers E_ACCESSDENIED (not started) ends the command without one.
#include <cmath>
#include <limits>
#include <vector>

#include "platform/com/Dispatch.h"
#include "protocols/kx4/Kx4Command.h"
#include "protocols/kx4/Kx4Request.h"

namespace zem::protocols {
namespace {

using zem::com::ComPtr;
using zem::com::Variant;
using kx4::ParseDecimal;
using kx4::ParseRange;
using kx4::RequestField;

// Marks a reading that is not available; the scaled reply fields turn it into their filler
// character.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// With the member limit below, a group reply is at most 4 + 8 * (2 + 1 + 4 * 2) = 92 characters.
constexpr int kMostGroups = 8;
constexpr int kMostGroupTanks = 4;
constexpr int kMostWeightTanks = 8;

// A getter's value, NaN when it fails.
template <class Getter>
double Read(ITank* tank, Getter getter) {
  double value = kNoValue;
  // Returns the constant rather than value, which a failing getter might have written to.
  if (FAILED((tank->*getter)(&value))) return kNoValue;
  return value;
}

std::uint32_t StatusOf(ITank* tank) {
  std::uint32_t status = 0;
  // An unreadable status counts as no flags, so the tank is still reported as existing: "@0", not
  // "@2".
  if (FAILED(tank->get_DataStatus(&status))) status = 0;
  return status;
}

// What each inventory letter reports: how many tanks, the width of the volume fields and
// of the water volume, whether the reference temperature and net volumes follow, and the
// filler length of a tank that does not exist.
struct InventoryForm {
  char letter;
  int mostTanks;
  std::size_t volumeWidth;
  std::size_t waterWidth;
  bool netVolumes;
  std::size_t missingLength;
};
// missingLength must equal the sum of the field widths AddInventoryRecord writes after the volume
// unit letter, or records of missing and existing tanks would differ in length. For 'H' that is 4
// + 5 + 5 + 4 + 4 = 22; for 'h' it is 7 + 7 + 10 + 8 + 10 + 4 + 3 + 10 + 10 = 69. Change a width
// and its sum together.
constexpr InventoryForm kInventoryForms[] = {
    {'H', 6, 5, 4, false, 22},
    {'L', 4, 5, 4, false, 32},
    {'l', 4, 5, 4, true, 45},
    {'h', 3, 10, 8, true, 69},
};

const InventoryForm& FormOf(char letter) {
  for (const InventoryForm& form : kInventoryForms)
    if (form.letter == letter) return form;
  // An unknown letter gets the 'H' form, so the returned reference is valid for whatever letter
  // comes in.
  return kInventoryForms[0];
}

// The group's member through IDispatch (ITankGroup has no IID of its own).
HRESULT GroupInteger(IDispatch* group, DISPID dispid, std::int32_t* value) {
  Variant result;
  // Both flags are passed so that the member is reached whether the group exposes it as a method
  // or as a property.
  HRESULT hr = zem::com::InvokeFlags(group, dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &result);
  if (SUCCEEDED(hr)) hr = result.ChangeType(VT_I4);
  // The output is written on success alone; callers set their own fallback.
  if (SUCCEEDED(hr)) *value = result.i4();
  return hr;
}

HRESULT GroupMemberId(IDispatch* group, std::int32_t index, std::int32_t* id) {
  Variant member;
  HRESULT hr = zem::com::InvokeGet(group, DISPID_TANKGROUP_TANKVB, &member, {Variant::I4(index)});
  if (FAILED(hr)) return hr;
  // The member may arrive as either interface type; another variant type leaves a null pointer and
  // ends in E_FAIL below.
  IUnknown* unknown = member.vt() == VT_DISPATCH ? member.pdispVal() : member.vt() == VT_UNKNOWN ? member.punkVal() : nullptr;
  ComPtr<ITank> tank;
  if (!unknown || FAILED(unknown->QueryInterface(ITank::kIid, tank.put_void())) || !tank) return E_FAIL;
  return tank->get_Id(id);
}

}  // namespace

void CKX4Command::TankStatus(std::string_view request) {
  // The request must hold at least its letter, since substr(1) throws on an empty view. "S0102"
  // leaves "0102", tanks 1 to 2.
  const auto range = ParseRange(request.substr(1), kx4::kKx4MaxTank);
  if (!range) return;
  const int count = range->Count();
  std::vector<std::uint32_t> status(static_cast<std::size_t>(count), 0);
  // Kept apart from status because 0 is also a valid status of an existing tank.
  std::vector<bool> present(static_cast<std::size_t>(count), false);
  if (tanks_) {
    std::int32_t n = 0;
    HRESULT hr = tanks_->NumberOfTanks(&n);
    if (hr == E_ACCESSDENIED) return;
    // Without a tank count the index walk below runs zero times and the whole range is reported as
    // missing.
    if (FAILED(hr)) n = 0;
    // Takes the way with fewer calls: two tanks asked of ten are fetched by number, while 32 asked
    // of five are found by walking the five.
    if (n >= count) {
      for (int i = 0; i < count; ++i) {
        ComPtr<ITank> tank;
        hr = tanks_->get_TankByIdVB(range->first + i, tank.put());
        if (hr == E_ACCESSDENIED) return;
        if (FAILED(hr) || !tank) continue;
        present[i] = true;
        status[i] = StatusOf(tank.get());
      }
    } else {
      for (std::int32_t index = 0; index < n; ++index) {
        ComPtr<ITank> tank;
        hr = tanks_->get_TankVB(index, tank.put());
        if (hr == E_ACCESSDENIED) return;
        std::int32_t id = 0;
        // The range test also keeps id - range->first inside both vectors.
        if (FAILED(hr) || !tank || FAILED(tank->get_Id(&id)) || id < range->first || id > range->last) continue;
        present[id - range->first] = true;
        status[id - range->first] = StatusOf(tank.get());
      }
    }
  }
  // The pairs are written after the lookup because the index walk may meet the tanks in another
  // order than their numbers.
  for (int i = 0; i < count; ++i) {
    if (present[i])
      reply_.StatusPair(status[i]);
    else
      reply_.Add(kx4::kNoTankPair);
  }
  SendReplyText();
}

// Appends one tank's record to reply_. False means the tank manager is not started; the number is
// already in reply_ by then, so the caller must return without sending.
bool CKX4Command::AddInventoryRecord(char letter, int number, bool referenceIs20) {
  const InventoryForm& form = FormOf(letter);
  reply_.Unsigned(static_cast<std::uint64_t>(number), 2);
  ComPtr<ITank> tank;
  const HRESULT hr = tanks_ ? tanks_->get_TankByIdVB(number, tank.put()) : E_FAIL;
  if (hr == E_ACCESSDENIED) return false;
  if (FAILED(hr) || !tank) {
    // Same length as an existing tank's record, 2 + 2 + 1 + 22 + 1 = 28 characters for 'H', so the
    // records after it keep their offsets.
    reply_.Add(kx4::kNoTankPair).Fill(1, VolumeUnitLetter()).Fill(form.missingLength, '0').Add("=");
    return true;
  }
  ITank* t = tank.get();
  reply_.StatusPair(StatusOf(t)).Fill(1, VolumeUnitLetter());
  const double temperature = ToTemperature(Read(t, &ITank::get_DataAverageTemperature));
  const double gross = ToVolume(Read(t, &ITank::get_DataGrossProductVolume));
  const double ullage = ToVolume(Read(t, &ITank::get_DataUllage));
  const double waterLevel = ToLength(Read(t, &ITank::get_DataWaterLevel));
  const double waterVolume = ToVolume(Read(t, &ITank::get_DataWaterVolume));
  // 'H' puts the temperature first and gives the water level in 4 digits at factor 10; the other
  // forms put the temperature after the volumes and use 7 digits at factor 1000. A water level of
  // 12.5 is "0125" here and "0012500" there.
  if (letter == 'H') {
    reply_.ScaledSigned(temperature, 10, 4, '0')
        .ScaledUnsigned(gross, 1, 5, '0')
        .ScaledUnsigned(ullage, 1, 5, '0')
        .ScaledUnsigned(waterLevel, 10, 4, '0')
        .ScaledUnsigned(waterVolume, 1, 4, '0');
  } else {
    reply_.ScaledUnsigned(ToLength(Read(t, &ITank::get_DataProductLevel)), 1000, 7, '0')
        .ScaledUnsigned(waterLevel, 1000, 7, '0')
        .ScaledUnsigned(gross, 1, form.volumeWidth, '0')
        .ScaledUnsigned(waterVolume, 1, form.waterWidth, '0')
        .ScaledUnsigned(ullage, 1, form.volumeWidth, '0')
        .ScaledSigned(temperature, 10, 4, '0');
    if (form.netVolumes) {
      reply_.Add(referenceIs20 ? "200" : "150")
          .ScaledUnsigned(ToVolume(Read(t, &ITank::get_DataNetProductVolume)), 1, form.volumeWidth, '0')
          .ScaledUnsigned(ToVolume(Read(t, &ITank::get_DataNetTankVolume)), 1, form.volumeWidth, '0');
    }
  }
  reply_.Add("=");
  return true;
}

void CKX4Command::TankInventory(std::string_view request) {
  const char letter = request[0];
  auto range = ParseRange(request.substr(1), kx4::kKx4MaxTank);
  if (!range) return;
  const InventoryForm& form = FormOf(letter);
  // "H0110" asks for ten tanks and gets 1 to 6. The cut comes before the count is written, so that
  // the count matches the records and fits its single digit.
  if (range->Count() > form.mostTanks) range->last = range->first + form.mostTanks - 1;
  std::int32_t reference = 0;
  // Read once for the whole reply, and just for forms that show it. On failure it is reset to 0,
  // which selects "150".
  if (form.netVolumes && tanks_ && FAILED(tanks_->get_ConfTankReferenceTemperature(&reference))) reference = 0;
  // The longest reply is 'h' with three tanks: 2 + 3 * 75 = 227 characters, within what the reply
  // text reserves.
  reply_.Unsigned(static_cast<std::uint64_t>(range->Count()), 1).Add("=");
  for (int number = range->first; number <= range->last; ++number)
    if (!AddInventoryRecord(letter, number, reference != 0)) return;
  SendReplyText();
}

// Works like AddInventoryRecord: false means the manager is not started and the partly built reply
// must not be sent.
bool CKX4Command::AddWeightRecord(char letter, int number) {
  const std::size_t weightWidth = letter == 'W' ? 8 : 10;
  reply_.Unsigned(static_cast<std::uint64_t>(number), 2);
  ComPtr<ITank> tank;
  const HRESULT hr = tanks_ ? tanks_->get_TankByIdVB(number, tank.put()) : E_FAIL;
  if (hr == E_ACCESSDENIED) return false;
  if (FAILED(hr) || !tank) {
    // The filler spans the weight, the 8 digits of density and the 4 of temperature, so the record
    // is as long as that of an existing tank.
    reply_.Add("4L").Fill(weightWidth + 12, 'X').Add("=");
    return true;
  }
  ITank* t = tank.get();
  // The status bit tested here is the one that gives '1' as the second character of a StatusPair.
  reply_.Fill(1, (StatusOf(t) & 0x1) ? '5' : '0').Add("L");
  // Weight, density and temperature as the module gives them, not converted.
  reply_.ScaledUnsigned(Read(t, &ITank::get_DataProductWeight), 1, weightWidth, 'X')
      .ScaledUnsigned(Read(t, &ITank::get_DataProductDensity), 10000, 8, 'X')
      .ScaledSigned(Read(t, &ITank::get_DataAverageTemperature), 10, 4, 'X')
      .Add("=");
  return true;
}

void CKX4Command::TankWeight(std::string_view request) {
  auto range = ParseRange(request.substr(1), kx4::kKx4MaxTank);
  if (!range) return;
  // Eight tanks at most also keep the count at one digit; 'w' then takes 2 + 8 * 27 = 218
  // characters.
  if (range->Count() > kMostWeightTanks) range->last = range->first + kMostWeightTanks - 1;
  reply_.Unsigned(static_cast<std::uint64_t>(range->Count()), 1).Add("=");
  for (int number = range->first; number <= range->last; ++number)
    if (!AddWeightRecord(request[0], number)) return;
  SendReplyText();
}

void CKX4Command::TankDensity(std::string_view request) {
  // Passing two characters at most makes the range a single tank, so ParseRange serves as the
  // bounds check and whatever follows the number is ignored.
  const auto range = ParseRange(RequestField(request, 1, 2), kx4::kKx4MaxTank);
  if (!range) return;
  reply_.Unsigned(static_cast<std::uint64_t>(range->first), 2);
  ComPtr<ITank> tank;
  const HRESULT hr = tanks_ ? tanks_->get_TankByIdVB(range->first, tank.put()) : E_FAIL;
  if (hr == E_ACCESSDENIED) return;
  if (FAILED(hr) || !tank) {
    // Four fields of ten characters, the length the loop below produces.
    reply_.Fill(40, 'X');
  } else {
    // The order of the getters is the order of the fields in the reply. A density of 0.7451 is
    // written as "0000745100".
    for (auto getter : {&ITank::get_DataProductDensity, &ITank::get_DataProductBaseDensity,
                        &ITank::get_DataMeasuredDensity, &ITank::get_DataMeasuredBaseDensity})
      reply_.ScaledUnsigned(Read(tank.get(), getter), 1000000, 10, 'X');
  }
  SendReplyText();
}

void CKX4Command::TankGroups(std::string_view request) {
  // 0, also read from a missing number, asks for all groups up to the limit; a positive number
  // asks for one group by its id; a negative one matches neither branch and reports no groups.
  const std::int64_t requested = ParseDecimal(RequestField(request, 1, 2));
  std::vector<ComPtr<IDispatch>> groups;
  int count = 0;
  if (tanks_ && requested == 0) {
    std::int32_t n = 0;
    HRESULT hr = tanks_->NumberOfTankGroups(&n);
    if (hr == E_ACCESSDENIED) return;
    count = FAILED(hr) || n < 0 ? 0 : n > kMostGroups ? kMostGroups : n;
    for (int index = 0; index < count; ++index) {
      ComPtr<IDispatch> group;
      hr = tanks_->get_GroupVB(index, group.put());
      if (hr == E_ACCESSDENIED) return;
      if (SUCCEEDED(hr) && group) groups.push_back(std::move(group));
    }
  } else if (tanks_ && requested > 0) {
    ComPtr<IDispatch> group;
    const HRESULT hr = tanks_->get_GroupByIdVB(static_cast<std::int32_t>(requested), group.put());
    if (hr == E_ACCESSDENIED) return;
    if (SUCCEEDED(hr) && group) {
      groups.push_back(std::move(group));
      count = 1;
    }
  }
  // The requested number is echoed ahead of the count, so an unknown group 5 is answered with
  // "0500".
  reply_.Signed(requested, 2).Unsigned(static_cast<std::uint64_t>(count), 2);
  for (const ComPtr<IDispatch>& group : groups) {
    std::int32_t id = 0;
    std::int32_t members = 0;
    if (FAILED(GroupInteger(group.get(), DISPID_TANKGROUP_ID, &id))) id = 0;
    if (FAILED(GroupInteger(group.get(), DISPID_TANKGROUP_NUMBEROFTANKS, &members)) || members < 0) members = 0;
    // The limit keeps the member count at one digit and the group at 11 characters.
    if (members > kMostGroupTanks) members = kMostGroupTanks;
    reply_.Unsigned(static_cast<std::uint64_t>(id < 0 ? 0 : id), 2).Unsigned(static_cast<std::uint64_t>(members), 1);
    for (std::int32_t i = 0; i < members; ++i) {
      std::int32_t tankId = 0;
      if (SUCCEEDED(GroupMemberId(group.get(), i, &tankId)))
        reply_.Unsigned(static_cast<std::uint64_t>(tankId < 0 ? 0 : tankId), 2);
    }
  }
  SendReplyText();
}

}  // namespace zem::protocols
