// The model data queries, identifiers, updates, versions and server status
// against the simulated GDA server, the description iterators' paging and
// transaction ending, and the result-code mappings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "gda_compare_filter.h"
#include "gda_sim_fixture.h"
#include "log_capture.h"

namespace {

using namespace GDA;
using holtar_sim::SimGdaServer;
using holtar_test::kGenerousMs;
using DAFIdentifiers::ResourceID;
using DAFIdentifiers::ResourceIDSequence;

// The text of a property of a description (empty when it has none).
std::string TextOf(const DAFDescriptions::ResourceDescription& desc, const ResourceID& property)
{
    // Values are scanned in order and the first matching property wins. A match whose value is not
    // a string yields "?", so a wrong type shows up as a visible mismatch rather than as an empty
    // text.
    for (const auto& pv : desc.values)
        if (DAFIdentifiers::Equals(pv.property, property))
            return pv.value.type == SV_STRING ? pv.value.v.string_value : "?";
    return std::string();
}

// What an operation threw: "<type>: <text>", or "" when it did not throw.
std::string Thrown(const std::function<void()>& operation)
{
    // Each catch clause puts a fixed tag in front of the exception's what() text, so a test
    // compares one string that carries both the kind and the message. Anything derived from
    // std::exception that no earlier clause matches falls to "other". Exceptions outside that
    // hierarchy propagate and fail the test.
    try {
        operation();
    } catch (const DAFQuery::UnknownResource& e) {
        return std::string("UnknownResource: ") + e.what();
    } catch (const DAFQuery::UnknownAssociation& e) {
        return std::string("UnknownAssociation: ") + e.what();
    } catch (const DAFQuery::QueryError& e) {
        return std::string("QueryError: ") + e.what();
    } catch (const DAFUpdate::PreconditionFailed& e) {
        return std::string("PreconditionFailed: ") + e.what();
    } catch (const DAFUpdate::UpdateError& e) {
        return std::string("UpdateError: ") + e.what();
    } catch (const DAFIdentifiers::LookupError& e) {
        return std::string("LookupError: ") + e.what();
    } catch (const ZEBCommManagement::NetworkError& e) {
        return std::string("NetworkError: ") + e.what();
    } catch (const ZEB::GeneralError& e) {
        return std::string("GeneralError: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    // This is reached only when the operation returns normally, so an empty result means nothing
    // was thrown.
    return std::string();
}

TEST(GDAResultCodes, QueryUpdateLookupAndPlainMappings)
{
    // Each row holds a result code, its optional server text, and the Thrown strings expected from
    // the query check and from the update check for that pair.
    struct Case {
        int32_t code;
        const char* error; // null: none
        const char* query;
        const char* update;
    };
    // Reading a row: code 6 without text gives "QueryError: Query Error" from the query check but
    // "PreconditionFailed: Precondition Failed" from the update check. Code 6 with "stale" carries
    // "stale" in both. Codes 1, 7 and 99 fall to the generic errors of each mapping.
    const Case cases[] = {
        {0, nullptr, "", ""},
        {2, nullptr, "", "UpdateError: Update Error"},
        {4, nullptr, "UnknownResource: Unknown Resource", "UnknownResource: Unknown Resource"},
        {4, "", "UnknownResource: Unknown Resource", "UnknownResource: Unknown Resource"},
        {5, nullptr, "UnknownAssociation: Unknown Association", "UpdateError: Update Error"},
        {6, nullptr, "QueryError: Query Error", "PreconditionFailed: Precondition Failed"},
        {6, "stale", "QueryError: stale", "PreconditionFailed: stale"},
        {1, nullptr, "QueryError: Query Error", "UpdateError: Update Error"},
        {3, "bad query", "QueryError: bad query", "UpdateError: bad query"},
        {7, nullptr, "QueryError: Query Error", "UpdateError: Update Error"},
        {99, nullptr, "QueryError: Query Error", "UpdateError: Update Error"},
    };
    for (const Case& c : cases) {
        // text owns a copy of the row's message, so the result's pointer has writable storage that
        // lives through the whole loop body. A null row error keeps the pointer null.
        std::string text = c.error != nullptr ? c.error : "";
        const DAF_RESULT result{c.code, c.error != nullptr ? text.data() : nullptr};
        EXPECT_EQ(Thrown([&] { GDAObjectImpl::CheckQueryResult(result); }), c.query) << c.code;
        EXPECT_EQ(Thrown([&] { GDAObjectImpl::CheckUpdateResult(result); }), c.update) << c.code;
        // The lookup mapping turns any nonzero code into LookupError with the raw server text and
        // no default message. For example, code 3 with "bad query" gives "LookupError: bad query",
        // and code 2 without text gives "LookupError: " followed by nothing.
        EXPECT_EQ(Thrown([&] { GDAObjectImpl::CheckLookupResult(result); }),
                  c.code == 0 ? "" : "LookupError: " + text)
            << c.code;
        // The plain mapping ignores the server text: every nonzero code gives the same fixed
        // NetworkError message.
        EXPECT_EQ(Thrown([&] { GDAObjectImpl::CheckResult(result); }), c.code == 0 ? "" : "NetworkError: Network Error")
            << c.code;
    }
}

// The fixture supplies Connected(), Id(), Seen(), Classes() and the simulated server m_server used
// below.
class GDAQueries : public holtar_test::GDASimFixture {};

TEST_F(GDAQueries, ExtentPagingEndsTheTransactionExactlyOnce)
{
    GDAObjectImpl& object = Connected();
    const ResourceID name = Id("cim:IdentifiedObject.name");
    // The iterator covers every Breaker resource and asks only for its name.
    auto it = object.get_extent_values({name}, Id("cim:Breaker"));
    ASSERT_TRUE(it);
    // Before any read, max_left reports the full number of resources in the extent.
    const int32_t total = it->max_left();
    EXPECT_EQ(total, 120);

    std::set<std::string> names;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> batch;
    int32_t batches = 0;
    bool more = true;
    while (more) {
        // With 120 breakers and pages of 50, the pages hold 50, 50 and 20, and only the third call
        // returns false. That gives the three batches checked below.
        more = it->next_n(50, batch);
        ASSERT_TRUE(batch);
        for (const auto& desc : *batch)
            names.insert(TextOf(desc, name));
        ++batches;
        // This guard makes an iterator that never reports its end fail quickly instead of looping.
        ASSERT_LE(batches, 10);
        // The transaction stays open while more follow.
        EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), more ? 0u : 1u);
    }
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(names.size(), 120u);
    // names is a set, so a size of 120 also proves no resource came back twice across pages.
    EXPECT_EQ(names.count("BRK 1-1-1"), 1u);

    // Ended: nothing more is asked of the server.
    const size_t asked = m_server->Requests().size();
    // After the end, next_n returns false and leaves the batch pointer empty, and max_left drops
    // to 0. Neither destroy nor releasing the pointer sends a second destroy-transaction request.
    EXPECT_FALSE(it->next_n(10, batch));
    EXPECT_FALSE(batch);
    EXPECT_EQ(it->max_left(), 0);
    it->destroy();
    it.reset();
    EXPECT_EQ(m_server->Requests().size(), asked);
    EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), 1u);
}

