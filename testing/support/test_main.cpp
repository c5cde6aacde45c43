// Test entry point: every test process runs in a fresh temporary directory of
// its own, so files the library writes never collide between tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "holtar-test-XXXXXX").string();
    char* dir = ::mkdtemp(tmpl.data());
    if (dir == nullptr || ::chdir(dir) != 0)
        return 2;
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (::chdir("/") == 0 && std::getenv("HOLTAR_KEEP_TEST_DIR") == nullptr)
        std::filesystem::remove_all(dir, ec);
    return rc;
}
