// The messaging transport over RabbitMQ when the broker stops while local
// access points listen: exactly one LAPError per live LAP and the
// configuration marked changed; once the broker is back the next LAP rebuilds
// the shared connection and a round trip works. The password appears in no log
// line on the way. Runs a RabbitMQ node of its own (scripts/broker).
#include "Interfaces/Common/ZEBCommPYLImpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "log_capture.h"
#include "private_broker_test.h"

using namespace ZEBCommManagement;

namespace {

constexpr auto kGenerous = std::chrono::seconds(30);

// Counts the errors and keeps the bodies of one LAP's messages.
class Collector : public LAPEventHandler, public LAPErrorHandler {
public:
    void HandleEvent(LAPEvent& event) override
    {
        LAPMessage* m = event.GetMessage();
        std::lock_guard<std::mutex> lock(m_);
        bodies_.emplace_back(m->GetBody(), static_cast<size_t>(m->GetBodyLength()));
        cv_.notify_all();
    }
    void HandleEvent(LAPError&) override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++errors_;
        cv_.notify_all();
    }
    bool WaitErrors(int n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kGenerous, [&] { return errors_ >= n; });
    }
    bool WaitBodies(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kGenerous, [&] { return bodies_.size() >= n; });
    }
    int errors()
    {
        std::lock_guard<std::mutex> lock(m_);
        return errors_;
    }
    std::vector<std::string> bodies()
    {
        std::lock_guard<std::mutex> lock(m_);
        return bodies_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int errors_ = 0;
    std::vector<std::string> bodies_;
};

// Holds the creator's reference of a LAP.
class LapRef {
public:
    explicit LapRef(LocalAccessPointPYLImpl* lap) : lap_(lap) {}
    ~LapRef() { reset(); }
    LapRef(const LapRef&) = delete;
    LapRef& operator=(const LapRef&) = delete;
    void reset()
    {
        if (lap_ != nullptr)
            lap_->Release();
        lap_ = nullptr;
    }
    LocalAccessPointPYLImpl* operator->() const { return lap_; }

private:
    LocalAccessPointPYLImpl* lap_;
};

LocalAccessPointPYLImpl* NewTemporaryLap()
{
    return std::make_unique<LocalAccessPointPYLImpl>(SAP(TransportPYL, ""), true, false, false).release();
}

LocalAccessPointPYLImpl* NewPermanentLap(const std::string& queue)
{
    return std::make_unique<LocalAccessPointPYLImpl>(SAP(TransportPYL, queue), false, true, false).release();
}

class PYLTransportRestart : public holtar_test::PrivateBrokerTest {
protected:
    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallPYLTransport();
        ZEB::ZEBPYLConfig* config = ZEB::GetZEBPYLConfig();
        config->SetUseJNDI(true);
        config->SetProviderURL(broker_->url());
        config->SetUserID(broker_->user());
        config->SetPassword(broker_->password());
        config->MarkChanged();
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        DestroyCommManagement();
        TearDownConnection();
        if (down_) {
            EXPECT_TRUE(broker_->Start()) << broker_->error();
        }
    }

    bool down_ = false;
};

TEST_F(PYLTransportRestart, BrokerStoppedWhileLapsListenThenBack)
{
    const uint32_t oldMask = zebCommLogMask;
    zebCommLogMask = 0xffffffffu; // every line the transport can write
    holtar_test::LineCapture lines;
    const std::string permanent = "holtar." + std::to_string(::getpid()) + ".restart";

    Collector a, b;
    LapRef lapA(NewTemporaryLap());
    LapRef lapB(NewPermanentLap(permanent));
    lapA->AddErrorHandler(&a);
    lapB->AddErrorHandler(&b);
    lapB->AddEventHandler(&b);
    EXPECT_FALSE(ZEB::GetZEBPYLConfig()->IsChanged());

    down_ = true;
    ASSERT_TRUE(broker_->Stop()) << broker_->error();
    ASSERT_TRUE(a.WaitErrors(1));
    ASSERT_TRUE(b.WaitErrors(1));
    EXPECT_TRUE(ZEB::GetZEBPYLConfig()->IsChanged());
    // While the broker is away no access point can be made.
    EXPECT_THROW(LapRef failed(NewTemporaryLap()), PYLError);

    ASSERT_TRUE(broker_->Start()) << broker_->error();
    down_ = false;
    // The owners release the failed LAPs and make new ones: the first new one
    // rebuilds the connection.
    lapA.reset();
    lapB.reset();
    EXPECT_EQ(a.errors(), 1);
    EXPECT_EQ(b.errors(), 1);

    Collector c, d;
    LapRef lapC(NewTemporaryLap());
    EXPECT_FALSE(ZEB::GetZEBPYLConfig()->IsChanged());
    LapRef lapD(NewPermanentLap(permanent));
    lapC->AddEventHandler(&c);
    lapC->AddErrorHandler(&c);
    lapD->AddEventHandler(&d);
    lapD->AddErrorHandler(&d);
    {
        RemoteAccessPointPYLImpl toC(SAP(TransportPYL, lapC->GetSAP().GetQueueName()));
        RemoteAccessPointPYLImpl toD(SAP(TransportPYL, permanent));
        const std::string request = "<Request/>", reply = "<Reply/>";
        ASSERT_TRUE(toD.Send(static_cast<int32_t>(request.size()), request.data(), lapC.operator->()));
        ASSERT_TRUE(d.WaitBodies(1));
        ASSERT_TRUE(toC.Send(static_cast<int32_t>(reply.size()), reply.data(), nullptr));
        ASSERT_TRUE(c.WaitBodies(1));
        EXPECT_EQ(d.bodies()[0], request);
        EXPECT_EQ(c.bodies()[0], reply);
    }
    lapC.reset();
    lapD.reset();
    EXPECT_EQ(c.errors() + d.errors(), 0);
    zebCommLogMask = oldMask;

    ASSERT_TRUE(lines.has("ExceptionListener received exception report:"));
    for (const std::string& line : lines.lines())
        EXPECT_EQ(line.find(broker_->password()), std::string::npos) << line;
}

} // namespace
