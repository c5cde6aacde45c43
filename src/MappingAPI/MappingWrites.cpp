/*
 * Builds and runs the mapping database's write statements. Each function fills a Params with its
 * values in placeholder order and then runs a single command through it. Params keeps every value
 * in its own deque slot and registers a binding that points at that slot's text or number, length
 * and status, with ordinals counting from 1 in call order. Run executes the statement with those
 * bindings and closes the command. UpdateOne turns a success that touched no row into E_FAIL.
 * Side-dependent table names come from ModelTable or SideName and are placed into the statement by
 * FillStatement.
 */
#include "MappingAPI/MappingWrites.h"

#include <deque>
#include <vector>

#include "MappingAPI/RowsetAccessor.h"

namespace MappingAPI {

namespace {

// These are buffer sizes for text bindings. Text gives an overlong length unless the value is
// shorter than the size; for example, a 256-byte name against kShort gets length 257.
constexpr uint32_t kShort = 256;
constexpr uint32_t kLong = 8000;

// Parameter values with the storage their bindings point to.
class Params {
public:
    // A non-optional empty value, such as an empty Name, is bound as an empty text with status OK
    // rather than NULL.
    Params& Text(const std::string& value, uint32_t size, bool optional)
    {
        Slot& s = Add();
        s.text = value;
        s.status = optional && value.empty() ? db::DBSTATUS_S_ISNULL : db::DBSTATUS_S_OK;
        // A text that does not fit its column leaves a length beyond the area: the binding is refused.
        s.length = value.size() < size ? value.size() : size + 1;
        // Resizing after the length is taken keeps the length at the real text size. For example,
        // "abc" with size 256 gets length 3 in a 256-byte buffer whose tail is zero bytes, and a
        // longer value is cut to size.
        s.text.resize(size);
        // Add has already advanced the ordinal, so the first parameter binds as ordinal 1. The
        // binding holds pointers into the slot, which lives as long as this Params.
        accessor_.AddParameter(ordinal_, db::DBTYPE_STR, size, s.text.data(), &s.length, &s.status);
        return *this;
    }
    // Binds a four-byte integer with status OK, so an Int parameter is never NULL.
    Params& Int(int32_t value)
    {
        Slot& s = Add();
        s.number = value;
        s.length = sizeof value;
        s.status = db::DBSTATUS_S_OK;
        accessor_.AddParameter(ordinal_, db::DBTYPE_I4, sizeof value, &s.number, &s.length, &s.status);
        return *this;
    }
    // Executes sql with every binding added so far and passes rows on to the command. The command
    // is closed before the result is returned, whether or not it succeeded.
    db::HRESULT Run(db::Session& session, const std::string& sql, int64_t* rows = nullptr)
    {
        db::Command command;
        db::HRESULT hr = command.Execute(session, sql, &accessor_, rows);
        command.Close();
        return hr;
    }

private:
    struct Slot {
        std::string text;
        int32_t number = 0;
        db::DBLENGTH length = 0;
        db::DBSTATUS status = 0;
    };
    // The ordinal is advanced before the slot is added, so ordinals start at 1 and follow call
    // order. Callers must therefore add parameters in the order of the statement's placeholders.
    Slot& Add()
    {
        ++ordinal_;
        return slots_.emplace_back();
    }
    // emplace_back on a deque never moves existing elements, so pointers held by earlier bindings
    // stay valid; a vector could reallocate and leave them dangling.
    std::deque<Slot> slots_; // stable addresses
    db::Accessor accessor_;
    int32_t ordinal_ = 0;
};

// Any side other than 0 selects ModelBs, so side 1 and side 2 both give ModelBs.
std::string ModelTable(int32_t side) { return side == 0 ? "ModelAs" : "ModelBs"; }

// An update that changes no row fails, so that the caller can insert.
db::HRESULT UpdateOne(db::Session& session, Params& params, const std::string& sql)
{
    int64_t rows = 0;
    db::HRESULT hr = params.Run(session, sql, &rows);
    // Only a success with zero affected rows becomes E_FAIL. A failed command keeps its own code,
    // and any nonzero row count passes hr through.
    if (db::Succeeded(hr) && rows == 0)
        return db::E_FAIL;
    return hr;
}

} // namespace

// Parameters bind in the order of the three placeholders. Name is not optional, so an empty name
// is stored as an empty text, not NULL.
db::HRESULT InsertApplicationRow(db::Session& session, const std::string& name, const std::string& description,
                                 const std::string& userInfo)
{
    Params p;
    p.Text(name, kShort, false).Text(description, kLong, true).Text(userInfo, kLong, true);
    return p.Run(session, "INSERT INTO Applications (Name, Description, UserInfo) VALUES (?, ?, ?)");
}

// The eleven Text calls must follow the statement's column list, starting with Version. Reordering
// either one without the other stores values in the wrong columns.
db::HRESULT InsertModelRow(db::Session& session, int32_t side, const ModelTexts& m)
{
    Params p;
    p.Text(m.Version, kShort, true)
        .Text(m.Name, kShort, false)
        .Text(m.Description, kLong, true)
        .Text(m.DisplayName, kShort, false)
        .Text(m.Type, kShort, true)
        .Text(m.ClassTerm, kShort, true)
        .Text(m.PropTerm, kShort, true)
        .Text(m.AssocTerm, kShort, true)
        .Text(m.InstanceTerm, kShort, true)
        .Text(m.UserInfo, kLong, true)
        .Text(m.ConnectorInfo, kLong, true);
    // ModelTable(side) fills the single %s, while all values travel as parameters.
    return p.Run(session, FillStatement("INSERT INTO %s (Version, Name, Description, DisplayName, Type, ClassTerm, "
                                        "PropTerm, AssocTerm, InstanceTerm, UserInfo, ConnectorInfo) VALUES "
                                        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                        {ModelTable(side)}));
}

// Integers and texts are mixed in placeholder order; MapMultiplicityProperty binds before
// MapMultiplicityInstance, just as the column list names them.
db::HRESULT InsertModelPairRow(db::Session& session, const PairValues& pair)
{
    Params p;
    p.Int(pair.ModelAIndex)
        .Int(pair.ModelBIndex)
        .Text(pair.Name, kShort, false)
        .Text(pair.Description, kLong, true)
        .Int(pair.InstanceMappingEnabled)
        .Int(pair.MapMultiplicityClass)
        .Int(pair.MapMultiplicityProperty)
        .Int(pair.MapMultiplicityInstance);
    return p.Run(session, "INSERT INTO ModelPairs (ModelAIndex, ModelBIndex, Name, Description, InstanceMappingEnabled, "
                          "MapMultiplicityClass, MapMultiplicityProperty, MapMultiplicityInstance) VALUES "
                          "(?, ?, ?, ?, ?, ?, ?, ?)");
}

db::HRESULT LinkPairToApplication(db::Session& session, int32_t appIndex, int32_t pairIndex)
{
    Params p;
    p.Int(appIndex).Int(pairIndex);
    return p.Run(session, "INSERT INTO ApplicationModelPairs (AppIndex, PairIndex) VALUES (?, ?)");
}

// No row count is requested, so a name that matches nothing still returns the command's success.
db::HRESULT DeleteApplicationRow(db::Session& session, const std::string& name)
{
    Params p;
    p.Text(name, kShort, false);
    return p.Run(session, "DELETE FROM Applications WHERE Name = ?");
}

db::HRESULT DeleteModelRow(db::Session& session, int32_t side, const std::string& name)
{
    Params p;
    p.Text(name, kShort, false);
    return p.Run(session, FillStatement("DELETE FROM %s WHERE Name = ?", {ModelTable(side)}));
}

db::HRESULT DeleteModelPairRow(db::Session& session, const std::string& name)
{
    Params p;
    p.Text(name, kShort, false);
    return p.Run(session, "DELETE FROM ModelPairs WHERE Name = ?");
}

// Name binds last because its placeholder sits in the WHERE clause after the two SET values.
db::HRESULT UpdateApplicationRow(db::Session& session, const std::string& name, const std::string& description,
                                 const std::string& userInfo)
{
    Params p;
    p.Text(description, kLong, true).Text(userInfo, kLong, true).Text(name, kShort, false);
    return UpdateOne(session, p, "UPDATE Applications SET Description = ?, UserInfo = ? WHERE Name = ?");
}

db::HRESULT UpdateModelRow(db::Session& session, int32_t side, const std::string& name, const std::string& description,
                           const std::string& userInfo)
{
    Params p;
    p.Text(description, kLong, true).Text(userInfo, kLong, true).Text(name, kShort, false);
    return UpdateOne(session, p,
                     FillStatement("UPDATE %s SET Description = ?, UserInfo = ? WHERE Name = ?", {ModelTable(side)}));
}

// Description binds first and Name second, matching SET before WHERE.
db::HRESULT UpdateModelPairRow(db::Session& session, const std::string& name, const std::string& description)
{
    Params p;
    p.Text(description, kLong, true).Text(name, kShort, false);
    return UpdateOne(session, p, "UPDATE ModelPairs SET Description = ? WHERE Name = ?");
}

db::HRESULT SetUserInfo(db::Session& session, Element element, int32_t side, int32_t index,
                        const std::string& userInfo)
{
    std::string table;
    const char* key = "MappingIndex";
    // key starts as MappingIndex and only the four model elements replace it, so the three mapping
    // tables share that key column and ignore side.
    switch (element) {
    case Element::Class:
        table = SideName(side, "Model", "Classes");
        key = "ClassIndex";
        break;
    case Element::Property:
        table = SideName(side, "Model", "Props");
        key = "PropIndex";
        break;
    case Element::Instance:
        table = SideName(side, "Model", "Instances");
        key = "InstanceIndex";
        break;
    case Element::Association:
        table = SideName(side, "Model", "Associations");
        key = "AssocIndex";
        break;
    case Element::ClassMapping:
        table = "ClassMappings";
        break;
    case Element::PropertyMapping:
        table = "PropertyMappings";
        break;
    case Element::InstanceMapping:
        table = "InstanceMappings";
        break;
    }
    Params p;
    // The UserInfo text binds first and index second, matching SET before WHERE; an empty text is
    // stored as NULL.
    p.Text(userInfo, kLong, true).Int(index);
    // FillStatement places the table into the first %s and the key column into the second.
    return p.Run(session, FillStatement("UPDATE %s SET UserInfo = ? WHERE %s = ?", {table, key}));
}

} // namespace MappingAPI
