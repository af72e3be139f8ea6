#include "platform/http_request.h"

namespace tarnvex::http {

// WinHTTP comes next; until then every exchange fails the way an unreachable
// server does.
struct Client::State {};

Client::Client() : state_(std::make_unique<State>()) {}

Client::~Client() = default;

Reply Client::Exchange(const Request& /*request*/) {
  Reply reply;
  reply.error = "no HTTP client on this platform yet";
  return reply;
}

}  // namespace tarnvex::http
