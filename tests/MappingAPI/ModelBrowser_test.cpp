// Mapping-information handles and model browsers from the database object.
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/ModelBrowser.h"
#include "MappingAPI/RowsetAccessor.h"
#include "log_capture.h"
#include "seeded_db.h"

using namespace MappingAPI;

// Checks that the database object hands out model browsers and mapping-information handles and
// takes them back, on each provider's seeded data. Creation returns 0 and fills the caller's
// pointer. Release sets that pointer to null and ignores a null one.
class ModelBrowsers : public SeededDB {};

INSTANTIATE_TEST_SUITE_P(Providers, ModelBrowsers, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });

TEST_P(ModelBrowsers, AModelIsLoadedByNameOnItsSide)
{
    ModelBrowser* browser = nullptr;
    // Side 1 holds Telemetry, and the browser's model is loaded with its two seeded classes.
    ASSERT_EQ(0, db_.CreateModelBrowser(1, "Telemetry", browser));
    ASSERT_NE(nullptr, browser);
    EXPECT_EQ(1, browser->GetSide());
    EXPECT_EQ("Telemetry", browser->GetRecord().Name);
    EXPECT_EQ(&db_, browser->GetMappingDB());
    ASSERT_NE(nullptr, browser->GetModel());
    EXPECT_EQ(1, browser->GetModel()->GetSide());
    EXPECT_EQ(2u, browser->GetModel()->GetClasses().size());
    db_.ReleaseModelBrowser(browser);
    EXPECT_EQ(nullptr, browser);

    // A name the side does not have: 5, the pointer untouched.
    auto* sentinel = reinterpret_cast<ModelBrowser*>(0x1234);
    for (const auto& [side, name] : {std::pair{0, "Telemetry"}, std::pair{1, "Network"}, std::pair{0, "network"}}) {
        browser = sentinel;
        // Each pair is a name on the wrong side or in a different spelling. Creation returns 5 and
        // leaves the caller's pointer as it was.
        EXPECT_EQ(5, db_.CreateModelBrowser(side, name, browser)) << side << name;
        EXPECT_EQ(sentinel, browser);
    }
}

TEST(MapInfoHandles, CreateAndReleaseRunNoStatementAndNullIsIgnored)
{
    MappingDB db; // never opened: any statement would fail and log
    uint32_t mask = MappingAPILogMask;
    // Error, non-error and flow logging are all enabled, so any statement tried on the unopened
    // database would leave a captured line.
    MappingAPILogMask = MAPPING_API_ERR | MAPPING_API_NERR | MAPPING_API_FLOW;
    holtar_test::LineCapture log;
    MapInfo* info = nullptr;
    EXPECT_EQ(0, db.CreateMapInfo("Live", info));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1, info->GetRefCount());
    EXPECT_EQ("Live", info->GetPairName());
    EXPECT_EQ(&db, info->GetMappingDB());
    EXPECT_EQ(nullptr, info->GetModelA());
    db.ReleaseMapInfo(info);
    EXPECT_EQ(nullptr, info);
    db.ReleaseMapInfo(info); // null: nothing happens
    ModelBrowser* browser = nullptr;
    db.ReleaseModelBrowser(browser);
    EXPECT_EQ(nullptr, browser);
    // No captured line means neither creation nor release touched the database.
    EXPECT_EQ(0u, log.everyLog().size());
    MappingAPILogMask = mask;

    // A reference held elsewhere keeps it alive past the handle's release.
    db.CreateMapInfo("Live", info);
    MapInfo* held = info;
    held->AddRef();
    db.ReleaseMapInfo(info);
    // The handle's release dropped only its own reference, and the final Release drops the one
    // that remains.
    EXPECT_EQ(1, held->GetRefCount());
    held->Release();
}
