// AMQP 0-9-1 provider of the messaging client, over rabbitmq-c, for URLs
//   amqp://[user[:password]@]host[:port][/vhost][?heartbeat=seconds]
// (port 5672, vhost "/" and a 10 s heartbeat by default).
//
// Mapping onto the broker:
// - a named queue is durable with "x-max-priority" 9; it is declared by
//   createQueue and again by every producer and consumer made on it, so a send
//   to a queue nobody consumes yet is kept. Names beginning "amq." are the
//   broker's own (temporary queues) and are never declared;
// - a temporary queue is server-named, exclusive to its connection and
//   deleted with its consumer; its name is what other connections send to;
// - reply-to travels in the reply_to property, string and 32-bit integer
//   properties as typed entries of the headers table (in order), the body as is;
// - delivery mode 2 is persistent and sent with a publisher confirmation that
//   send waits for; mode 1 is non-persistent and not waited for; priority 0-9;
//   a time to live becomes the per-message expiration;
// - consumers are exclusive, each on a channel of its own with a bounded
//   prefetch; a message is acknowledged when receive hands it out, so a
//   connection that fails before that leaves it on the queue (it may then be
//   delivered twice: delivery is at least once).
//
// rabbitmq-c is not thread-safe: one I/O thread per connection owns the
// socket and does all reading (deliveries, confirmations, heartbeats, the
// broker closing things). Callers hand it work through a task queue and an
// eventfd; it hands received messages to the consumers' buffers. The library
// state is under one mutex that the I/O thread holds whenever it is not waiting
// in poll; a send finding it free and nothing queued publishes on the caller's
// thread, which spares a request the hand-over. When the connection fails
// (socket error, broker closing it, no heartbeat for two intervals) every
// waiting and later operation fails with ErrConnectionLost and the exception
// listener is called once; nothing reconnects by itself.
//
// The password is used for the login only (the factory keeps the URL's for
// the connections it makes); it appears in no exception text.
#include "platform/os.h"
#include "platform/pyl/provider.h"

#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace pyl::provider {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDefaultPort = 5672;
constexpr int kDefaultHeartbeatSeconds = 10;
constexpr int kFrameMax = 131072;
constexpr amqp_channel_t kPublishChannel = 1; // confirm mode; every publish
constexpr amqp_channel_t kControlChannel = 2; // queue declarations
constexpr amqp_channel_t kFirstConsumerChannel = 3;
constexpr uint16_t kPrefetch = 64; // unacknowledged messages per consumer
constexpr int32_t kMaxPriority = 9;
constexpr std::size_t kMaxQueuedBytes = 64u << 20; // sends queued for the I/O thread before senders wait
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kRpcTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(5);
constexpr auto kConfirmTimeout = std::chrono::seconds(60);

// Type ids of header values other than string (5) and integer (7).
constexpr int32_t kTypeBoolean = 1;
constexpr int32_t kTypeLong = 6;
constexpr int32_t kTypeFloat = 8;
constexpr int32_t kTypeDouble = 9;
constexpr int32_t kTypeOther = 0;

const char kTemporaryPrefix[] = "amq.gen-";

// Header with a message's end of life in milliseconds since the epoch (the
// sender's clock). The broker drops expired messages only when they reach the
// head of their queue, and not reliably in a priority queue; the receiver drops
// what it finds expired. Not one of the message's properties.
const char kExpiresHeader[] = "x-holtar-expires";

int64_t EpochMillis()
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------ URL
struct Target {
    String host;
    int port = kDefaultPort;
    String vhost = "/";
    bool hasUserInfo = false;
    String user;
    String password;
    int heartbeat = kDefaultHeartbeatSeconds;

    // host:port for texts (never credentials).
    String Where() const { return host + ":" + std::to_string(port); }
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool PercentDecode(const String& in, String& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        int hi = HexDigit(in[i + 1]);
        int lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool ParseNumber(const String& text, int min, int max, int& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

// A time in milliseconds as the expiration property carries it; at most about a year.
bool ParseMillis(const String& text, int64_t& value)
{
    if (text.empty() || text.size() > 11)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > 365LL * 24 * 3600 * 1000)
        return false;
    value = v;
    return true;
}

// The URL without its user information, for error data.
String Redact(const String& url)
{
    std::size_t start = url.find("://");
    if (start == String::npos)
        return String();
    start += 3;
    std::size_t end = url.find_first_of("/?", start);
    std::size_t at = url.rfind('@', end == String::npos ? String::npos : end);
    if (at == String::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

Target ParseUrl(const String& url)
{
    auto invalid = [&](const String& why) { return Exception(ErrInvalidUrl, "invalid AMQP URL: " + why, Redact(url)); };
    std::size_t sep = url.find("://");
    if (sep == String::npos)
        throw invalid("no scheme");
    String scheme = url.substr(0, sep);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "amqp")
        throw invalid("scheme is not amqp");
    String rest = url.substr(sep + 3);

    Target t;
    String query;
    if (std::size_t q = rest.find('?'); q != String::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    String path;
    bool hasPath = false;
    if (std::size_t slash = rest.find('/'); slash != String::npos) {
        path = rest.substr(slash + 1);
        hasPath = true;
        rest.erase(slash);
    }
    if (std::size_t at = rest.rfind('@'); at != String::npos) {
        String userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        std::size_t colon = userInfo.find(':');
        String user = userInfo.substr(0, colon);
        String password = colon == String::npos ? String() : userInfo.substr(colon + 1);
        if (!PercentDecode(user, t.user) || !PercentDecode(password, t.password))
            throw invalid("bad escape in user information");
        t.hasUserInfo = true;
    }
    // host, [v6 host], host:port
    String portText;
    if (!rest.empty() && rest[0] == '[') {
        std::size_t close = rest.find(']');
        if (close == String::npos)
            throw invalid("unterminated [host]");
        t.host = rest.substr(1, close - 1);
        String after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                throw invalid("text after [host]");
            portText = after.substr(1);
        }
    } else {
        std::size_t colon = rest.find(':');
        t.host = rest.substr(0, colon);
        if (colon != String::npos)
            portText = rest.substr(colon + 1);
    }
    if (t.host.empty())
        throw invalid("no host");
    if (!portText.empty() && !ParseNumber(portText, 1, 65535, t.port))
        throw invalid("bad port");
    if (hasPath && !path.empty()) {
        if (!PercentDecode(path, t.vhost))
            throw invalid("bad escape in virtual host");
    }
    // Query: heartbeat=seconds; other keys are left to other clients.
    std::size_t pos = 0;
    while (pos < query.size()) {
        std::size_t amp = query.find('&', pos);
        String pair = query.substr(pos, amp == String::npos ? String::npos : amp - pos);
        pos = amp == String::npos ? query.size() : amp + 1;
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == "heartbeat") {
            if (eq == String::npos || !ParseNumber(pair.substr(eq + 1), 0, 65535, t.heartbeat))
                throw invalid("bad heartbeat");
        }
    }
    return t;
}

// ------------------------------------------------------------ helpers
amqp_bytes_t Bytes(const String& s)
{
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

String ToString(amqp_bytes_t b)
{
    return b.len == 0 ? String() : String(static_cast<const char*>(b.bytes), b.len);
}

bool IsBrokerName(const String& name)
{
    return name.compare(0, 4, "amq.") == 0;
}

void CheckQueueName(const String& name)
{
    // A queue name is an AMQP short string.
    if (name.size() > 255)
        throw Exception(ErrInvalidDestination, "queue name longer than 255 bytes", name.substr(0, 64) + "...");
}

// The connection failed; unwinds the I/O thread's work to its loop.
struct ConnectionBroken {
    Exception error;
};

// The broker closed a channel (the connection stays usable).
struct ChannelClosed {
    uint16_t code;
    String text;
};

// ------------------------------------------------------------ consumer state
struct Delivery {
    std::shared_ptr<MessageData> message;
    uint64_t tag = 0;
    int32_t priority = 0;
    Clock::time_point expires = Clock::time_point::max();
};

// What a consumer and the I/O thread share: the buffer of delivered messages.
struct ConsumerState {
    // Wakes a waiting receive.
    void Signal() { cv.notify_all(); }

    std::mutex m;
    std::condition_variable cv;
    std::deque<Delivery> buffer; // highest priority first, arrival order within one
    bool started = false;
    bool closed = false; // closed by its owner
    bool ended = false;  // connection closed or failed, or cancelled by the broker
    int32_t endCode = 0;
    String endText;
    amqp_channel_t channel = 0;
    String queue;
};

void EndConsumer(ConsumerState& s, int32_t code, const String& text)
{
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.ended) {
            s.ended = true;
            s.endCode = code;
            s.endText = text;
        }
        s.buffer.clear();
    }
    s.Signal();
}

// ------------------------------------------------------------ the connection core
class AmqpConnection;

// Calls the exception listener of the connection, if it still exists.
void NotifyOwner(const std::weak_ptr<AmqpConnection>& owner, const Exception& error);

// Where a caller waits for the I/O thread: done, or failed with an error that
// the caller throws as its own copy.
class Waiter {
public:
    // The first call counts.
    void Finish(const Exception* error = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (done_)
                return;
            done_ = true;
            if (error != nullptr)
                error_ = *error;
        }
        cv_.notify_all();
    }
    // Waits until finished (at most bound); false when the bound passed.
    // Throws the error it finished with.
    bool Wait(Clock::duration bound = Clock::duration::max())
    {
        std::unique_lock<std::mutex> lock(m_);
        if (bound == Clock::duration::max())
            cv_.wait(lock, [&] { return done_; });
        else if (!cv_.wait_for(lock, bound, [&] { return done_; }))
            return false;
        if (error_)
            throw Exception(*error_);
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::optional<Exception> error_;
};

struct Task {
    std::function<void()> run;
    std::function<void(const Exception&)> fail; // may be empty
    std::size_t bytes = 0;                      // counted against kMaxQueuedBytes
};

// A publish handed to the I/O thread; owns everything the frame refers to.
struct Publish {
    String queue;
    std::vector<uint8_t> body;
    std::vector<String> names;
    std::vector<int32_t> types;
    std::vector<String> texts;
    std::vector<int32_t> ints;
    String replyTo;
    String expiration;
    int64_t expiresAt = 0; // epoch milliseconds, 0 for never
    int32_t deliveryMode = 1;
    int32_t priority = 4;
    std::shared_ptr<Waiter> confirmed; // set for persistent sends
};

class Core {
public:
    enum class State { Open, Failed, Closed };

