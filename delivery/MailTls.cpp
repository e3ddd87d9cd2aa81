#include "delivery/MailTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace zem::delivery {

struct TlsSession::State {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~State() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

std::string OpenSslErrorText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// -2 with the events to wait for, -1 for a failure (the error queue is cleared).
ssize_t TlsResult(SSL* ssl, int result, short* events) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      *events = POLLIN;
      return -2;
    case SSL_ERROR_WANT_WRITE:
      *events = POLLOUT;
      return -2;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      ERR_clear_error();
      return -1;
  }
}

}  // namespace

TlsSession::TlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::Start(int fd, const std::string& serverName, const std::string& caFile,
                                              std::chrono::milliseconds timeout, std::string* why) {
  auto state = std::make_unique<State>();
  state->ctx = SSL_CTX_new(TLS_client_method());
  if (!state->ctx) {
    *why = OpenSslErrorText();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(state->ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(state->ctx, SSL_VERIFY_PEER, nullptr);
  const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(state->ctx)
                                    : SSL_CTX_load_verify_locations(state->ctx, caFile.c_str(), nullptr);
  if (loaded != 1) {
    *why = "trust store not loaded: " + OpenSslErrorText();
    return nullptr;
  }
  state->ssl = SSL_new(state->ctx);
  if (!state->ssl || SSL_set_fd(state->ssl, fd) != 1) {
    *why = OpenSslErrorText();
    return nullptr;
  }
  in6_addr scratch{};
  const bool isAddress = inet_pton(AF_INET, serverName.c_str(), &scratch) == 1 ||
                         inet_pton(AF_INET6, serverName.c_str(), &scratch) == 1;
  X509_VERIFY_PARAM* param = SSL_get0_param(state->ssl);
  const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), 0);
  if (named != 1 || (!isAddress && SSL_set_tlsext_host_name(state->ssl, serverName.c_str()) != 1)) {
    *why = "server name not usable: " + OpenSslErrorText();
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int result = SSL_connect(state->ssl);
    if (result == 1) break;
    short events = 0;
    if (TlsResult(state->ssl, result, &events) != -2) {
      const long verify = SSL_get_verify_result(state->ssl);
      *why = verify != X509_V_OK ? std::string("certificate: ") + X509_verify_cert_error_string(verify)
                                 : "handshake: " + OpenSslErrorText();
      return nullptr;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      *why = "handshake timed out";
      return nullptr;
    }
  }
  return std::unique_ptr<TlsSession>(new TlsSession(std::move(state)));
}

ssize_t TlsSession::Write(const void* data, std::size_t length, short* events) {
  std::size_t written = 0;
  const int result = SSL_write_ex(state_->ssl, data, length, &written);
  if (result == 1) return static_cast<ssize_t>(written);
  const ssize_t r = TlsResult(state_->ssl, result, events);
  return r == 0 ? -1 : r;
}

ssize_t TlsSession::Read(void* data, std::size_t length, short* events) {
  std::size_t read = 0;
  const int result = SSL_read_ex(state_->ssl, data, length, &read);
  if (result == 1) return static_cast<ssize_t>(read);
  return TlsResult(state_->ssl, result, events);
}

bool TlsSession::Pending() const { return SSL_pending(state_->ssl) > 0; }

void TlsSession::Shutdown() {
  SSL_shutdown(state_->ssl);
  ERR_clear_error();
}

}  // namespace zem::delivery
