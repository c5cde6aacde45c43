// The scheme "holtarlib" of this process's messaging layer: a service
// started on "holtarlib://NAME" runs on the broker "inproc://NAME" inside a
// loaded libHOLTAR.so, opened through the library's entry point
// holtar_inproc_context. A process that runs simulated bus services beside
// the library (a Java-path test, the Java demo's simulated bus) has its own
// copy of the messaging layer, whose "inproc://" brokers are not the library's.
#pragma once

#include <string>

namespace holtar_test::jvm {

// Registers the scheme for the library loaded from libraryPath, once per
// process; false with the reason in error when that library is not loaded
// or has no entry point.
bool open_library_door(const std::string& libraryPath, std::string& error);

}  // namespace holtar_test::jvm
