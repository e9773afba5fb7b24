// The development server's probe on Windows: a development run shows the server's pages only
// when the server takes a connection; otherwise the pages come from the bundle. The core decides
// whether there is a server to ask at all.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "core/application.hpp"
#include "win32/win32.backend.hpp"

namespace dremin::win32 {
namespace {

// How long a development server may take to accept a connection. A refused connection
// (nothing listens) is answered at once; this bounds a server that hangs.
constexpr long kProbeSeconds = 1;

class Winsock {
 public:
  Winsock() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  ~Winsock() {
    if (started_) {
      WSACleanup();
    }
  }
  [[nodiscard]] bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

class Socket {
 public:
  explicit Socket(const addrinfo& address)
      : socket_(::socket(address.ai_family, address.ai_socktype, address.ai_protocol)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
    }
  }
  [[nodiscard]] SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

class AddressList {
 public:
  AddressList(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list_) != 0) {
      list_ = nullptr;
    }
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  ~AddressList() {
    if (list_ != nullptr) {
      freeaddrinfo(list_);
    }
  }
  [[nodiscard]] const addrinfo* first() const { return list_; }

 private:
  addrinfo* list_ = nullptr;
};

bool connects(const addrinfo& address) {
  const Socket socket(address);
  if (socket.get() == INVALID_SOCKET) {
    return false;
  }
  u_long non_blocking = 1;
  ioctlsocket(socket.get(), FIONBIO, &non_blocking);
  if (connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    return true;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    return false;
  }
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket.get(), &writable);
  FD_SET(socket.get(), &failed);
  timeval timeout{kProbeSeconds, 0};
  if (select(0, nullptr, &writable, &failed, &timeout) <= 0 ||
      FD_ISSET(socket.get(), &failed) != 0) {
    return false;
  }
  int error = 0;
  int size = sizeof error;
  return getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) ==
             0 &&
         error == 0;
}

bool answers(const DevServer& server) {
  const Winsock winsock;
  if (!winsock.started()) {
    return false;
  }
  const AddressList addresses(server.host, server.port);
  for (const addrinfo* address = addresses.first(); address != nullptr;
       address = address->ai_next) {
    if (connects(*address)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void choose_dev_server(Application& app) {
  app.choose_dev_server(answers);
}

}  // namespace dremin::win32
