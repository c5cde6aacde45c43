// Pieces every data client object built on a client object shares: its
// reference on the library terminator, the guard that keeps the client
// object's threads off a half-built client, and the reading of a server's
// product version text.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

namespace ZEB {

// Holds one reference on the library terminator. A client makes it its first
// base, so that the reference goes only after the client object has stopped
// its threads and given back its session: the terminator's teardown takes
// the messaging layer with it.
class TerminatorHold {
public:
    TerminatorHold() = default;
    ~TerminatorHold();
    TerminatorHold(const TerminatorHold&) = delete;
    TerminatorHold& operator=(const TerminatorHold&) = delete;
    void Take();

private:
    bool m_held = false;
};

// The creation guard: a client takes its client object's mutex in its
// constructor, before the session thread starts, and its factory releases it
// once the client is complete; the session thread takes the same mutex
// before it acts. Only the creating thread touches the guard.
class CreationGuard {
public:
    CreationGuard() = default;
    CreationGuard(const CreationGuard&) = delete;
    CreationGuard& operator=(const CreationGuard&) = delete;
    // Taken here and released elsewhere, which the lock analysis cannot follow.
    void Take(ClientMutex& mutex) NO_THREAD_SAFETY_ANALYSIS;
    // Does nothing unless taken; safe to call twice.
    void Release() NO_THREAD_SAFETY_ANALYSIS;
    bool IsHeld() const { return m_mutex != nullptr; }

private:
    ClientMutex* m_mutex = nullptr;
};

// Reads "major<sep>minor<sep>build": unsigned 32-bit numbers, one separator
// character each, whatever it is. A field whose number cannot be read, and
// every field after it, keeps its value.
void ParseVersionText(const std::string& text, uint32_t& major, uint32_t& minor, uint32_t& build);

} // namespace ZEB
