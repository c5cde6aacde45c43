/*
 * Converts model-update and model-change records across the JNI boundary. setDifferenceNode reads
 * a Java difference model through ConvertSteps inside ConverterFrame. getResourceChangeEvent runs
 * ChangeEventToJava, whose QuietSteps only log a failed step, and turns any std::exception it
 * throws into a logged error and a null result. ChangeEventToJava fills the new object in a fixed
 * order: affected identifiers, a Vector of Verb constants, then the current and original versions,
 * stopping at the first failure.
 */
#include "bridge/GDAEventJNIUtil.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "bridge/ClassLookup.h"
#include "bridge/ConvertSteps.h"
#include "bridge/JNILog.h"
#include "bridge/JNIUtil.h"
#include "bridge/JavaException.h"
#include "bridge/NativeFrame.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

const char* const DIFFERENCE_MODEL = "com/norvex/DAFUpdate/DifferenceModel";
const char* const CHANGE_EVENT = "com/norvex/GDAEvents/ResourceChangeEvent";
const char* const VERB = "com/norvex/GDAEvents/Verb";
const char* const VECTOR = "java/util/Vector";

// The steps of the change-event conversion: a failing step is logged under
// "HOLTAR ERROR" and nothing is thrown or cleared.
class QuietSteps {
public:
    explicit QuietSteps(JNIEnv* env) : env_(env) {}

    // False (logged) when the step failed: a pending exception or a missing result.
    bool Ok(bool present, const std::string& message) const
    {
        if (!env_->ExceptionCheck() && present)
            return true;
        JNI_LOG_ERR("%s", message.c_str());
        return false;
    }

private:
    JNIEnv* env_;
};

// Every step returns null at its first failure, and the LocalRef holders free the local references
// made so far, including the partly built event.
jobject ChangeEventToJava(JNIEnv* env, const ResourceChangeEvent& event)
{
    const QuietSteps s(env);
    LocalRef<jclass> cls(env, FindJavaClass(env, CHANGE_EVENT));
    // One literal: g++ 12 at -O2 takes a string built from pieces here for an
    // out-of-bounds copy.
    if (!s.Ok(cls.get() != nullptr, "Can't find class com/norvex/GDAEvents/ResourceChangeEvent"))
        return nullptr;
    const jmethodID ctor = env->GetMethodID(cls.get(), "<init>", "()V");
    if (!s.Ok(ctor != nullptr, "Can't find constructor ()V of ResourceChangeEvent"))
        return nullptr;
    LocalRef<jobject> obj(env, env->NewObject(cls.get(), ctor));
    if (!s.Ok(obj.get() != nullptr, "Failure creating instance of ResourceChangeEvent"))
        return nullptr;

    LocalRef<jobject> affected(env, getResourceIDSequence(env, event.affected));
    if (!s.Ok(affected.get() != nullptr, "Failure calling ResourceChangeEvent.setAffected"))
        return nullptr;
    const jmethodID setAffected =
        env->GetMethodID(cls.get(), "setAffected", "(Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)V");
    if (!s.Ok(setAffected != nullptr, "Can't find setAffected(Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)V"))
        return nullptr;
    env->CallVoidMethod(obj.get(), setAffected, affected.get());
    if (!s.Ok(true, "Failure calling ResourceChangeEvent.setAffected"))
        return nullptr;

    LocalRef<jclass> vectorClass(env, FindJavaClass(env, VECTOR));
    if (!s.Ok(vectorClass.get() != nullptr, std::string("Can't find class ") + VECTOR))
        return nullptr;
    const jmethodID vectorCtor = env->GetMethodID(vectorClass.get(), "<init>", "()V");
    if (!s.Ok(vectorCtor != nullptr, "Can't find Vector constructor ()V"))
        return nullptr;
    LocalRef<jobject> verbs(env, env->NewObject(vectorClass.get(), vectorCtor));
    if (!s.Ok(verbs.get() != nullptr, "Failure creating instance of Vector"))
        return nullptr;
    // add returns a boolean, so it is later invoked with CallBooleanMethod and its result is
    // ignored.
    const jmethodID add = env->GetMethodID(vectorClass.get(), "add", "(Ljava/lang/Object;)Z");
    if (!s.Ok(add != nullptr, "Can't find add(Ljava/lang/Object;)Z"))
        return nullptr;

    LocalRef<jclass> verbClass(env, FindJavaClass(env, VERB));
    if (!s.Ok(verbClass.get() != nullptr, std::string("Can't find class ") + VERB))
        return nullptr;
    // The constants of codes 1 to 5, in code order.
    static const char* const names[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};
    // Five empty holders, filled by reset in the loop below, so the local reference of each Verb
    // constant is freed when the function returns.
    LocalRef<jobject> constants[5] = {{env, nullptr}, {env, nullptr}, {env, nullptr}, {env, nullptr}, {env, nullptr}};
    for (size_t i = 0; i < 5; ++i) {
        const jfieldID field = env->GetStaticFieldID(verbClass.get(), names[i], "Lcom/norvex/GDAEvents/Verb;");
        if (!s.Ok(field != nullptr, std::string("Failure getting static field id Verb.") + names[i]))
            return nullptr;
        constants[i].reset(env->GetStaticObjectField(verbClass.get(), field));
        if (!s.Ok(constants[i].get() != nullptr, std::string("Failure getting static field Verb.") + names[i]))
            return nullptr;
    }
    // Each code maps to constants[code - 1], so code 3 gives CLOSED; codes outside 1 to 5 are
    // skipped, and a repeated code is added once per occurrence.
    for (const GDA::GDAEvents::Verb verb : event.verbs) {
        if (verb < 1 || verb > 5)
            continue;
        env->CallBooleanMethod(verbs.get(), add, constants[verb - 1].get());
        if (!s.Ok(true, "Failure calling Vector.add"))
            return nullptr;
    }
    const jmethodID setVerbs = env->GetMethodID(cls.get(), "setVerbs", "(Ljava/util/Vector;)V");
    if (!s.Ok(setVerbs != nullptr, "Can't find setVerbs(Ljava/util/Vector;)V"))
        return nullptr;
    env->CallVoidMethod(obj.get(), setVerbs, verbs.get());
    if (!s.Ok(true, "Failure calling ResourceChangeEvent.setVerbs"))
        return nullptr;

    const jmethodID setCurrent = env->GetMethodID(cls.get(), "setCurrent_version", "(J)V");
    if (!s.Ok(setCurrent != nullptr, "Can't find setCurrent_version(J)V"))
        return nullptr;
    env->CallVoidMethod(obj.get(), setCurrent, static_cast<jlong>(event.current_version));
    if (!s.Ok(true, "Failure calling ResourceChangeEvent.setCurrent"))
        return nullptr;
    const jmethodID setOriginal = env->GetMethodID(cls.get(), "setOriginal_version", "(J)V");
    if (!s.Ok(setOriginal != nullptr, "Can't find setOriginal_version(J)V"))
        return nullptr;
    env->CallVoidMethod(obj.get(), setOriginal, static_cast<jlong>(event.original_version));
    if (!s.Ok(true, "Failure calling ResourceChangeEvent.setOriginal"))
        return nullptr;
    // release hands the local reference to the caller instead of deleting it with the holder.
    return obj.release();
}

} // namespace

