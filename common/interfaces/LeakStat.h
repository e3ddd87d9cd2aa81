// Interfaces of the statistical leak detection engine (type library LEAKSTATLib, module
// LeakStat, in-process, no threads, files or database of its own).
//
// IAlgorithm is the default interface of Algorithm, the one creatable root (one object
// per process): it holds the tanks (ITank) and groups (IGroup), the site configuration
// (ISiteConfig) and the delivery list (IDeliveries), numbers segments and tests, and
// saves and restores the engine as text. _IAlgorithmEvents: NewSegment (TankId,
// SegmentId) and NewTest (TankId, TestId), fired on the thread that called ITankData,
// before that call returns. A tank answers ITank and hands out its ITankConfig,
// ITankData, IStrappingTable and ICorrectionTable, snapshots of its segments (ISegment)
// and tests (ITest), and one ISegmentBuffer view of its running test. A group answers
// IGroup with its IGroupConfig and IManifoldData; the delivery list hands out IDelivery
// copies.
//
// Only the CLSID of Algorithm and the LIBID are fixed where this system's interfaces are
// defined. The other CLSIDs and every IID are this build's own values, made once here:
// clients reach the members through IDispatch by DISPID, and a subscriber finds the event
// interface by the name kAlgorithmEventsName in the registered type library
// (LookupInterfaceIid).
//
// Units: levels in centimetres, volumes in litres, temperatures in degrees Celsius, rates
// per hour, times as VT_DATE variants.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

// Being inline and constexpr, these identities are worked out at compile time and are one object
// across the translation units that include this header. They can therefore be used in static
// initialisers without depending on start-up order.
inline constexpr CLSID CLSID_LeakStatAlgorithm = zem::com::MakeGuid("{596D541A-88D5-44A6-9F24-48BCF179878B}");
inline constexpr GUID LIBID_LEAKSTATLib = zem::com::MakeGuid("{8339B0CD-1890-4784-8A83-361AB06FD7DC}");
inline constexpr const char* kAlgorithmProgId = "LeakStat.Algorithm";
inline constexpr const char* kAlgorithmProgIdVersion = "LeakStat.Algorithm.1";
// Ends in .2 where kAlgorithmProgIdVersion ends in .1, so neither string can be derived from the
// other; change them separately.
inline constexpr const char* kAlgorithmCurVer = "LeakStat.Algorithm.2";
// This string is the lookup key, not the C++ type name. Renaming the struct _IAlgorithmEvents does
// not change it, and a subscriber that asks for a name the registered type library does not hold
// finds no event interface.
inline constexpr const char* kAlgorithmEventsName = "_IAlgorithmEvents";

// This build's own class identities (above).
inline constexpr CLSID CLSID_LeakStatTank = zem::com::MakeGuid("{D8790046-CFA6-43BD-B2BB-87DF8F72F4DE}");
// These identities name the classes of objects that are handed out by the engine. Because
// Algorithm is the one creatable root, a client does not create a tank, table or delivery from its
// CLSID but reaches it through IAlgorithm.
inline constexpr CLSID CLSID_LeakStatTankConfig = zem::com::MakeGuid("{781D2F0C-A7EA-4A14-9D9E-8EF5F8533F77}");
inline constexpr CLSID CLSID_LeakStatTankData = zem::com::MakeGuid("{3A8580B2-594A-4EEC-A8EC-BC7C7A76BC42}");
inline constexpr CLSID CLSID_LeakStatStrappingTable = zem::com::MakeGuid("{7BDEEBD7-13D4-433F-81D5-C662DBE29786}");
inline constexpr CLSID CLSID_LeakStatCorrectionTable = zem::com::MakeGuid("{03510492-2AFA-4447-832D-2E725CC6005A}");
inline constexpr CLSID CLSID_LeakStatSegment = zem::com::MakeGuid("{1B479836-C465-4E28-892B-B2263F561DD1}");
inline constexpr CLSID CLSID_LeakStatTest = zem::com::MakeGuid("{C56A2995-C06A-4834-81AD-B0FD759FE04E}");
inline constexpr CLSID CLSID_LeakStatSegmentBuffer = zem::com::MakeGuid("{5BFCC30E-0FAA-4380-9E46-D291824A7DA9}");
inline constexpr CLSID CLSID_LeakStatGroup = zem::com::MakeGuid("{9780794B-AA71-46CF-A471-5AD1B145CC8D}");
inline constexpr CLSID CLSID_LeakStatGroupConfig = zem::com::MakeGuid("{92E1E6FB-0831-4BAA-8078-2CE0D1833838}");
inline constexpr CLSID CLSID_LeakStatManifoldData = zem::com::MakeGuid("{BFB68B66-62E4-40C0-9027-4128EBD3B239}");
inline constexpr CLSID CLSID_LeakStatSiteConfig = zem::com::MakeGuid("{0FD92A09-5C95-4C98-8D69-1FC59089DE38}");
inline constexpr CLSID CLSID_LeakStatDeliveries = zem::com::MakeGuid("{49CCDEA0-7850-4B4E-A6A5-D377C6CFD8DF}");
inline constexpr CLSID CLSID_LeakStatDelivery = zem::com::MakeGuid("{1A925A83-A020-460C-8A7D-4A9EA41491A1}");

