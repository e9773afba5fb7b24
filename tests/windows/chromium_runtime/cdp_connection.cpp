/*
 * Speaks the DevTools protocol as a WebSocket client written directly on Winsock. Opening a
 * connection performs the HTTP upgrade, creates a message-only window and starts a detached reader
 * thread. Outgoing calls are numbered and their callbacks filed by that number; incoming frames
 * are joined into messages, queued under a lock and announced to the window, whose procedure
 * parses them and runs the matching callback or the event sink. The callback map and the posted
 * work have no lock, so calls and posts must come from the thread that opened the connection,
 * which must also run a message loop.
 */
#include "cdp_connection.hpp"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

namespace chromium_runtime {
namespace {

constexpr UINT kReceived = WM_APP + 11;
constexpr UINT kPosted = WM_APP + 12;

// `send` may take only part of the data, so the rest is offered again: of 10 bytes with 4 taken,
// the next round sends 6.
bool send_all(SOCKET socket, const char* data, std::size_t size) {
  while (size > 0) {
    const int sent = send(socket, data, static_cast<int>(size), 0);
    if (sent <= 0) {
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// False also when the peer closes in the middle, in which case `data` may be partly filled.
bool receive_exactly(SOCKET socket, char* data, std::size_t size) {
  while (size > 0) {
    const int got = recv(socket, data, static_cast<int>(size), 0);
    if (got <= 0) {
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// "ws://<host>:<port><path>" split; false when it is not of that form.
bool split_address(const std::string& address, std::string& host, std::string& port,
                   std::string& path) {
  constexpr std::string_view kScheme = "ws://";
  if (!address.starts_with(kScheme)) {
    return false;
  }
  const std::size_t slash = address.find('/', kScheme.size());
  const std::string authority = address.substr(kScheme.size(), slash - kScheme.size());
  const std::size_t colon = authority.rfind(':');
  if (slash == std::string::npos || colon == std::string::npos) {
    return false;
  }
  host = authority.substr(0, colon);
  port = authority.substr(colon + 1);
  path = address.substr(slash);
  return true;
}

}  // namespace

CdpConnection* CdpConnection::open(const std::string& address, std::string& why) {
  std::string host;
  std::string port;
  std::string path;
  if (!split_address(address, host, port, path)) {
    why = "not a DevTools address: " + address;
    return nullptr;
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    why = "no Winsock";
    return nullptr;
  }
  addrinfo hints{};
  // Only IPv4 addresses are asked for, and only the first one found is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    why = "cannot resolve " + host;
    return nullptr;
  }
  const SOCKET socket = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected = socket != INVALID_SOCKET &&
                         connect(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected) {
    why = "cannot connect to " + host + ":" + port;
    return nullptr;
  }
  // Messages are small and answered one by one: no waiting for a full segment.
  const BOOL no_delay = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
             sizeof no_delay);
  const std::string handshake = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + port +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
  std::string answer;
  if (send_all(socket, handshake.data(), handshake.size())) {
    char byte = 0;
    // Read byte by byte up to the blank line, because anything after it is already WebSocket
    // frames and belongs to `read_frames`. The size limit ends an answer that has no blank line.
    while (!answer.ends_with("\r\n\r\n") && answer.size() < 8192 &&
           receive_exactly(socket, &byte, 1)) {
      answer += byte;
    }
  }
  if (!answer.starts_with("HTTP/1.1 101")) {
    why = "the DevTools endpoint refused the WebSocket: " + answer.substr(0, answer.find('\r'));
    closesocket(socket);
    return nullptr;
  }
  // The constructor creates the window before the reader starts, since the reader posts to it. The
  // object is never destroyed, so the detached thread's pointer stays valid.
  auto* connection = new CdpConnection(socket);
  std::thread([connection] { connection->read_frames(); }).detach();
  return connection;
}

CdpConnection::CdpConnection(SOCKET socket) : socket_(socket) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"Chromium Runtime DevTools";
  RegisterClassW(&window_class);
  // The window belongs to the thread that runs this constructor, so that thread's message loop
  // runs the callbacks.
  window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, window_class.hInstance, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void CdpConnection::call(const std::string& session, const std::string& method,
                         nlohmann::json params, Reply reply) {
  const std::int64_t id = next_id_++;
  nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) {
    message["sessionId"] = session;
  }
  // Filed before the frame is sent, so the answer finds it. Without a callback nothing is filed
  // and the answer is dropped on arrival.
  if (reply) {
    waiting_.emplace(id, std::move(reply));
  }
  send_frame(0x1, message.dump());
}

void CdpConnection::post(std::function<void()> work) {
  posted_.push_back(std::move(work));
  PostMessageW(window_, kPosted, 0, 0);
}

// A client's frame: final, masked (with a zero mask, which leaves the bytes as they are).
void CdpConnection::send_frame(unsigned char opcode, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x80U | opcode);
  const std::size_t size = payload.size();
  // The length takes one of three forms, in network byte order: 125 fits in the second byte, 300
  // becomes the marker 126 and the bytes 01 2C, and 65536 becomes 127 and eight bytes.
  if (size < 126) {
    frame += static_cast<char>(0x80U | size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(0x80U | 126U);
    frame += static_cast<char>(size >> 8U);
    frame += static_cast<char>(size & 0xFFU);
  } else {
    frame += static_cast<char>(0x80U | 127U);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((size >> static_cast<unsigned>(shift)) & 0xFFU);
    }
  }
  frame.append(4, '\0');
  frame += payload;
  // Held for the whole frame, so that a pong from the reader thread cannot land inside a call's
  // bytes.
  const std::lock_guard lock{send_lock_};
  if (!send_all(socket_, frame.data(), frame.size())) {
    std::fprintf(stderr, "chromium runtime: the DevTools connection is gone\n");
  }
}

// On the reader thread: whole messages, queued for the UI thread.
void CdpConnection::read_frames() {
  // Collects the fragments of one message across frames; a ping between two fragments leaves it
  // untouched.
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!receive_exactly(socket_, reinterpret_cast<char*>(head), 2)) {
      break;
    }
    const unsigned opcode = head[0] & 0x0FU;
    std::uint64_t size = head[1] & 0x7FU;
    if (size >= 126) {
      unsigned char longer[8];
      const std::size_t bytes = size == 126 ? 2 : 8;
      if (!receive_exactly(socket_, reinterpret_cast<char*>(longer), bytes)) {
        break;
      }
      // The longer length arrives high byte first: 01 2C gives (1 << 8) | 0x2C = 300.
      size = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        size = (size << 8U) | longer[i];
      }
    }
    std::string payload(size, '\0');
    if (size > 0 && !receive_exactly(socket_, payload.data(), payload.size())) {
      break;
    }
    if (opcode == 0x8) {
      break;
    }
    if (opcode == 0x9) {
      send_frame(0xA, payload);
      continue;
    }
    // Only text frames and their continuations are kept. The payload of a skipped frame has
    // already been read, so the next header is read from the right place.
    if (opcode != 0x1 && opcode != 0x0) {
      continue;
    }
    message += payload;
    // The top bit marks the last fragment; the exchange hands the message over and leaves an empty
    // one for the next.
    if ((head[0] & 0x80U) != 0) {
      {
        const std::lock_guard lock{received_lock_};
        received_.push_back(std::exchange(message, {}));
      }
      PostMessageW(window_, kReceived, 0, 0);
    }
  }
  std::fprintf(stderr, "chromium runtime: the DevTools connection closed\n");
}

