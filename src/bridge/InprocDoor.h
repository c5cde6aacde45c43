// The library's in-process broker for simulated bus services that run in the
// JVM's process on a copy of the messaging layer of their own (the entry point
// holtar_inproc_context).
#pragma once

namespace HOLTAR {

// A new directory of the library's in-process broker NAME for
// "inproc://NAME", as the messaging layer's provider object
// (pyl::provider::ContextImpl, deleted by the caller); null for any other URL
// or when it cannot be made.
void* OpenInprocContext(const char* url);

}  // namespace HOLTAR
