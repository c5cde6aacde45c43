// A mapping database opened on the seed fixture, for the instance, mapping
// information and handle suites on both providers.
#pragma once

#include "MappingAPI/MappingDB.h"
#include "mapdb/seeded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SeededDB : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        ASSERT_EQ("", mapdb_test::Seed(scratch_, GetParam().type));
        const db::InitProperties& p = scratch_.Properties();
        db_.SetDBType(p.type);
        db_.SetDataSource(p.dataSource);
        db_.SetUserId(p.user);
        db_.SetPassword(p.password);
        ASSERT_EQ(0, db_.Open());
    }
    // Runs statements on the opened session (fixture rows for one test).
    void Run(const std::string& sql) { ASSERT_EQ(db::S_OK, db_.GetSession().ExecuteScript(sql)) << sql; }

    db_test::ScratchDatabase scratch_;
    MappingAPI::MappingDB db_;
};

// Rows that make Model A 2 (truncated) and Model B 1 deeper, and two more
// instance mappings of pair 2: Feeder (12) is neither a root nor a leaf of
// Model A 2; Point2 (13) is a leaf whose connector names Area (10); Rack (4)
// is a Model B instance that is not a leaf, its connector naming Dev1 (1).
inline const char* kTruncatedRows =
    "INSERT INTO ModelAProps (PropIndex, ModelIndex, ClassIndex, ID, Name, DataType) VALUES (4, 2, 4, 'prop-value', 'Value', 5);"
    "UPDATE ModelAItems SET PropIndex = 4 WHERE ItemIndex = 3;"
    "INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, Sourced, State, ConnectorInfo, URI)"
    " VALUES (12, 2, 4, 10, 'inst-feeder', 'Feeder', 0, 0, NULL, 'uri:feeder');"
    "INSERT INTO ModelAInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, Sourced, State, ConnectorInfo, URI)"
    " VALUES (13, 2, 4, 12, 'inst-point2', 'Point2', 0, 0, '10', 'uri:point2');"
    "INSERT INTO ModelBInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, Sourced, State, ConnectorInfo, URI)"
    " VALUES (4, 1, 2, 1, 'b-rack', 'Rack', 0, 0, '1', 'uri:rack');"
    "INSERT INTO ModelBInstances (InstanceIndex, ModelIndex, ClassIndex, ParentInstanceIndex, ID, Name, Sourced, State, ConnectorInfo, URI)"
    " VALUES (5, 1, 1, 4, 'b-card', 'Card', 0, 0, '4', 'uri:card');"
    "INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, Status) VALUES (7, 2, 12, 2, 0);"
    "INSERT INTO InstanceMappings (MappingIndex, PairIndex, ModelAInstanceIndex, ModelBInstanceIndex, Status) VALUES (8, 2, 13, 4, 0);";