// Empties the whole queue, so a later kReceived may find nothing to do. The lock is released
// before any callback runs, so the reader can go on queueing meanwhile.
void CdpConnection::deliver_received() {
  for (;;) {
    std::string text;
    {
      const std::lock_guard lock{received_lock_};
      if (received_.empty()) {
        return;
      }
      text = std::move(received_.front());
      received_.pop_front();
    }
    // Parsing without exceptions yields a discarded value for malformed text, which is not an
    // object and is skipped.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) {
      continue;
    }
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      const auto waiting = waiting_.find(id->get<std::int64_t>());
      if (waiting == waiting_.end()) {
        continue;
      }
      // Taken out of the map before it runs, so a callback that makes calls of its own, or throws,
      // leaves no used entry behind.
      const Reply reply = std::move(waiting->second);
      waiting_.erase(waiting);
      if (const auto error = message.find("error"); error != message.end()) {
        reply(nullptr, error->value("message", std::string{"error"}));
      } else {
        // An answer without a result is passed on as an empty object. The pointer is valid only
        // during the callback, which must copy what it wants to keep.
        const nlohmann::json result = message.value("result", nlohmann::json::object());
        reply(&result, {});
      }
    } else if (events_ && message.contains("method")) {
      events_(message.value("sessionId", std::string{}), message.value("method", std::string{}),
              message.value("params", nlohmann::json::object()));
    }
  }
}

LRESULT CALLBACK CdpConnection::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == kReceived || message == kPosted) {
    auto* connection = reinterpret_cast<CdpConnection*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Exception barrier: nothing unwinds into the message loop.
    try {
      if (connection != nullptr && message == kReceived) {
        connection->deliver_received();
      } else if (connection != nullptr && !connection->posted_.empty()) {
        // One piece of work per posted message, removed before it runs because it may post more.
        const std::function<void()> work = std::move(connection->posted_.front());
        connection->posted_.pop_front();
        work();
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "chromium runtime: %s\n", error.what());
      std::abort();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace chromium_runtime
