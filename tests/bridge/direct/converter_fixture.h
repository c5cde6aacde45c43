// The converters' tests: each test runs in its own local frame of the JVM's
// main-thread environment, with the bridge's log captured.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "bridge_capture.h"
#include "jvm.h"

namespace holtar_test {

class ConverterTest : public JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        ASSERT_EQ(env_->PushLocalFrame(512), 0);
    }
    void TearDown() override
    {
        env_->PopLocalFrame(nullptr);  // allowed with an exception pending, which the base reports
        JvmTest::TearDown();
    }
    // The pending exception as "class: message" (cleared).
    std::string thrown() { return jvm::take_exception(env_); }
    BridgeCapture log_;
};

}  // namespace holtar_test
