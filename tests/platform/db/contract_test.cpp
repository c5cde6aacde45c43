// The database layer's contract on both providers.
#include "db/db_contract.h"

INSTANTIATE_TEST_SUITE_P(Providers, DbContract, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const auto& info) { return db_test::TargetName(info.param); });
