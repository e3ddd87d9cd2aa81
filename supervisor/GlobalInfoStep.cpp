// SaveGlobalInfo: the site identifier of tb_site in the registry.
#include "platform/log/Log.h"
#include "supervisor/DatabaseOpener.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {

constexpr std::size_t kSiteIdMaxChars = 128;

}  // namespace

// Returns 1 when the identifier was written, otherwise the code of the step that failed.
int SaveGlobalInfo(const DatabaseCare& care) {
  OpenSet set;
  const int opened = ExecuteOpenDatabase(care, kSystemDatabase, set, nullptr);
  if (opened != kDatabaseOpened) {
    Log(LOG_PRI_ERR, "Open database error %x. (Global Info)", static_cast<unsigned>(opened));
    return opened;
  }
  std::int32_t rows = 0;
  // Exactly one site row is required; with none or several there is no single identifier to store.
  if (FAILED(set.db.Execute("SELECT sit_id FROM tb_site")) || FAILED(set.db.Cursor()->get_RecordCount(&rows)) ||
      rows != 1) {
    Log(LOG_PRI_ERR, "Open database error %x. Unexpected number of records. (Global Info)",
        static_cast<unsigned>(kDatabaseOpened));
    CloseDatabase(care, set);
    return kErrSiteRows;
  }
  zem::com::Bstr value;
  set.db.Row()->get_ValueString(zem::com::Bstr("sit_id"), &value);
  // The value has been fetched by now, so the database need not stay open for the registry write.
  CloseDatabase(care, set);
  // Cut to the limit first, then stripped of trailing blanks, so "AB12  " is stored as "AB12".
  std::string siteId = value.str().substr(0, kSiteIdMaxChars);
  while (!siteId.empty() && siteId.back() == ' ') siteId.pop_back();
  const int written =
      WriteRegistrySetting(care, std::string("HKEY_LOCAL_MACHINE\\") + kGlobalInfoKey, "SiteId", 'S', siteId);
  return written < 0 ? written : 1;
}

}  // namespace zem::supervisor
