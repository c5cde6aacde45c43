// The fixture of suites that run a client against the simulated registrar and
// session manager on a RabbitMQ node of their own: timers, a fixed lease
// clock, the bus settings for fast reconnection, and the teardown that
// restarts a node a test left stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "log_capture.h"
#include "private_broker_test.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace holtar_test {

class PrivateBusTest : public PrivateBrokerTest {
protected:
    static int64_t FixedLeaseClock() { return 1800000000; }

    // Starts timers and the simulated registrar and session manager for the
    // service (n, name, category, queue); requestTimeoutS 0 keeps the
    // configured request time-out; clientQuery is appended to the client's
    // provider URL ("?heartbeat=2"). A derived SetUp calls it after
    // PrivateBrokerTest::SetUp and returns on a fatal failure.
    void SetUpBus(uint32_t n, const std::string& name, int16_t category, const std::string& queue,
                  int32_t requestTimeoutS, const std::string& clientQuery = std::string())
    {
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        ZEBSessManagement::SetClock(&FixedLeaseClock);
        holtar_sim::UseProvider(broker_->url(clientQuery), broker_->user(), broker_->password());
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(5);
        config->SetSessionTimeout(3);
        if (requestTimeoutS > 0)
            config->SetRequestTimeout(requestTimeoutS);
        // The simulated services log in with the node's user through the URL.
        const std::string url = broker_->url();
        m_simUrl =
            "amqp://" + broker_->user() + ":" + broker_->password() + "@" + url.substr(std::string("amqp://").size());
        m_service = holtar_sim::MakeService(n, name, category, queue);
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_simUrl);
        m_manager = std::make_unique<holtar_sim::SimSessionManager>(m_simUrl, m_service, m_registrar.get());
    }
    // Restarts a node left stopped; the derived TearDown may call it first
    // when its own teardown needs the node.
    void StartBrokerIfDown()
    {
        if (m_down) {
            EXPECT_TRUE(broker_->Start()) << broker_->error();
            m_down = false;
        }
    }
    // The derived TearDown releases its client and servers, then calls this.
    void TearDownBus()
    {
        if (HasFailure()) {
            // What the client logged tells which loss or error came when.
            const std::vector<std::string> lines = m_lines.typed();
            const size_t from = lines.size() > kFailureLines ? lines.size() - kFailureLines : 0;
            std::cerr << "client log (last " << kFailureLines << " lines):\n";
            for (size_t i = from; i < lines.size(); ++i)
                std::cerr << "  " << lines[i] << "\n";
        }
        m_manager.reset();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        StartBrokerIfDown();
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
    }

    static constexpr size_t kFailureLines = 40;
    LineCapture m_lines; // from the fixture's start
    std::string m_simUrl;
    ZEB::ServiceInfo m_service;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::unique_ptr<holtar_sim::SimSessionManager> m_manager;
    bool m_down = false; // set by a test that stops the node
};

} // namespace holtar_test