TEST_F(GDAQueries, AnIteratorNeverReadOrDestroyedEndsItsTransactionOnce)
{
    GDAObjectImpl& object = Connected();
    auto unread = object.get_extent_values({}, Id("cim:Substation"));
    // Releasing the only pointer without reading still has to end the server transaction once.
    unread.reset();
    EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), 1u);

    auto destroyed = object.get_extent_values({}, Id("cim:Substation"));
    destroyed->destroy();
    // The second destroy must do nothing: the count rises to 2, not 3.
    destroyed->destroy();
    destroyed.reset();
    EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), 2u);

    // A destroy the server never answers returns after the time-out, quietly.
    ZEB::GetZEBConfig()->SetRequestTimeout(1);
    auto silent = object.get_extent_values({}, Id("cim:Substation"));
    // Silence starts after the query is answered, so only the destroy goes unanswered.
    m_server->SetSilent(true);
    EXPECT_EQ(Thrown([&] { silent->destroy(); }), "");
    silent.reset();
    // The unanswered destroy is still counted once, and releasing the iterator does not try again.
    EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), 3u);
}

TEST_F(GDAQueries, FilteredAndRelatedQueriesSelectTheirResources)
{
    GDAObjectImpl& object = Connected();
    const ResourceID name = Id("cim:IdentifiedObject.name");
    const ResourceID voltage = Id("cim:VoltageLevel.nominalVoltage");
    // readAll drains an iterator in pages of 7, capped at 100 pages, and keeps the names in page
    // order. It dereferences the batch without a check, so it relies on next_n filling the batch
    // on every call.
    auto readAll = [&](const std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>& it) {
        std::vector<std::string> out;
        std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> batch;
        bool more = true;
        for (int i = 0; more && i < 100; ++i) {
            more = it->next_n(7, batch);
            for (const auto& desc : *batch)
                out.push_back(TextOf(desc, name));
        }
        return out;
    };

    // nominalVoltage = 400 among the voltage levels.
    const auto filter = holtar_sim::CompareFilter(DAF_OP_Equals, voltage, 400.0);
    const auto high = readAll(object.get_filtered_extent_values({name}, Id("cim:VoltageLevel"), filter));
    EXPECT_EQ(high.size(), 8u);
    for (const std::string& n : high)
        EXPECT_NE(n.find("400kV"), std::string::npos) << n;

    // The voltage levels of one substation, by the inverse association.
    DAFQuery::Association assoc;
    assoc.property = Id("cim:VoltageLevel.Substation");
    assoc.type = Id("cim:VoltageLevel");
    // With inverse set, the query follows VoltageLevel.Substation backwards, from the substation
    // to the voltage levels that point at it.
    assoc.inverse = true;
    const auto levels = readAll(object.get_related_values({name}, assoc, Id("cim:Substation_1")));
    EXPECT_FALSE(levels.empty());
    for (const std::string& n : levels)
        EXPECT_EQ(n.rfind("S1 ", 0), 0u) << n;
    // Filtered the same way, only the 400 kV one is left.
    const auto filtered = readAll(object.get_filtered_related_values({name}, assoc, Id("cim:Substation_1"), filter));
    EXPECT_EQ(filtered, std::vector<std::string>{"S1 400kV"});

    // An unknown source: the query mapping's error.
    EXPECT_EQ(Thrown([&] { object.get_related_values({name}, assoc, Id("cim:NoSuchThing")); }),
              "UnknownResource: Unknown Resource");
}