    Core(const Target& target, const String& user, const String& password);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void SetOwner(std::weak_ptr<AmqpConnection> owner)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = std::move(owner);
    }

    // Caller side.
    void CheckOpen();
    void Close();
    void SetStarted(bool started);
    void AddConsumer(const std::shared_ptr<ConsumerState>& s);
    void RemoveConsumer(const std::shared_ptr<ConsumerState>& s);
    void Post(Task task);
    void Send(std::unique_ptr<Publish> p);
    bool SendDirect(Publish& p);

    // Runs f on the I/O thread and waits for it; its pyl::Exception passes through.
    template <class F> auto Call(F f) -> decltype(f());

    // I/O thread side, called from tasks.
    void DeclareQueue(const String& name);
    String DeclareTemporaryQueue();
    void OpenConsumer(const std::shared_ptr<ConsumerState>& s, const String& queue);
    void CloseConsumer(const std::shared_ptr<ConsumerState>& s);
    // Caller side: the acknowledgement of a message handed out. Sent with the
    // I/O thread's next round rather than waking it for each one.
    void QueueAck(amqp_channel_t channel, uint64_t tag);

private:
    void Run();
    void RunTasks();
    void DrainFrames();
    void HandleFrame(const amqp_frame_t& frame);
    void HandleMethod(amqp_channel_t channel, const amqp_method_t& method);
    void Deliver(amqp_channel_t channel);
    void DoPublish(Publish& p);
    void FlushAcks();
    void ResolveConfirms(uint64_t tag, bool multiple, const Exception* error);
    void FailConfirms(const Exception& error);
    void AwaitConfirms();
    void EnsurePublishChannel();
    void EnsureControlChannel();
    amqp_channel_t AllocateChannel();
    void CheckReply(amqp_rpc_reply_t reply, amqp_channel_t channel, const char* what);
    void CheckStatus(int status, const char* what);
    void OnChannelClosed(amqp_channel_t channel, uint16_t code, const String& text);
    void Fail(const Exception& error);
    void EndAll(int32_t code, const String& text);
    void Shutdown(bool graceful);
    void Wake();
    Exception StateError();

    const Target target_;

    // Shared with callers, under mutex_.
    std::mutex mutex_;
    std::condition_variable space_;
    State state_ = State::Open;
    bool stopRequested_ = false;
    Exception failure_{ErrConnectionLost, "connection lost"};
    std::deque<Task> tasks_;
    std::vector<std::pair<amqp_channel_t, uint64_t>> acks_;
    std::size_t queuedBytes_ = 0;
    bool started_ = false;
    std::vector<std::weak_ptr<ConsumerState>> allConsumers_;
    std::weak_ptr<AmqpConnection> owner_;

    std::optional<Exception> broken_; // a failure a direct send met, for the I/O thread to act on

    std::mutex joinMutex_;
    std::thread thread_;
    int wakeFd_ = -1;

    // The library state, under ioMutex_: held by the I/O thread whenever it is
    // not waiting in poll, and by a sender that publishes directly (see Send).
    std::mutex ioMutex_;
    amqp_connection_state_t conn_ = nullptr;
    int sockFd_ = -1;
    int channelMax_ = 0;
    amqp_channel_t nextChannel_ = kFirstConsumerChannel;
    bool publishOpen_ = false;
    bool controlOpen_ = false;
    uint64_t publishSeq_ = 0;
    std::map<uint64_t, std::shared_ptr<Waiter>> confirms_; // every unconfirmed publish
    std::unordered_map<amqp_channel_t, std::shared_ptr<ConsumerState>> consumers_;
    struct Assembly {
        bool active = false;
        bool keep = false;
        uint64_t tag = 0;
        uint64_t size = 0;
        Delivery delivery;
    };
    std::unordered_map<amqp_channel_t, Assembly> assembly_;
    Clock::time_point lastReceived_ = Clock::now();
};

Exception LoginError(const Target& target, amqp_rpc_reply_t reply)
{
    String why;
    if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
        why = amqp_error_string2(reply.library_error);
    } else if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        auto* c = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        why = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
    } else {
        why = "unexpected reply";
    }
    return Exception(ErrConnectionRefused, "AMQP login to " + target.Where() + " refused: " + why);
}

