// Resource identifier: the 128-bit name of every resource of the data services
// (container and fragment, 64-bit unsigned each), its two text forms and its
// 16-byte form.
#pragma once

#include <cstdint>
#include <string>

namespace GDA {
namespace DAFIdentifiers {

// A 64-bit unsigned number held as two 32-bit words, low word first.
struct Word64 {
    uint32_t low = 0;
    uint32_t high = 0;
};

// The plain record: the form in which identifiers sit inside other records.
// All zero is the null identifier.
struct ResourceID {
    Word64 container;
    Word64 fragment;
};

// True when all four words are equal.
bool Equals(const ResourceID& a, const ResourceID& b);
// Container, then fragment, each as a 64-bit unsigned number.
bool Less(const ResourceID& a, const ResourceID& b);

// Ordering of sorted containers keyed by identifier.
struct ResourceIDLess {
    bool operator()(const ResourceID& a, const ResourceID& b) const { return Less(a, b); }
};

class CResourceID : public ResourceID {
public:
    CResourceID() = default;
    CResourceID(const CResourceID& other) = default;
    CResourceID(const ResourceID& other) : ResourceID(other) {}
    // Braced text "{%08X-%08X-%08X-%08X}" (any separators, numbers of any length)
    // or plain text of up to four 8-digit numbers; words the text does not
    // supply stay zero. Never fails.
    explicit CResourceID(const std::string& text);
    virtual ~CResourceID() = default;

    CResourceID& operator=(const CResourceID& other) = default;
    CResourceID& operator=(const ResourceID& other);
    // 16 bytes: container then fragment, each most significant byte first.
    CResourceID& operator=(const uint8_t* bytes);
    void FromBytes(const uint8_t* bytes);
    void ToBytes(uint8_t* bytes) const;

    bool operator==(const CResourceID& other) const { return GDA::DAFIdentifiers::Equals(*this, other); }
    bool operator==(const ResourceID& other) const { return GDA::DAFIdentifiers::Equals(*this, other); }
    bool operator!=(const CResourceID& other) const { return !GDA::DAFIdentifiers::Equals(*this, other); }
    bool operator!=(const ResourceID& other) const { return !GDA::DAFIdentifiers::Equals(*this, other); }
    bool Equals(const ResourceID& other) const { return GDA::DAFIdentifiers::Equals(*this, other); }
    bool NotEquals(const ResourceID& other) const { return !GDA::DAFIdentifiers::Equals(*this, other); }
    bool operator<(const CResourceID& other) const { return Less(*this, other); }
    bool operator<(const ResourceID& other) const { return Less(*this, other); }

    bool IsNull() const;
    std::string ToString() const;    // braced form, 37 characters
    std::string ToHexString() const; // 32 hexadecimal digits

    // Does nothing; kept in the class's table of operations.
    virtual void Reserved() {}
};

}  // namespace DAFIdentifiers
}  // namespace GDA