// Descendants along a path of two associations (substation -> voltage levels
// -> breakers), filtered, and none below a resource the path leads nowhere from.
TEST_F(GDAQueries, DescendentQueriesFollowTheirPathFromTheSources)
{
    GDAObjectImpl& object = Connected();
    const ResourceID name = Id("cim:IdentifiedObject.name");
    // A multiset ignores order while still counting repeats. The pages of 4 make the 15 results
    // span several calls.
    auto readAll = [&](const std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>& it) {
        std::multiset<std::string> out;
        std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> batch;
        bool more = true;
        for (int i = 0; more && i < 100; ++i) {
            more = it->next_n(4, batch);
            for (const auto& desc : *batch)
                out.insert(TextOf(desc, name));
        }
        return out;
    };
    // Both steps are inverse: from substations to the voltage levels that name them, then to the
    // breakers whose EquipmentContainer is one of those levels.
    DAFQuery::AssociationSequence path(2);
    path[0].property = Id("cim:VoltageLevel.Substation");
    path[0].type = Id("cim:VoltageLevel");
    path[0].inverse = true;
    path[1].property = Id("cim:Equipment.EquipmentContainer");
    path[1].type = Id("cim:Breaker");
    path[1].inverse = true;

    std::multiset<std::string> breakers;
    // The expected names cover 3 voltage levels times 5 breakers, 15 in all, named "BRK 2-v-b".
    for (int v = 1; v <= 3; ++v)
        for (int b = 1; b <= 5; ++b)
            breakers.insert("BRK 2-" + std::to_string(v) + "-" + std::to_string(b));
    EXPECT_EQ(readAll(object.get_descendent_values({name}, path, {Id("cim:Substation_2")})), breakers);

    // ratedCurrent > 1500 keeps breakers 3 to 5 of each voltage level.
    GDAFilteredQuery::FilterNode filter;
    filter.type = GDAFilteredQuery::FilterNodeOperator;
    filter.op_node.op = DAF_OP_Greater;
    GDAFilteredQuery::FilterNode property;
    property.type = GDAFilteredQuery::FilterNodeProperty;
    property.property_node.property_id = Id("cim:Switch.ratedCurrent");
    GDAFilteredQuery::FilterNode value;
    value.type = GDAFilteredQuery::FilterNodeValue;
    value.value_node.value.type = SV_INT;
    value.value_node.value.v.int_value = 1500;
    filter.op_node.nodes = {property, value};
    std::multiset<std::string> rated;
    // Only breakers whose last digit is 3, 4 or 5 are kept. For example, "BRK 2-1-3" stays and
    // "BRK 2-1-2" goes, leaving 9 of the 15.
    for (const std::string& n : breakers)
        if (n.back() >= '3')
            rated.insert(n);
    EXPECT_EQ(readAll(object.get_filtered_descendent_values({name}, path, {Id("cim:Substation_2")}, filter)), rated);

    // A line segment has no voltage levels: an empty answer.
    EXPECT_TRUE(readAll(object.get_descendent_values({name}, path, {Id("cim:ACLineSegment_1")})).empty());
    EXPECT_EQ(Thrown([&] { object.get_descendent_values({name}, path, {Id("cim:NoSuchThing")}); }),
              "UnknownResource: Unknown Resource");
}

