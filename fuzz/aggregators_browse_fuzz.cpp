// Fuzz target of the aggregators' browsing (aggregators_fixture.h): each
// input is a client's walk (name_space_walk.h) through the name space of the
// real-time aggregated server's session and of a browser of the historical
// aggregated session, interleaved with look-ups in that browser's aggregate
// and item-attribute catalogues. None of these calls goes to a remote server:
// the name space and the catalogues are the aggregators' own, so the input is
// the walk's choices alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Aggregators/Mapped/TC57Tree.h"
#include "aggregators_fixture.h"
#include "name_space_walk.h"

namespace {

using holtar_fuzz::Choices;

std::vector<DAIS::ResourceID> WellKnown()
{
    std::vector<DAIS::ResourceID> ids;
    for (const char* text :
         {DAIS::kClassModelID, DAIS::kClassModelSchemaID, DAIS::kPhysicalModelID, DAIS::kPhysicalModelTypeID})
        ids.push_back(DAIS::ParseResourceID(text));
    ids.push_back(GDA::DAFIdentifiers::CResourceID(mapdb_test::MappedMeasurement(1, 1)));
    ids.push_back(GDA::DAFIdentifiers::CResourceID(mapdb_test::MappedBay(2, 1, 1)));
    return ids;
}

// An id near the catalogue's range, or any; now and then the whole catalogue.
template <class Home> void LookUp(Home& home, Choices& in)
{
    holtar_fuzz::Run([&] { (void)home.find(in.Flag() ? in.Below(32) : in.Word()); });
    if (in.Below(4) == 0)
        (void)home.find_all();
}

void Walk(holtar_fuzz::Aggregators& aggregators, const uint8_t* data, size_t size)
{
    Choices in(data, size);
    DAIS::DataAccess::Session& session = aggregators.RealTimeSession();
    holtar_fuzz::NameSpaceWalk<DAIS::DataAccess::Node::Home, DAIS::DataAccess::Item::Home> realTime(
        *session.node_home(), *session.item_home(), *session.type_home(), *session.property_home(), WellKnown());
    DateTime at;
    at.time = in.Word();
    const auto browser = aggregators.HistoricalSession().create_browser(at);
    holtar_fuzz::NameSpaceWalk<DAIS::HDA::Node::Home, DAIS::HDA::Item::Home> historical(
        *browser->node_home(), *browser->item_home(), *browser->type_home(), *browser->property_home(),
        WellKnown());
    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        switch (in.Below(6)) {
        case 0:
            LookUp(*browser->aggregate_home(), in);
            break;
        case 1:
            LookUp(*browser->item_attribute_home(), in);
            break;
        case 2:
        case 3:
            historical.Step(in);
            break;
        default:
            realTime.Step(in);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    holtar_fuzz::StartClient<holtar_fuzz::Aggregators>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= 4096)
        Walk(*holtar_fuzz::TheClient<holtar_fuzz::Aggregators>(), data, size);
    return 0;
}
