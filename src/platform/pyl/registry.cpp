// Provider registry (URL scheme -> directory opener) and the shared provider
// thread on which exception listeners are called.
#include "platform/pyl/provider.h"

#include <cctype>
#include <deque>
#include <map>

namespace pyl::provider {

namespace {

class Registry {
public:
    void Add(const String& scheme, ContextFactory factory)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        providers_[scheme] = std::move(factory);
    }

    ContextFactory Find(const String& scheme)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = providers_.find(scheme);
        return it == providers_.end() ? ContextFactory() : it->second;
    }

private:
    std::mutex mutex_;
    std::map<String, ContextFactory> providers_;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

thread_local bool t_registeringBuiltins = false;

// Built-in providers, registered on the registry's first use rather than by
// static initialisers, which the link of a static library would drop.
void EnsureBuiltins()
{
    static std::once_flag once;
    if (t_registeringBuiltins)
        return;
    std::call_once(once, [] {
        t_registeringBuiltins = true;
        RegisterInprocProvider();
        RegisterFileProvider();
#if defined(HOLTAR_PYL_AMQP)
        RegisterAmqpProvider();
#endif
        t_registeringBuiltins = false;
    });
}

String Lower(String s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ValidScheme(const String& s)
{
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

void RegisterProvider(const String& scheme, ContextFactory factory)
{
    EnsureBuiltins();
    TheRegistry().Add(Lower(scheme), std::move(factory));
}

std::unique_ptr<ContextImpl> OpenContext(const String& url)
{
    if (url.empty())
        throw Exception(ErrInvalidUrl, "no provider URL given");
    std::size_t sep = url.find("://");
    if (sep == String::npos || !ValidScheme(url.substr(0, sep)))
        throw Exception(ErrInvalidUrl, "provider URL has no scheme", RedactUrl(url));
    String scheme = Lower(url.substr(0, sep));
    EnsureBuiltins();
    ContextFactory factory = TheRegistry().Find(scheme);
    if (!factory)
        throw Exception(ErrNoProvider, "no messaging provider for scheme '" + scheme + "'", RedactUrl(url));
    std::unique_ptr<ContextImpl> context = factory(url);
    if (!context)
        throw Exception(ErrGeneral, "provider for scheme '" + scheme + "' gave no context", RedactUrl(url));
    return context;
}

// ------------------------------------------------------------ provider thread
namespace {

class ProviderThread {
public:
    ProviderThread() : thread_([this] { Run(); }) {}

    ~ProviderThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (stop_)
                break;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // Tasks do not throw; nothing may leave the thread.
            }
            task = nullptr; // release what the task held before taking the lock
            lock.lock();
        }
        std::deque<std::function<void()>> dropped;
        dropped.swap(tasks_);
        lock.unlock();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace

void RunOnProviderThread(std::function<void()> task)
{
    static ProviderThread thread;
    thread.Post(std::move(task));
}

} // namespace pyl::provider
