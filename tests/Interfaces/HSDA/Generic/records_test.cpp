// Records, exceptions and interfaces of real-time data access.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "Interfaces/HSDA/Generic/DAISHSDAObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_records_test {

namespace {

TEST(DAISRecords, ItemStateCopiesEveryField)
{
    DAIS::DataAccess::IO::ItemState s;
    s.value.type = SV_STRING;
    s.value.v.string_value = "v";
    // int_seq is set beside string_value, although the type is SV_STRING, so the copy must carry
    // members other than the typed one.
    s.value.v.int_seq = {1, 2};
    s.time_stamp.time = 1234;
    s.time_stamp.microseconds = 56;
    // A calendar field inside the time stamp is checked too, so the copy must take the whole
    // DateTime.
    s.time_stamp.tm.tm_hour = 7;
    s.dais_quality = {0xC0, 0x11};
    s.client_handle = 0x1234567890ABCDEFull;
    DAIS::DataAccess::IO::ItemState c = s;
    EXPECT_EQ(c.value.v.string_value, "v");
    EXPECT_EQ(c.value.v.int_seq, s.value.v.int_seq);
    EXPECT_EQ(c.time_stamp.time, 1234);
    EXPECT_EQ(c.time_stamp.microseconds, 56);
    EXPECT_EQ(c.time_stamp.tm.tm_hour, 7);
    EXPECT_TRUE(c.dais_quality == s.dais_quality);
    EXPECT_EQ(c.client_handle, s.client_handle);
}

TEST(DAISRecords, ReasonTexts)
{
    // Indexed by code; codes 0 and 10 are expected to have no text.
    const char* expected[] = {nullptr,
                              "Bad Access Rights",
                              "Unknown Item ID",
                              "Clamped",
                              "Out Of Range",
                              "Unknown Pathname",
                              "Bad Type",
                              "Unknown Access Path",
                              "Internal Server Error",
                              "Invalid Handle",
                              nullptr};
    // Codes 0 to 10 inclusive, one for each of the table's eleven entries.
    for (int16_t code = 0; code <= 10; ++code) {
        const char* r = DAIS::ItemErrorReason(code);
        if (expected[code] == nullptr)
            EXPECT_EQ(r, nullptr) << code;
        else
            EXPECT_STREQ(r, expected[code]) << code;
    }
    // A negative code also yields null rather than indexing outside the texts.
    EXPECT_EQ(DAIS::ItemErrorReason(-1), nullptr);
}

TEST(DAISRecords, ExceptionsAreRuntimeErrorsOfTheirInterfaces)
{
    try {
        // Caught as std::runtime_error, so DuplicateName must derive from it and keep its message
        // for what().
        throw DAIS::Server::DuplicateName("A Data Access session with this name already exists");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "A Data Access session with this name already exists");
    }
    DAIS::DataAccess::IO::AsyncIO::InvalidCancelID e("x");
    // The message must also survive a copy.
    DAIS::DataAccess::IO::AsyncIO::InvalidCancelID copy(e);
    EXPECT_STREQ(copy.what(), "x");
    EXPECT_THROW(throw DAIS::DataAccess::Group::NotSupported("Method not supported"), std::runtime_error);
    EXPECT_THROW(throw DAIS::DataAccess::Item::Home::UnknownItemID("Unknown Item ID"), std::runtime_error);
}

// A group manager with its three further interfaces; destroyed through any of them.
class Group : public DAIS::DataAccess::Group::Manager,
              public DAIS::DataAccess::IO::AsyncIO,
              public DAIS::DataAccess::IO::SyncIO,
              public DAIS::DataAccess::IO::ConnectionPoint {
public:
    // The counter is held by reference so the count can still be read after the object is deleted.
    explicit Group(int& destroyed) : m_destroyed(destroyed) {}
    ~Group() override { ++m_destroyed; }
    using R = std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>;
    using E = std::shared_ptr<std::vector<DAIS::ItemError>>;
    // Every override is a stub returning null, zero or nothing; only the destructor does work.
    R create_entries(const std::vector<DAIS::DataAccess::GroupEntry::Description>&,
                     std::vector<DAIS::ItemError>&) override { return nullptr; }
    R validate_entries(const std::vector<DAIS::DataAccess::GroupEntry::Description>&,
                       std::vector<DAIS::ItemError>&) override { return nullptr; }
    E remove_entries(const std::vector<uint64_t>&) override { return nullptr; }
    E set_active_state(const std::vector<uint64_t>&) override { return nullptr; }
    E set_inactive_state(const std::vector<uint64_t>&) override { return nullptr; }
    E set_client_handles(const std::vector<std::pair<uint64_t, uint64_t>>&) override { return nullptr; }
    E set_datatypes(const std::vector<std::pair<uint64_t, int16_t>>&) override { return nullptr; }
    std::shared_ptr<DAIS::DataAccess::GroupEntry::Iterator> new_iterator() override { return nullptr; }
    DAIS::DataAccess::Group::State get_state() override { return {}; }
    uint32_t set_state(const DAIS::DataAccess::Group::State&) override { return 0; }
    void set_public() override {}
    void remove_public() override {}
    void destroy() override {}
    uint64_t async_read(const std::vector<uint64_t>&, int32_t, uint64_t) override { return 0; }
    uint64_t async_write(const std::vector<DAIS::DataAccess::IO::ItemUpdate>&, uint64_t) override { return 0; }
    uint64_t refresh(int32_t, uint64_t) override { return 0; }
    void cancel(uint64_t) override {}
    void enabled(bool) override {}
    bool is_enabled() override { return false; }
    std::shared_ptr<std::vector<DAIS::DataAccess::IO::ItemState>> sync_read(int32_t, const std::vector<uint64_t>&,
                                                                           std::vector<DAIS::ItemError>&) override
    {
        return nullptr;
    }
    E sync_write(const std::vector<DAIS::DataAccess::IO::ItemUpdate>&) override { return nullptr; }
    void cllbck(DAIS::DataAccess::IO::Callback*) override {}
    DAIS::DataAccess::IO::Callback* get_callback() override { return nullptr; }

private:
    int& m_destroyed;
};

TEST(DAISInterfaces, DestroyingThroughAnyInterfaceRunsTheWholeDestructor)
{
    int destroyed = 0;
    // Each unique_ptr deletes through a different base pointer. The count reaches 4 only if every
    // one of those deletions runs ~Group.
    std::unique_ptr<DAIS::DataAccess::Group::Manager>(new Group(destroyed)).reset();
    std::unique_ptr<DAIS::DataAccess::IO::AsyncIO>(new Group(destroyed)).reset();
    std::unique_ptr<DAIS::DataAccess::IO::SyncIO>(new Group(destroyed)).reset();
    std::unique_ptr<DAIS::DataAccess::IO::ConnectionPoint>(new Group(destroyed)).reset();
    EXPECT_EQ(destroyed, 4);
}

}  // namespace

}  // namespace file_records_test
