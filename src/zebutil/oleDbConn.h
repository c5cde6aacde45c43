// Database error text, the database helpers' exception, and a self-contained
// connection object with a retry policy and a check of the server's version.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/db/db.h"
#include "zebutil/SystemObjects.h"

// The calling thread's current database error as one line: each record's text
// followed by ";"; empty when there is no current error. hr is not used.
std::string GetOLEDBErrorText(db::HRESULT hr = 0);

// A connection to a file database (type 1: server is the file's path) or a
// server database (any other type: server is the connection text without
// password, with user and password given apart).
//
// Every operation runs under the object's lock; Open holds it while it waits
// between attempts. Close signals the stop event before it takes the lock, so
// that another thread can end a retrying Open; a stop signalled while no Open
// waits is dropped by the next Open.
class OLEDBConn {
public:
    class OLEDBConnErr : public std::runtime_error {
    public:
        explicit OLEDBConnErr(const std::string& message) : std::runtime_error(message) {}
    };

    OLEDBConn();
    // An initialisation text of "key=value" pairs separated by ";" (values may
    // be quoted with " or '): "Data Source", "User ID", "Password". Type 2.
    explicit OLEDBConn(const std::string& connectString);
    ~OLEDBConn();
    OLEDBConn(const OLEDBConn&) = delete;
    OLEDBConn& operator=(const OLEDBConn&) = delete;

    // With prompt 4 (no prompt) an empty server, and for type other than 1 an
    // empty user or password, throws OLEDBConnErr.
    void SetConnectionInfo(int32_t type, const std::string& server, const std::string& user,
                           const std::string& password, int16_t prompt = 4);
    // count: retries after a failed attempt, -1 without end.
    void SetRetry(int32_t count, int32_t seconds);

    db::Session& Open();
    db::Session& Open(int32_t count, int32_t seconds);
    db::Session& OpenConnectString();
    bool OpenSession(db::Session& session);
    bool IsConnected();
    void CheckResult(db::HRESULT hr);
    void Close();

    // Whether a server version text is older than the oldest the system was
    // made for: a one-digit major version whose first seven characters compare
    // lower than "9.2.0.4".
    static bool VersionTooOld(const std::string& version);

private:
    db::Session& OpenWith(const db::InitProperties& properties, bool checkVersion, const char* authFailedText);
    void CloseLocked();

    std::string server_;
    std::string user_;
    std::string password_;
    int16_t prompt_ = 4;
    std::string connectString_;
    int32_t retryCount_ = 0;
    int32_t retryWaitMs_ = 0;
    bool connected_ = false;
    db::DataSource dataSource_;
    db::Session session_;
    int32_t type_ = 1;
    TAVREL::SystemObjects::Mutex lock_;
    TAVREL::SystemObjects::Event stopEvent_{false};
};
