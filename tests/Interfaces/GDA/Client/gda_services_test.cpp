// The model data service records and error classes.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace {

TEST(GDAServices, ErrorClassesCarryTheirTexts)
{
    struct Case {
        std::function<void()> raiseDefault;
        const char* defaultText;
        std::function<void()> raiseGiven;
    };
    // Each error class is thrown once with its default text and once with "q". LookupError has no
    // default shown here, so its first case passes "server text".
    const Case cases[] = {
        {[] { throw GDA::DAFQuery::QueryError(); }, "Query Error", [] { throw GDA::DAFQuery::QueryError("q"); }},
        {[] { throw GDA::DAFQuery::UnknownResource(); }, "Unknown Resource",
         [] { throw GDA::DAFQuery::UnknownResource("q"); }},
        {[] { throw GDA::DAFQuery::UnknownAssociation(); }, "Unknown Association",
         [] { throw GDA::DAFQuery::UnknownAssociation("q"); }},
        {[] { throw GDA::DAFUpdate::PreconditionFailed(); }, "Precondition Failed",
         [] { throw GDA::DAFUpdate::PreconditionFailed("q"); }},
        {[] { throw GDA::DAFUpdate::UpdateError(); }, "Update Error", [] { throw GDA::DAFUpdate::UpdateError("q"); }},
        {[] { throw GDA::DAFIdentifiers::LookupError("server text"); }, "server text",
         [] { throw GDA::DAFIdentifiers::LookupError("q"); }},
    };
    for (const Case& c : cases) {
        // Both throws are caught as std::runtime_error, so every class listed must derive from it.
        try {
            c.raiseDefault();
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.defaultText);
        }
        try {
            c.raiseGiven();
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "q") << c.defaultText;
        }
    }
    const GDA::DAFQuery::QueryError original("copied");
    // The copy constructor must keep the message text.
    const GDA::DAFQuery::QueryError copy(original);
    EXPECT_STREQ(copy.what(), "copied");
}

} // namespace
