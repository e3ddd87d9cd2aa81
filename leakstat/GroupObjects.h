// The plain data objects of the engine root: a manifold group with its configuration and
// manifold data, and the site configuration. The engine reads only a group's Type; the
// manifold data is the client's store, reset with the group's tanks and saved in the
// state text.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "common/interfaces/LeakStat.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::leakstat {

// Marks a measurement that has not been supplied. It has to be tested with isnan, since comparing
// with == is false even for NaN itself.
inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Holds the group's type, 0 until a client sets it; any integer is accepted.
class CGroupConfig final : public com::Object<CGroupConfig, LEAKSTATLib::IGroupConfig> {
 public:
  HRESULT get_Type(std::int32_t* pVal) override;
  HRESULT put_Type(std::int32_t newVal) override;
  // For callers inside the engine, which need neither an out pointer nor a result code.
  int Type() const { return type_; }

  CGroupConfig() = default;
 private:
  ~CGroupConfig() override = default;
  int type_ = 0;
};

// The manifold-broken test's values, as the client stores them.
struct ManifoldValues {
  // Starts at 1, so a group counts as a valid manifold until the client stores something else;
  // Reset brings this 1 back too.
  std::int32_t validManifold = 1;
  double dateSystem = 0.0;
  double dateUser = 0.0;
  double height1 = 0.0;
  std::int32_t htCode2 = 0;
  // The three statistics start as NaN while the counts below start at 0, so no data yet can't be
  // taken for a measured difference of zero.
  double htDeltaStd = kNoValue;
  double htDeltaAvgB = kNoValue;
  double htDeltaAvgG = kNoValue;
  std::int32_t htNumB = 0;
  std::int32_t htNumG = 0;
};

// Wraps one ManifoldValues for the client, a getter and a setter for each value. The setters are
// independent, so a set of results stored in several calls is incomplete until the last of them.
class CManifoldData final : public com::Object<CManifoldData, LEAKSTATLib::IManifoldData> {
 public:
  HRESULT get_DateSystem(com::Variant* pVal) override;
  HRESULT put_DateSystem(const com::Variant& newVal) override;
  HRESULT get_DateUser(com::Variant* pVal) override;
  HRESULT put_DateUser(const com::Variant& newVal) override;
  HRESULT get_Height1(double* pVal) override;
  HRESULT put_Height1(double newVal) override;
  HRESULT get_HtCode2(std::int32_t* pVal) override;
  HRESULT put_HtCode2(std::int32_t newVal) override;
  HRESULT get_HtDeltaStd(double* pVal) override;
  HRESULT put_HtDeltaStd(double newVal) override;
  HRESULT get_HtDeltaAvgB(double* pVal) override;
  HRESULT put_HtDeltaAvgB(double newVal) override;
  HRESULT get_HtDeltaAvgG(double* pVal) override;
  HRESULT put_HtDeltaAvgG(double newVal) override;
  HRESULT get_HtNumB(std::int32_t* pVal) override;
  HRESULT put_HtNumB(std::int32_t newVal) override;
  HRESULT get_HtNumG(std::int32_t* pVal) override;
  HRESULT put_HtNumG(std::int32_t newVal) override;
  HRESULT get_ValidManifold(std::int32_t* pVal) override;
  HRESULT put_ValidManifold(std::int32_t newVal) override;

  // Replaces the values but not the object, so interface pointers that clients hold stay usable
  // and show the defaults from then on.
  void Reset() { values_ = ManifoldValues{}; }
  // Direct access for the state text, which restores fields in place and keeps the present value
  // of any it can't read. It bypasses the variant conversion of the date setters.
  ManifoldValues& Values() { return values_; }
  const ManifoldValues& Values() const { return values_; }

  CManifoldData() = default;
 private:
  ~CManifoldData() override = default;
  ManifoldValues values_;
};

// Ties an id to its configuration and manifold data. Both children are made in the constructor and
// not replaced afterwards, and a client that holds a reference to one may keep it longer than the
// group lives.
class CGroup final : public com::Object<CGroup, LEAKSTATLib::IGroup> {
 public:
  HRESULT get_GroupConfig(LEAKSTATLib::IGroupConfig** pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_ManifoldData(LEAKSTATLib::IManifoldData** pVal) override;

  int Id() const { return id_; }
  // Without a configuration object the type is 0, the same as for one that was never set.
  int Type() const { return config_ ? config_->Type() : 0; }
  // A borrowed pointer with no added reference: it is good while the group lives, and a caller
  // that keeps it longer must take its own reference.
  CManifoldData* Manifold() const { return manifold_.get(); }

  explicit CGroup(int id);
 private:
  ~CGroup() override = default;
  // Set once at construction; the interface offers no way to change it.
  int id_;
  com::ComPtr<CGroupConfig> config_;
  com::ComPtr<CManifoldData> manifold_;
};

// Eight independent texts behind one pair of helpers; each property only picks its index.
class CSiteConfig final : public com::Object<CSiteConfig, LEAKSTATLib::ISiteConfig> {
 public:
  // The values index texts_, so they must run from 0 without gaps, and kFieldCount must stay last
  // because it gives the array its size. A new field goes before it.
  enum Field { kId, kName, kAddress1, kAddress2, kCity, kState, kZip, kCountry, kFieldCount };
  HRESULT get_Id(com::Bstr* pVal) override { return Get(kId, pVal); }
  HRESULT put_Id(const com::Bstr& v) override { return Put(kId, v); }
  HRESULT get_Name(com::Bstr* pVal) override { return Get(kName, pVal); }
  HRESULT put_Name(const com::Bstr& v) override { return Put(kName, v); }
  HRESULT get_Address1(com::Bstr* pVal) override { return Get(kAddress1, pVal); }
  HRESULT put_Address1(const com::Bstr& v) override { return Put(kAddress1, v); }
  HRESULT get_Address2(com::Bstr* pVal) override { return Get(kAddress2, pVal); }
  HRESULT put_Address2(const com::Bstr& v) override { return Put(kAddress2, v); }
  HRESULT get_City(com::Bstr* pVal) override { return Get(kCity, pVal); }
  HRESULT put_City(const com::Bstr& v) override { return Put(kCity, v); }
  HRESULT get_State(com::Bstr* pVal) override { return Get(kState, pVal); }
  HRESULT put_State(const com::Bstr& v) override { return Put(kState, v); }
  HRESULT get_Zip(com::Bstr* pVal) override { return Get(kZip, pVal); }
  HRESULT put_Zip(const com::Bstr& v) override { return Put(kZip, v); }
  HRESULT get_Country(com::Bstr* pVal) override { return Get(kCountry, pVal); }
  HRESULT put_Country(const com::Bstr& v) override { return Put(kCountry, v); }

  CSiteConfig() = default;
 private:
  ~CSiteConfig() override = default;
  // An empty text reads back as the null text.
  HRESULT Get(Field f, com::Bstr* pVal) const;
  HRESULT Put(Field f, const com::Bstr& v);
  // Empty strings at first, so a field that was never set reads the same as one set to an empty
  // text.
  std::array<std::string, kFieldCount> texts_;
};

}  // namespace zem::leakstat
