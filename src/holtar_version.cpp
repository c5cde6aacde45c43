// Identification of the native library image.
#include <ctime>
#include <string>

#include "platform/export.h"
#include "platform/os.h"

// The image's link time, "YYYY-MM-DD HH:MM:SS" UTC: the time the library file
// was written (empty when it cannot be read).
extern "C" HOLTAR_EXPORT const char* holtar_build_time()
{
    static const std::string text = [] {
        std::time_t linked = 0;
        std::tm t{};
        char buf[32] = "";
        if (os::image_file_time(reinterpret_cast<const void*>(&holtar_build_time), linked) &&
            ::gmtime_r(&linked, &t) != nullptr)
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
        return std::string(buf);
    }();
    return text.c_str();
}
