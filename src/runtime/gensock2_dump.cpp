// Generic sockets: the state dump.
#include "runtime/gensock2.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/gensock2_internal.h"
#include "runtime/glbsem.h"
#include "runtime/mem_chks.h"
#include "runtime/slog.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

// Writes a readable report of one context's services and their sockets to the log. sock_dump_state
// takes the log mutex and walks the context's service list, and within each service its socket
// list. It formats each line into a vector through add_line and add_time_line, then logs the
// gathered lines one by one and releases the mutex. state_text and role_text turn the numeric
// state and role into labels, and any value they do not list prints as "Invalid".
static const char* const thisFileName = __FILE__;

using namespace gensock2_internal;

// ---------------------------------------------------------------- state dump
static const char* state_text(int32_t state)
{
    // The connecting and calling states both print as CONNECTING, so the dump does not tell them
    // apart.
    switch (state) {
    case GS_STATE_LISTENING:
        return "LISTENING";
    case GS_STATE_CONNECTING:
    case GS_STATE_CALLING:
        return "CONNECTING";
    case GS_STATE_FAILED_LISTEN:
        return "FAILED LISTEN";
    case GS_STATE_CONNECTED:
        return "CONNECTED";
    case GS_STATE_CLOSED:
        return "CLOSED";
    default:
        return "Invalid";
    }
}

static const char* role_text(int32_t role)
{
    switch (role) {
    case GS_ROLE_CALLING:
        return "Calling";
    case GS_ROLE_LISTENING:
        return "Lisening";
    case GS_ROLE_CALLED:
        return "Called";
    default:
        return "Invalid";
    }
}

// Formats into a fixed 512-byte buffer, and snprintf cuts longer output short, so a long context
// name ends up truncated in the line. emplace_back can throw std::bad_alloc, which sock_dump_state
// catches.
template <typename... Args> static void add_line(std::vector<std::string>& lines, const char* fmt, Args... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    lines.emplace_back(buf);
}

static void add_time_line(std::vector<std::string>& lines, const char* indent, const char* label, int64_t seconds)
{
    char text[64];
    // When the time cannot be formatted, the line is still added with an empty value, so each
    // socket always gets its Time Created line.
    if (format_local_time(seconds, text, sizeof text) != 0)
        text[0] = '\0';
    add_line(lines, "%s%s: %s", indent, label, text);
}

void sock_dump_state(sock_ctx* ctx)
{
    if (!GS_ASSERT(ctx != nullptr))
        return;
    // The lines are gathered first and logged afterwards, so that whatever the
    // logging does cannot change the lists while they are walked.
    static const char* const indent = "              ";
    // Only std::bad_alloc is caught, and its handler falls through to the unlock at the end like
    // the normal path.
    SLOG_LOCK();
    try {
        std::vector<std::string> lines;
        add_line(lines, "GEN_SOCK STATE for context '%s':", ctx->name);
        // The count comes from list_get_size, while the numbering below comes from the walk
        // itself.
        add_line(lines, "  Service Control List (%d)", static_cast<int>(list_get_size(ctx->servList)));
        int si = 0;
        for (sock_service* svc = ctx->servList; svc != nullptr;
             svc = static_cast<sock_service*>(list_get_next(ctx->servList, svc))) {
            add_line(lines, "    %d) Service Control", ++si);
            add_line(lines, "        %d sockets", static_cast<int>(svc->numSocks));
            add_line(lines, "        Wakeup socketpair, xCalledSock: %d xCallingSock: %d", svc->xCalledSock,
                     svc->xCallingSock);
            int gi = 0;
            for (GEN_SOCK* gs = svc->sockList; gs != nullptr;
                 gs = static_cast<GEN_SOCK*>(list_get_next(svc->sockList, gs))) {
                add_line(lines, "        %d) Socket Control", ++gi);
                add_line(lines, "%sRole : %s", indent, role_text(gs->role));
                add_line(lines, "%sState: %s", indent, state_text(gs->sockState));
                add_time_line(lines, indent, "Time Created", gs->timeCreated);
                // A zero timeActive is treated as never active, and the line is left out.
                if (gs->timeActive != 0)
                    add_time_line(lines, indent, "Time Active", gs->timeActive);
                add_line(lines, "%sNum Group Msgs Queued: %d", indent, static_cast<int>(gs->txCount));
                add_line(lines, "%sNum Msgs (RFC1006) Sent: %" PRId64, indent, gs->numSent);
                add_line(lines, "%sNum Msgs (RFC1006) Recv: %" PRId64, indent, gs->numRecv);
            }
        }
        for (const std::string& line : lines)
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", line.c_str());
    } catch (const std::bad_alloc&) {
        // On allocation failure none of the gathered lines are logged, only this one line naming
        // the context.
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "GEN_SOCK STATE for context '%s': out of memory", ctx->name);
    }
    SLOG_UNLOCK();
}
