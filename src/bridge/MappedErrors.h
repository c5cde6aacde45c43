// The mapping table from the library's exceptions to the Java classes the
// native methods throw, in the order the catch ladder tries them.
#pragma once

#include <tuple>
#include <type_traits>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace HOLTAR {

// Every row, in table order.
using ErrorTable =
    std::tuple<GDA::DAFQuery::UnknownResource, GDA::DAFQuery::UnknownAssociation, GDA::DAFQuery::QueryError,
               GDA::DAFIdentifiers::LookupError, GDA::DAFUpdate::PreconditionFailed, GDA::DAFUpdate::UpdateError,
               DAIS::DataAccess::Group::DuplicateName, DAIS::DataAccess::IO::AsyncIO::InvalidCancelID,
               DAIS::DataAccess::IO::AsyncIO::NotConnected, DAIS::DataAccess::IO::AsyncIO::NotActive>;

// The primary template is left undefined; only the tuple specialisation below gives a value.
template <typename E, typename Table = ErrorTable>
struct InTable;
template <typename E, typename... Rows>
struct InTable<E, std::tuple<Rows...>> : std::bool_constant<(std::is_same_v<E, Rows> || ...)> {};
// Checked by the ladder's static_assert, so a method that lists a type outside ErrorTable does not
// compile.
template <typename E>
inline constexpr bool IsMappedError = InTable<E>::value;

// The Java class and the message prefix of each row.
template <typename E>
struct ErrorRow;

// Each use defines the ErrorRow specialisation of one type. A row type with no such use has no
// javaClass or prefix, so instantiating a ladder for it fails to compile.
#define HOLTAR_ERROR_ROW(Type, JavaClass, Prefix)                                                                      \
    template <>                                                                                                        \
    struct ErrorRow<Type> {                                                                                            \
        static constexpr const char* javaClass = JavaClass;                                                            \
        static constexpr const char* prefix = Prefix;                                                                  \
    }

// javaClass is a JNI class path with slashes, passed unchanged to the thrower. The prefix starts
// the error text, ahead of the function name and the exception's what().
HOLTAR_ERROR_ROW(GDA::DAFQuery::UnknownResource, "com/norvex/DAFQuery/UnknownResource", "unknown resource: ");
HOLTAR_ERROR_ROW(GDA::DAFQuery::UnknownAssociation, "com/norvex/DAFQuery/UnknownAssociation", "unknown association: ");
HOLTAR_ERROR_ROW(GDA::DAFQuery::QueryError, "com/norvex/DAFQuery/QueryError", "query error: ");
HOLTAR_ERROR_ROW(GDA::DAFIdentifiers::LookupError, "com/norvex/DAFIdentifiers/LookupError", "lookup error: ");
HOLTAR_ERROR_ROW(GDA::DAFUpdate::PreconditionFailed, "com/norvex/DAFUpdate/PreconditionFailed",
                 "precondition failed: ");
HOLTAR_ERROR_ROW(GDA::DAFUpdate::UpdateError, "com/norvex/DAFUpdate/UpdateError", "update error: ");
// Order matters: the ladder tries a method's listed rows in ErrorTable's order, and the first row
// whose type catches the exception sets the error.
HOLTAR_ERROR_ROW(DAIS::DataAccess::Group::DuplicateName, "com/norvex/DAIS/DuplicateName", "duplicate: ");
HOLTAR_ERROR_ROW(DAIS::DataAccess::IO::AsyncIO::InvalidCancelID, "com/norvex/DAIS/InvalidCancelID",
                 "invalid cancel id: ");
HOLTAR_ERROR_ROW(DAIS::DataAccess::IO::AsyncIO::NotConnected, "com/norvex/DAIS/DataAccess/IO/NotConnected",
                 "not connected: ");
HOLTAR_ERROR_ROW(DAIS::DataAccess::IO::AsyncIO::NotActive, "com/norvex/DAIS/DataAccess/IO/NotActive", "not active: ");

#undef HOLTAR_ERROR_ROW

}  // namespace HOLTAR