// Every getter is resolved before any is called, so a missing method fails before the model is
// touched. The parts are then read in the order listed, and a nested failure leaves the earlier
// parts already written.
bool setDifferenceNode(JNIEnv* env, jobject javaModel, DifferenceModel& model)
{
    return ConverterFrame(env, "setDifferenceNode", [&]() -> bool {
        const ConvertSteps s(env, "setDifferenceNode", thisFileName);
        LocalRef<jclass> cls = s.Class(DIFFERENCE_MODEL);
        if (!cls)
            return false;
        // Ties each getter name to the model field it fills and to the message given when the
        // nested conversion fails.
        struct Part {
            const char* getter;
            ResourceDescriptionSequence& into;
            const char* nested;
        };
        const Part parts[] = {
            {"getForwardDifferences", model.forwardDifferences, "Can't set Forward Differences"},
            {"getHeaders", model.headers, "Can't set Headers"},
            {"getPreconditions", model.preconditions, "Can't set PreConditions"},
            {"getReverseDifferences", model.reverseDifferences, "Can't set Reverse Differences"},
        };
        jmethodID getters[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            getters[i] =
                s.Method(cls.get(), parts[i].getter, "()Lcom/norvex/DAFDescriptions/ResourceDescriptionSequence;");
            if (getters[i] == nullptr)
                return false;
        }
        for (size_t i = 0; i < 4; ++i) {
            LocalRef<jobject> part(env, nullptr);
            if (!s.CallObject(javaModel, getters[i], std::string("Failure calling DifferenceModel.") + parts[i].getter,
                              part))
                return false;
            // That field of model is left untouched.
            if (!part)
                continue;
            // s.Fail reports the part's message and makes the whole conversion return false.
            if (!setResourceDescriptionSequence(env, part.get(), parts[i].into))
                return s.Fail(parts[i].nested);
        }
        return true;
    });
}

jobject getResourceChangeEvent(JNIEnv* env, const ResourceChangeEvent& event)
{
    // Starts zeroed; AppendBounded writes the prefix and the what() text into it within sizeof
    // text.
    char text[ERROR_TEXT_CAPACITY] = {};
    try {
        return ChangeEventToJava(env, event);
    } catch (const std::runtime_error& e) {
        AppendBounded(text, static_cast<int>(sizeof text), "runtime_error: ", e.what());
    } catch (const std::exception& e) {
        AppendBounded(text, static_cast<int>(sizeof text), "Exception: ", e.what());
    }
    // Only logged: no Java exception is raised here, and one already pending is left as it is.
    JNI_LOG_ERR("%s", text);
    return nullptr;
}

} // namespace HOLTAR
