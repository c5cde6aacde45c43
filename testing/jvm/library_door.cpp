#include "library_door.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "platform/pyl/provider.h"

namespace holtar_test::jvm {

namespace {

using Door = void* (*)(const char* url);

std::mutex door_mutex;
Door opened_door = nullptr;  // guarded by door_mutex

}  // namespace

bool open_library_door(const std::string& libraryPath, std::string& error)
{
    std::lock_guard<std::mutex> lock(door_mutex);
    if (opened_door != nullptr)
        return true;
    // RTLD_NOLOAD only finds a library already in the process and never loads one, so the JVM's
    // System.load must have run first.
    void* image = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (image == nullptr) {
        error = libraryPath + " is not loaded";
        return false;
    }
    const Door door = reinterpret_cast<Door>(dlsym(image, "holtar_inproc_context"));
    // The library stays loaded (the JVM holds it); the look-up's reference goes.
    dlclose(image);
    if (door == nullptr) {
        error = libraryPath + " has no holtar_inproc_context";
        return false;
    }
    pyl::provider::RegisterProvider("holtarlib", [door](const pyl::String& url) {
        const std::string broker = url.substr(url.find("://") + 3);
        void* context = door(("inproc://" + broker).c_str());
        if (context == nullptr)
            throw pyl::Exception(pyl::ErrNoProvider, "the library gave no context", url);
        // The returned context pointer is owned by the unique_ptr from here on.
        return std::unique_ptr<pyl::provider::ContextImpl>(static_cast<pyl::provider::ContextImpl*>(context));
    });
    opened_door = door;
    return true;
}

}  // namespace holtar_test::jvm
