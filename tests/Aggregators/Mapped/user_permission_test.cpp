// The per-user access check shared by both aggregators: who is asked, which
// answers allow, and what a failing service leaves behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/Mapped/UserPermission.h"
#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "log_capture.h"

namespace {

// Answers a fixed mask, or throws, and remembers what it was asked.
class ScriptedService : public ZEBSessManagement::AuthenticationService {
public:
    // check_access records user@queue first, then returns answer_ as the access mask, or throws
    // when fails is set, so a failing service still shows who was asked.
    explicit ScriptedService(uint32_t answer, bool fails = false) : answer_(answer), fails_(fails) {}
    uint32_t check_access(const std::string& user, const std::string& queue) override
    {
        asked.push_back(user + "@" + queue);
        if (fails_)
            throw std::runtime_error("mediation queue unreachable");
        return answer_;
    }
    std::vector<std::string> asked;

private:
    uint32_t answer_;
    bool fails_;
};

// Makes user the thread's user only for the span of this call, then runs the check. The end of the
// scope puts the previous thread context back.
bool CheckAs(const std::string& user, ZEBSessManagement::AuthenticationService* service, const std::string& path)
{
    Aggregators::ThreadContextRecord record{&user};
    Aggregators::ScopedThreadUser scope(record);
    return Aggregators::CheckPermission(service, path);
}

TEST(UserPermission, OnlyFullAccessForTheFirstQueueAllows)
{
    struct Case {
        uint32_t answer;
        std::string user;
        std::string path;
        bool allowed;
        std::vector<std::string> asked;
    };
    // An answer of 7 allows, while 3 and 5, each missing one of its bits, refuse. Only the first
    // piece of a ';'-separated path is asked about, so "A;B" asks about A alone and ";B" asks with
    // an empty queue. An empty user is allowed without asking.
    const Case cases[] = {
        {7, "u1", "A", true, {"u1@A"}},
        {3, "u1", "A", false, {"u1@A"}},
        {5, "u1", "A", false, {"u1@A"}},
        {0, "u1", "A;B", false, {"u1@A"}},
        {7, "u1", ";B", true, {"u1@"}},
        {0, "", "A", true, {}},
    };
    for (const auto& c : cases) {
        ScriptedService service(c.answer);
        EXPECT_EQ(CheckAs(c.user, &service, c.path), c.allowed) << c.answer << " " << c.user << " " << c.path;
        EXPECT_EQ(service.asked, c.asked) << c.path;
    }
}

TEST(UserPermission, AThreadWithoutAUserIsAllowedAndTheSlotIsRestored)
{
    ScriptedService service(0);
    // With no thread context there is no user, so the check allows without asking the service.
    ZEBCommManagement::SetThreadContext(nullptr);
    EXPECT_TRUE(Aggregators::CheckPermission(&service, "A"));
    EXPECT_TRUE(service.asked.empty());
    EXPECT_FALSE(CheckAs("u1", &service, "A"));
    // CheckAs must leave the slot as it found it, null, and so with no current user.
    EXPECT_EQ(ZEBCommManagement::GetThreadContext(), nullptr);
    EXPECT_EQ(Aggregators::CurrentThreadUser(), "");
}

TEST(UserPermission, AFailingServiceRefusesWithALineWrittenAlways)
{
    holtar_test::LineCapture capture;
    // The service throws on every call, so the answer 7 is never returned. The exception becomes a
    // refusal and a log line that carries the user and the error text.
    ScriptedService service(7, true);
    EXPECT_FALSE(CheckAs("u1", &service, "A"));
    EXPECT_TRUE(capture.has("Could not determine permissions for user u1, error = mediation queue unreachable. "
                            "Defaulting to none..."));
}

TEST(UserPermission, PathsSplitAtEverySemicolonKeepingEmptyPieces)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Aggregators::SplitServerPaths("A"), V{"A"});
    EXPECT_EQ(Aggregators::SplitServerPaths("A;B"), (V{"A", "B"}));
    // A trailing ';' yields a trailing empty piece, and an empty string yields one empty piece.
    EXPECT_EQ(Aggregators::SplitServerPaths("A;;B;"), (V{"A", "", "B", ""}));
    EXPECT_EQ(Aggregators::SplitServerPaths(""), V{""});
}

} // namespace
