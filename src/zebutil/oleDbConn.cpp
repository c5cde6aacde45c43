/*
 * OLEDBConn keeps its connection settings, retry policy, data source and session behind one mutex.
 * Open builds properties from the stored server and credentials, OpenConnectString builds them
 * from keys parsed out of the connect string, and both hand off to OpenWith. OpenWith keeps the
 * lock through every attempt and wait, and uses the shared stop event to learn that Close wants
 * the retrying ended. CheckResult turns database results into exceptions carrying the error-record
 * text, and closes the connection for two kinds of failure.
 */
#include "zebutil/oleDbConn.h"

#include <cstring>
#include <strings.h>

#include "runtime/slog.h"

using namespace TAVREL::SystemObjects;

namespace {
const char thisFileName[] = "oleDbConn.cpp";

// "key=value;key=value" with values optionally quoted by " or '.
std::string ConnectStringValue(const std::string& text, const char* wanted)
{
    // Keys are trimmed of blanks and stray leading ';', compared without regard to case, and the
    // first match wins. A missing key gives "". For example, in "Data Source = srv ; User
    // ID='a;b'", "Data Source" gives "srv" and "User ID" gives "a;b".
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eq = text.find('=', pos);
        if (eq == std::string::npos)
            break;
        std::string key = text.substr(pos, eq - pos);
        while (!key.empty() && (key.front() == ' ' || key.front() == ';'))
            key.erase(0, 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t v = eq + 1;
        while (v < text.size() && text[v] == ' ')
            ++v;
        std::string value;
        if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
            char quote = text[v];
            size_t end = text.find(quote, v + 1);
            // An unclosed quote takes the rest of the text as the value.
            if (end == std::string::npos)
                end = text.size();
            value = text.substr(v + 1, end - v - 1);
            // Anything between the closing quote and the next ';' is skipped.
            pos = text.find(';', end);
        } else {
            size_t end = text.find(';', v);
            value = text.substr(v, end == std::string::npos ? std::string::npos : end - v);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            pos = end;
        }
        if (strcasecmp(key.c_str(), wanted) == 0)
            return value;
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    return {};
}
} // namespace

std::string GetOLEDBErrorText(db::HRESULT)
{
    std::string text;
    // Each record is followed by ';', so two records "a" and "b" give "a;b;".
    for (const std::string& record : db::ErrorRecords()) {
        text += record;
        text += ";";
    }
    return text;
}

OLEDBConn::OLEDBConn() = default;

// Fields other than the connect string keep their defaults, so OpenConnectString sends type 2 and
// no version check is made.
OLEDBConn::OLEDBConn(const std::string& connectString) : connectString_(connectString), type_(2) {}

OLEDBConn::~OLEDBConn() { Close(); }

void OLEDBConn::SetConnectionInfo(int32_t type, const std::string& server, const std::string& user,
                                  const std::string& password, int16_t prompt)
{
    // Only prompt 4 is validated. The checks run before the lock, so a rejected call leaves every
    // stored field unchanged.
    if (prompt == 4) {
        if (server.empty())
            throw OLEDBConnErr("Invalid server provided");
        if (type != 1) {
            if (user.empty())
                throw OLEDBConnErr("Invalid user name provided");
            if (password.empty())
                throw OLEDBConnErr("Invalid password provided");
        }
    }
    Lock guard(lock_);
    type_ = type;
    server_ = server;
    user_ = user;
    password_ = password;
    prompt_ = prompt;
}

void OLEDBConn::SetRetry(int32_t count, int32_t seconds)
{
    Lock guard(lock_);
    retryCount_ = count;
    // The wait is kept in milliseconds for stopEvent_.Wait.
    retryWaitMs_ = seconds * 1000;
}

bool OLEDBConn::VersionTooOld(const std::string& version)
{
    size_t dot = version.find('.');
    return (dot == 0 || dot == 1) && std::strncmp(version.c_str(), "9.2.0.4", 7) < 0;
}

db::Session& OLEDBConn::Open()
{
    Lock guard(lock_);
    db::InitProperties properties;
    // Any type other than 1 is sent as 2, and only those types carry user and password. Those
    // types also get the provider version check.
    properties.type = type_ == 1 ? 1 : 2;
    properties.dataSource = server_;
    if (type_ != 1) {
        properties.user = user_;
        properties.password = password_;
    }
    return OpenWith(properties, type_ != 1,
                    "Failed to open database. Check to make sure server/username/password are correct");
}

