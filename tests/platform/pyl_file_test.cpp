// The "file://PATH" directory of administered objects.
#include "platform/pyl/inproc.h"
#include "platform/pyl/pyl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

template <class F> int32_t ErrorOf(F&& f)
{
    try {
        f();
    } catch (const pyl::Exception& e) {
        return e.getErrorCode();
    }
    return 0;
}

// Writes a directory file in the test's working directory; returns its absolute path.
std::string WriteFile(const std::string& name, const std::string& text)
{
    fs::path p = fs::current_path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

TEST(PylFileContext, LookupGivesTheFactoryOfTheUrlTheNameIsBoundTo)
{
    std::string path = WriteFile("bus.bindings", "# administered objects\n"
                                                 "\n"
                                                 "  ZEBQueueConnectionFactory =  inproc://file.main  \r\n"
                                                 "Other=inproc://file.other\n");
    pyl::inproc::Reset("file.main");
    pyl::inproc::Reset("file.other");
    pyl::inproc::RecordConnections("file.main", true);
    pyl::inproc::RecordConnections("file.other", true);
    // "file:///abs" and the stored form "file://abs" (one slash fewer) name the same file.
    for (const std::string& url : {"file://" + path, "file:/" + path}) {
        pyl::InitialContext ctx(url);
        pyl::Connection c = ctx.lookup("ZEBQueueConnectionFactory")->createConnection("u", "p");
        c.close();
        EXPECT_EQ(ErrorOf([&] { ctx.lookup("Unbound"); }), pyl::ErrNameNotFound) << url;
    }
    ASSERT_EQ(pyl::inproc::Connections("file.main").size(), 2u);
    EXPECT_EQ(pyl::inproc::Connections("file.main")[0].userId, "u");
    EXPECT_TRUE(pyl::inproc::Connections("file.other").empty());
}

TEST(PylFileContext, CreateReadsTheDirectoryAgain)
{
    std::string path = WriteFile("bus.bindings", "A=inproc://file.a\n");
    pyl::InitialContext ctx("file://" + path);
    EXPECT_EQ(ErrorOf([&] { ctx.lookup("B"); }), pyl::ErrNameNotFound);
    WriteFile("bus.bindings", "B=inproc://file.b\n");
    ctx.create("file://" + path);
    EXPECT_EQ(ErrorOf([&] { ctx.lookup("B"); }), 0);
    EXPECT_EQ(ErrorOf([&] { ctx.lookup("A"); }), pyl::ErrNameNotFound);
}

TEST(PylFileContext, BadDirectoriesAreRefused)
{
    fs::create_directory(fs::current_path() / "adir");
    struct Case {
        const char* name;
        std::string url;
        int32_t openCode;   // from InitialContext
        int32_t lookupCode; // from lookup("F") when the context opened
    };
    const std::string cwd = fs::current_path().string();
    const Case cases[] = {
        {"missing file", "file://" + cwd + "/none", pyl::ErrDirectory, 0},
        {"a directory", "file://" + cwd + "/adir", pyl::ErrDirectory, 0},
        {"no path", "file://", pyl::ErrInvalidUrl, 0},
        {"line without =", "file://" + WriteFile("b1", "F=inproc://x\njunk\n"), pyl::ErrDirectory, 0},
        {"empty name", "file://" + WriteFile("b2", " =inproc://x\n"), pyl::ErrDirectory, 0},
        {"empty URL", "file://" + WriteFile("b3", "F=\n"), pyl::ErrDirectory, 0},
        {"name bound twice", "file://" + WriteFile("b4", "F=inproc://x\nF=inproc://y\n"), pyl::ErrDirectory, 0},
        {"entry naming another directory", "file://" + WriteFile("b5", "F=file:///etc/passwd\n"), 0, pyl::ErrDirectory},
        {"entry of an unknown scheme", "file://" + WriteFile("b6", "F=nosuch://host\n"), 0, pyl::ErrNoProvider},
        {"entry without scheme", "file://" + WriteFile("b7", "F=host:1\n"), 0, pyl::ErrInvalidUrl},
    };
    for (const Case& c : cases) {
        std::unique_ptr<pyl::InitialContext> ctx;
        EXPECT_EQ(ErrorOf([&] { ctx = std::make_unique<pyl::InitialContext>(c.url); }), c.openCode) << c.name;
        if (ctx) {
            EXPECT_EQ(ErrorOf([&] { ctx->lookup("F"); }), c.lookupCode) << c.name;
        }
    }
}

} // namespace