timeval ToTimeval(Clock::duration d)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    if (us < 0)
        us = 0;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// The target without the credentials of its URL: a connection keeps none.
Target Anonymous(Target t)
{
    t.hasUserInfo = false;
    t.user.clear();
    t.password.clear();
    return t;
}

Core::Core(const Target& target, const String& user, const String& password) : target_(Anonymous(target))
{
    conn_ = amqp_new_connection();
    if (conn_ == nullptr)
        throw Exception(ErrGeneral, "out of memory for an AMQP connection");
    auto cleanup = [this] {
        amqp_destroy_connection(conn_);
        conn_ = nullptr;
    };
    amqp_socket_t* socket = amqp_tcp_socket_new(conn_);
    if (socket == nullptr) {
        cleanup();
        throw Exception(ErrGeneral, "out of memory for an AMQP socket");
    }
    timeval connectTimeout = ToTimeval(kConnectTimeout);
    int status = amqp_socket_open_noblock(socket, target_.host.c_str(), target_.port, &connectTimeout);
    if (status != AMQP_STATUS_OK) {
        cleanup();
        throw Exception(ErrConnectionRefused,
                        "cannot connect to AMQP broker at " + target_.Where() + ": " + amqp_error_string2(status));
    }
    timeval rpcTimeout = ToTimeval(kRpcTimeout);
    amqp_set_handshake_timeout(conn_, &connectTimeout);
    amqp_set_rpc_timeout(conn_, &rpcTimeout);

    // Ask the broker to tell a consumer when its queue is deleted.
    amqp_table_entry_t capability[1];
    capability[0].key = amqp_cstring_bytes("consumer_cancel_notify");
    capability[0].value.kind = AMQP_FIELD_KIND_BOOLEAN;
    capability[0].value.value.boolean = 1;
    amqp_table_entry_t properties[2];
    properties[0].key = amqp_cstring_bytes("capabilities");
    properties[0].value.kind = AMQP_FIELD_KIND_TABLE;
    properties[0].value.value.table.num_entries = 1;
    properties[0].value.value.table.entries = capability;
    properties[1].key = amqp_cstring_bytes("connection_name");
    properties[1].value.kind = AMQP_FIELD_KIND_UTF8;
    properties[1].value.value.bytes = amqp_cstring_bytes("HOLTAR");
    amqp_table_t clientProperties;
    clientProperties.num_entries = 2;
    clientProperties.entries = properties;

    amqp_rpc_reply_t reply =
        amqp_login_with_properties(conn_, target_.vhost.c_str(), 0, kFrameMax, target_.heartbeat, &clientProperties,
                                   AMQP_SASL_METHOD_PLAIN, user.c_str(), password.c_str());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        Exception e = LoginError(target_, reply);
        cleanup();
        throw e;
    }
    channelMax_ = amqp_get_channel_max(conn_);
    if (channelMax_ <= 0 || channelMax_ > 65535)
        channelMax_ = 65535;
    sockFd_ = amqp_get_sockfd(conn_);

    // Unacknowledged data beyond about two heartbeats fails the socket, so a
    // send blocked on a dead peer ends too.
    int flag = 1;
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
    unsigned int userTimeoutMs = static_cast<unsigned int>(std::max(target_.heartbeat * 2, 10) * 1000);
    (void)setsockopt(sockFd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);

    try {
        EnsurePublishChannel();
        EnsureControlChannel();
    } catch (const ConnectionBroken& b) {
        cleanup();
        throw Exception(ErrConnectionRefused, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        cleanup();
        throw Exception(ErrConnectionRefused, "AMQP broker at " + target_.Where() +
                                                  " refused a channel: " + std::to_string(c.code) + " " + c.text);
    }
    amqp_maybe_release_buffers(conn_);

    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        cleanup();
        throw Exception(ErrGeneral, String("eventfd failed: ") + std::strerror(errno));
    }
    lastReceived_ = Clock::now();
    thread_ = std::thread([this] { Run(); });
}

Core::~Core()
{
    Close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

Exception Core::StateError()
{
    if (state_ == State::Failed)
        return Exception(ErrConnectionLost, failure_.getErrorString(), failure_.getErrorData());
    return Exception(ErrClosed, "connection closed");
}

void Core::CheckOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Open)
        throw StateError();
}

void Core::Wake()
{
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n; // EAGAIN: the counter is already non-zero, the thread wakes anyway
}

void Core::Post(Task task)
{
    bool wake;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (task.bytes > 0)
            space_.wait(lock, [&] { return state_ != State::Open || queuedBytes_ < kMaxQueuedBytes; });
        if (state_ != State::Open)
            throw StateError();
        wake = tasks_.empty();
        queuedBytes_ += task.bytes;
        tasks_.push_back(std::move(task));
    }
    if (wake)
        Wake();
}

template <class F> auto Core::Call(F f) -> decltype(f())
{
    using R = decltype(f());
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto waiter = std::make_shared<Waiter>();
    auto result = std::make_shared<std::optional<Stored>>(); // written before Finish
    Task task;
    task.run = [waiter, result, &f] {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                result->emplace(true);
            } else {
                result->emplace(f());
            }
            waiter->Finish();
        } catch (const Exception& e) {
            waiter->Finish(&e);
        } catch (const ChannelClosed& c) {
            Exception e(ErrGeneral, "AMQP channel closed by the broker: " + std::to_string(c.code) + " " + c.text);
            waiter->Finish(&e);
        } catch (const std::exception& x) {
            Exception e(ErrGeneral, x.what());
            waiter->Finish(&e);
        }
        // ConnectionBroken passes on to the loop, which fails the task.
    };
    task.fail = [waiter](const Exception& e) { waiter->Finish(&e); };
    Post(std::move(task));
    waiter->Wait();
    if constexpr (!std::is_void_v<R>)
        return std::move(**result);
}

// When the I/O thread waits in poll and no work is queued before it, the
// sender publishes on its own thread (under ioMutex_, so the library state is
// still used by one thread at a time, and in order with the queued work);
// this spares a request the hand-over to the I/O thread. False: not now.
bool Core::SendDirect(Publish& p)
{
    std::unique_lock<std::mutex> io(ioMutex_, std::try_to_lock);
    if (!io.owns_lock())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            throw StateError();
        if (!tasks_.empty() || broken_)
            return false;
    }
    try {
        DoPublish(p);
    } catch (const ConnectionBroken& b) {
        // The I/O thread fails the connection (listener, consumers, waiters).
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!broken_)
                broken_ = b.error;
        }
        Wake();
        throw Exception(ErrConnectionLost, b.error.getErrorString());
    } catch (const ChannelClosed& c) {
        throw Exception(ErrGeneral, "AMQP publish refused: " + std::to_string(c.code) + " " + c.text);
    }
    // A send that had to wait for the socket reads meanwhile: frames it took in
    // are the I/O thread's, which would not see them in poll.
    if (amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))
        Wake();
    return true;
}

void Core::Send(std::unique_ptr<Publish> p)
{
    std::shared_ptr<Waiter> confirmed;
    if (p->deliveryMode == 2) {
        confirmed = std::make_shared<Waiter>();
        p->confirmed = confirmed;
    }
    if (!SendDirect(*p)) {
        Task task;
        task.bytes = p->body.size() + 64;
        auto shared = std::shared_ptr<Publish>(std::move(p));
        task.run = [this, shared] { DoPublish(*shared); };
        if (confirmed)
            task.fail = [confirmed](const Exception& e) { confirmed->Finish(&e); };
        Post(std::move(task));
    }
    if (confirmed && !confirmed->Wait(kConfirmTimeout))
        throw Exception(ErrGeneral, "no confirmation from the AMQP broker within 60 s; the message may still arrive");
}

