// Fuzz target of the log configuration reader: arbitrary bytes loaded as a
// "LOG_CFG" file into a log control block, first as a start-up load with a
// directory prefix and then as a reload restricted to a mask set. The block's
// texts must come out terminated; the saved settings are then looked up,
// dumped and released, and every setting the file may have changed (mask
// words, allocator flags) is put back, so that inputs do not influence each
// other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/genlists.h"
#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"

namespace {

void check_text(const char* text)
{
    if (text != nullptr && std::strlen(text) > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 4096)
        std::abort();
}

void release_texts(log_ctrl& lc)
{
    for (char** t : {&lc.fileName, &lc.memFileName, &lc.ipcAppId, &lc.ipcCallingIp, &lc.ipcBindIp, &lc.ipcSealKeys}) {
        check_text(*t);
        std::free(*t);
        *t = nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is handed to the reader as a file of this process's own.
    static const holtar_fuzz::InputFile input("logcfgx", ".xml");
    const std::string& path = input.path();
    if (size > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 1 || !input.Write(data, size))
        return 0;

    const uint32_t masks[] = {SemaphoreLogMask, SocketLogMask, MemLogMask, QvLogMask};
    const uint8_t flags[] = {m_fill_en,           m_check_list_enable, m_find_node_enable, m_no_realloc_smaller,
                             m_heap_check_enable, list_debug_sel};

    log_ctrl lc{};
    lc.fileName = ::strdup("fuzz.log");
    logcfgx_exx(&lc, path.c_str(), "cfg/", 0, 1, nullptr);
    logcfgx_exx(&lc, path.c_str(), nullptr, 1, 1, "Set");
    for (const char* name : {"ZEB/Interface/GDA", "QvLogMasks/QV_LOG_DEC", "GDA", "a/b", ""})
        logcfg_lookup_saved(name);
    LogCfgLogMask |= LOGCFG_CFG_MASK;
    logcfg_dump(&lc, 1);

    slogfil_close(&lc);
    release_texts(lc);
    logcfg_free_saved();
    SemaphoreLogMask = masks[0];
    SocketLogMask = masks[1];
    MemLogMask = masks[2];
    QvLogMask = masks[3];
    LogCfgLogMask = 0;
    m_fill_en = flags[0];
    m_check_list_enable = flags[1];
    m_find_node_enable = flags[2];
    m_no_realloc_smaller = flags[3];
    m_heap_check_enable = flags[4];
    list_debug_sel = flags[5];
    return 0;
}
