// The model-change callback object of a GDA object: the GDA client's event
// thread calls on_event, and the object hands the event to the Java callback's
// on_event as a ResourceChangeEvent. Its lock is held across the Java call;
// once retired (replaced by a later callback, or its GDA object destroyed) it
// calls Java no more and holds no reference to the Java callback.
#pragma once

#include <jni.h>

#include <atomic>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "bridge/CallbackEnv.h"

namespace HOLTAR {

class CallBackHOLTAR : public GDA::GDAEvents::Callback {
public:
    // vm and callback (a global reference, taken over) from the Java thread
    // that installs it; server: the address of the GDA object it serves.
    CallBackHOLTAR(JavaVM* vm, jobject callback, const void* server);
    ~CallBackHOLTAR() override;
    CallBackHOLTAR(const CallBackHOLTAR&) = delete;
    CallBackHOLTAR& operator=(const CallBackHOLTAR&) = delete;

    void on_event(const GDA::GDAEvents::ResourceChangeEvent& event) override;

    // Waits for a running on_event, marks the object destroyed and deletes the
    // global reference, so that the Java callback can be collected. Once only.
    void Retire();
    const void* Server() const { return server_; }

private:
    // Deletes the global reference; the caller holds the lock.
    void ReleaseCallback(const char* name);

    // The VM, the critical section and the destroyed flag; the Java callback
    // is kept apart, so that Retire can let it go before the object ends.
    CallbackState state_;
    // Changed only under the critical section; read by on_event under it.
    std::atomic<jobject> callback_;
    const void* const server_;
};

// Whether the calling thread is delivering a model-change event of the GDA
// object server (its handle's address) to Java: replacing that object's
// callback or destroying the object from there would stop the thread that
// runs the call.
bool DeliveringModelEvent(const void* server);

} // namespace HOLTAR
