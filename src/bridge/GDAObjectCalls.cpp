#include "bridge/GDAObjectCalls.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bridge/CallBackHOLTAR.h"
#include "bridge/CallbackEnv.h"
#include "bridge/HandleKinds.h"
#include "bridge/JNIUtil.h"
#include "bridge/ObjectRegister.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

using GDA::DAFDescriptions::ResourceDescriptionIterator;
using GDA::GDAExtendedQuery::ResourceDescriptionSequenceIterator;

// What a GDA object's destroy does to an iterator box it leaves behind.
class ModelIteratorBox {
public:
    virtual ~ModelIteratorBox() = default;
    // Drops the library iterator (ending its transaction) while the GDA
    // object still stands; waits for a call running on it.
    virtual void EndWithServer() = 0;
};

// The box behind an iterator handle. Its lock serialises the calls on one
// iterator, which the library iterator does not do itself.
template <typename Iterator> class IteratorBox final : public ModelIteratorBox {
public:
    explicit IteratorBox(std::shared_ptr<Iterator> iterator) : iterator_(std::move(iterator)) {}

    // Runs work(iterator) under the box's lock.
    template <typename Work> auto Use(Work work)
    {
        CriticalSectionGuard guard(lock_);
        if (!iterator_)
            throw std::runtime_error("The GDA object of this iterator has been destroyed");
        return work(*iterator_);
    }
    // The library's destroy, when the iterator is still there.
    void Destroy()
    {
        CriticalSectionGuard guard(lock_);
        if (iterator_)
            iterator_->destroy();
    }
    void EndWithServer() override
    {
        CriticalSectionGuard guard(lock_);
        iterator_.reset();
    }

private:
    CriticalSectionLock lock_;
    std::shared_ptr<Iterator> iterator_ GUARDED_BY(lock_);
};

using DescriptionBox = IteratorBox<ResourceDescriptionIterator>;
using SequenceBox = IteratorBox<ResourceDescriptionSequenceIterator>;

// The model-change callback objects of one GDA object.
struct ModelCallbacks {
    // Held across an installation, and by the destroy: one change at a time.
    CriticalSectionLock installing;
    std::unique_ptr<CallBackHOLTAR> current;              // the one the event service holds
    std::vector<std::unique_ptr<CallBackHOLTAR>> retired; // freed with the GDA object
};

// Per GDA object (its address): its iterator boxes and its callbacks.
class ModelObjects {
public:
    void AddBox(const void* server, const std::shared_ptr<ModelIteratorBox>& box)
    {
        CriticalSectionGuard guard(lock_);
        std::vector<std::weak_ptr<ModelIteratorBox>>& boxes = boxes_[server];
        std::erase_if(boxes, [](const std::weak_ptr<ModelIteratorBox>& b) { return b.expired(); });
        boxes.push_back(box);
    }
    std::vector<std::shared_ptr<ModelIteratorBox>> TakeBoxes(const void* server)
    {
        std::vector<std::weak_ptr<ModelIteratorBox>> taken;
        {
            CriticalSectionGuard guard(lock_);
            auto it = boxes_.find(server);
            if (it == boxes_.end())
                return {};
            taken = std::move(it->second);
            boxes_.erase(it);
        }
        std::vector<std::shared_ptr<ModelIteratorBox>> live;
        for (const auto& b : taken) {
            if (auto box = b.lock())
                live.push_back(std::move(box));
        }
        return live;
    }
    std::shared_ptr<ModelCallbacks> Callbacks(const void* server)
    {
        CriticalSectionGuard guard(lock_);
        std::shared_ptr<ModelCallbacks>& entry = callbacks_[server];
        if (!entry)
            entry = std::make_shared<ModelCallbacks>();
        return entry;
    }
    std::shared_ptr<ModelCallbacks> TakeCallbacks(const void* server)
    {
        CriticalSectionGuard guard(lock_);
        auto it = callbacks_.find(server);
        if (it == callbacks_.end())
            return nullptr;
        std::shared_ptr<ModelCallbacks> entry = std::move(it->second);
        callbacks_.erase(it);
        return entry;
    }

private:
    CriticalSectionLock lock_;
    std::map<const void*, std::vector<std::weak_ptr<ModelIteratorBox>>> boxes_ GUARDED_BY(lock_);
    std::map<const void*, std::shared_ptr<ModelCallbacks>> callbacks_ GUARDED_BY(lock_);
};

