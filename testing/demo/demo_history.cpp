// The historical data part of the demo: a simulated TSDA server with its
// generated history, and the library's TSDA client reading an hour of raw
// values and of five-minute averages of a few items, shown as a table.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "demo_bus.h"
#include "demo_services.h"

namespace holtar_demo {

namespace {

const char* const kPart = "historical data";
constexpr uint32_t kWaitMs = 20000;
const char* const kItems[] = {"Root/Sub1/Bay1.value", "Root/Sub1/Bay2.value", "Root/Sub2/Bay1.value"};
// Every success check compares against this count, which comes from the array itself.
constexpr size_t kItemCount = sizeof kItems / sizeof kItems[0];

// DateTime.time is taken as seconds since the epoch and shown as UTC HH:MM.
std::string Clock(const DateTime& t)
{
    const std::time_t seconds = static_cast<std::time_t>(t.time);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

std::string Number(const DAIS::HDA::Value& value)
{
    char buf[32];
    // Only double values are printed. Any other type shows "?" padded to the same width, so the
    // columns stay aligned.
    if (value.simple_value.type == SV_DOUBLE)
        std::snprintf(buf, sizeof buf, "%8.2f", value.simple_value.v.double_value);
    else
        std::snprintf(buf, sizeof buf, "%8s", "?");
    return buf;
}

// One row per time stamp of the first item, one column per item.
void PrintTable(const char* title, const DAIS::HDA::ValueIO::TimeSeries& series, size_t rows)
{
    std::printf("\n  %s\n  %-6s", title, "time");
    for (size_t i = 0; i < series.size(); ++i)
        std::printf("  item %-3" PRId64, series[i].client_handle);
    std::printf("\n");
    // The first item's time stamps drive the rows, and other items are shown by the same index,
    // with "-" where they have fewer values. For example, 61 values with rows 8 print eight lines
    // and then "... 61 rows in all".
    const size_t count = series.empty() ? 0 : series[0].item_values.size();
    for (size_t r = 0; r < count && r < rows; ++r) {
        std::printf("  %-6s", Clock(series[0].item_values[r].time_stamp).c_str());
        for (const auto& item : series)
            std::printf("  %8s", r < item.item_values.size() ? Number(item.item_values[r]).c_str() : "-");
        std::printf("\n");
    }
    if (count > rows)
        std::printf("  ... %zu rows in all\n", count);
}

bool ReadHistory(DemoBus& bus, DAIS::TSDAObject& tsda)
{
    const auto session = tsda.create_historical_data_access_session("demo history");
    DAIS::HDA::SetUps setups;
    for (size_t i = 0; i < kItemCount; ++i) {
        DAIS::HDA::SetUp& s = setups.emplace_back();
        s.server_id.type = 1;
        s.server_id.pathName = kItems[i];
        // Client handles start at 1 so the table headers match the printed item numbers.
        s.client_handle = static_cast<int64_t>(i + 1);
        std::printf("  item %zu: %s\n", i + 1, kItems[i]);
    }
    std::vector<DAIS::ItemError> errors;
    const auto made = session->create(setups, errors);
    std::vector<int64_t> handles;
    DAIS::HDA::ValueIO::ProcessedRefs averages;
    // The server handles returned by create feed both the raw read and the processed references.
    for (const auto& d : *made) {
        handles.push_back(d.server_handle);
        averages.push_back({d.server_handle, 3}); // AVERAGE
    }

    DAIS::HDA::TimeInterval hour;
    hour.start.time = 1797235200; // 2026-12-14T08:00:00Z
    hour.end.time = hour.start.time + 3600;
    DAIS::HDA::ValueIO::Home& values = *session->item_value_home();
    const auto raw = values.sync_read_raw(hour, 0, false, handles, errors);
    PrintTable("raw values, 08:00 to 09:00 UTC", *raw, 8);
    size_t rawCount = 0;
    for (const auto& item : *raw)
        rawCount += item.item_values.size();
    bus.Record(kPart,
               "raw read of an hour: " + std::to_string(raw->size()) + " items, " + std::to_string(rawCount) +
                   " values, " + std::to_string(errors.size()) + " errors",
               raw->size() == kItemCount && errors.empty());

    DateTime fiveMinutes;
    // Five minutes is 300 seconds, so the hour splits into 12 intervals, which is why 12 rows are
    // printed.
    fiveMinutes.time = 300;
    const auto processed = values.sync_read_processed(hour, fiveMinutes, averages, errors);
    PrintTable("average over 5 minutes", *processed, 12);
    bus.Record(kPart, "processed read (average, 5 minutes): " + std::to_string(processed->size()) + " items",
               processed->size() == kItemCount && errors.empty());
    session->destroy();
    // The part succeeds only if both reads returned every item and errors is empty.
    return raw->size() == kItemCount && processed->size() == kItemCount && errors.empty();
}

} // namespace

bool RunHistoryPart(DemoBus& bus)
{
    const HistoryService started = StartHistoryService(bus);
    const auto& service = started.info;
    std::printf("  simulated TSDA server \"%s\" (one value a minute per item)\n", service.name.c_str());

    DAIS::TSDAObject* tsda = GetTSDAObject(service, "demo", 3);
    bool ok = false;
    try {
        // A null object or a nonzero wait result means no connection, so the failure is recorded
        // and ok stays false.
        if (tsda == nullptr || tsda->WaitForConnection(kWaitMs) != 0) {
            bus.Record(kPart, "no connection to the TSDA service", false);
        } else {
            std::printf("  connected to the TSDA service\n");
            ok = ReadHistory(bus, *tsda);
        }
    } catch (const std::exception& e) {
        bus.Record(kPart, std::string("failed: ") + e.what(), false);
    }
    // This runs on every path, including a null object and a caught exception.
    DestroyTSDAObject(&tsda);
    return ok;
}

} // namespace holtar_demo