void Core::SetStarted(bool started)
{
    std::vector<std::shared_ptr<ConsumerState>> consumers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            throw StateError();
        started_ = started;
        for (auto& w : allConsumers_) {
            if (auto s = w.lock())
                consumers.push_back(std::move(s));
        }
        for (auto& s : consumers) {
            std::lock_guard<std::mutex> consumerLock(s->m);
            s->started = started;
        }
    }
    for (auto& s : consumers)
        s->Signal();
}

void Core::AddConsumer(const std::shared_ptr<ConsumerState>& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Open)
        throw StateError();
    allConsumers_.erase(std::remove_if(allConsumers_.begin(), allConsumers_.end(),
                                       [](const std::weak_ptr<ConsumerState>& w) { return w.expired(); }),
                        allConsumers_.end());
    allConsumers_.push_back(s);
    std::lock_guard<std::mutex> consumerLock(s->m);
    s->started = started_;
}

void Core::RemoveConsumer(const std::shared_ptr<ConsumerState>& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    allConsumers_.erase(std::remove_if(allConsumers_.begin(), allConsumers_.end(),
                                       [&](const std::weak_ptr<ConsumerState>& w) {
                                           auto p = w.lock();
                                           return !p || p == s;
                                       }),
                        allConsumers_.end());
}

void Core::EndAll(int32_t code, const String& text)
{
    std::vector<std::shared_ptr<ConsumerState>> consumers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& w : allConsumers_) {
            if (auto s = w.lock())
                consumers.push_back(std::move(s));
        }
    }
    for (auto& s : consumers)
        EndConsumer(*s, code, text);
}

void Core::Close()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Open) {
            state_ = State::Closed;
            stopRequested_ = true;
            wake = true;
        }
    }
    space_.notify_all();
    if (wake) {
        Wake();
        EndAll(ErrClosed, "connection closed");
    }
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// ------------------------------------------------------------ I/O thread
void Core::Run()
{
    os::set_current_thread_name("pyl-amqp-io");
    std::optional<Exception> failure;
    try {
        const int pollMs = target_.heartbeat > 0 ? std::min(1000, target_.heartbeat * 250) : 1000;
        for (;;) {
            pollfd fds[2];
            fds[0].fd = sockFd_;
            fds[0].events = POLLIN;
            fds[0].revents = 0;
            fds[1].fd = wakeFd_;
            fds[1].events = POLLIN;
            fds[1].revents = 0;
            int n = ::poll(fds, 2, pollMs);
            if (n < 0 && errno != EINTR)
                throw ConnectionBroken{Exception(ErrConnectionLost, String("poll failed: ") + std::strerror(errno))};
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                ssize_t r = ::read(wakeFd_, &count, sizeof count);
                (void)r;
            }
            std::lock_guard<std::mutex> io(ioMutex_);
            if (fds[0].revents != 0)
                lastReceived_ = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopRequested_)
                    break;
                if (broken_)
                    throw ConnectionBroken{*broken_};
            }
            RunTasks();
            // Frames to read, or time to look at the heartbeats (a quiet poll).
            if (fds[0].revents != 0 || n == 0 || amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))
                DrainFrames();
            FlushAcks(); // after the deliveries, off their way
            if (target_.heartbeat > 0 && Clock::now() - lastReceived_ > std::chrono::seconds(2 * target_.heartbeat)) {
                throw ConnectionBroken{Exception(ErrConnectionLost, "no heartbeat from the AMQP broker at " +
                                                                        target_.Where() + " for " +
                                                                        std::to_string(2 * target_.heartbeat) + " s")};
            }
            if (!amqp_frames_enqueued(conn_))
                amqp_maybe_release_buffers(conn_);
        }
        std::lock_guard<std::mutex> io(ioMutex_);
        Shutdown(true);
        return;
    } catch (const ConnectionBroken& b) {
        failure = b.error;
    } catch (const std::exception& e) {
        failure = Exception(ErrConnectionLost, String("AMQP I/O failed: ") + e.what());
    } catch (...) {
        failure = Exception(ErrConnectionLost, "AMQP I/O failed");
    }
    try {
        std::lock_guard<std::mutex> io(ioMutex_);
        Fail(*failure);
        Shutdown(false);
    } catch (...) {
        // Nothing may leave the thread; what could not be ended stays as it is.
    }
}

void Core::RunTasks()
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(tasks_);
    }
    if (batch.empty())
        return;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            bytes += batch[i].bytes;
            batch[i].run();
        } catch (const ConnectionBroken& b) {
            for (std::size_t j = i; j < batch.size(); ++j) {
                if (batch[j].fail)
                    batch[j].fail(b.error);
            }
            throw;
        } catch (const ChannelClosed& c) {
            // A publish whose channel the broker refused.
            if (batch[i].fail)
                batch[i].fail(Exception(ErrGeneral, "AMQP publish refused: " + std::to_string(c.code) + " " + c.text));
        } catch (...) {
            if (batch[i].fail)
                batch[i].fail(Exception(ErrGeneral, "AMQP operation failed"));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queuedBytes_ -= std::min(bytes, queuedBytes_);
    }
    if (bytes > 0)
        space_.notify_all();
}

void Core::DrainFrames()
{
    timeval zero{0, 0};
    for (;;) {
        amqp_frame_t frame;
        int status = amqp_simple_wait_frame_noblock(conn_, &frame, &zero);
        if (status == AMQP_STATUS_TIMEOUT)
            return;
        CheckStatus(status, "receive");
        lastReceived_ = Clock::now();
        HandleFrame(frame);
    }
}

void Core::CheckStatus(int status, const char* what)
{
    if (status == AMQP_STATUS_OK)
        return;
    throw ConnectionBroken{Exception(ErrConnectionLost, String("AMQP ") + what + " failed on the connection to " +
                                                            target_.Where() + ": " + amqp_error_string2(status))};
}