db::Session& OLEDBConn::Open(int32_t count, int32_t seconds)
{
    // SetRetry releases the lock before Open takes it again, so another thread may change the
    // settings in between.
    SetRetry(count, seconds);
    return Open();
}

db::Session& OLEDBConn::OpenConnectString()
{
    Lock guard(lock_);
    db::InitProperties properties;
    properties.type = type_ == 1 ? 1 : 2;
    properties.dataSource = ConnectStringValue(connectString_, "Data Source");
    properties.user = ConnectStringValue(connectString_, "User ID");
    properties.password = ConnectStringValue(connectString_, "Password");
    return OpenWith(properties, false,
                    "Failed to open database. Check to make sure DatabaseConnectString is correct");
}

db::Session& OLEDBConn::OpenWith(const db::InitProperties& properties, bool checkVersion, const char* authFailedText)
{
    // An open connection is returned as is, and the new properties are ignored.
    if (connected_)
        return session_;
    // A stop signalled while no open was waiting belongs to no open: drop it.
    stopEvent_.Wait(0);
    // retryCount_ 2 gives 3 attempts, with lastAttempt true on the third. With -1, attempts never
    // matters and the loop runs until success, an authentication failure or a stop.
    int32_t attempts = retryCount_ + 1;
    while (retryCount_ == -1 || attempts != 0) {
        bool lastAttempt = retryCount_ != -1 && attempts == 1;
        db::HRESULT hr = dataSource_.Open(properties);
        if (db::Succeeded(hr)) {
            if (checkVersion) {
                std::string version;
                // A failed version query or an old version is only logged; the open goes on.
                if (db::Failed(dataSource_.GetProviderVersion(version))) {
                    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
                         "Unable to detect version of OLEDB Provider for Oracle.");
                } else if (VersionTooOld(version)) {
                    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
                         "Warning! This product is only compatible with Oracle OLEDB Driver 9.2.0.4 or higher.");
                    slogc(sLogCtrl, "Failure to run with the proper driver can cause unpredictable behaviour.");
                }
            }
            if (db::Succeeded(session_.Open(dataSource_))) {
                connected_ = true;
                return session_;
            }
            // The data source is closed so that the next attempt opens it afresh.
            dataSource_.Close();
            if (lastAttempt) {
                connected_ = false;
                throw OLEDBConnErr("Failed to open database session");
            }
        } else if (hr == db::DB_SEC_E_AUTH_FAILED) {
            connected_ = false;
            throw OLEDBConnErr(authFailedText);
        } else if (lastAttempt) {
            connected_ = false;
            throw OLEDBConnErr(GetOLEDBErrorText(hr));
        }
        --attempts;
        // Waiting here while holding the lock is why Close signals before locking. Any result
        // other than -1 is taken as that signal.
        if (stopEvent_.Wait(static_cast<uint32_t>(retryWaitMs_ > 0 ? retryWaitMs_ : 0)) != -1) {
            connected_ = false;
            throw OLEDBConnErr("Thread terminated externally");
        }
    }
    connected_ = false;
    throw OLEDBConnErr("Failed to open database");
}

bool OLEDBConn::OpenSession(db::Session& session)
{
    Lock guard(lock_);
    // The caller's session is opened on the shared data source whether or not this object is
    // connected.
    return db::Succeeded(session.Open(dataSource_));
}

bool OLEDBConn::IsConnected()
{
    Lock guard(lock_);
    return connected_;
}

void OLEDBConn::CheckResult(db::HRESULT hr)
{
    Lock guard(lock_);
    // End-of-rowset counts as success alongside S_OK.
    if (hr == db::S_OK || hr == db::DB_S_ENDOFROWSET)
        return;
    // The error text is read before any close, so it comes from the failing call's records.
    std::string text = GetOLEDBErrorText(hr);
    if (hr == db::E_FAIL || hr == db::DB_E_ERRORSINCOMMAND)
        CloseLocked();
    throw OLEDBConnErr(text);
}

void OLEDBConn::Close()
{
    // Before the lock: a retrying Open holds it while it waits for this signal.
    stopEvent_.Set();
    Lock guard(lock_);
    CloseLocked();
}

void OLEDBConn::CloseLocked()
{
    // Not connected means no open succeeded, and a failed attempt has already closed its data
    // source.
    if (connected_) {
        session_.Close();
        dataSource_.Close();
        connected_ = false;
    }
}
