// Fuzz target of the two files an installation gives the library beside its
// bus settings: the same bytes read as "HOLTAR.ini" (each key the library
// reads, through the bridge's reader in the file's own directory and through
// the profile reader with other sections and keys) and as the user-access
// file of file authentication (each user and queue it names asked for, and
// pairs it does not name refused).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBLog.h"
#include "bridge/IniFile.h"
#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

// A directory of the process's own holding "HOLTAR.ini", made current only
// while the bridge reads it.
class IniDirectory {
public:
    IniDirectory()
        : m_dir(std::filesystem::temp_directory_path() / ("holtar_settings_fuzz_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
    }
    ~IniDirectory()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string IniPath() const { return (m_dir / "HOLTAR.ini").string(); }
    template <class F> void InDirectory(F f) const
    {
        const std::filesystem::path back = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        f();
        std::filesystem::current_path(back);
    }

private:
    std::filesystem::path m_dir;
};

void ReadIni(const IniDirectory& dir, const uint8_t* data, size_t size)
{
    const holtar_fuzz::InputFile ini = holtar_fuzz::InputFile::At(dir.IniPath());
    if (!ini.Write(data, size))
        return;
    dir.InDirectory([] {
        for (const char* key : {HOLTAR::INI_JNI_LOG_MASK, HOLTAR::INI_HSDAAG_LOG_MASK, HOLTAR::INI_TSDAAG_LOG_MASK,
                                HOLTAR::INI_ZEBCOMM_LOG_MASK, HOLTAR::INI_HSDA_WAIT, HOLTAR::INI_TSDA_WAIT,
                                HOLTAR::INI_GDA_WAIT})
            (void)HOLTAR::GetInitParam(key, -7);
    });
    // Another section and a key the input names itself (its first line's).
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string key = text.substr(0, text.find_first_of("=\r\n"));
    if (key.find('\0') != std::string::npos || key.size() > 64)
        key = "Key";
    for (const char* section : {"INIT_PARAM", "init_param", "Other", ""})
        (void)os::profile_get_int(section, key.c_str(), 5, ini.path().c_str());
}

// The attribute value after each `name=` of the input (either quote).
std::vector<std::string> Names(const std::string& text)
{
    std::vector<std::string> names;
    for (size_t at = text.find("name="); at != std::string::npos && names.size() < 16;
         at = text.find("name=", at + 5)) {
        if (at + 5 >= text.size())
            break;
        const char quote = text[at + 5];
        const size_t end = text.find(quote, at + 6);
        if (end == std::string::npos)
            break;
        names.push_back(text.substr(at + 6, end - at - 6));
    }
    return names;
}

void ReadUserAccess(const holtar_fuzz::InputFile& file, const uint8_t* data, size_t size)
{
    if (!file.Write(data, size))
        return;
    try {
        ZEBSessManagement::FileAuthenticationServiceImpl service(file.path());
        const std::vector<std::string> names = Names(std::string(reinterpret_cast<const char*>(data), size));
        for (const std::string& user : names) {
            for (const std::string& queue : names)
                (void)service.check_access(user, queue);
        }
        // A user this file cannot name: longer than the file itself (a name
        // read from it is at most as long as its text there).
        if (service.check_access(std::string(size + 1, 'u'), "HSDA.1") != 0)
            std::abort();
    } catch (const std::exception&) {
        // a file refused
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const IniDirectory dir;
    static const holtar_fuzz::InputFile userAccess("settings_useraccess", ".xml");
    static const bool logged = [] {
        zebCommLogMask |= ZEB_COMM_NERR_MASK | ZEB_COMM_ERR_MASK;
        return true;
    }();
    (void)logged;
    if (size > 100000)
        return 0;
    ReadIni(dir, data, size);
    ReadUserAccess(userAccess, data, size);
    return 0;
}
