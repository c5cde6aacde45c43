#include "inproc_door.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "jvm.h"
#include "library_door.h"

namespace holtar_test::jvm {

std::string library_broker_url(const std::string& name)
{
    // A function-local once_flag, so every later call skips the loading and only builds the URL.
    static std::once_flag once;
    std::call_once(once, [] {
        load_library();
        std::string error;
        if (!open_library_door(library_path(), error)) {
            std::fprintf(stderr, "jvm: %s\n", error.c_str());
            std::abort();
        }
    });
    return "holtarlib://" + name;
}

}  // namespace holtar_test::jvm