void Core::HandleFrame(const amqp_frame_t& frame)
{
    const amqp_channel_t channel = frame.channel;
    switch (frame.frame_type) {
    case AMQP_FRAME_METHOD:
        HandleMethod(channel, frame.payload.method);
        break;
    case AMQP_FRAME_HEADER: {
        auto it = assembly_.find(channel);
        if (it == assembly_.end() || !it->second.active)
            break;
        Assembly& a = it->second;
        a.size = frame.payload.properties.body_size;
        if (a.keep) {
            MessageData& m = *a.delivery.message;
            auto* p = static_cast<const amqp_basic_properties_t*>(frame.payload.properties.decoded);
            if (p != nullptr) {
                if ((p->_flags & AMQP_BASIC_REPLY_TO_FLAG) && p->reply_to.len > 0) {
                    String name = ToString(p->reply_to);
                    bool temporary = name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) == 0;
                    m.replyTo = Destination(temporary ? Destination::TemporaryQueue : Destination::Queue, name);
                }
                if (p->_flags & AMQP_BASIC_PRIORITY_FLAG)
                    a.delivery.priority = std::min<int32_t>(p->priority, kMaxPriority);
                if ((p->_flags & AMQP_BASIC_EXPIRATION_FLAG) && p->expiration.len > 0) {
                    // The broker delivers a message before it expires; kept here
                    // unreceived it expires at the latest its whole time after arrival.
                    int64_t ms = 0;
                    if (ParseMillis(ToString(p->expiration), ms))
                        a.delivery.expires = std::min(a.delivery.expires, Clock::now() + milliseconds(ms));
                }
                if (p->_flags & AMQP_BASIC_HEADERS_FLAG) {
                    for (int i = 0; i < p->headers.num_entries; ++i) {
                        const amqp_table_entry_t& e = p->headers.entries[i];
                        String name = ToString(e.key);
                        const amqp_field_value_t& v = e.value;
                        if (name == kExpiresHeader && v.kind == AMQP_FIELD_KIND_I64) {
                            const int64_t left = v.value.i64 - EpochMillis();
                            const Clock::time_point end = Clock::now() + milliseconds(std::max<int64_t>(left, 0));
                            a.delivery.expires = std::min(a.delivery.expires, end);
                            continue;
                        }
                        switch (v.kind) {
                        case AMQP_FIELD_KIND_UTF8:
                        case AMQP_FIELD_KIND_BYTES:
                            m.properties.push_back(Property::makeString(name, ToString(v.value.bytes)));
                            break;
                        case AMQP_FIELD_KIND_I8:
                            m.properties.push_back(Property::makeInt(name, v.value.i8));
                            break;
                        case AMQP_FIELD_KIND_U8:
                            m.properties.push_back(Property::makeInt(name, v.value.u8));
                            break;
                        case AMQP_FIELD_KIND_I16:
                            m.properties.push_back(Property::makeInt(name, v.value.i16));
                            break;
                        case AMQP_FIELD_KIND_U16:
                            m.properties.push_back(Property::makeInt(name, v.value.u16));
                            break;
                        case AMQP_FIELD_KIND_I32:
                            m.properties.push_back(Property::makeInt(name, v.value.i32));
                            break;
                        case AMQP_FIELD_KIND_U32:
                            if (v.value.u32 <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                                m.properties.push_back(Property::makeInt(name, static_cast<int32_t>(v.value.u32)));
                            else
                                m.properties.push_back(
                                    Property::makeOther(name, kTypeLong, std::to_string(v.value.u32)));
                            break;
                        case AMQP_FIELD_KIND_I64:
                            m.properties.push_back(Property::makeOther(name, kTypeLong, std::to_string(v.value.i64)));
                            break;
                        case AMQP_FIELD_KIND_U64:
                            m.properties.push_back(Property::makeOther(name, kTypeLong, std::to_string(v.value.u64)));
                            break;
                        case AMQP_FIELD_KIND_BOOLEAN:
                            m.properties.push_back(
                                Property::makeOther(name, kTypeBoolean, v.value.boolean ? "true" : "false"));
                            break;
                        case AMQP_FIELD_KIND_F32:
                            m.properties.push_back(Property::makeOther(name, kTypeFloat, std::to_string(v.value.f32)));
                            break;
                        case AMQP_FIELD_KIND_F64:
                            m.properties.push_back(Property::makeOther(name, kTypeDouble, std::to_string(v.value.f64)));
                            break;
                        default:
                            m.properties.push_back(Property::makeOther(name, kTypeOther, String()));
                            break;
                        }
                    }
                }
            }
            m.body.reserve(static_cast<std::size_t>(std::min<uint64_t>(a.size, 1u << 27)));
        }
        if (a.size == 0)
            Deliver(channel);
        break;
    }
    case AMQP_FRAME_BODY: {
        auto it = assembly_.find(channel);
        if (it == assembly_.end() || !it->second.active)
            break;
        Assembly& a = it->second;
        const amqp_bytes_t& fragment = frame.payload.body_fragment;
        if (a.keep && fragment.len > 0) {
            auto* bytes = static_cast<const uint8_t*>(fragment.bytes);
            a.delivery.message->body.insert(a.delivery.message->body.end(), bytes, bytes + fragment.len);
        }
        a.size -= std::min<uint64_t>(a.size, fragment.len);
        if (a.size == 0)
            Deliver(channel);
        break;
    }
    default:
        break;
    }
}

void Core::HandleMethod(amqp_channel_t channel, const amqp_method_t& method)
{
    switch (method.id) {
    case AMQP_BASIC_DELIVER_METHOD: {
        auto* d = static_cast<const amqp_basic_deliver_t*>(method.decoded);
        Assembly& a = assembly_[channel];
        a = Assembly();
        a.active = true;
        a.tag = d->delivery_tag;
        a.keep = consumers_.count(channel) != 0;
        if (a.keep) {
            a.delivery.message = std::make_shared<MessageData>();
            a.delivery.tag = d->delivery_tag;
        }
        break;
    }
    case AMQP_BASIC_RETURN_METHOD: {
        // Not asked for (no mandatory publishes); its content is skipped.
        Assembly& a = assembly_[channel];
        a = Assembly();
        a.active = true;
        break;
    }
    case AMQP_BASIC_ACK_METHOD:
        if (channel == kPublishChannel) {
            auto* ack = static_cast<const amqp_basic_ack_t*>(method.decoded);
            ResolveConfirms(ack->delivery_tag, ack->multiple != 0, nullptr);
        }
        break;
    case AMQP_BASIC_NACK_METHOD:
        if (channel == kPublishChannel) {
            auto* nack = static_cast<const amqp_basic_nack_t*>(method.decoded);
            Exception refused(ErrGeneral, "the AMQP broker refused the message");
            ResolveConfirms(nack->delivery_tag, nack->multiple != 0, &refused);
        }
        break;
    case AMQP_BASIC_CANCEL_METHOD: {
        // The broker ended a consumer: its queue was deleted.
        auto it = consumers_.find(channel);
        if (it != consumers_.end())
            EndConsumer(*it->second, ErrInvalidDestination, "queue '" + it->second->queue + "' was deleted");
        break;
    }
    case AMQP_CHANNEL_CLOSE_METHOD: {
        auto* c = static_cast<const amqp_channel_close_t*>(method.decoded);
        uint16_t code = c->reply_code;
        String text = ToString(c->reply_text);
        amqp_channel_close_ok_t ok;
        ok.dummy = 0;
        CheckStatus(amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok), "channel close");
        OnChannelClosed(channel, code, text);
        break;
    }
    case AMQP_CONNECTION_CLOSE_METHOD: {
        auto* c = static_cast<const amqp_connection_close_t*>(method.decoded);
        String text = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
        amqp_connection_close_ok_t ok;
        ok.dummy = 0;
        (void)amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        throw ConnectionBroken{
            Exception(ErrConnectionLost, "the AMQP broker at " + target_.Where() + " closed the connection: " + text)};
    }
    default:
        break; // connection.blocked and the like: nothing to do
    }
}

void Core::Deliver(amqp_channel_t channel)
{
    Assembly& a = assembly_[channel];
    a.active = false;
    if (!a.keep)
        return;
    auto it = consumers_.find(channel);
    if (it == consumers_.end())
        return;
    ConsumerState& s = *it->second;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.closed || s.ended)
            return; // left unacknowledged: closing the channel gives it back to the queue
        auto pos = s.buffer.end();
        while (pos != s.buffer.begin() && std::prev(pos)->priority < a.delivery.priority)
            --pos;
        s.buffer.insert(pos, std::move(a.delivery));
    }
    s.Signal();
    a.delivery = Delivery();
}

