// holtar-mapdb-create: makes a mapping database of either kind by running the
// given scripts (the provider's schema script, then seed files) in order, in
// one transaction, so that a failure leaves no half-made database behind.
//
//   holtar-mapdb-create [--user NAME] [--password-file FILE] sqlite|pgsql DATA-SOURCE SCRIPT...
//
// sqlite: DATA-SOURCE is the path of a new file (an existing one is refused).
// pgsql: DATA-SOURCE is a libpq connection text without password; the tables
// go where its search_path says. The password comes from the file given with
// --password-file or from HOLTAR_MAPDB_PASSWORD, never from the command line.
// Exit status 0 on success, 1 when a script fails, 2 for a usage error.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/db/db.h"

namespace {

const char kUsage[] =
    "usage: holtar-mapdb-create [--user NAME] [--password-file FILE] sqlite|pgsql DATA-SOURCE SCRIPT...\n"
    "  sqlite: DATA-SOURCE is the path of a new database file\n"
    "  pgsql:  DATA-SOURCE is a libpq connection text without password; the password is read\n"
    "          from --password-file or HOLTAR_MAPDB_PASSWORD\n";

int Usage(const std::string& why)
{
    std::fprintf(stderr, "holtar-mapdb-create: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

// The first line of the file, without its line end.
bool ReadPassword(const std::string& path, std::string& password)
{
    std::string text;
    if (!ReadFile(path, text))
        return false;
    password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The provider's first error text; never holds the password.
std::string LastError()
{
    auto records = db::ErrorRecords();
    return records.empty() ? std::string("failed without an error text") : records.front();
}

int Run(int argc, char** argv)
{
    std::string user;
    std::string passwordFile;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--user" || arg == "--password-file") && i + 1 < argc)
            (arg == "--user" ? user : passwordFile) = argv[++i];
        else if (arg == "--help" || arg == "-h")
            return std::fputs(kUsage, stdout) >= 0 ? 0 : 1;
        else if (arg.rfind("--", 0) == 0)
            return Usage("unknown option " + arg);
        else
            args.push_back(arg);
    }
    if (args.size() < 3)
        return Usage("a kind, a data source and at least one script are needed");

    db::InitProperties properties;
    properties.dataSource = args[1];
    properties.user = user;
    if (args[0] == "sqlite") {
        properties.type = 1;
    } else if (args[0] == "pgsql") {
        properties.type = 2;
        if (Lower(properties.dataSource).find("password") != std::string::npos)
            return Usage("the data source must not hold a password (use --password-file or HOLTAR_MAPDB_PASSWORD)");
        if (!passwordFile.empty()) {
            if (!ReadPassword(passwordFile, properties.password))
                return Usage("cannot read the password file " + passwordFile);
        } else if (const char* fromEnv = std::getenv("HOLTAR_MAPDB_PASSWORD")) {
            properties.password = fromEnv;
        }
    } else {
        return Usage("unknown kind " + args[0] + " (sqlite or pgsql)");
    }

    // Every script read before anything is made.
    std::string script = "BEGIN;\n";
    for (size_t i = 2; i < args.size(); ++i) {
        std::string text;
        if (!ReadFile(args[i], text))
            return Usage("cannot read " + args[i]);
        script += text + "\n;\n";
    }
    script += "COMMIT;";

    bool madeFile = false;
    if (properties.type == 1) {
        // A new, empty file is an empty database; an existing one is left alone.
        int fd = ::open(properties.dataSource.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "holtar-mapdb-create: cannot create %s: %s\n", properties.dataSource.c_str(),
                         std::strerror(errno));
            return 1;
        }
        ::close(fd);
        madeFile = true;
    }

    std::string error;
    {
        db::DataSource source;
        db::Session session;
        if (db::Failed(source.Open(properties)) || db::Failed(session.Open(source)) ||
            db::Failed(session.ExecuteScript(script)))
            error = LastError();
    }
    if (!error.empty()) {
        std::fprintf(stderr, "holtar-mapdb-create: %s\n", error.c_str());
        if (madeFile)
            ::unlink(properties.dataSource.c_str());
        return 1;
    }
    std::printf("mapping database created: %s\n", properties.type == 1 ? properties.dataSource.c_str() : "pgsql");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "holtar-mapdb-create: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "holtar-mapdb-create: unexpected failure\n");
    }
    return 1;
}