TEST_F(GDAQueries, IdentifiersValuesAndEmptyInputs)
{
    GDAObjectImpl& object = Connected();
    auto ids = object.get_resource_ids({"cim:Breaker_1_1_1", "cim:Substation_1"});
    // The identifiers come back in the order the URIs were asked.
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_TRUE(DAFIdentifiers::Equals((*ids)[0], Id("cim:Breaker_1_1_1")));
    auto uris = object.get_uris(*ids);
    // get_uris turns the identifiers back into the same URIs in the same order.
    EXPECT_EQ(*uris, (std::vector<std::string>{"cim:Breaker_1_1_1", "cim:Substation_1"}));
    auto desc = object.get_values((*ids)[0], {Id("cim:IdentifiedObject.name")});
    EXPECT_EQ(TextOf(*desc, Id("cim:IdentifiedObject.name")), "BRK 1-1-1");

    // Empty inputs are answered without asking the server.
    const size_t asked = m_server->Requests().size();
    EXPECT_TRUE(object.get_resource_ids({})->empty());
    EXPECT_TRUE(object.get_uris({})->empty());
    // An empty property list gives a description with a default identifier and no values, without
    // any request.
    auto none = object.get_values((*ids)[0], {});
    EXPECT_TRUE(DAFIdentifiers::Equals(none->id, ResourceID()));
    EXPECT_TRUE(none->values.empty());
    EXPECT_EQ(m_server->Requests().size(), asked);

    // A failed lookup carries the server's text.
    m_server->Push(SimGdaServer::Step::Result(1, "lookup refused"));
    EXPECT_EQ(Thrown([&] { object.get_resource_ids({"cim:Substation_1"}); }), "LookupError: lookup refused");
}

TEST_F(GDAQueries, RepliedResultCodesReachTheCaller)
{
    GDAObjectImpl& object = Connected();
    const ResourceID breaker = Id("cim:Breaker_1_1_1");
    // Each case pairs a scripted reply with the operation that receives it and the text Thrown
    // should report.
    struct Case {
        SimGdaServer::Step step;
        std::function<void()> operation;
        const char* thrown;
    };
    // current_version goes through the plain mapping, so its server text is lost and a fixed
    // NetworkError remains. create_resource_ids keeps the text through the update mapping. The
    // last case expects no throw at all.
    const Case cases[] = {
        {SimGdaServer::Step::Result(4), [&] { object.get_values(breaker, {breaker}); },
         "UnknownResource: Unknown Resource"},
        {SimGdaServer::Step::Result(2), [&] { object.apply_updates({}); }, "UpdateError: Update Error"},
        {SimGdaServer::Step::Result(6), [&] { object.apply_updates({}); }, "PreconditionFailed: Precondition Failed"},
        {SimGdaServer::Step::Result(7, "no such prototype"), [&] { object.create_resource_ids(breaker, 2); },
         "UpdateError: no such prototype"},
        {SimGdaServer::Step::Result(1, "version store down"), [&] { object.current_version(); },
         "NetworkError: Network Error"},
        {SimGdaServer::Step::Result(5), [&] { object.replay_changes(1, false); },
         "UnknownAssociation: Unknown Association"},
        {SimGdaServer::Step::Result(2), [&] { object.get_extent_values({}, breaker)->destroy(); }, ""},
    };
    for (const Case& c : cases) {
        m_server->Push(c.step);
        EXPECT_EQ(Thrown(c.operation), c.thrown) << c.thrown;
    }
}

