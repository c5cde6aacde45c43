// State and helpers shared by the files of the XML log configuration: the
// working copy the loader fills, the table lists, the saved settings, and the
// file reading and secret hiding that loading and the viewer commands share.
// Only the configuration's own files include this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/logcfgx.h"

namespace logcfgx_internal {

extern log_ctrl workCopy;
extern char* log_ctrl::*const textFields[];
constexpr int NUM_TEXT_FIELDS = 6;
extern uint32_t qvLogMaskCfg;
extern logcfg_table* controlTables;
extern logcfg_table* maskTables;
extern logcfg_saved* savedList;

bool is_secret(const logcfg_entry* e);
logcfg_table* next_table(logcfg_table* first, logcfg_table* t);
const logcfg_entry* find_entry(logcfg_table* first, const char* parent, const char* name, const logcfg_table** table);
void register_tables();
logcfg_saved* next_saved(logcfg_saved* s);
void chk_free_text(char* text);
void drop_saved(const std::string& path);
bool is_container(const std::string& path);
logcfg_saved* new_saved(const char* name, const std::string& path);
int read_whole(const char* path, char** text, int32_t* len);
std::string hide_secrets(std::string_view t);
std::string keep_secrets(std::string_view t, std::string_view old);

} // namespace logcfgx_internal
