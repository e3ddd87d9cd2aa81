/*
 * Implements the objects through which a client configures groups and the site and stores manifold
 * results. The setters store what they are given without checking it and return S_OK, while the
 * getters answer E_POINTER when there is nowhere to put the value. A group creates its two child
 * objects once and hands out those same objects each time, so what a client sets through them is
 * at once what the engine reads and saves.
 */
#include "leakstat/GroupObjects.h"

#include "leakstat/DateValue.h"
#include "leakstat/HandOut.h"

namespace zem::leakstat {

// ---- CGroupConfig ----

HRESULT CGroupConfig::get_Type(std::int32_t* pVal) { return GiveValue(type_, pVal); }

HRESULT CGroupConfig::put_Type(std::int32_t newVal) {
  type_ = newVal;
  return S_OK;
}

// ---- CManifoldData ----


HRESULT CManifoldData::get_DateSystem(com::Variant* pVal) { return GiveDate(values_.dateSystem, pVal); }
// A variant that can't be converted to a date is stored as 0 and not reported as an error.
HRESULT CManifoldData::put_DateSystem(const com::Variant& v) {
  values_.dateSystem = DateOf(v);
  return S_OK;
}
HRESULT CManifoldData::get_DateUser(com::Variant* pVal) { return GiveDate(values_.dateUser, pVal); }
HRESULT CManifoldData::put_DateUser(const com::Variant& v) {
  values_.dateUser = DateOf(v);
  return S_OK;
}
HRESULT CManifoldData::get_Height1(double* p) { return GiveValue(values_.height1, p); }
// The comma expression assigns first and then yields S_OK, so this setter and those like it below
// can't fail.
HRESULT CManifoldData::put_Height1(double v) { return values_.height1 = v, S_OK; }
HRESULT CManifoldData::get_HtCode2(std::int32_t* p) { return GiveValue(values_.htCode2, p); }
HRESULT CManifoldData::put_HtCode2(std::int32_t v) { return values_.htCode2 = v, S_OK; }
HRESULT CManifoldData::get_HtDeltaStd(double* p) { return GiveValue(values_.htDeltaStd, p); }
HRESULT CManifoldData::put_HtDeltaStd(double v) { return values_.htDeltaStd = v, S_OK; }
HRESULT CManifoldData::get_HtDeltaAvgB(double* p) { return GiveValue(values_.htDeltaAvgB, p); }
HRESULT CManifoldData::put_HtDeltaAvgB(double v) { return values_.htDeltaAvgB = v, S_OK; }
HRESULT CManifoldData::get_HtDeltaAvgG(double* p) { return GiveValue(values_.htDeltaAvgG, p); }
HRESULT CManifoldData::put_HtDeltaAvgG(double v) { return values_.htDeltaAvgG = v, S_OK; }
HRESULT CManifoldData::get_HtNumB(std::int32_t* p) { return GiveValue(values_.htNumB, p); }
HRESULT CManifoldData::put_HtNumB(std::int32_t v) { return values_.htNumB = v, S_OK; }
HRESULT CManifoldData::get_HtNumG(std::int32_t* p) { return GiveValue(values_.htNumG, p); }
HRESULT CManifoldData::put_HtNumG(std::int32_t v) { return values_.htNumG = v, S_OK; }
HRESULT CManifoldData::get_ValidManifold(std::int32_t* p) { return GiveValue(values_.validManifold, p); }
HRESULT CManifoldData::put_ValidManifold(std::int32_t v) { return values_.validManifold = v, S_OK; }

// ---- CGroup ----

CGroup::CGroup(int id)
    : id_(id), config_(com::MakeObject<CGroupConfig>()), manifold_(com::MakeObject<CManifoldData>()) {}

// Gives out the live configuration with a reference for the caller, not a copy: a put_Type on it
// changes what Type() returns for this group.
HRESULT CGroup::get_GroupConfig(LEAKSTATLib::IGroupConfig** pVal) {
  return HandOut(config_, pVal);
}

HRESULT CGroup::get_Id(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = id_;
  return S_OK;
}

// The client shares this object with the state text, so values it stores here are in the next
// save.
HRESULT CGroup::get_ManifoldData(LEAKSTATLib::IManifoldData** pVal) {
  return HandOut(manifold_, pVal);
}

// ---- CSiteConfig ----

HRESULT CSiteConfig::Get(Field f, com::Bstr* pVal) const {
  // The null pointer is refused before the text is looked up, so nothing is written on failure.
  if (!pVal) return E_POINTER;
  *pVal = texts_[f].empty() ? com::Bstr() : com::Bstr(texts_[f]);
  return S_OK;
}

// Copies the characters into the object's own string, so the caller's text may go away after the
// call.
HRESULT CSiteConfig::Put(Field f, const com::Bstr& v) {
  texts_[f] = std::string(v.view());
  return S_OK;
}

}  // namespace zem::leakstat
