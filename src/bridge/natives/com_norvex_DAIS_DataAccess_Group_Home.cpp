// Native method of com.norvex.DAIS.DataAccess.Group.Home: a new group. The
// home handle is the one the session's _group_home registered; the new group
// manager's handle is a "ManagerSP" box.
#include <jni.h>

#include <cstdint>
#include <memory>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/ManagerBox.h"
#include "bridge/NativeFrame.h"
#include "bridge/ObjectRegister.h"
#include "bridge/ServerConnect.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_DataAccess_Group_Home__1create_1group(JNIEnv* env, jclass,
                                                                                       jlong handle, jobject state,
                                                                                       jlong rate)
{
    static const char* const name = "Java_com_norvex_DAIS_DataAccess_Group_Home__1create_1group";
    // The state is converted before the frame: a refused one reaches no home.
    DAIS::DataAccess::Group::State requested;
    if (!setDataAccess_Group_State(env, state, requested)) {
        ConvertSteps(env, name, thisFileName).Fail("failed to set DataAccess_Group_State");
        return 0;
    }
    return NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(env, name, [&]() -> jlong {
        const ObjectRegister::CallGuard call = TheObjectRegister().enterCall(handle, Kind::GroupHome);
        const auto home = std::static_pointer_cast<DAIS::DataAccess::Group::Home>(call.keep());
        MemoryStatus("before", "create_group");
        // Starts as the rate's low 32 bits; the revised rate is not given back.
        uint32_t revised = static_cast<uint32_t>(rate);
        std::shared_ptr<DAIS::DataAccess::Group::Manager> manager = home->create_group(requested, revised);
        MemoryStatus("after", "create_group");
        if (!manager)
            throw std::runtime_error("No group was made");
        return static_cast<jlong>(RegisterManagerBox(std::move(manager), thisFileName, __LINE__));
    });
}

} // extern "C"
