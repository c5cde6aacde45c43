// The database layer's contract suite (platform/db/db.h), run against every
// provider:
//   #include "db/db_contract.h"
//   INSTANTIATE_TEST_SUITE_P(Providers, DbContract, ::testing::ValuesIn(db_test::AllTargets()),
//                            [](const auto& info) { return db_test::TargetName(info.param); });
// in a test source linking the object library holtar_db_contract.
#pragma once

#include "db/scratch_db.h"

#include <gtest/gtest.h>

#include <memory>

class DbContract : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override;

    // Session on the scratch database.
    db::DataSource source_;
    db::Session session_;
    db_test::ScratchDatabase scratch_;
};
