/*
 * Loads a serial line's parameters from the system database and moves them into and out of
 * termios. ReadSerialSetup fills a SerialSetup, MakeLineSettings applies it to a copy of the
 * settings found on the port, and BaudOf and BitsPerCharacter read a termios back. Nothing here
 * touches the port itself, and no state is kept between calls.
 */
#include "probenet/SerialLineSettings.h"

#include "common/DataAccessInterface.h"
#include "common/SystemDatabase.h"
#include "common/interfaces/DataAccess.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/devices/BaudRates.h"
#include "platform/log/Log.h"

namespace zem::pnet {
HRESULT ReadSerialSetup(const std::string& name, SerialSetup* setup) {
  using zem::com::Bstr;
  zem::com::ComPtr<IDAOKX> dao;
  HRESULT hr = zem::com::CreateInstance<IDAOKX>(kProgIdDAOKXIndependent, &dao, CLSCTX_ALL);
  if (FAILED(hr)) return hr;
  if (!dao) return E_POINTER;
  zem::com::ComPtr<IRSKX> rs;
  zem::com::ComPtr<IROWKX> row;
  if (FAILED(hr = GetDataAccessInterface(dao.get(), "IRSKX", &rs)) || FAILED(hr = GetDataAccessInterface(dao.get(), "IROWKX", &row))) return hr;
  if (FAILED(hr = dao->Open(Bstr(kSystemDatabasePath), Bstr(""), Bstr("")))) return hr;
  // Once Open has succeeded there is a single way out, so the database is closed after a failed
  // query too.
  hr = dao->Execute(Bstr("SELECT * FROM tb_serial WHERE ser_iface = " + zem::sql::Literal(name) + ";"));
  if (SUCCEEDED(hr) && rs->MoveFirst() == S_OK) {
    Bstr parity;
    row->get_ValueInteger(Bstr("ser_brate"), &setup->baud);
    row->get_ValueInteger(Bstr("ser_data"), &setup->dataBits);
    row->get_ValueInteger(Bstr("ser_stop"), &setup->stopBits);
    row->get_ValueString(Bstr("ser_parity"), &parity);
    setup->parity = parity.str();
    hr = S_OK;
  } else if (SUCCEEDED(hr)) {
    logMessage(LOG_PRI_ERR, "there is no comm setup for %s", name.c_str());
    hr = E_FAIL;
  }
  dao->Close();
  return hr;
}

std::optional<termios> MakeLineSettings(const termios& found, const SerialSetup& setup) {
  termios t = found;
  const auto speed = zem::devices::SpeedOfBaud(setup.baud);
  if (!speed) return std::nullopt;
  tcflag_t size = 0;
  switch (setup.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return std::nullopt;
  }
  // An empty parity text gives NUL, which the tests below treat as any letter but N and E: odd,
  // with checking on.
  const char p = setup.parity.empty() ? '\0' : setup.parity[0];

  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | IMAXBEL | IGNPAR | INPCK);
  if (p != 'N') t.c_iflag |= INPCK;  // parity checked on lines that carry it
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is a field of several bits and must be cleared first: on Linux, CS7 ORed onto a found
  // CS8 would stay CS8.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | CLOCAL;
  if (setup.stopBits == 2) t.c_cflag |= CSTOPB;
  if (p == 'E') t.c_cflag |= PARENB;
  else if (p != 'N') t.c_cflag |= PARENB | PARODD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  return t;
}

std::uint32_t BaudOf(const termios& t) {
  return static_cast<std::uint32_t>(zem::devices::BaudOfSpeed(cfgetospeed(&t)));
}

std::uint32_t BitsPerCharacter(const termios& t) {
  std::uint32_t data = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: break;
  }
  // 8 data bits, no parity, one stop bit: 1 + 8 + 0 + 1 = 10. 7 data bits, even parity, two stop
  // bits: 1 + 7 + 1 + 2 = 11.
  return 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

}  // namespace zem::pnet