void Core::OnChannelClosed(amqp_channel_t channel, uint16_t code, const String& text)
{
    assembly_.erase(channel);
    if (channel == kPublishChannel) {
        publishOpen_ = false;
        FailConfirms(
            Exception(ErrGeneral, "AMQP publish channel closed by the broker: " + std::to_string(code) + " " + text));
    } else if (channel == kControlChannel) {
        controlOpen_ = false;
    } else {
        auto it = consumers_.find(channel);
        if (it != consumers_.end()) {
            EndConsumer(*it->second, ErrGeneral,
                        "AMQP consumer channel closed by the broker: " + std::to_string(code) + " " + text);
            consumers_.erase(it);
        }
    }
}

void Core::CheckReply(amqp_rpc_reply_t reply, amqp_channel_t channel, const char* what)
{
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        lastReceived_ = Clock::now();
        return;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        lastReceived_ = Clock::now();
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            auto* c = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
            uint16_t code = c->reply_code;
            String text = ToString(c->reply_text);
            amqp_channel_close_ok_t ok;
            ok.dummy = 0;
            CheckStatus(amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok), "channel close");
            OnChannelClosed(channel, code, text);
            throw ChannelClosed{code, text};
        }
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            auto* c = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
            String text = std::to_string(c->reply_code) + " " + ToString(c->reply_text);
            amqp_connection_close_ok_t ok;
            ok.dummy = 0;
            (void)amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
            throw ConnectionBroken{Exception(ErrConnectionLost, "the AMQP broker at " + target_.Where() +
                                                                    " closed the connection: " + text)};
        }
        throw ConnectionBroken{Exception(ErrConnectionLost, String("unexpected AMQP reply to ") + what)};
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        CheckStatus(reply.library_error != 0 ? -std::abs(reply.library_error) : AMQP_STATUS_UNEXPECTED_STATE, what);
        return;
    default:
        throw ConnectionBroken{Exception(ErrConnectionLost, String("no AMQP reply to ") + what)};
    }
}

void Core::EnsurePublishChannel()
{
    if (publishOpen_)
        return;
    amqp_channel_open(conn_, kPublishChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kPublishChannel, "channel open");
    amqp_confirm_select(conn_, kPublishChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kPublishChannel, "confirm select");
    publishOpen_ = true;
    publishSeq_ = 0;
}

void Core::EnsureControlChannel()
{
    if (controlOpen_)
        return;
    amqp_channel_open(conn_, kControlChannel);
    CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "channel open");
    controlOpen_ = true;
}

amqp_channel_t Core::AllocateChannel()
{
    // Round robin, so that a channel number comes back only long after its
    // last frames have been read.
    const int span = channelMax_ - kFirstConsumerChannel + 1;
    for (int i = 0; i < span; ++i) {
        amqp_channel_t c = nextChannel_;
        nextChannel_ = static_cast<amqp_channel_t>(c >= channelMax_ ? kFirstConsumerChannel : c + 1);
        if (consumers_.count(c) == 0)
            return c;
    }
    throw Exception(ErrGeneral, "no free AMQP channel for another consumer");
}

amqp_table_t PriorityArgument(amqp_table_entry_t& entry)
{
    entry.key = amqp_cstring_bytes("x-max-priority");
    entry.value.kind = AMQP_FIELD_KIND_I32;
    entry.value.value.i32 = kMaxPriority;
    amqp_table_t table;
    table.num_entries = 1;
    table.entries = &entry;
    return table;
}

Exception DestinationError(const String& what, const String& queue, const ChannelClosed& c)
{
    int32_t code = ErrGeneral;
    if (c.code == AMQP_NOT_FOUND || c.code == AMQP_ACCESS_REFUSED)
        code = ErrInvalidDestination;
    if (c.code == AMQP_RESOURCE_LOCKED)
        code = ErrQueueInUse;
    return Exception(code,
                     what + " '" + queue + "' refused by the AMQP broker: " + std::to_string(c.code) + " " + c.text);
}

void Core::DeclareQueue(const String& name)
{
    EnsureControlChannel();
    amqp_table_entry_t entry;
    try {
        amqp_queue_declare(conn_, kControlChannel, Bytes(name), 0, 1, 0, 0, PriorityArgument(entry));
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
        return;
    } catch (const ChannelClosed& c) {
        if (c.code != AMQP_PRECONDITION_FAILED)
            throw DestinationError("queue", name, c);
    }
    // The queue exists with other arguments (made by another client): use it as it is.
    EnsureControlChannel();
    try {
        amqp_queue_declare(conn_, kControlChannel, Bytes(name), 1, 0, 0, 0, amqp_empty_table);
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
    } catch (const ChannelClosed& c) {
        throw DestinationError("queue", name, c);
    }
}

String Core::DeclareTemporaryQueue()
{
    EnsureControlChannel();
    amqp_table_entry_t entry;
    try {
        amqp_queue_declare_ok_t* ok =
            amqp_queue_declare(conn_, kControlChannel, amqp_empty_bytes, 0, 0, 1, 1, PriorityArgument(entry));
        CheckReply(amqp_get_rpc_reply(conn_), kControlChannel, "queue declare");
        if (ok == nullptr || ok->queue.len == 0)
            throw Exception(ErrGeneral, "the AMQP broker named no temporary queue");
        return ToString(ok->queue);
    } catch (const ChannelClosed& c) {
        throw Exception(ErrGeneral,
                        "temporary queue refused by the AMQP broker: " + std::to_string(c.code) + " " + c.text);
    }
}

void Core::OpenConsumer(const std::shared_ptr<ConsumerState>& s, const String& queue)
{
    // Messages this connection sent before are on their queues first, so the
    // new consumer sees them in the queue's order.
    AwaitConfirms();
    amqp_channel_t channel = AllocateChannel();
    try {
        amqp_channel_open(conn_, channel);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "channel open");
        amqp_basic_qos(conn_, channel, 0, kPrefetch, 0);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "basic qos");
        amqp_basic_consume(conn_, channel, Bytes(queue), amqp_empty_bytes, 0, 0, 1, amqp_empty_table);
        CheckReply(amqp_get_rpc_reply(conn_), channel, "basic consume");
    } catch (const ChannelClosed& c) {
        // ACCESS_REFUSED: another consumer has it; RESOURCE_LOCKED: another
        // connection's temporary queue.
        if (c.code == AMQP_ACCESS_REFUSED || c.code == AMQP_RESOURCE_LOCKED)
            throw Exception(ErrQueueInUse, "queue '" + queue + "' is in use by another consumer");
        throw DestinationError("consumer on queue", queue, c);
    }
    s->channel = channel;
    consumers_[channel] = s;
}

void Core::CloseConsumer(const std::shared_ptr<ConsumerState>& s)
{
    auto it = consumers_.find(s->channel);
    if (it == consumers_.end() || it->second != s)
        return;
    FlushAcks(); // what it handed out is not given again
    consumers_.erase(it);
    assembly_.erase(s->channel);
    // Closing the channel ends the consumer; what it held unacknowledged goes back to the queue.
    try {
        CheckReply(amqp_channel_close(conn_, s->channel, AMQP_REPLY_SUCCESS), s->channel, "channel close");
    } catch (const ChannelClosed&) {
        // Closed by the broker meanwhile: as good.
    }
}

