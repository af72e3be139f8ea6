#include "platform/http_request.h"

#include <chrono>

#include "platform/posix/curl_api.h"
#include "platform/text.h"

namespace tarnvex::http {
namespace {

using Clock = std::chrono::steady_clock;

// How long the exchange loop waits for the socket before it looks at the
// time-outs again.
constexpr int kPollMs = 10;

bool Limited(int timeout_ms) { return timeout_ms > 0; }

// What the callbacks of one exchange share.
struct Transfer {
  Transfer(const Request& request_, std::string& body_) : request(request_), body(body_) {}

  const Request& request;
  std::string& body;
  bool over_cap = false;
  const Clock::time_point started = Clock::now();
  Clock::time_point last_activity = started;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool sending = false;

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (self->body.size() + bytes > self->request.max_reply_bytes) {
      self->over_cap = true;
      return 0;  // aborts the transfer
    }
    text::AppendWithinCap(self->body, std::string_view(data, bytes), self->request.max_reply_bytes);
    return bytes;
  }

  // Notes every byte moved; the exchange loop ends a transfer that has been
  // idle too long or has taken too long as a whole.
  static int Progress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now) {
    (void)down_total;
    auto* self = static_cast<Transfer*>(user);
    self->sending = up_total > 0 && up_now < up_total;
    if (down_now != self->last_down || up_now != self->last_up) {
      self->last_down = down_now;
      self->last_up = up_now;
      self->last_activity = Clock::now();
    }
    return 0;
  }

  // Idle too long, or the whole exchange over its limit.
  bool TimedOut() const {
    const Clock::time_point now = Clock::now();
    if (Limited(request.exchange_timeout_ms) &&
        now - started > std::chrono::milliseconds(request.exchange_timeout_ms)) {
      return true;
    }
    const int limit = sending ? request.send_timeout_ms : request.response_timeout_ms;
    return Limited(limit) && now - last_activity > std::chrono::milliseconds(limit);
  }
};

}  // namespace

// One easy handle per client, driven by a multi handle that keeps its
// connection to the server between exchanges.
struct Client::State {
  const CurlApi* curl = Curl();  // null when libcurl cannot be loaded: every exchange fails
  CURL* easy = curl ? curl->easy_init() : nullptr;
  CURLM* multi = curl ? curl->multi_init() : nullptr;

  ~State() {
    if (easy) curl->easy_cleanup(easy);
    if (multi) curl->multi_cleanup(multi);
  }

  // The request's headers, without the ones curl would add on its own: its
  // "Accept: */*" (unless the request has one) and the "Expect:" that would
  // wait for a 100-continue a WebDriver server never sends.
  curl_slist* Headers(const Request& request) const {
    curl_slist* list = nullptr;
    bool accept = false;
    for (const auto& [name, value] : request.headers) {
      accept = accept || text::EqualsNoCase(name, "accept");
      list = curl->slist_append(list, (name + ": " + value).c_str());
    }
    if (!accept) list = curl->slist_append(list, "Accept:");
    return curl->slist_append(list, "Expect:");
  }

  void SetUp(const Request& request, curl_slist* headers, Transfer& transfer) {
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                      long{Limited(request.connect_timeout_ms) ? request.connect_timeout_ms : 0});
    // The server is on the loopback address: a proxy from the environment
    // must not be used for it.
    curl->easy_setopt(easy, CURLOPT_PROXY, "");
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::Progress);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (request.method == "POST") {
      curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
      curl->easy_setopt(easy, CURLOPT_POST, 1L);
      curl->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
      curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method == "GET" ? nullptr : request.method.c_str());
    }
  }

  // Driven here rather than by curl_easy_perform, whose idle wake-ups come
  // only once a second: a time-out then ends within a few milliseconds.
  void Perform(Transfer& transfer, Reply& reply) {
    if (curl->multi_add_handle(multi, easy) != CURLM_OK) {
      reply.error = "the transfer could not be started";
      return;
    }
    for (;;) {
      int running = 0;
      if (curl->multi_perform(multi, &running) != CURLM_OK) {
        reply.error = "the transfer failed";
        break;
      }
      int queued = 0;
      const CURLMsg* message = curl->multi_info_read(multi, &queued);
      if (message && message->msg == CURLMSG_DONE) {
        reply.ok = message->data.result == CURLE_OK;
        if (!reply.ok) reply.error = curl->easy_strerror(message->data.result);
        break;
      }
      if (transfer.TimedOut()) {
        reply.error = "timed out";
        break;
      }
      curl->multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl->multi_remove_handle(multi, easy);
  }
};

Client::Client() : state_(std::make_unique<State>()) {}

Client::~Client() = default;

Reply Client::Exchange(const Request& request, std::string& body) {
  Reply reply;
  body.clear();
  State& state = *state_;
  if (!state.easy || !state.multi) {
    reply.error = "libcurl could not be loaded";
    return reply;
  }
  Transfer transfer(request, body);
  curl_slist* headers = state.Headers(request);
  state.SetUp(request, headers, transfer);
  state.Perform(transfer, reply);
  // Nothing on the handle may point at this request's memory afterwards.
  state.curl->easy_setopt(state.easy, CURLOPT_POSTFIELDS, nullptr);
  state.curl->easy_setopt(state.easy, CURLOPT_HTTPHEADER, nullptr);
  state.curl->slist_free_all(headers);
  if (transfer.over_cap) {
    reply.ok = false;
    body.clear();
    reply.error = "the reply body is over the limit";
  }
  if (reply.ok) {
    long status = 0;
    state.curl->easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
  }
  return reply;
}

}  // namespace tarnvex::http
