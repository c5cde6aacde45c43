// The library-side counterpart of one Java callback object of a data-access
// group: the group engine calls it on its own threads (and on the Java thread
// that installs it) and it calls the matching method of the Java object with
// the records converted to Java objects.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "bridge/CallbackEnv.h"

namespace HOLTAR {

class CallBackJNI : public DAIS::DataAccess::IO::Callback {
public:
    // vm and globalRef (taken over) from the Java thread that installs it;
    // group: the group it is installed on, the identity that
    // DeliveringForGroup answers for.
    CallBackJNI(JavaVM* vm, jobject globalRef, const void* group);
    // Waits for a running call, marks the object destroyed, then releases
    // the global reference.
    ~CallBackJNI() override;
    CallBackJNI(const CallBackJNI&) = delete;
    CallBackJNI& operator=(const CallBackJNI&) = delete;

    void on_data_change(uint64_t transactionId, bool allGood,
                        const std::vector<DAIS::DataAccess::IO::ItemState>& states) override;
    void on_read_complete(uint64_t transactionId, bool allGood,
                          const std::vector<DAIS::DataAccess::IO::ItemState>& states,
                          const std::vector<DAIS::ItemError>& errors) override;
    void on_write_complete(uint64_t transactionId, const std::vector<DAIS::ItemError>& errors) override;
    // Reaches no Java method: one "HOLTAR FLOW" line.
    void on_cancel_complete(uint64_t transactionId) override;

    const void* Group() const { return group_; }

private:
    CallbackState state_;
    const void* const group_;
};

// A new callback object held by a shared pointer (made in the bridge's
// library, not in the natives' objects, which export nothing but natives).
std::shared_ptr<CallBackJNI> NewCallBackJNI(JavaVM* vm, jobject globalRef, const void* group);

// Whether the calling thread is inside a call of a CallBackJNI of group: a
// destroy of that group, or a replacement of its callback, from there would
// wait for the running call, which is the caller itself.
bool DeliveringForGroup(const void* group);

// The transaction id as Java sees it: its low 32 bits as an int.
inline jint JavaTransactionId(uint64_t transactionId)
{
    return static_cast<jint>(static_cast<uint32_t>(transactionId));
}

} // namespace HOLTAR
