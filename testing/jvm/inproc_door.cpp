#include "inproc_door.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "jvm.h"
#include "platform/pyl/provider.h"

namespace holtar_test::jvm {

namespace {

using Door = void* (*)(const char* url);

Door find_door()
{
    void* image = dlopen(library_path(), RTLD_NOW | RTLD_NOLOAD);
    Door door = image != nullptr ? reinterpret_cast<Door>(dlsym(image, "holtar_inproc_context")) : nullptr;
    if (door == nullptr) {
        std::fprintf(stderr, "jvm: %s has no holtar_inproc_context\n", library_path());
        std::abort();
    }
    return door;
}

}  // namespace

std::string library_broker_url(const std::string& name)
{
    static std::once_flag once;
    std::call_once(once, [] {
        load_library();
        const Door door = find_door();
        pyl::provider::RegisterProvider("holtarlib", [door](const pyl::String& url) {
            const std::string broker = url.substr(url.find("://") + 3);
            void* context = door(("inproc://" + broker).c_str());
            if (context == nullptr)
                throw pyl::Exception(pyl::ErrNoProvider, "the library gave no context", url);
            return std::unique_ptr<pyl::provider::ContextImpl>(static_cast<pyl::provider::ContextImpl*>(context));
        });
    });
    return "holtarlib://" + name;
}

}  // namespace holtar_test::jvm