TEST_F(GDAQueries, UpdatesAndVersions)
{
    GDAObjectImpl& object = Connected();
    // Three new identifiers are created from the breaker as prototype, and the first two must
    // differ.
    auto created = object.create_resource_ids(Id("cim:Breaker_1_1_1"), 3);
    ASSERT_EQ(created->size(), 3u);
    EXPECT_FALSE(DAFIdentifiers::Equals((*created)[0], (*created)[1]));

    const uint32_t before = object.current_version();
    DAFUpdate::DifferenceModel model;
    DAFDescriptions::ResourceDescription rename;
    rename.id = Id("cim:Breaker_1_1_1");
    DAFDescriptions::PropertyValue pv;
    pv.property = Id("cim:IdentifiedObject.name");
    pv.value.type = SV_STRING;
    pv.value.v.string_value = "BRK renamed";
    rename.values.push_back(pv);
    model.forwardDifferences.push_back(rename);
    // One forward difference renames the breaker. Applying it must raise the current version by
    // exactly one.
    object.apply_updates(model);
    EXPECT_EQ(object.current_version(), before + 1);
    auto desc = object.get_values(rename.id, {pv.property});
    EXPECT_EQ(TextOf(*desc, pv.property), "BRK renamed");
    // Replaying from the earlier version must report the version just after the applied update.
    EXPECT_EQ(object.replay_changes(before, true), before + 1);
}

TEST_F(GDAQueries, ServerStatusAndTheExtendedQueryGate)
{
    GDAObjectImpl& object = Connected();
    // A fresh object asks for the status first; without extendedQuery the
    // join is refused unsent, and the status is not asked again.
    const GDAExtendedQuery::JoinSequence joins(1);
    const GDAFilteredQuery::FilterNode noFilter;
    // The join runs twice so that the status appears to be fetched only once. Classes then lists a
    // single GetStatus request and no join request.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Thrown([&] { object.get_join_values(joins, noFilter); }),
                  "GeneralError: GDA Server does not support Extended Query Service");
    EXPECT_EQ(Classes(), (std::vector<int32_t>{DAF_DReqGetStatus}));

    const GDAServer::ServerStatus status = object.get_status();
    EXPECT_EQ(status.server_state, DAF_STATE_Running);
    EXPECT_EQ(status.major_version, 3);
    EXPECT_EQ(status.minor_version, 1);
    EXPECT_EQ(status.build_number, 7);
    EXPECT_EQ(status.vendor_info, "Simulated GDA server");
    EXPECT_EQ(status.capabilities, 27u);

    // An older server answers the status with an error code: the built status.
    m_server->Push(SimGdaServer::Step::Result(1));
    const GDAServer::ServerStatus old = object.get_status();
    EXPECT_EQ(old.server_state, DAF_STATE_Indeterminate);
    EXPECT_EQ(old.vendor_info, "GDA Server does not support GDA Version 2.0");
    EXPECT_EQ(old.capabilities, 27u);
    EXPECT_EQ(old.major_version, 0);
    EXPECT_GT(old.start_time.time, 1700000000);
}

TEST_F(GDAQueries, AStatusRequestThatFailsIsAnErrorAndLeavesTheCapabilities)
{
    GDAObjectImpl& object = Connected();
    // A status request that times out throws, and the capabilities stay 0, so a failed status
    // records nothing.
    ZEB::GetZEBConfig()->SetRequestTimeout(1);
    m_server->SetSilent(true);
    EXPECT_EQ(Thrown([&] { object.get_status(); }), "GeneralError: Request Timeout");
    EXPECT_EQ(object.Capabilities(), 0u);
    m_server->SetSilent(false);
    // After a server fault any error text is accepted, but the capabilities must still be
    // unchanged.
    m_server->Push({SimGdaServer::Action::Fault});
    EXPECT_NE(Thrown([&] { object.get_status(); }), "");
    EXPECT_EQ(object.Capabilities(), 0u);
}

