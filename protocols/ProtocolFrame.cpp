/*
 * Joins an engine's worker to the one channel it works on. Open only stores the texts; Start
 * discards the old channel and builds a new one from them. Start, Stop, Close and the destructor
 * stop the worker before they touch the channel, because the worker uses it without a lock here.
 */
#include "protocols/ProtocolFrame.h"

#include <new>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "protocols/FrameSettings.h"
#include "protocols/SerialChannel.h"
#include "protocols/TcpChannel.h"

namespace zem::protocols {

CProtocolFrame::CProtocolFrame(std::string name) : name_(std::move(name)) {}

CProtocolFrame::~CProtocolFrame() {
  StopWorker();
  DeleteChannel();
}

HRESULT CProtocolFrame::Open(int, const char* iface, const char* listen) {
  if (iface) iface_ = std::string(zem::os::Utf8Prefix(iface, kMaxConfigText));
  if (listen) listen_ = std::string(zem::os::Utf8Prefix(listen, kMaxConfigText));
  return S_OK;
}

HRESULT CProtocolFrame::Close(bool) {
  StopWorker();
  DeleteChannel();
  return S_OK;
}

void CProtocolFrame::DeleteChannel() {
  if (!channel_) return;
  // The channel owns the event, so the worker's pointer to it is withdrawn before the channel
  // destroys it.
  SetDataEvent(nullptr);
  channel_.reset();  // shuts it: monitor ended, sockets or port closed
}

HRESULT CProtocolFrame::Start() {
  // Refused before anything changes, so a call on the worker leaves the old channel as it was.
  if (IsWorkerThread()) return E_FAIL;
  StopWorker();
  DeleteChannel();
  const FrameSettings settings = ReadFrameSettings();
  if (settings.silenceTimeoutMs) SetWaitTimeout(*settings.silenceTimeoutMs);
  // The match is case-sensitive and may be anywhere in the text: "ETH0" gives TCP, "eth0" a serial
  // port.
  const bool tcp = iface_.find("NET") != std::string::npos || iface_.find("ETH") != std::string::npos;
  if (tcp)
    channel_.reset(new (std::nothrow) CTcpChannel(name_, settings.listenAddress));
  else
    channel_.reset(new (std::nothrow) CSerialChannel(name_));
  if (!channel_) return E_FAIL;
  channel_->SetWriteTimeout(settings.writeTimeoutMs);
  channel_->SetRequestLimits(settings.requestTimeoutMs, settings.newcomerYieldMs);
  std::uint16_t port = 0;
  if (channel_->Kind() == kChannelTcp) {
    port = ParsePort(listen_);
    // ParsePort returns 0 for each text it cannot use, so an explicit ":0" leads to the default
    // port too.
    if (port == 0) {
      port = defaultPort_;
      logMessage(LOG_PRI_WARNING, "%s: wrong port number [%s], use default :%u", name_.c_str(), listen_.c_str(),
                 static_cast<unsigned>(defaultPort_));
    }
  }
  const HRESULT hr = channel_->Open(iface_, port);
  if (hr != S_OK) {
    channel_.reset();
    return hr;
  }
  return S_OK;
}

HRESULT CProtocolFrame::Stop() {
  if (IsWorkerThread()) return E_FAIL;
  StopWorker();
  if (channel_) {
    SetDataEvent(nullptr);
    channel_->Shutdown();
  }
  return S_OK;
}

std::uint16_t CProtocolFrame::ParsePort(std::string_view listen) const {
  const std::size_t colon = listen.find(':');
  if (colon == std::string_view::npos) {
    logMessage(LOG_PRI_WARNING, "%s: missing colon in port definition", name_.c_str());
    return 0;
  }
  std::uint32_t value = 0;
  for (std::size_t i = colon + 1; i < listen.size() && listen[i] >= '0' && listen[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(listen[i] - '0');
    // Checked after each digit, so value is at most 65535 before the next multiplication and
    // cannot overflow. ":70000" gives 0 at its last digit, ":502x" gives 502.
    if (value >= 65536) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

void CProtocolFrame::DropClient() {
  if (channel_) channel_->DropClient();
}

void CProtocolFrame::AfterWait() {
  if (channel_) channel_->AfterTurn();
}

}  // namespace zem::protocols