ModelObjects& TheModelObjects()
{
    static ModelObjects objects;
    return objects;
}

void* Mutable(const void* address)
{
    return const_cast<void*>(address);
}

template <typename Iterator>
jobject NewIterator(JNIEnv* env, const void* server, std::shared_ptr<Iterator> iterator, const HandleKind& kind,
                    jobject (*toJava)(JNIEnv*, int64_t))
{
    if (!iterator)
        throw std::runtime_error("The query gave no iterator");
    auto box = std::make_shared<IteratorBox<Iterator>>(std::move(iterator));
    ObjectRegister& reg = TheObjectRegister();
    if (!reg.addHandle(box.get(), kind, box, thisFileName, __LINE__))
        throw std::runtime_error(std::string("Iterator handle already registered: ") + kind.name);
    TheModelObjects().AddBox(server, box);
    const int64_t handle = HandleOf(box.get());
    jobject obj = toJava(env, handle);
    if (obj != nullptr)
        return obj;
    // No Java object holds the handle: the transaction ends and the box goes,
    // the converter's exception left pending for the caller.
    try {
        box->Destroy();
    } catch (const std::exception&) {
        // Not connected: the server ends the transaction with the session.
    }
    box->EndWithServer();
    ObjectRegister::Claim claim = reg.claim(handle, kind);
    reg.release(claim);
    return nullptr;
}

template <typename Box> std::shared_ptr<Box> BoxOf(const ObjectRegister::CallGuard& call)
{
    return std::static_pointer_cast<Box>(call.keep());
}

template <typename Box> jlong MaxLeft(jlong handle, const HandleKind& kind)
{
    const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, kind);
    const int32_t left = BoxOf<Box>(call)->Use([](auto& iterator) { return iterator.max_left(); });
    return static_cast<jlong>(static_cast<uint32_t>(left));
}

template <typename Box, typename Batch>
bool NextN(jlong handle, jlong count, const HandleKind& kind, std::shared_ptr<Batch>& batch)
{
    const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, kind);
    // The low 32 bits of the Java count, as the library's count.
    const auto howMany = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count) & 0xFFFFFFFFu));
    return BoxOf<Box>(call)->Use([&](auto& iterator) { return iterator.next_n(howMany, batch); });
}

template <typename Box> void DestroyIterator(jlong handle, const HandleKind& kind)
{
    ObjectRegister& reg = TheObjectRegister();
    // Out of the register first: a second destroy, or a use from now on, is
    // refused; calls in flight end before the iterator does.
    ObjectRegister::Claim claim = reg.claim(handle, kind);
    try {
        reg.waitForCalls(claim);
        std::static_pointer_cast<Box>(claim.keep)->Destroy();
    } catch (...) {
        reg.restore(claim);
        throw;
    }
    reg.release(claim);
}

} // namespace

GDACall::GDACall(jlong handle) : call_(handle, Kind::ExtendedGDAObject) {}

GDA::ExtendedGDAObject& GDACall::Object() const
{
    return *static_cast<GDA::ExtendedGDAObject*>(Mutable(call_.Address()));
}

jobject NewDescriptionIterator(JNIEnv* env, const void* server, std::shared_ptr<ResourceDescriptionIterator> iterator)
{
    return NewIterator(env, server, std::move(iterator), Kind::DescriptionIterator, &getResourceDescriptionIterator);
}

jobject NewDescriptionSequenceIterator(JNIEnv* env, const void* server,
                                       std::shared_ptr<ResourceDescriptionSequenceIterator> iterator)
{
    return NewIterator(env, server, std::move(iterator), Kind::DescriptionSequenceIterator,
                       &getResourceDescriptionSequenceIterator);
}

