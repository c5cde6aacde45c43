/*
 * Runs a RabbitMQ node of a test's own by shelling out to scripts/broker through popen, one
 * subcommand per operation. The constructor runs "start" and reads the exported URL, credentials
 * and data directory from its output. Every later call passes that directory back, quoted. The
 * destructor runs "stop" without --keep. Every failed Run leaves its message in error_, and ok()
 * rests only on url_ being set.
 */
#include "private_broker.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace holtar_test {

namespace {

// Wraps s in single quotes for the shell; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace

std::unique_ptr<PrivateBroker> PrivateBroker::StartIfInstalled()
{
    // A missing or non-executable server binary gives null, so the fixture skips; a node that then
    // fails to start still gives a non-null broker whose ok() is false.
    if (::access("/usr/lib/rabbitmq/bin/rabbitmq-server", X_OK) != 0)
        return nullptr;
    return std::make_unique<PrivateBroker>();
}

PrivateBroker::PrivateBroker() : script_(std::string(HOLTAR_SOURCE_DIR) + "/scripts/broker")
{
    std::string out;
    // Run has set error_, and url_ stays empty, so ok() is false.
    if (!Run("start", &out))
        return;
    std::istringstream lines(out);
    std::string line, url;
    // Each output line is tried against all four keys; a later matching line overwrites an earlier
    // value.
    while (std::getline(lines, line)) {
        auto value = [&](const std::string& key, std::string& into) {
            const std::string prefix = "export " + key + "=";
            if (line.compare(0, prefix.size(), prefix) == 0)
                into = line.substr(prefix.size());
        };
        // The prefix ends in "=", so an "export HOLTAR_TEST_BROKER_URL_USER=..." line does not
        // match the URL key.
        value("HOLTAR_TEST_BROKER_URL", url);
        value("HOLTAR_TEST_BROKER_URL_USER", user_);
        value("HOLTAR_TEST_BROKER_URL_PASSWORD", password_);
        value("HOLTAR_BROKER_DIR", dir_);
    }
    // url_ is set only when the directory came too, since every later call passes dir_.
    if (url.empty() || dir_.empty())
        error_ = "scripts/broker start printed no URL";
    else
        url_ = url;
}

PrivateBroker::~PrivateBroker()
{
    // Skipped when the start output named no directory.
    if (!dir_.empty())
        Run("stop " + Quote(dir_), nullptr);
}

bool PrivateBroker::Start()
{
    // Start with a directory restarts that node; its output is thrown away here.
    return Run("start " + Quote(dir_) + " >/dev/null", nullptr);
}

bool PrivateBroker::Stop()
{
    // --keep leaves the data in place so that Start can bring the same node back.
    return Run("stop --keep " + Quote(dir_), nullptr);
}

bool PrivateBroker::Kill()
{
    return Run("kill " + Quote(dir_), nullptr);
}

bool PrivateBroker::Ctl(const std::string& args, std::string* out)
{
    // Each call starts an Erlang VM of its own, which on a loaded machine can
    // fail to reach a node that is up (its handshake runs out); the calls made
    // here list or close, so making one again is harmless.
    for (int attempt = 1;; ++attempt) {
        // Up to three runs in total; out and error_ hold what the last attempt left.
        if (Run("ctl " + Quote(dir_) + " " + args, out))
            return true;
        if (attempt == 3)
            return false;
    }
}

bool PrivateBroker::CloseConnections(const std::vector<std::string>& ids, const std::string& why)
{
    // Erlang strings in double quotes; the ids and the reason are the
    // test's own text, without quotes or backslashes.
    auto text = [](const std::string& s) { return "\"" + s + "\""; };
    std::string pids;
    for (const std::string& id : ids)
        pids += (pids.empty() ? "" : ", ") + text(id);
    // One Erlang list comprehension for all ids, so ids A and B give [... || P <- ["A", "B"]], ok.
    // and rabbitmqctl starts once.
    const std::string expr = "[rabbit_networking:close_connection(rabbit_misc:string_to_pid(P), " + text(why) +
                             ") || P <- [" + pids + "]], ok.";
    return Ctl("eval " + Quote(expr), nullptr);
}

std::string PrivateBroker::LogErrors(std::size_t max) const
{
    std::deque<std::string> kept;
    // The deque keeps a sliding window of the last max matching lines; max 0 returns an empty
    // string.
    for (const std::string& line : LogLines(0)) {
        if (line.find("[error]") == std::string::npos && line.find("[warning]") == std::string::npos)
            continue;
        kept.push_back(line);
        if (kept.size() > max)
            kept.pop_front();
    }
    std::string text;
    for (const std::string& l : kept)
        text += l + "\n";
    return text;
}

std::vector<std::string> PrivateBroker::LogLines(std::size_t from) const
{
    // A missing log file yields an empty vector.
    std::ifstream log(dir_ + "/log/rabbit.log");
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t n = 0; std::getline(log, line); ++n) {
        if (n >= from)
            lines.push_back(line);
    }
    return lines;
}

bool PrivateBroker::Pause()
{
    return Signal("STOP");
}

bool PrivateBroker::Resume()
{
    return Signal("CONT");
}

bool PrivateBroker::Signal(const char* signal)
{
    std::string pid;
    if (!Run("pid " + Quote(dir_), &pid))
        return false;
    // Strips the trailing newlines and spaces that follow the pid in the script's output.
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    if (pid.empty())
        return false;
    return std::system(("kill -" + std::string(signal) + " " + pid).c_str()) == 0;
}

bool PrivateBroker::Run(const std::string& args, std::string* out)
{
    // Only script_ is quoted here; callers quote their own arguments.
    const std::string command = Quote(script_) + " " + args;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        error_ = "cannot run " + script_;
        return false;
    }
    std::string text;
    char buf[512];
    std::size_t n;
    // All output is read before pclose, so the child cannot block on a full pipe while pclose
    // waits for it.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = ::pclose(p);
    // out gets the output even when the script failed.
    if (out != nullptr)
        *out = text;
    if (status != 0) {
        error_ = "scripts/broker " + args + " failed";
        return false;
    }
    return true;
}

} // namespace holtar_test