// DISPIDs that clients call by number.
inline constexpr DISPID DISPID_ALGORITHM_TANK = 1;
// The numbers follow the place of the member in IAlgorithm, counted from 1: CreateTank is the
// fourth member, StoreTempDataTo the seventh and RestoreTempDataFrom the eighth. Clients send
// these numbers, so a member inserted earlier in the interface must not shift them.
inline constexpr DISPID DISPID_ALGORITHM_CREATETANK = 4;
inline constexpr DISPID DISPID_ALGORITHM_STORETEMPDATATO = 7;
inline constexpr DISPID DISPID_ALGORITHM_RESTORETEMPDATAFROM = 8;
// A DISPID has meaning only within its interface, so 1 and 2 here do not clash with the numbers of
// IAlgorithm. A sink tells the two events apart by this number alone, since both carry two
// integers.
inline constexpr DISPID DISPID_ALGORITHMEVENTS_NEWSEGMENT = 1;
inline constexpr DISPID DISPID_ALGORITHMEVENTS_NEWTEST = 2;

namespace LEAKSTATLib {

// Read-only snapshot of one segment, got from ITank::GetSegment. Its getters reappear in
// ISegmentBuffer in the same order, but neither interface derives from the other, so a value added
// or retyped here has to be changed there as well.
struct ISegment : IDispatch {
  // The IID sits in the type itself, so code that knows just the interface type can name it. A
  // static constexpr member takes no room in the object and no slot in the vtable.
  static constexpr IID kIid = zem::com::MakeGuid("{92F851BB-E2F6-4B73-83C3-00E660B3B5A6}");
  // The order of the virtual members fixes the vtable slots that C++ callers use. Inserting or
  // moving one means rebuilding everything that includes this header, even if the DISPIDs stay as
  // they were.
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Valid(std::int32_t* pVal) = 0;
  virtual HRESULT get_InconclusiveCode(std::int32_t* pVal) = 0;
  // A VT_DATE holds a double that counts days, with the time of day as the fraction: 0.25 is six
  // hours and 0.5 is twelve. Each moment is kept twice, as a system and a user time, and the two
  // must not be mixed when a difference is taken.
  virtual HRESULT get_StartDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_StartDateUser(zem::com::Variant* pVal) = 0;
  // A segment gives its start and this length but has no end date, unlike ITest, which gives both
  // ends.
  virtual HRESULT get_Length(std::int32_t* pVal) = 0;
  virtual HRESULT get_InitialHeight(double* pVal) = 0;
  virtual HRESULT get_InitialTemperature(double* pVal) = 0;
  virtual HRESULT get_AverageTemperature(double* pVal) = 0;
  virtual HRESULT get_NumberOfSamples(std::int32_t* pVal) = 0;
  virtual HRESULT get_MinLevel(double* pVal) = 0;
  virtual HRESULT get_MaxLevel(double* pVal) = 0;
  virtual HRESULT get_mn(double* pVal) = 0;
  virtual HRESULT get_smn(double* pVal) = 0;
  virtual HRESULT get_mt(double* pVal) = 0;
  virtual HRESULT get_sta(double* pVal) = 0;
  virtual HRESULT get_mh(double* pVal) = 0;
  virtual HRESULT get_sht(double* pVal) = 0;
  virtual HRESULT get_mr1(double* pVal) = 0;
  virtual HRESULT get_sr1(double* pVal) = 0;
  virtual HRESULT get_groupmn(double* pVal) = 0;
  // Static, so the description can be asked for without an object and takes no vtable slot. It has
  // to be kept in step with the members above, because a call through IDispatch knows a member by
  // its description and not by its C++ declaration.
  static const zem::com::InterfaceInfo& Describe();
};

// Holds the same getters as ISegment plus three methods for moving through the segments of a test.
// Code written against ISegment does not accept this interface, as the two are unrelated types
// with their own IIDs.
struct ISegmentBuffer : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{BCBC232F-17B0-41AB-BEBB-B7D4FD617A32}");
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Valid(std::int32_t* pVal) = 0;
  virtual HRESULT get_InconclusiveCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_StartDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_StartDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_Length(std::int32_t* pVal) = 0;
  virtual HRESULT get_InitialHeight(double* pVal) = 0;
  virtual HRESULT get_InitialTemperature(double* pVal) = 0;
  virtual HRESULT get_AverageTemperature(double* pVal) = 0;
  virtual HRESULT get_NumberOfSamples(std::int32_t* pVal) = 0;
  virtual HRESULT get_MinLevel(double* pVal) = 0;
  virtual HRESULT get_MaxLevel(double* pVal) = 0;
  virtual HRESULT get_mn(double* pVal) = 0;
  virtual HRESULT get_smn(double* pVal) = 0;
  virtual HRESULT get_mt(double* pVal) = 0;
  virtual HRESULT get_sta(double* pVal) = 0;
  virtual HRESULT get_mh(double* pVal) = 0;
  virtual HRESULT get_sht(double* pVal) = 0;
  virtual HRESULT get_mr1(double* pVal) = 0;
  virtual HRESULT get_sr1(double* pVal) = 0;
  virtual HRESULT get_groupmn(double* pVal) = 0;
  // Declared as a method with an out pointer, without the get_ prefix, whereas ITest offers the
  // count under the same name as a property. A late-bound client therefore cannot treat the two
  // alike.
  virtual HRESULT NumberOfValidSegments(std::int32_t* pVal) = 0;
  // ReloadAt takes a position and Reload takes a segment id, yet both are plain int32 values, so
  // mixing them up compiles. Neither has an out parameter: what was loaded can be seen only
  // through the getters of this same object.
  virtual HRESULT ReloadAt(std::int32_t Index) = 0;
  virtual HRESULT Reload(std::int32_t SegmentId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Read-only snapshot of one test, got from ITank::GetTest. There are no setters, and a client that
// wants newer figures has to fetch the test again rather than keep reading an old copy.
struct ITest : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{E2A890B3-CB65-4DC6-9702-950DA0822665}");
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Conclusion(std::int32_t* pVal) = 0;
  virtual HRESULT get_InconclusiveCode(std::int32_t* pVal) = 0;
  // Volumes are in litres and rates per hour, so a limit given in US gallons has to be converted
  // before it is compared: 0.2 gallons per hour is about 0.757 litres per hour.
  virtual HRESULT get_LeakRate(double* pVal) = 0;
  virtual HRESULT get_StartDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_StartDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_EndDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_EndDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_NumberOfValidSegments(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfInvalidSegments(std::int32_t* pVal) = 0;
  virtual HRESULT get_TotalTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_ShortestSegmentLength(std::int32_t* pVal) = 0;
  virtual HRESULT get_LongestSegmentLength(std::int32_t* pVal) = 0;
  virtual HRESULT get_MinProductLevel(double* pVal) = 0;
  virtual HRESULT get_MaxProductLevel(double* pVal) = 0;
  virtual HRESULT get_AvgProductLevel(double* pVal) = 0;
  virtual HRESULT get_MinTemperature(double* pVal) = 0;
  virtual HRESULT get_MaxTemperature(double* pVal) = 0;
  virtual HRESULT get_AvgTemperature(double* pVal) = 0;
  virtual HRESULT get_TemperatureVariance(double* pVal) = 0;
  virtual HRESULT get_DailyThroughput(double* pVal) = 0;
  virtual HRESULT get_DeliveryRatio(double* pVal) = 0;
  virtual HRESULT get_StartLevel(double* pVal) = 0;
  virtual HRESULT get_StartVolume(double* pVal) = 0;
  virtual HRESULT get_StartNetVolume(double* pVal) = 0;
  virtual HRESULT get_StartTemperature(double* pVal) = 0;
  virtual HRESULT get_StartPercent(double* pVal) = 0;
  virtual HRESULT get_EndLevel(double* pVal) = 0;
  virtual HRESULT get_EndVolume(double* pVal) = 0;
  virtual HRESULT get_EndNetVolume(double* pVal) = 0;
  virtual HRESULT get_EndTemperature(double* pVal) = 0;
  virtual HRESULT get_EndPercent(double* pVal) = 0;
  virtual HRESULT get_ProductLevelVariance(double* pVal) = 0;
  virtual HRESULT get_mn_min(double* pVal) = 0;
  virtual HRESULT get_mn_max(double* pVal) = 0;
  virtual HRESULT get_mn_avg(double* pVal) = 0;
  virtual HRESULT get_mn_var(double* pVal) = 0;
  virtual HRESULT get_mh_min(double* pVal) = 0;
  virtual HRESULT get_mh_max(double* pVal) = 0;
  virtual HRESULT get_mh_avg(double* pVal) = 0;
  virtual HRESULT get_mh_var(double* pVal) = 0;
  virtual HRESULT get_mt_min(double* pVal) = 0;
  virtual HRESULT get_mt_max(double* pVal) = 0;
  virtual HRESULT get_mt_avg(double* pVal) = 0;
  virtual HRESULT get_mt_var(double* pVal) = 0;
  virtual HRESULT get_MinStoredProductTemperature(double* pVal) = 0;
  virtual HRESULT get_MaxStoredProductTemperature(double* pVal) = 0;
  virtual HRESULT get_AvgStoredProductTemperature(double* pVal) = 0;
  virtual HRESULT get_StoredProductTemperatureVariance(double* pVal) = 0;
  virtual HRESULT get_EvaporationVolume(double* pVal) = 0;
  virtual HRESULT get_htdif_min(double* pVal) = 0;
  virtual HRESULT get_htdif_max(double* pVal) = 0;
  virtual HRESULT get_htdif_avg(double* pVal) = 0;
  virtual HRESULT get_htdif_var(double* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Write-only for clients: no member reads a point back, counts the points or replaces a single
// one. To correct a table, call Clear and add the whole set again.
struct IStrappingTable : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{4167D08E-2F4A-46C4-A326-15706FDA9EFD}");
  // Level comes first, in centimetres, then volume in litres, so Add(100.0, 5000.0) enters five
  // cubic metres at a height of one metre. Both are doubles, and the compiler does not notice when
  // they are swapped.
  virtual HRESULT Add(double Level, double Volume) = 0;
  virtual HRESULT Clear() = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Has the same two signatures as IStrappingTable but is a separate type with its own IID, so a
// pointer to one table cannot be passed where the other is expected. The two stay distinct even
// though their calls look alike.
struct ICorrectionTable : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{D17084D0-393A-4ED0-A95C-E3F7E899D330}");
  virtual HRESULT Add(double Level, double Volume) = 0;
  virtual HRESULT Clear() = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Settings of one tank, where each value is a get and put pair. There is no call that sets several
// values at once, so a tank is configured step by step and is partly set up between the calls.
struct ITankConfig : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{62888C7F-F150-42D7-8D60-2D5C0E8C1A31}");
  virtual HRESULT get_Name(zem::com::Bstr* pVal) = 0;
  // Text is taken by const reference, so the caller's string stays its own and is unchanged by the
  // call. The getter fills a Bstr that the caller supplies.
  virtual HRESULT put_Name(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Shape(std::int32_t* pVal) = 0;
  // In IDispatch a property's getter and setter share one DISPID and are told apart by the flags
  // of the Invoke call. The pair must therefore keep the same name and value type.
  virtual HRESULT put_Shape(std::int32_t newVal) = 0;
  virtual HRESULT get_Diameter(double* pVal) = 0;
  virtual HRESULT put_Diameter(double newVal) = 0;
  virtual HRESULT get_DishedRadius(double* pVal) = 0;
  virtual HRESULT put_DishedRadius(double newVal) = 0;
  virtual HRESULT get_MaxVolume(double* pVal) = 0;
  virtual HRESULT put_MaxVolume(double newVal) = 0;
  virtual HRESULT get_ProductDensity(double* pVal) = 0;
  virtual HRESULT put_ProductDensity(double newVal) = 0;
  virtual HRESULT get_ManifoldOffset(double* pVal) = 0;
  virtual HRESULT put_ManifoldOffset(double newVal) = 0;
  virtual HRESULT get_VaporRecoveryType(std::int32_t* pVal) = 0;
  virtual HRESULT put_VaporRecoveryType(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Takes the measurements in, and this is where engine events start. NewSegment and NewTest run on
// the calling thread before the call returns, so a caller must not hold a non-recursive lock that
// its own event handler also needs, or it blocks itself. State changed by the handler is already
// changed when the call comes back.
struct ITankData : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{30B2A024-FB3A-42B8-9A03-9B4C8D7E06BB}");
  // The five positions are separate pairs, not one indexed property. A sixth sensor would need a
  // new pair here and another parameter in TemperatureAll.
  virtual HRESULT get_Thermistor1Position(double* pVal) = 0;
  virtual HRESULT put_Thermistor1Position(double newVal) = 0;
  virtual HRESULT get_Thermistor2Position(double* pVal) = 0;
  virtual HRESULT put_Thermistor2Position(double newVal) = 0;
  virtual HRESULT get_Thermistor3Position(double* pVal) = 0;
  virtual HRESULT put_Thermistor3Position(double newVal) = 0;
  virtual HRESULT get_Thermistor4Position(double* pVal) = 0;
  virtual HRESULT put_Thermistor4Position(double newVal) = 0;
  virtual HRESULT get_Thermistor5Position(double* pVal) = 0;
  virtual HRESULT put_Thermistor5Position(double newVal) = 0;
  // Number comes before Value, and C++ converts between int and double silently. A call ending in
  // (15.7, 2) compiles and arrives as Number 15 and Value 2.0, so check the order at each call
  // site.
  virtual HRESULT Temperature(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, std::int32_t Number, double Value) = 0;
  // Water and Product have identical signatures and both take a level in centimetres, not a
  // volume. Only the method chosen says which liquid was measured.
  virtual HRESULT Water(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, double Level) = 0;
  virtual HRESULT Product(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, double Level) = 0;
  virtual HRESULT Density(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, double Value) = 0;
  // Carries times but no value, and belongs to this one tank. IAlgorithm has a method of the same
  // name that takes neither a time nor a tank.
  virtual HRESULT PowerDown(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser) = 0;
  virtual HRESULT TankStatus(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, std::int32_t Status) = 0;
  virtual HRESULT PumpStatus(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, std::int32_t Status) = 0;
  virtual HRESULT VCF(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, double Value) = 0;
  // Gives five readings one common pair of times. No parameter can mark a reading as absent, so a
  // caller with fewer than five values can send them one by one through Temperature.
  virtual HRESULT TemperatureAll(const zem::com::Variant& TimeSystem, const zem::com::Variant& TimeUser, double T1, double T2, double T3, double T4, double T5) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The hub for one tank: settings, measurements and tables are reached through the objects it hands
// out, while results are fetched by id. Its own Id is read-only and is the number given to
// IAlgorithm::CreateTank.
struct ITank : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B0539F48-F7AA-4857-972C-6B98282A0E15}");
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_GroupId(std::int32_t* pVal) = 0;
  virtual HRESULT put_GroupId(std::int32_t newVal) = 0;
  virtual HRESULT get_ProductId(std::int32_t* pVal) = 0;
  virtual HRESULT put_ProductId(std::int32_t newVal) = 0;
  // By the COM rule an interface pointer returned through an out parameter comes with a reference
  // that the caller must release. The same holds for the other members here that fill an interface
  // pointer.
  virtual HRESULT get_TankConfig(ITankConfig** pVal) = 0;
  virtual HRESULT get_TankData(ITankData** pVal) = 0;
  virtual HRESULT get_StrappingTable(IStrappingTable** pVal) = 0;
  virtual HRESULT get_CorrectionTable(ICorrectionTable** pVal) = 0;
  virtual HRESULT get_LCMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_LCMode(std::int32_t newVal) = 0;
  // Has no setter, unlike LCMode itself, so a client can read this value but not store one.
  virtual HRESULT get_LCModeAutoconfigured(std::int32_t* pVal) = 0;
  virtual HRESULT get_HTMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_HTMode(std::int32_t newVal) = 0;
  virtual HRESULT get_LastSegmentId(std::int32_t* pVal) = 0;
  virtual HRESULT get_LastTestId(std::int32_t* pVal) = 0;
  // The answer is the int32 behind pVal, not the HRESULT. S_OK is 0, so using the returned code as
  // a condition reads success as false; check the code first and the value afterwards.
  virtual HRESULT IsNewSegment(std::int32_t* pVal) = 0;
  virtual HRESULT IsNewTest(std::int32_t* pVal) = 0;
  // Takes the id that NewSegment delivers or LastSegmentId returns. The object is a snapshot, so
  // later changes in the engine do not show in it.
  virtual HRESULT GetSegment(std::int32_t Id, ISegment** pVal) = 0;
  virtual HRESULT GetTest(std::int32_t Id, ITest** pVal) = 0;
  // Centimetres in and litres out; VolumeToLevel goes the other way. Both directions use doubles,
  // so a wrong choice of method shows only in the numbers.
  virtual HRESULT LevelToVolume(double Level, double* pVal) = 0;
  virtual HRESULT VolumeToLevel(double Volume, double* pVal) = 0;
  virtual HRESULT get_RunningSegmentId(std::int32_t* pVal) = 0;
  virtual HRESULT get_RunningTestId(std::int32_t* pVal) = 0;
  virtual HRESULT get_ManifoldState(std::int32_t* pVal) = 0;
  virtual HRESULT get_CreationDateSystem(zem::com::Variant* pVal) = 0;
  // The system and user creation dates are stored by two separate calls. A caller that changes one
  // has to set the other too, or the pair describes two different moments.
  virtual HRESULT put_CreationDateSystem(const zem::com::Variant& newVal) = 0;
  virtual HRESULT get_CreationDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_CreationDateUser(const zem::com::Variant& newVal) = 0;
  virtual HRESULT Reset() = 0;
  // Expects a test id, which RunningTestId supplies, although the object returned is about
  // segments. Passing a segment id compiles, as both are int32.
  virtual HRESULT GetSegmentBuffer(std::int32_t TestId, ISegmentBuffer** pVal) = 0;
  virtual HRESULT IsReadyForManifoldBrokenTest(std::int32_t* pVal) = 0;
  virtual HRESULT get_EvaporationMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_EvaporationMode(std::int32_t newVal) = 0;
  virtual HRESULT get_SerializeId(std::int32_t* pVal) = 0;
  // Can be written by the client, whereas Id cannot, so the two are separate numbers and need not
  // be equal.
  virtual HRESULT put_SerializeId(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

struct IGroupConfig : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{9E2F21FD-0DB0-48CC-BA8A-87CDE2DF7AB8}");
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT put_Type(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Each value is a get and put pair, ValidManifold included. That flag is thus a stored value like
// the others, and nothing in the interface ties it to them: whoever writes the figures must write
// the flag as well.
struct IManifoldData : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{6B2D0E70-1726-4912-9654-C842A2D26349}");
  virtual HRESULT get_DateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_DateSystem(const zem::com::Variant& newVal) = 0;
  virtual HRESULT get_DateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_DateUser(const zem::com::Variant& newVal) = 0;
  virtual HRESULT get_Height1(double* pVal) = 0;
  virtual HRESULT put_Height1(double newVal) = 0;
  virtual HRESULT get_HtCode2(std::int32_t* pVal) = 0;
  virtual HRESULT put_HtCode2(std::int32_t newVal) = 0;
  virtual HRESULT get_HtDeltaStd(double* pVal) = 0;
  virtual HRESULT put_HtDeltaStd(double newVal) = 0;
  virtual HRESULT get_HtDeltaAvgB(double* pVal) = 0;
  virtual HRESULT put_HtDeltaAvgB(double newVal) = 0;
  virtual HRESULT get_HtDeltaAvgG(double* pVal) = 0;
  virtual HRESULT put_HtDeltaAvgG(double newVal) = 0;
  virtual HRESULT get_HtNumB(std::int32_t* pVal) = 0;
  virtual HRESULT put_HtNumB(std::int32_t newVal) = 0;
  virtual HRESULT get_HtNumG(std::int32_t* pVal) = 0;
  virtual HRESULT put_HtNumG(std::int32_t newVal) = 0;
  virtual HRESULT get_ValidManifold(std::int32_t* pVal) = 0;
  virtual HRESULT put_ValidManifold(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Offers no way to list or add tanks. Membership is set from the other side, by writing the
// group's id to ITank::put_GroupId.
struct IGroup : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{19462B3E-AC6A-40FB-B7FF-57F76F9E0DF6}");
  virtual HRESULT get_GroupConfig(IGroupConfig** pVal) = 0;
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_ManifoldData(IManifoldData** pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Everything here is text, including Id, which differs from the int32 ids of tanks, groups and
// tests. Code that handles ids generically must not assume a number.
struct ISiteConfig : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{47A33ED1-A987-4EB1-BF32-9693B05FB895}");
  virtual HRESULT get_Id(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Id(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Name(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Name(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Address1(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Address1(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Address2(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Address2(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_City(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_City(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_State(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_State(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Zip(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Zip(const zem::com::Bstr& newVal) = 0;
  virtual HRESULT get_Country(zem::com::Bstr* pVal) = 0;
  virtual HRESULT put_Country(const zem::com::Bstr& newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Read-only copy of one delivery. Its fields come from more than one call: Add brings the dates
// and totals, UpdateProduct the start and end volumes, and UpdateTemperature the start and end
// temperatures. GroupId is an argument of none of them.
struct IDelivery : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{D061299F-9CC7-43D5-9006-3225FCD8C9CE}");
  virtual HRESULT get_TankId(std::int32_t* pVal) = 0;
  virtual HRESULT get_GroupId(std::int32_t* pVal) = 0;
  virtual HRESULT get_DeliveryId(std::int32_t* pVal) = 0;
  virtual HRESULT get_StartDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_StartDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_EndDateSystem(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_EndDateUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_ProductVolume(double* pVal) = 0;
  virtual HRESULT get_NetProductVolume(double* pVal) = 0;
  virtual HRESULT get_Temperature(double* pVal) = 0;
  virtual HRESULT get_StartProductVolume(double* pVal) = 0;
  virtual HRESULT get_StartNetProductVolume(double* pVal) = 0;
  virtual HRESULT get_EndProductVolume(double* pVal) = 0;
  virtual HRESULT get_EndNetProductVolume(double* pVal) = 0;
  virtual HRESULT get_StartTemperature(double* pVal) = 0;
  virtual HRESULT get_EndTemperature(double* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// A delivery is addressed by TankId and DeliveryId together, in the updates as well as in
// GetDelivery. The usual path is Add first, then the two updates with the same pair of ids, then
// reading a copy.
struct IDeliveries : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3673B42C-D71C-4389-966F-58AC66C76AEB}");
  // The four dates run start system, start user, end system, end user, and share one type, as do
  // the three doubles after them. The compiler catches no swap among them.
  virtual HRESULT Add(std::int32_t TankId, std::int32_t DeliveryId, const zem::com::Variant& StartDateSystem, const zem::com::Variant& StartDateUser, const zem::com::Variant& EndDateSystem, const zem::com::Variant& EndDateUser, double ProductVolume, double NetProductVolume, double Temperature) = 0;
  virtual HRESULT UpdateProduct(std::int32_t TankId, std::int32_t DeliveryId, double StartProductVolume, double StartNetProductVolume, double EndProductVolume, double EndNetProductVolume) = 0;
  virtual HRESULT UpdateTemperature(std::int32_t TankId, std::int32_t DeliveryId, double StartTemperature, double EndTemperature) = 0;
  // There is no count and no index, so a client reaches the latest delivery of a tank this way, or
  // an older one through GetDelivery if it knows the id.
  virtual HRESULT GetLastDelivery(std::int32_t TankId, IDelivery** ppDelivery) = 0;
  virtual HRESULT GetDelivery(std::int32_t TankId, std::int32_t DeliveryId, IDelivery** ppDelivery) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Entry point from which the other objects are reached. Tanks and groups are created by id and
// then fetched by the same id; measurements go in through a tank's ITankData, and results come
// back through events or by asking the tank.
struct IAlgorithm : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{CBD3EE4C-1443-4003-B11C-CF0913DB4BA9}");
  virtual HRESULT get_Tank(std::int32_t Id, ITank** pVal) = 0;
  virtual HRESULT get_Group(std::int32_t Id, IGroup** pVal) = 0;
  virtual HRESULT get_SiteConfig(ISiteConfig** pVal) = 0;
  // Reports just an HRESULT and hands out no object, so a caller follows it with get_Tank and the
  // same Id.
  virtual HRESULT CreateTank(std::int32_t Id) = 0;
  virtual HRESULT CreateGroup(std::int32_t Id) = 0;
  virtual HRESULT get_Deliveries(IDeliveries** pVal) = 0;
  // The engine has no files of its own, so the caller has to keep this text and pass it back
  // unchanged to RestoreTempDataFrom. Without that, the saved state is lost with the process.
  virtual HRESULT StoreTempDataTo(zem::com::Bstr* pData) = 0;
  virtual HRESULT RestoreTempDataFrom(const zem::com::Bstr& Data) = 0;
  // Takes an id and answers with an unsigned value, where the neighbouring members use int32. The
  // pointer types do not convert, so callers need a uint32 variable.
  virtual HRESULT get_State(std::int32_t Id, std::uint32_t* pVal) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT Version(zem::com::Bstr* pVersion) = 0;
  virtual HRESULT PowerDown() = 0;
  // Has no out parameter, so a caller cannot learn the mask in force from this call.
  virtual HRESULT LogMask(std::int32_t Set, std::int32_t Clear) = 0;
  virtual HRESULT get_StatisticsDistanceFromMean(double* pVal) = 0;
  virtual HRESULT get_StatisticsLargeCapacityThreshold(double* pVal) = 0;
  virtual HRESULT get_StatisticsLeakAutoReset(std::int32_t* pVal) = 0;
  // The only setter among the Statistics members; the two threshold values above can be read but
  // not changed through this interface.
  virtual HRESULT put_StatisticsLeakAutoReset(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Implemented by the client and called by the engine. The events carry ids but no results: a
// handler goes from TankId through get_Tank to the tank, and from there fetches the segment or
// test by the second id.
struct _IAlgorithmEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{A78B7DD6-49D2-4ECC-BFB3-08943CC65FBD}");
  virtual HRESULT NewSegment(std::int32_t TankId, std::int32_t SegmentId) = 0;
  virtual HRESULT NewTest(std::int32_t TankId, std::int32_t TestId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

}  // namespace LEAKSTATLib