void Core::QueueAck(amqp_channel_t channel, uint64_t tag)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Open)
            return; // the broker gives the message again to the next consumer
        acks_.emplace_back(channel, tag);
        // Prefetch is bounded by unacknowledged messages: do not let them pile up.
        wake = acks_.size() == kPrefetch / 2 && tasks_.empty();
    }
    if (wake)
        Wake();
}

void Core::FlushAcks()
{
    std::vector<std::pair<amqp_channel_t, uint64_t>> acks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (acks_.empty())
            return;
        acks.swap(acks_);
    }
    for (const auto& [channel, tag] : acks) {
        if (consumers_.count(channel) == 0)
            continue; // channel closed: the broker has taken the message back
        CheckStatus(amqp_basic_ack(conn_, channel, tag, 0), "acknowledge");
    }
}

void Core::DoPublish(Publish& p)
{
    EnsurePublishChannel(); // ChannelClosed: the caller reports it
    std::vector<amqp_table_entry_t> entries(p.names.size() + (p.expiresAt != 0 ? 1 : 0));
    if (p.expiresAt != 0) {
        amqp_table_entry_t& e = entries.back();
        e.key = amqp_cstring_bytes(kExpiresHeader);
        e.value.kind = AMQP_FIELD_KIND_I64;
        e.value.value.i64 = p.expiresAt;
    }
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        entries[i].key = Bytes(p.names[i]);
        if (p.types[i] == Property::TypeInteger) {
            entries[i].value.kind = AMQP_FIELD_KIND_I32;
            entries[i].value.value.i32 = p.ints[i];
        } else {
            entries[i].value.kind = AMQP_FIELD_KIND_UTF8;
            entries[i].value.value.bytes = Bytes(p.texts[i]);
        }
    }
    amqp_basic_properties_t props;
    std::memset(&props, 0, sizeof props);
    props._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_PRIORITY_FLAG;
    props.delivery_mode = static_cast<uint8_t>(p.deliveryMode);
    props.priority = static_cast<uint8_t>(p.priority);
    if (!entries.empty()) {
        props._flags |= AMQP_BASIC_HEADERS_FLAG;
        props.headers.num_entries = static_cast<int>(entries.size());
        props.headers.entries = entries.data();
    }
    if (!p.replyTo.empty()) {
        props._flags |= AMQP_BASIC_REPLY_TO_FLAG;
        props.reply_to = Bytes(p.replyTo);
    }
    if (!p.expiration.empty()) {
        props._flags |= AMQP_BASIC_EXPIRATION_FLAG;
        props.expiration = Bytes(p.expiration);
    }
    amqp_bytes_t body;
    body.len = p.body.size();
    body.bytes = p.body.empty() ? nullptr : p.body.data();
    CheckStatus(amqp_basic_publish(conn_, kPublishChannel, amqp_empty_bytes, Bytes(p.queue), 0, 0, &props, body),
                "publish");
    confirms_.emplace(++publishSeq_, p.confirmed);
}

void Core::ResolveConfirms(uint64_t tag, bool multiple, const Exception* error)
{
    auto settle = [&](std::shared_ptr<Waiter>& waiter) {
        if (waiter)
            waiter->Finish(error);
    };
    if (multiple) {
        auto end = confirms_.upper_bound(tag);
        for (auto it = confirms_.begin(); it != end; ++it)
            settle(it->second);
        confirms_.erase(confirms_.begin(), end);
    } else {
        auto it = confirms_.find(tag);
        if (it != confirms_.end()) {
            settle(it->second);
            confirms_.erase(it);
        }
    }
}

void Core::FailConfirms(const Exception& error)
{
    for (auto& [tag, waiter] : confirms_) {
        if (waiter)
            waiter->Finish(&error);
    }
    confirms_.clear();
}

void Core::AwaitConfirms()
{
    const Clock::time_point deadline = Clock::now() + kRpcTimeout;
    while (!confirms_.empty() && publishOpen_) {
        Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return; // not confirmed in time: the consumer starts anyway
        timeval tv = ToTimeval(left);
        amqp_frame_t frame;
        int status = amqp_simple_wait_frame_noblock(conn_, &frame, &tv);
        if (status == AMQP_STATUS_TIMEOUT)
            continue;
        CheckStatus(status, "receive");
        lastReceived_ = Clock::now();
        HandleFrame(frame);
    }
}

void Core::Fail(const Exception& error)
{
    std::deque<Task> pending;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Open) {
            state_ = State::Failed;
            failure_ = error;
            notify = true;
        }
        pending.swap(tasks_);
        queuedBytes_ = 0;
    }
    space_.notify_all();
    Exception reported = notify ? error : Exception(ErrClosed, "connection closed");
    for (Task& t : pending) {
        if (t.fail)
            t.fail(reported);
    }
    FailConfirms(reported);
    EndAll(reported.getErrorCode(), reported.getErrorString());
    consumers_.clear();
    if (notify) {
        std::weak_ptr<AmqpConnection> owner;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            owner = owner_;
        }
        RunOnProviderThread([owner, error] { NotifyOwner(owner, error); });
    }
}

void Core::Shutdown(bool graceful)
{
    // Tasks that came with the close request are refused.
    std::deque<Task> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(tasks_);
        queuedBytes_ = 0;
    }
    space_.notify_all();
    Exception closed(ErrClosed, "connection closed");
    for (Task& t : pending) {
        if (t.fail)
            t.fail(closed);
    }
    FailConfirms(closed);
    if (conn_ == nullptr)
        return;
    if (graceful) {
        try {
            FlushAcks(); // what consumers handed out is not given again
        } catch (const ConnectionBroken&) {
            graceful = false;
        }
    }
    consumers_.clear();
    if (graceful) {
        timeval closeTimeout = ToTimeval(kCloseTimeout);
        amqp_set_rpc_timeout(conn_, &closeTimeout);
        (void)amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(conn_);
    conn_ = nullptr;
}

// ------------------------------------------------------------ provider objects
class AmqpConnection : public ConnectionImpl {
public:
    explicit AmqpConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~AmqpConnection() override { core_->Close(); }

    void start() override { core_->SetStarted(true); }
    void stop() override { core_->SetStarted(false); }
    void close() override { core_->Close(); }
    std::shared_ptr<SessionImpl> createSession() override;

    void Notify(const Exception& e) { notifyListener(e); }

private:
    std::shared_ptr<Core> core_;
};

class AmqpConsumer : public ConsumerImpl {
public:
    AmqpConsumer(std::shared_ptr<Core> core, std::shared_ptr<ConsumerState> state)
        : core_(std::move(core)), state_(std::move(state))
    {
    }
    ~AmqpConsumer() override { close(); }

    std::shared_ptr<MessageData> receive(int64_t timeoutMs) override
    {
        constexpr int64_t kMaxWait = 365LL * 24 * 3600 * 1000;
        const Clock::time_point deadline = Clock::now() + milliseconds(std::min(timeoutMs, kMaxWait));
        ConsumerState& s = *state_;
        std::unique_lock<std::mutex> lock(s.m);
        for (;;) {
            if (s.closed)
                throw Exception(ErrClosed, "consumer closed");
            if (s.ended)
                throw Exception(s.endCode, s.endText);
            if (s.started && !s.buffer.empty()) {
                Delivery d = std::move(s.buffer.front());
                s.buffer.pop_front();
                lock.unlock();
                Acknowledge(d.tag);
                if (d.expires > Clock::now())
                    return std::move(d.message);
                lock.lock(); // expired while kept here: dropped
                continue;
            }
            if (Clock::now() >= deadline)
                return nullptr;
            s.cv.wait_until(lock, deadline);
        }
    }

