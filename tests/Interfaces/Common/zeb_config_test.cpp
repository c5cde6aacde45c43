/*
 * Checks the per-process ZEB configuration and the loggers, log service, error types and log masks
 * around it, plus the SyncReq hand-off between threads. The configuration singleton, the global
 * log blocks sLogCtrl and sErrLogCtrl, and the mask words are shared by every test in the file.
 * MaskWord puts a mask word back when its scope ends, but setter changes to the singleton stay for
 * the rest of the process. The defaults test passes only if it runs before
 * SettersStoreTheirValues, and the logging test only if no earlier test has started the log
 * service.
 */
#include "Interfaces/Common/ZEBConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBSyncReq.h"
#include "log_capture.h"
#include "runtime/slogfil.h"
#include "slog_fixture.h"
#include "runtime/qv_enc.h"

namespace {

// A 10-second cap for the SyncReq waits. It only bounds a hang.
constexpr uint32_t kGenerous = 10000;

// Sets a mask word while alive.
class MaskWord {
public:
    // The old value is saved before the word is overwritten, and the destructor restores it.
    // Nested MaskWords on one word therefore unwind correctly only in reverse order of creation.
    MaskWord(uint32_t& word, uint32_t value) : m_word(word), m_old(word) { m_word = value; }
    ~MaskWord() { m_word = m_old; }

private:
    // Refers to the global word itself, so the change is visible to every reader of that word.
    uint32_t& m_word;
    uint32_t m_old;
};

// ---- configuration

TEST(ZEBConfigTest, AFreshConfigurationHoldsTheDefaults)
{
    // Every call returns the same pointer. These defaults hold only while no setter has run.
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetRequestTimeout(), 1200);
    EXPECT_EQ(config->GetConfirmedRequestTimeout(), 60);
    EXPECT_EQ(config->GetRetryInterval(), 30);
    EXPECT_EQ(config->GetSessionTimeout(), 60);
    EXPECT_EQ(config->GetAuthenticationType(), 0);
    EXPECT_EQ(config->GetMediationQueue(), "");
    EXPECT_EQ(config->GetUserAccessFile(), "");
    EXPECT_EQ(config->GetMaxRemoteUpdateRate(), 100u);
    // The allocation policy is checked by its dynamic type alone.
    EXPECT_NE(dynamic_cast<ZEB::LAPInOutAllocPolicy*>(config->GetAllocPolicy()), nullptr)
        << "the embedded in-out policy";
    EXPECT_EQ(ZEB::GetZEBConfig(), config) << "one per process";
}

TEST(ZEBConfigTest, TheLoggersAreMadeOnFirstRequestAndKept)
{
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    // Each logger is made on the first Get call and then kept. Its control block is the one the
    // globals sLogCtrl and sErrLogCtrl point at, so slog through a global writes to that logger's
    // file.
    ZEB::ZEBStandardLogger* standard = config->GetStandardLogger();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(sLogCtrl, standard->Ctrl());
    EXPECT_EQ(standard->GetFileName(), "ZEBStandard.log");
    EXPECT_STREQ(standard->fileName, "ZEBStandard.log");
    EXPECT_EQ(standard->ipcListenPort, 55157);
    EXPECT_EQ(config->GetStandardLogger(), standard);
    EXPECT_EQ(ZEB::GetStandardLogger(), standard);

    TAVREL::Logger::Logger* error = config->GetErrorLogger();
    ASSERT_NE(dynamic_cast<ZEB::ZEBErrorLogger*>(error), nullptr);
    EXPECT_EQ(sErrLogCtrl, error->Ctrl());
    EXPECT_STREQ(error->fileName, "ZEBError.log");
    EXPECT_EQ(config->GetErrorLogger(), error);
    EXPECT_EQ(ZEB::GetErrorLogger(), error);

    slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "to the standard log");
    slog(sErrLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "to the error log");
    // Both files are closed before they are read, so the two lines are already written when the
    // file is searched.
    slogfil_close(standard->Ctrl());
    slogfil_close(error->Ctrl());
    EXPECT_NE(holtar_test::read_file("ZEBStandard.log").find("to the standard log"), std::string::npos);
    EXPECT_NE(holtar_test::read_file("ZEBError.log").find("to the error log"), std::string::npos);
}

