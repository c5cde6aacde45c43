// Fuzz target of the readers of the local text files the library takes from
// its installation: the same bytes read as the event trace's configuration,
// as the "file://" directory of the messaging client (every name it binds is
// looked up, which parses the URL bound to it), and as a key-value file (the
// key of the first line, and fixed ones, looked up). What they keep must be
// bounded and terminated; the trace's settings are put back after each input.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/pyl/pyl.h"
#include "runtime/sev.h"
#include "runtime/str_util.h"

namespace {

void ReadTraceConfig(const std::string& path)
{
    SEV_SETTINGS settings;
    if (sev_read_config(path.c_str(), "trace/", &settings) != 0)
        return;
    if (std::memchr(settings.traceFile, '\0', sizeof settings.traceFile) == nullptr)
        std::abort();
    const int triggers = sev_trigger_count();
    if (triggers < 0 || triggers > SEV_MAX_TRIGGERS)
        std::abort();
    for (int i = 0; i < triggers; ++i) {
        SEV_TRIGGER t;
        if (!sev_get_trigger(i, &t) || std::memchr(t.file, '\0', sizeof t.file) == nullptr)
            std::abort();
    }
}

// The trace configuration keeps its mask and triggers process-wide: a file
// with only the mask of the start puts them back.
void RestoreTrace(uint32_t mask)
{
    static const holtar_fuzz::InputFile reset("config_files_reset");
    char text[32];
    std::snprintf(text, sizeof text, "TraceMask=0x%08X\n", static_cast<unsigned>(mask));
    SEV_SETTINGS settings;
    if (!reset.Write(reinterpret_cast<const uint8_t*>(text), std::strlen(text)) ||
        sev_read_config(reset.path().c_str(), nullptr, &settings) != 0 || sev_trace_mask() != mask ||
        sev_trigger_count() != 0)
        std::abort();
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The names the input's lines bind, with the scheme of what each is bound to.
std::vector<std::pair<std::string, std::string>> Bindings(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = Trim(line.substr(eq + 1));
            std::string scheme = value.substr(0, value.find("://"));
            for (char& c : scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.emplace_back(Trim(line.substr(0, eq)), scheme);
        }
        start = end + 1;
    }
    return out;
}

void ReadDirectory(const std::string& path, const std::string& text)
{
    try {
        pyl::InitialContext context("file://" + path);
        for (const auto& [name, scheme] : Bindings(text)) {
            // The in-process provider keeps a broker for every name it is
            // given for the life of the process: not looked up here.
            if (scheme == "inproc")
                continue;
            try {
                context.lookup(name);
            } catch (const pyl::Exception&) {
            }
        }
        try {
            context.lookup("holtar.fuzz.unbound");
            std::abort(); // a name bound nowhere
        } catch (const pyl::Exception&) {
        }
    } catch (const pyl::Exception&) {
    }
}

void ReadKeyValues(const std::string& path, const std::string& text)
{
    std::vector<std::string> keys = {"Name="};
    const size_t eq = text.find('=');
    if (eq != std::string::npos && eq < 64 && text.find('\n') > eq)
        keys.push_back(text.substr(0, eq + 1));
    for (const std::string& key : keys) {
        if (key.find('\0') != std::string::npos)
            continue;
        for (size_t destSize : {size_t{8}, size_t{255}}) {
            std::vector<char> dest(destSize + 1, 'x');
            dest[destSize] = '#'; // the guard after the destination
            const int found = read_value_from_file(path.c_str(), key.c_str(), dest.data(), destSize);
            if (dest[destSize] != '#' || (found == 1 && std::memchr(dest.data(), '\0', destSize) == nullptr))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const holtar_fuzz::InputFile input("config_files");
    static const uint32_t startMask = sev_trace_mask();
    if (size > 200000 || !input.Write(data, size))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadTraceConfig(input.path());
    RestoreTrace(startMask);
    ReadDirectory(input.path(), text);
    ReadKeyValues(input.path(), text);
    return 0;
}
