// The converters' steps on Java sequences: reading one element by element,
// adding converted elements to one, and making a new one. Each element's local
// references are deleted once it is handled, so that long sequences do not
// grow the caller's local reference table.
#pragma once

#include <jni.h>

#include <string>

#include "bridge/ConvertSteps.h"

namespace HOLTAR {

// Texts of a sequence read; null: "Failure calling " + simple name + ".size" / ".get".
struct ReadSequenceTexts {
    const char* sizeFailure = nullptr;
    const char* getFailure = nullptr;
};

// Reads a Java sequence of class cls: get(I) and size() looked up in that
// order, then each element handed to each, which returns false after its own
// step failed.
template <typename Each>
bool ReadSequence(const ConvertSteps& s, jclass cls, jobject sequence, const char* simpleName, const char* getSig,
                  Each each, const ReadSequenceTexts& texts = {})
{
    const jmethodID get = s.Method(cls, "get", getSig);
    if (get == nullptr)
        return false;
    const jmethodID size = s.Method(cls, "size", "()I");
    if (size == nullptr)
        return false;
    jint count = 0;
    const std::string sizeFailure = texts.sizeFailure != nullptr ? texts.sizeFailure : Calling(simpleName, "size");
    if (!s.CallInt(sequence, size, sizeFailure, count))
        return false;
    const std::string getFailure = texts.getFailure != nullptr ? texts.getFailure : Calling(simpleName, "get");
    for (jint i = 0; i < count; ++i) {
        LocalRef<jobject> element(s.env(), nullptr);
        if (!s.CallObject(sequence, get, getFailure, element, {JInt(i)}))
            return false;
        if (!each(element.get()))
            return false;
    }
    return true;
}

// What a sequence does with an item that could not be converted (null, its
// exception pending): fail with a text (null: the add's failure text), or end
// with the item's own exception left as the sequence's.
struct ItemFailure {
    const char* text = nullptr;
    bool keep = false;

    static ItemFailure Fail(const char* text) { return ItemFailure{text, false}; }
    static ItemFailure Keep() { return ItemFailure{nullptr, true}; }
};

// Adds toJava's object of each item to sequence in order; an item that could
// not be converted ends the sequence as onItem says, without the call.
template <typename Items, typename ToJava>
bool AddEach(const ConvertSteps& s, jobject sequence, jmethodID add, const std::string& addFailure,
             const Items& items, ToJava toJava, const ItemFailure& onItem = ItemFailure())
{
    for (const auto& item : items) {
        LocalRef<jobject> element(s.env(), toJava(item));
        if (!element) {
            if (onItem.keep)
                return false;
            return s.Fail(onItem.text != nullptr ? onItem.text : addFailure);
        }
        if (!s.CallAdd(sequence, add, addFailure, element.get()))
            return false;
    }
    return true;
}

// Texts of a new sequence; null: the scheme's ("Failure getting constructor
// for ", "Failure creating instance of ", "Failure calling " + simple name + ".add").
struct NewSequenceTexts {
    const char* ctorMissing = nullptr;
    const char* createFailure = nullptr;
    const char* addFailure = nullptr;
};

// A new Java sequence of class cls (add(elementSig) then the no-argument
// constructor looked up, in that order), with toJava's object of each item added.
template <typename Items, typename ToJava>
jobject NewSequence(const ConvertSteps& s, jclass cls, const char* simpleName, const char* addSig,
                    const NewSequenceTexts& texts, const Items& items, ToJava toJava,
                    const ItemFailure& onItem = ItemFailure())
{
    const jmethodID add = s.Method(cls, "add", addSig);
    if (add == nullptr)
        return nullptr;
    const jmethodID ctor = s.Constructor(cls, simpleName, "()V", texts.ctorMissing);
    if (ctor == nullptr)
        return nullptr;
    LocalRef<jobject> obj = s.New(cls, ctor, simpleName, {}, texts.createFailure);
    if (!obj)
        return nullptr;
    const std::string addFailure = texts.addFailure != nullptr ? texts.addFailure : Calling(simpleName, "add");
    if (!AddEach(s, obj.get(), add, addFailure, items, toJava, onItem))
        return nullptr;
    return obj.release();
}

}  // namespace HOLTAR