TEST(ZEBConfigTest, StartLoggingConfiguresTheCategoriesFromTheLogConfiguration)
{
    // HSDA is set in the comm mask and QvLogMask starts at 0. Any change the configuration makes
    // therefore shows in both directions: Encoding On sets the low three bits of QvLogMask, and
    // HSDA Off clears the HSDA bits.
    MaskWord comm(zebCommLogMask, ZEB_COMM_HSDA_ED_MASK);
    MaskWord qv(QvLogMask, 0);
    holtar_test::write_file("log.xml", "<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnable>"
                                       "<LogFileName>std.log</LogFileName></LogControl><LogMasks><ZEB>"
                                       "<Transport><Encoding>On</Encoding></Transport>"
                                       "<Interface><HSDA>Off</HSDA></Interface>"
                                       "</ZEB></LogMasks></LOG_CFG>");
    // No service exists before the first StartLogging, so this check passes only if no earlier
    // test has started logging.
    EXPECT_EQ(ZEB::GetLogService(), nullptr);
    ZEB::StartLogging("log.xml", ""); // relative names refer to the configuration directory

    TAVREL::Logger::LogService* service = ZEB::GetLogService();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->IsStarted());
    EXPECT_EQ(service->GetLogCtrl(), ZEB::GetStandardLogger()->Ctrl()) << "the service runs on the standard logger";
    EXPECT_EQ(QvLogMask & 0x7u, 0x7u);
    EXPECT_EQ(zebCommLogMask & ZEB_COMM_HSDA_ED_MASK, 0u);

    slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "configured line");
    service->Stop(); // closes the file
    // The relative file name std.log is written under the configuration directory, not the working
    // directory.
    EXPECT_NE(holtar_test::read_file(GetConfigDirectory() + "/std.log").find("configured line"), std::string::npos);

    // An empty configuration name throws invalid_argument and does not restart the service that
    // Stop ended. The next valid call starts the same service object again.
    EXPECT_THROW(ZEB::StartLogging("", ""), std::invalid_argument);
    EXPECT_FALSE(service->IsStarted());
    ZEB::StartLogging("log.xml", "");
    EXPECT_EQ(ZEB::GetLogService(), service) << "one service per process";
    EXPECT_TRUE(service->IsStarted());
    ZEB::StartLogging("other.xml", "elsewhere");
    EXPECT_TRUE(service->IsStarted()) << "a running service keeps its configuration";
}

TEST(ZEBConfigTest, SettersStoreTheirValues)
{
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    // These values stay in the singleton after the test ends.
    config->SetAuthenticationType(2);
    config->SetMediationQueue("MEDIATION.Q");
    config->SetUserAccessFile("users.xml");
    config->SetRequestTimeout(3);
    config->SetConfirmedRequestTimeout(2);
    config->SetRetryInterval(1);
    config->SetSessionTimeout(6);
    EXPECT_EQ(config->GetAuthenticationType(), 2);
    EXPECT_EQ(config->GetMediationQueue(), "MEDIATION.Q");
    EXPECT_EQ(config->GetUserAccessFile(), "users.xml");
    EXPECT_EQ(config->GetRequestTimeout(), 3);
    EXPECT_EQ(config->GetConfirmedRequestTimeout(), 2);
    EXPECT_EQ(config->GetRetryInterval(), 1);
    EXPECT_EQ(config->GetSessionTimeout(), 6);

    // An installed error logger is not owned; its block becomes the error block.
    TAVREL::Logger::Logger logger;
    config->SetErrorLogger(&logger);
    EXPECT_EQ(config->GetErrorLogger(), &logger);
    EXPECT_EQ(ZEB::GetErrorLogger(), &logger);
    EXPECT_EQ(sErrLogCtrl, logger.Ctrl());
    // Clearing the logger also clears sErrLogCtrl, so no global points into the local logger after
    // it goes out of scope.
    config->SetErrorLogger(nullptr);
    EXPECT_EQ(sErrLogCtrl, nullptr);
}