    void close() override
    {
        {
            std::lock_guard<std::mutex> lock(state_->m);
            if (state_->closed)
                return;
            state_->closed = true;
            state_->buffer.clear();
        }
        state_->Signal();
        core_->RemoveConsumer(state_);
        try {
            std::shared_ptr<ConsumerState> s = state_;
            Core* core = core_.get();
            core_->Call([core, s] { core->CloseConsumer(s); });
        } catch (const Exception&) {
            // Connection closed or failed: the broker has ended the consumer.
        }
    }

private:
    void Acknowledge(uint64_t tag) { core_->QueueAck(state_->channel, tag); }

    std::shared_ptr<Core> core_;
    std::shared_ptr<ConsumerState> state_;
};

class AmqpProducer : public ProducerImpl {
public:
    AmqpProducer(std::shared_ptr<Core> core, String queue) : core_(std::move(core)), queue_(std::move(queue)) {}

    void send(const MessageData& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs) override
    {
        if (closed_.load())
            throw Exception(ErrClosed, "producer closed");
        auto p = std::make_unique<Publish>();
        p->queue = queue_;
        p->body = message.body;
        p->names.reserve(message.properties.size());
        for (const Property& prop : message.properties) {
            p->names.push_back(prop.name());
            p->types.push_back(prop.getTypeId());
            if (prop.getTypeId() == Property::TypeInteger) {
                p->ints.push_back(prop.getInt());
                p->texts.emplace_back();
            } else {
                p->ints.push_back(0);
                p->texts.push_back(prop.getString());
            }
        }
        if (!message.replyTo.isNull())
            p->replyTo = message.replyTo.getName();
        if (timeToLiveMs > 0) {
            p->expiration = std::to_string(timeToLiveMs);
            p->expiresAt = EpochMillis() + timeToLiveMs;
        }
        p->deliveryMode = deliveryMode;
        p->priority = priority;
        core_->Send(std::move(p));
    }

    void close() override { closed_ = true; }

private:
    std::shared_ptr<Core> core_;
    String queue_;
    std::atomic<bool> closed_{false};
};

class AmqpSession : public SessionImpl {
public:
    explicit AmqpSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~AmqpSession() override { close(); }

    Destination createQueue(const String& name) override
    {
        Check();
        CheckQueueName(name);
        Declare(name);
        return Destination(Destination::Queue, name);
    }

    Destination createTemporaryQueue() override
    {
        Check();
        Core* core = core_.get();
        String name = core_->Call([core] { return core->DeclareTemporaryQueue(); });
        return Destination(Destination::TemporaryQueue, name);
    }

    std::shared_ptr<ConsumerImpl> createConsumer(const Destination& destination) override
    {
        Check();
        String queue = destination.getName();
        CheckQueueName(queue);
        auto state = std::make_shared<ConsumerState>();
        state->queue = queue;
        Core* core = core_.get();
        const bool declare = !destination.isTemporary() && !IsBrokerName(queue);
        // Registered first, so that a failure while it is made reaches it too.
        core_->AddConsumer(state);
        try {
            core_->Call([core, state, queue, declare] {
                if (declare)
                    core->DeclareQueue(queue);
                core->OpenConsumer(state, queue);
            });
        } catch (...) {
            core_->RemoveConsumer(state);
            throw;
        }
        auto consumer = std::make_shared<AmqpConsumer>(core_, state);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) {
                consumer->close();
                throw Exception(ErrClosed, "session closed");
            }
            consumers_.push_back(consumer);
        }
        return consumer;
    }

    std::shared_ptr<ProducerImpl> createProducer(const Destination& destination) override
    {
        Check();
        String queue = destination.getName();
        CheckQueueName(queue);
        if (!destination.isTemporary())
            Declare(queue);
        auto producer = std::make_shared<AmqpProducer>(core_, queue);
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            throw Exception(ErrClosed, "session closed");
        producers_.push_back(producer);
        return producer;
    }

    std::shared_ptr<MessageData> createBytesMessage() override
    {
        Check();
        return std::make_shared<MessageData>();
    }

    void close() override
    {
        std::vector<std::weak_ptr<AmqpConsumer>> consumers;
        std::vector<std::weak_ptr<AmqpProducer>> producers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
            consumers.swap(consumers_);
            producers.swap(producers_);
        }
        for (auto& w : consumers) {
            if (auto c = w.lock())
                c->close();
        }
        for (auto& w : producers) {
            if (auto p = w.lock())
                p->close();
        }
    }

private:
    void Check()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_)
                throw Exception(ErrClosed, "session closed");
        }
        core_->CheckOpen();
    }

    void Declare(const String& name)
    {
        if (IsBrokerName(name))
            return; // the broker's own (a temporary queue's name): it exists or it is gone
        Core* core = core_.get();
        core_->Call([core, name] { core->DeclareQueue(name); });
    }

    std::shared_ptr<Core> core_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<AmqpConsumer>> consumers_;
    std::vector<std::weak_ptr<AmqpProducer>> producers_;
};

void NotifyOwner(const std::weak_ptr<AmqpConnection>& owner, const Exception& error)
{
    if (auto c = owner.lock())
        c->Notify(error);
}

std::shared_ptr<SessionImpl> AmqpConnection::createSession()
{
    core_->CheckOpen();
    return std::make_shared<AmqpSession>(core_);
}

class AmqpFactory : public ConnectionFactoryImpl {
public:
    explicit AmqpFactory(Target target) : target_(std::move(target)) {}

    void setIntProperty(const String& name, int32_t value) override
    {
        if (name == "PYLC_VHK_PORT") {
            if (value < 0 || value > 65535)
                throw Exception(ErrInvalidArgument, "port out of range", std::to_string(value));
            if (value > 0)
                target_.port = value;
        }
        // Other settings of the original client mean nothing here.
    }

    void setStringProperty(const String& name, const String& value) override
    {
        if (name == "PYLC_VHK_HOST_NAME" && !value.empty())
            target_.host = value;
    }

    std::shared_ptr<ConnectionImpl> createConnection(const Credentials* credentials) override
    {
        String user, password;
        if (credentials != nullptr) {
            user = credentials->userId;
            password = credentials->password;
        } else if (target_.hasUserInfo) {
            user = target_.user;
            password = target_.password;
        } else {
            throw Exception(ErrConnectionRefused, "no credentials for the AMQP broker at " + target_.Where() +
                                                      " (give them to createConnection or in the URL)");
        }
        auto core = std::make_shared<Core>(target_, user, password);
        auto connection = std::make_shared<AmqpConnection>(core);
        core->SetOwner(connection);
        return connection;
    }

private:
    Target target_;
};

class AmqpContext : public ContextImpl {
public:
    explicit AmqpContext(Target target) : target_(std::move(target)) {}

    // The broker is the whole directory: every factory name gives a factory for it.
    std::unique_ptr<ConnectionFactoryImpl> lookup(const String& name) override
    {
        if (name.empty())
            throw Exception(ErrNameNotFound, "name not found: (empty)");
        return std::make_unique<AmqpFactory>(target_);
    }

private:
    Target target_;
};

} // namespace

void RegisterAmqpProvider()
{
    RegisterProvider("amqp", [](const String& url) -> std::unique_ptr<ContextImpl> {
        return std::make_unique<AmqpContext>(ParseUrl(url));
    });
}

} // namespace pyl::provider
