// The simulated bus of a Java-path test on the library's own broker. The
// test's simulated services run on this process's copy of the messaging
// layer, whose "inproc://" brokers are not those inside libHOLTAR.so; the
// scheme "holtarlib" opens the library's broker of the same name through its
// entry point holtar_inproc_context, so that a service started on
// "holtarlib://NAME" serves the Java caller that names "inproc://NAME".
#pragma once

#include <string>

namespace holtar_test::jvm {

// Loads libHOLTAR.so (load_library) and registers the scheme, once; the URL
// of the library's broker name for this process's services.
std::string library_broker_url(const std::string& name);

}  // namespace holtar_test::jvm