// ---- errors and their report

TEST(ZEBErrorsTest, BothErrorsAreRuntimeErrorsCaughtByType)
{
    // Each type is caught only by its own handler, and a NetworkError is also caught as a
    // std::runtime_error.
    try {
        throw ZEB::GeneralError("Request Timeout");
    } catch (const ZEBCommManagement::NetworkError&) {
        ADD_FAILURE() << "caught as the wrong type";
    } catch (const ZEB::GeneralError& e) {
        EXPECT_STREQ(e.what(), "Request Timeout");
    }
    try {
        throw ZEBCommManagement::NetworkError("Message could not be sent");
    } catch (const ZEB::GeneralError&) {
        ADD_FAILURE() << "caught as the wrong type";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Message could not be sent");
    }
    // A copy keeps the message of the error it was made from.
    const ZEBCommManagement::NetworkError original("HSDA Server is unreachable.");
    const ZEBCommManagement::NetworkError copy(original);
    EXPECT_STREQ(copy.what(), "HSDA Server is unreachable.");
}

TEST(ZEBErrorsTest, ReportExceptionWritesPrefixTypeAndReason)
{
    // Captures the log lines. Under the inner mask, which lacks the NERR bit, ReportException
    // writes nothing.
    holtar_test::LineCapture lines;
    {
        MaskWord mask(zebGenLogMask, ZEB_GEN_ERR_MASK | ZEB_GEN_FLOW_MASK);
        ZEB::ReportException("release_session failed:", ZEB::GeneralError("Request Timeout"));
        EXPECT_EQ(lines.size(), 0u) << "nothing while ZEB_GEN_NERR is clear";
    }
    // Made after the inner MaskWord has restored the word, so only the NERR bit is set here. Each
    // report then gives three lines: the prefix, the exception type and the reason.
    MaskWord mask(zebGenLogMask, ZEB_GEN_NERR_MASK);
    ZEB::ReportException("release_session failed:", ZEB::GeneralError("Request Timeout"));
    ZEB::ReportException("CreateLocalAccessPoint () failed:", ZEBCommManagement::NetworkError("Not Connected"));
    EXPECT_EQ(lines.typed(), (std::vector<std::string>{
                                 "ZEB_GEN_NERR|release_session failed:",
                                 "|  Exception Type: ZEB::GeneralError",
                                 "|  Reason: Request Timeout",
                                 "ZEB_GEN_NERR|CreateLocalAccessPoint () failed:",
                                 "|  Exception Type: ZEBCommManagement::NetworkError",
                                 "|  Reason: Not Connected",
                             }));
}

// ---- pending confirmed request

struct Reply {
    int value;
};

TEST(SyncReqTest, TheWaiterSeesTheOutcomeTheHandlerStored)
{
    {
        ZEB::SyncReq<Reply> req;
        // Wait returns 0 whether the handler runs before or during it, so a stored outcome is
        // never missed.
        std::thread handler([&] { req.Complete(std::make_unique<Reply>(Reply{42})); });
        ASSERT_EQ(req.Wait(kGenerous), 0);
        handler.join();
        ASSERT_NE(req.GetReply(), nullptr);
        // TakeReply moves ownership of the reply out, which leaves GetReply null.
        std::unique_ptr<Reply> reply = req.TakeReply();
        EXPECT_EQ(reply->value, 42);
        EXPECT_EQ(req.GetReply(), nullptr);
    }
    {
        ZEB::SyncReq<Reply> req;
        std::thread handler([&] { req.Fail("Session comm error or timeout"); });
        ASSERT_EQ(req.Wait(kGenerous), 0);
        handler.join();
        // A failure stores only its text and leaves the reply null.
        EXPECT_EQ(req.GetReply(), nullptr);
        EXPECT_EQ(req.GetFailureText(), "Session comm error or timeout");
    }
    {
        ZEB::SyncReq<Reply> req;
        // Wait(0) with no outcome returns -1 at once instead of blocking.
        EXPECT_EQ(req.Wait(0), -1) << "no outcome yet";
    }
}

