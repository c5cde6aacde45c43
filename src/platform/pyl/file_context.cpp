// "file://PATH": a directory of administered objects kept in a text file of
// "name=URL" lines. Looking a name up opens the directory at its URL through
// that URL's provider and looks the same name up there, so
// "ZEBQueueConnectionFactory=amqp://127.0.0.1:5672" makes the name stand for
// that broker's connection factory.
//
// PATH is everything after "file://"; a path that does not begin with "/" is
// taken from the root, so "file:///etc/bus.bindings" and "file://etc/bus.bindings"
// (the form a "file:///" URL is stored in by the messaging configuration) name
// the same file. The file is only read: blank lines and lines starting with
// "#" are skipped, every other line must be "name=URL" (spaces around either
// are ignored) and a name may appear once.
#include "platform/pyl/provider.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace pyl::provider {

namespace {

constexpr std::uintmax_t kMaxDirectoryFile = 1024 * 1024; // far more than any directory needs

String Trim(const String& s)
{
    const char* ws = " \t\r\n";
    std::size_t b = s.find_first_not_of(ws);
    if (b == String::npos)
        return String();
    std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

class FileContext : public ContextImpl {
public:
    explicit FileContext(const String& url)
    {
        path_ = url.substr(url.find("://") + 3);
        if (path_.empty())
            throw Exception(ErrInvalidUrl, "file provider URL names no file");
        if (path_[0] != '/')
            path_.insert(path_.begin(), '/');
        Load();
    }

    std::unique_ptr<ConnectionFactoryImpl> lookup(const String& name) override
    {
        auto it = bindings_.find(name);
        if (it == bindings_.end())
            throw Exception(ErrNameNotFound, "name not found: " + name, path_);
        const String& target = it->second;
        std::size_t sep = target.find("://");
        String scheme = sep == String::npos ? String() : target.substr(0, sep);
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "file")
            throw Exception(ErrDirectory, "directory entry '" + name + "' refers to another directory", path_);
        return OpenContext(target)->lookup(name);
    }

private:
    void Load()
    {
        std::error_code ec;
        std::filesystem::file_status st = std::filesystem::status(path_, ec);
        if (ec || !std::filesystem::is_regular_file(st))
            throw Exception(ErrDirectory, "directory file not found or not a regular file", path_);
        std::uintmax_t size = std::filesystem::file_size(path_, ec);
        if (ec || size > kMaxDirectoryFile)
            throw Exception(ErrDirectory, "directory file unreadable or too large", path_);
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            throw Exception(ErrDirectory, "directory file cannot be opened", path_);
        String line;
        int32_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            String text = Trim(line);
            if (text.empty() || text[0] == '#')
                continue;
            std::size_t eq = text.find('=');
            String name = eq == String::npos ? String() : Trim(text.substr(0, eq));
            String value = eq == String::npos ? String() : Trim(text.substr(eq + 1));
            if (name.empty() || value.empty())
                throw Exception(ErrDirectory,
                                "line " + std::to_string(number) + " of the directory file is not name=URL", path_);
            if (!bindings_.emplace(name, value).second)
                throw Exception(ErrDirectory,
                                "name '" + name + "' bound twice (line " + std::to_string(number) +
                                    ") in the directory file",
                                path_);
        }
        if (in.bad())
            throw Exception(ErrDirectory, "directory file cannot be read", path_);
    }

    String path_;
    std::map<String, String> bindings_;
};

} // namespace

void RegisterFileProvider()
{
    RegisterProvider(
        "file", [](const String& url) -> std::unique_ptr<ContextImpl> { return std::make_unique<FileContext>(url); });
}

} // namespace pyl::provider
