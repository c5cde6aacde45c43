// A RabbitMQ node of a test's own, started through scripts/broker, for tests
// that stop, kill or pause the broker (the shared node of scripts/test must
// keep running for the other broker tests).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace holtar_test {

class PrivateBroker {
public:
    // Starts a node with fresh data; ok() tells whether it runs.
    PrivateBroker();
    // A started node when RabbitMQ is installed (scripts/deps), else null.
    static std::unique_ptr<PrivateBroker> StartIfInstalled();
    // Stops the node and removes its data.
    ~PrivateBroker();
    PrivateBroker(const PrivateBroker&) = delete;
    PrivateBroker& operator=(const PrivateBroker&) = delete;

    bool ok() const { return !url_.empty(); }
    // What went wrong when ok() is false.
    const std::string& error() const { return error_; }

    // amqp://127.0.0.1:PORT (same port after every restart), with query appended.
    std::string url(const std::string& query = std::string()) const { return url_ + query; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // Each returns whether it worked; all are bounded in time by the script.
    bool Start(); // again after Stop or Kill: same port, user and data
    bool Stop();  // orderly stop, data kept
    bool Kill();  // SIGKILL of the node, data kept
    bool Pause(); // SIGSTOP of the node: it stays connected but silent
    bool Resume();
    // rabbitmqctl with args (quoted by the caller) against the node; what it printed into out.
    // A failed call is made again, up to three times in all: use it for calls that may be repeated.
    bool Ctl(const std::string& args, std::string* out);
    // Closes the node's connections of the given ids (as rabbitmqctl lists
    // them) in one call, so they go together however slowly rabbitmqctl
    // starts on a loaded machine (a call each can come a minute apart).
    bool CloseConnections(const std::vector<std::string>& ids, const std::string& why);
    // The node's log lines that tell an error (the last max of them), for a failed test's output.
    std::string LogErrors(std::size_t max) const;
    // The node's log (kept across restarts) from line `from` on; LogLines(0).size() marks its end.
    std::vector<std::string> LogLines(std::size_t from) const;

private:
    bool Run(const std::string& args, std::string* out);
    bool Signal(const char* signal);

    std::string script_;
    std::string dir_;
    std::string url_;
    std::string user_;
    std::string password_;
    std::string error_;
};

} // namespace holtar_test