jlong DescriptionIteratorMaxLeft(jlong handle)
{
    return MaxLeft<DescriptionBox>(handle, Kind::DescriptionIterator);
}

jlong DescriptionSequenceIteratorMaxLeft(jlong handle)
{
    return MaxLeft<SequenceBox>(handle, Kind::DescriptionSequenceIterator);
}

bool DescriptionIteratorNextN(jlong handle, jlong count,
                              std::shared_ptr<GDA::DAFDescriptions::ResourceDescriptionSequence>& batch)
{
    return NextN<DescriptionBox>(handle, count, Kind::DescriptionIterator, batch);
}

bool DescriptionSequenceIteratorNextN(jlong handle, jlong count,
                                      std::shared_ptr<GDA::GDAExtendedQuery::ResourceDescriptionSequences>& batch)
{
    return NextN<SequenceBox>(handle, count, Kind::DescriptionSequenceIterator, batch);
}

void DestroyDescriptionIterator(jlong handle)
{
    DestroyIterator<DescriptionBox>(handle, Kind::DescriptionIterator);
}

void DestroyDescriptionSequenceIterator(jlong handle)
{
    DestroyIterator<SequenceBox>(handle, Kind::DescriptionSequenceIterator);
}

// ------------------------------------------------------------ callbacks

void RefuseInsideModelEvent(const void* server, const char* what)
{
    if (DeliveringModelEvent(server))
        throw std::runtime_error(std::string(what) + " refused inside a model-change event of the same object");
}

void InstallModelCallback(JNIEnv* env, jlong handle, jobject javaCallback)
{
    const GDACall call(handle);
    RefuseInsideModelEvent(call.Address(), "Callback change");
    if (javaCallback == nullptr)
        throw std::runtime_error("No callback object given");
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr)
        throw std::runtime_error("The Java VM could not be obtained");
    const std::shared_ptr<ModelCallbacks> entry = TheModelObjects().Callbacks(call.Address());
    CriticalSectionGuard installing(entry->installing);
    jobject ref = env->NewGlobalRef(javaCallback);
    if (ref == nullptr)
        throw std::runtime_error("No global reference to the callback object");
    auto callback = std::make_unique<CallBackHOLTAR>(vm, ref, call.Address());
    RegisterObject(callback.get(), Kind::CallBackHOLTAR.size, Kind::CallBackHOLTAR.name, thisFileName, __LINE__);
    CallBackHOLTAR* const installed = callback.get();
    // Whether or not the events could be switched on, the service holds the
    // new object from here on: the one it replaced hears no more events, save
    // a delivery that had already read its pointer, which the retirement
    // waits for.
    struct Swap {
        ModelCallbacks& entry;
        std::unique_ptr<CallBackHOLTAR> incoming;
        ~Swap()
        {
            std::unique_ptr<CallBackHOLTAR> replaced = std::exchange(entry.current, std::move(incoming));
            if (!replaced)
                return;
            replaced->Retire();
            UnregisterObject(replaced.get(), Kind::CallBackHOLTAR.size, Kind::CallBackHOLTAR.name, thisFileName,
                             __LINE__);
            entry.retired.push_back(std::move(replaced));
        }
    } swap{*entry, std::move(callback)};
    call.Object().set_callback(installed);
}

void EndModelIterators(const void* server)
{
    for (const std::shared_ptr<ModelIteratorBox>& box : TheModelObjects().TakeBoxes(server))
        box->EndWithServer();
}

void FreeModelCallbacks(const void* server)
{
    const std::shared_ptr<ModelCallbacks> entry = TheModelObjects().TakeCallbacks(server);
    if (!entry)
        return;
    CriticalSectionGuard installing(entry->installing);
    if (entry->current) {
        UnregisterObject(entry->current.get(), Kind::CallBackHOLTAR.size, Kind::CallBackHOLTAR.name, thisFileName,
                         __LINE__);
        entry->current.reset();
    }
    entry->retired.clear();
}

} // namespace HOLTAR