TEST_F(GDAQueries, JoinsPageAsDescriptionSequences)
{
    // The capabilities are set before connecting, so the status reply already carries them when
    // the join is checked.
    m_server->SetCapabilities(31);
    GDAObjectImpl& object = Connected();
    // Substations joined to their voltage levels; the join type's high bits
    // are flags, its low 16 bits the kind (0: association).
    GDAExtendedQuery::Join join;
    // 65536 is 1 shifted left by 16. Its low 16 bits are 0, which is the association kind, and one
    // flag bit is set above them.
    join.joinType = 65536;
    join.association.leftClass = Id("cim:Substation");
    join.association.assoc.property = Id("cim:VoltageLevel.Substation");
    join.association.assoc.type = Id("cim:VoltageLevel");
    join.association.assoc.inverse = true;
    join.leftProperties = {Id("cim:IdentifiedObject.name")};
    join.rightProperties = {Id("cim:IdentifiedObject.name")};
    auto it = object.get_join_values({join}, GDAFilteredQuery::FilterNode());
    // Only two requests go out: the status check first, then the join itself.
    EXPECT_EQ(Classes(), (std::vector<int32_t>{DAF_DReqGetStatus, DAF_DReqGetJoinValues}));
    EXPECT_EQ(it->max_left(), 24);
    std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences> batch;
    size_t rows = 0;
    bool more = true;
    for (int i = 0; more && i < 10; ++i) {
        more = it->next_n(10, batch);
        for (const auto& row : *batch) {
            // Each row holds two descriptions: the left (substation) one and then the right
            // (voltage level) one.
            ASSERT_EQ(row->size(), 2u);
            const std::string left = TextOf((*row)[0], Id("cim:IdentifiedObject.name"));
            const std::string right = TextOf((*row)[1], Id("cim:IdentifiedObject.name"));
            EXPECT_EQ(right.substr(0, 1), "S") << right;
            // For a right name such as "S1 400kV", the substring from after "S" up to the first
            // space is "1", and that text must appear in the left name.
            EXPECT_NE(left.find(right.substr(1, right.find(' ') - 1)), std::string::npos) << left << " / " << right;
            ++rows;
        }
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(rows, 24u);
    // Paging the join to its end ends its transaction exactly once.
    EXPECT_EQ(Seen(DAF_DReqDestroyTransaction), 1u);

    // Kinds other than association and property are refused before anything is sent.
    const size_t asked = m_server->Requests().size();
    // Kind 2 with no flag bits is neither association nor property, so it is refused locally with
    // invalid_argument.
    join.joinType = 2;
    EXPECT_EQ(Thrown([&] { object.get_join_values({join}, GDAFilteredQuery::FilterNode()); }),
              "invalid_argument: Unknown join type");
    EXPECT_EQ(m_server->Requests().size(), asked);
}

TEST_F(GDAQueries, WithoutAConnectionEveryOperationFailsUnsent)
{
    // The object targets an address where no server answers, replacing the connected one.
    m_object = GetGDAObject(Target("nowhere"), "", 3);
    GDAObjectImpl& object = Impl();
    holtar_test::LineCapture lines;
    const ResourceID any = Id("cim:Breaker");
    const std::function<void()> operations[] = {
        [&] { object.get_resource_ids({"x"}); },
        [&] { object.get_extent_values({}, any); },
        [&] { object.apply_updates({}); },
        [&] { object.current_version(); },
        [&] { object.get_status(); },
        [&] { object.get_join_values({}, GDAFilteredQuery::FilterNode()); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(Thrown(operation), "NetworkError: Network Error");
    // At least one "Invalid state" log line is expected for each of the six operations.
    EXPECT_GE(lines.count("Invalid state"), 6u);
    // Nothing reached the simulated server, so every failure above happened before sending.
    EXPECT_TRUE(m_server->Requests().empty());
}

} // namespace