// ---- log categories

TEST(LogCategoriesTest, EachItemSetsOrClearsOnlyItsOwnBits)
{
    struct Row {
        const char* category;
        const char* name;
        uint32_t* word;
        uint32_t bits;
    };
    // Each row pairs one configuration item with the mask word it sets and the bits it owns. In
    // each round the predicate enables just that one item.
    const Row rows[] = {
        {"ZEB/Interface", "GDA", &zebCommLogMask, 0x40},
        {"ZEB/Interface", "HSDA", &zebCommLogMask, 0x80},
        {"ZEB/Interface", "HSDAAggregation", &HSDAagLogMask, 0x2},
        {"ZEB/Interface", "TSDA", &zebCommLogMask, 0x100},
        {"ZEB/Interface", "TSDAAggregation", &TSDAagLogMask, 0x2},
        {"ZEB/Interface", "Registrar", &zebCommLogMask, 0x8},
        {"ZEB/Interface", "Session", &zebCommLogMask, 0x10},
        {"ZEB/Messaging", "GDA", &zebCommLogMask, 0x800},
        {"ZEB/Messaging", "HSDA", &zebCommLogMask, 0x1000},
        {"ZEB/Messaging", "Registrar", &zebCommLogMask, 0x200},
        {"ZEB/Messaging", "Session", &zebCommLogMask, 0x400},
        {"ZEB/Communication", "Flow", &zebCommLogMask, 0x4},
        {"ZEB/Communication", "Message", &zebCommLogMask, 0x20},
        {"ZEB/Communication", "General", &zebGenLogMask, 0x4},
        {"ZEB/Transport", "Encoding", &QvLogMask, 0x7},
        {"ZEB/Messaging", "TSDA", nullptr, 0}, // no such row: changes nothing
    };
    // The starting values hold bits that no row owns, so a row that touched the wrong bits would
    // show up in the comparison.
    MaskWord gen(zebGenLogMask, 0x3);
    MaskWord comm(zebCommLogMask, 0x3);
    MaskWord hsda(HSDAagLogMask, 0x1);
    MaskWord tsda(TSDAagLogMask, 0x1);
    MaskWord qv(QvLogMask, 0x30);
    // words and base are indexed together.
    uint32_t* const words[] = {&zebGenLogMask, &zebCommLogMask, &HSDAagLogMask, &TSDAagLogMask, &QvLogMask};
    const uint32_t base[] = {0x3, 0x3, 0x1, 0x1, 0x30};

    for (const Row& row : rows) {
        ZEB::ConfigureLogCategories([&](const std::string& category, const std::string& name) {
            return category == row.category && name == row.name;
        });
        // Only the row's own word gains bits, and only that row's bits. The TSDA messaging row,
        // whose word is null, matches no word, so every word stays at its base value.
        for (size_t i = 0; i < std::size(words); ++i)
            EXPECT_EQ(*words[i], words[i] == row.word ? (base[i] | row.bits) : base[i])
                << row.category << "/" << row.name << " word " << i;
        // Disabled again: its bits are cleared, the error and notice bits stay.
        ZEB::ConfigureLogCategories([](const std::string&, const std::string&) { return false; });
        // Disabling every item brings each word back to exactly its base, so clearing an item
        // removes only that item's bits.
        for (size_t i = 0; i < std::size(words); ++i)
            EXPECT_EQ(*words[i], base[i]) << row.category << "/" << row.name << " word " << i;
    }
}

} // namespace
