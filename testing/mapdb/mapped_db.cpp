/*
 * Builds the mapping database by running holtar-mapdb-create as a child process, and counts the
 * SELECT statements of SQLite connections. RunMapDBCreate spawns the tool with a rebuilt
 * environment and collects its stderr through a file; CreateMapped picks the arguments for the
 * file or the server provider. CountFileReads installs an auto-extension that traces each later
 * connection into one process-wide counter, read by FileReadCount.
 */
#include "mapdb/mapped_db.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mapdb_test {

std::string MappedSeedFile() { return HOLTAR_MAPPED_SEED; }

std::string SchemaFile(int32_t type)
{
    return std::string(HOLTAR_MAPDB_DIR) + (type == 1 ? "/schema_sqlite.sql" : "/schema_pgsql.sql");
}

ToolResult RunMapDBCreate(const std::vector<std::string>& args, const std::string& password)
{
    std::vector<std::string> env;
    // Any inherited HOLTAR_MAPDB_PASSWORD is left out, so the tool sees only the password given,
    // or none.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("HOLTAR_MAPDB_PASSWORD=", 0) != 0)
            env.push_back(*e);
    if (!password.empty())
        env.push_back("HOLTAR_MAPDB_PASSWORD=" + password);
    // envp points into env, which is not changed after this, so the pointers stay valid through
    // the spawn.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{HOLTAR_MAPDB_CREATE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const char* errFile = "mapdb_create.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to mapdb_create.err in the working directory, which is read back
    // below; its stdout is discarded.
    posix_spawn_file_actions_addopen(&actions, 2, errFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ToolResult result;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] is used as the tool's path. status stays -1
    // when the spawn fails or the child does not exit normally.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    result.errors = text.str();
    return result;
}

std::string CreateMapped(const db_test::ScratchDatabase& scratch, int32_t type, MappedDatabase& out,
                         const std::string& fileName, const std::string& seedFile)
{
    const std::string seed = seedFile.empty() ? MappedSeedFile() : seedFile;
    ToolResult made;
    out = MappedDatabase{};
    out.type = type;
    if (type == 1) {
        ::unlink(fileName.c_str());
        made = RunMapDBCreate({"sqlite", fileName, SchemaFile(1), seed});
        out.dataSource = "sqlite:" + fileName;
    } else {
        const db::InitProperties& p = scratch.Properties();
        // The password travels through the environment, not the argument list.
        made = RunMapDBCreate({"--user", p.user, "pgsql", p.dataSource, SchemaFile(2), seed}, p.password);
        out.dataSource = p.dataSource;
        out.user = p.user;
        out.password = p.password;
    }
    if (made.status != 0)
        return "holtar-mapdb-create failed (" + std::to_string(made.status) + "): " + made.errors;
    return {};
}

namespace {

// Atomic, since connections on different threads may report at the same time.
std::atomic<uint64_t> g_fileReads{0};

int CountStatement(unsigned type, void*, void*, void* text)
{
    // Only statement events with SQL text are counted; leading whitespace is skipped and the
    // keyword match ignores case.
    if (type != SQLITE_TRACE_STMT || text == nullptr)
        return 0;
    const char* sql = static_cast<const char*>(text);
    while (std::isspace(static_cast<unsigned char>(*sql)))
        ++sql;
    if (sqlite3_strnicmp(sql, "SELECT", 6) == 0)
        g_fileReads.fetch_add(1);
    return 0;
}

int TraceConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &CountStatement, nullptr);
    return SQLITE_OK;
}

} // namespace

void CountFileReads()
{
    // Every connection opened from now on reports its statements.
    static const bool installed = [] {
        // The static initializer runs once, so repeated calls register the extension only once.
        return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection)) == SQLITE_OK;
    }();
    (void)installed;
}

uint64_t FileReadCount()
{
    return g_fileReads.load();
}

} // namespace mapdb_test
