// One DevTools protocol connection to a Chromium on this machine, over a WebSocket on the
// loopback address, for the Chromium-backed test runtime. Calls are sent from the UI thread;
// a reader thread receives the answers and events and hands them to the UI thread through its
// message queue, so every callback runs there, in the order Chromium sent them.
#pragma once

#include <windows.h>

#include <winsock2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace chromium_runtime {

class CdpConnection {
 public:
  // The call's result, or, when Chromium answered with an error, nullptr and its message.
  using Reply = std::function<void(const nlohmann::json* result, const std::string& error)>;
  // An event: the session it belongs to ("" for the browser's own), its method and params.
  using EventSink = std::function<void(const std::string& session, const std::string& method,
                                       const nlohmann::json& params)>;

  // Connects to `address` ("ws://127.0.0.1:<port>/devtools/browser/<id>"); nullptr, with the
  // reason in `why`, when that fails. To be called on the UI thread.
  static CdpConnection* open(const std::string& address, std::string& why);

  // Lives as long as the process, as the runtime's objects do: never destroyed.
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;
  ~CdpConnection() = delete;

  void call(const std::string& session, const std::string& method, nlohmann::json params,
            Reply reply = {});
  void on_event(EventSink sink) { events_ = std::move(sink); }
  // Runs `work` later on the UI thread, from the message loop, as the runtime raises its
  // events: never inside the host's own call.
  void post(std::function<void()> work);

 private:
  explicit CdpConnection(SOCKET socket);
  void read_frames();
  void send_frame(unsigned char opcode, const std::string& payload);
  void deliver_received();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  SOCKET socket_;
  HWND window_ = nullptr;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Reply> waiting_;
  EventSink events_;
  std::mutex send_lock_;  // the reader thread answers pings
  std::mutex received_lock_;
  std::deque<std::string> received_;
  std::deque<std::function<void()>> posted_;  // UI thread only
};

}  // namespace chromium_runtime
