#include "platform/signals.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace mkmid::platform {
namespace {

volatile std::sig_atomic_t breakFlag = 0;
void (*terminalRestorer)() = nullptr;

void onInterrupt(int) {
    breakFlag = 1;
}

void onFatal(int signal) {
    if (terminalRestorer != nullptr) {
        terminalRestorer();
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read is woken
    sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalHandlers(void (*restoreTerminal)()) {
    terminalRestorer = restoreTerminal;
    install(SIGINT, onInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
    for (int fatal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        install(fatal, onFatal);
    }
}

bool breakRequested() {
    return breakFlag != 0;
}

void setBreakRequested(bool value) {
    breakFlag = value ? 1 : 0;
}

}  // namespace mkmid::platform
